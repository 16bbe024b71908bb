#include "families/f3111/DeviceWrapperOv.h"

#include <cstdio>
#include <cstring>

#include "families/f3111/api/Dov32Api.h"
#include "frame/StatusCodes.h"

namespace f3111 {
namespace {

constexpr int kSdkNotStarted = 14;  // DOV_CloseAPI on a stopped SDK: nothing left to do
constexpr int kListingTries = 10;
constexpr std::chrono::milliseconds kListingPause{3000};

unsigned short HexValue(const char* text, std::size_t size)
{
    const std::string digits(text, strnlen(text, size));
    unsigned int value = 0;
    std::sscanf(digits.c_str(), "%x", &value);
    return static_cast<unsigned short>(value);
}

}  // namespace

bool IsRetryableSdkResult(int result)
{
    switch (result) {
    case 11: case 19: case 20: case 25: case 45: case 103: return true;
    default: return false;
    }
}

template <class I>
DeviceWrapperOv<I>::DeviceWrapperOv(const FamilyTraits& traits, std::optional<FamilySettings> settings,
                                    std::string settingsError, platform::Clock& clock)
    : traits_(traits),
      clock_(clock),
      settings_(std::move(settings)),
      settingsError_(std::move(settingsError)),
      m_executor(traits.executorName),
      m_defaultEntry{std::make_unique<DeviceRecord>(DeviceRecord::kLayoutCdRom), "", 0},
      m_activeEntry(&m_defaultEntry)
{
}

template <class I>
DeviceWrapperOv<I>::~DeviceWrapperOv()
{
    try {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        udw::DWStatus status;
        CloseAPI(status);
    } catch (...) {
        // nothing is reported from the destructor
    }
    m_executor.Stop();
}

template <class I>
std::string DeviceWrapperOv<I>::Text(const char* text) const
{
    return std::string(traits_.prefix) + " " + text;
}

template <class I>
void DeviceWrapperOv<I>::Fail(udw::DWStatus& status, int code, const char* text) const
{
    status.SetError(code, Text(text).c_str());
}

template <class I>
void DeviceWrapperOv<I>::ErrorLine(udw::DWStatus& status, const char* tag, int result) const
{
    status.AddError(tag, result);
}

template <class I>
template <class Call>
int DeviceWrapperOv<I>::Repeat(Call call, int tries, std::chrono::milliseconds pause)
{
    int result = 0;
    for (int t = 0; t < tries; ++t) {
        result = call();
        if (!IsRetryableSdkResult(result)) break;
        clock_.SleepFor(pause);
    }
    return result;
}

template <class I>
template <class Body>
IDWStatusPtr DeviceWrapperOv<I>::Run(Body body) noexcept
{
    try {
        udw::DWStatusGuard status;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        try {
            body(*status);
        } catch (...) {
            status->SetError(udw::kOperationFailed, Text("Operation failed.").c_str());
        }
        return status.Handout();
    } catch (...) {
        return {};
    }
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::Initialize(const char*) noexcept
{
    return Run([&](udw::DWStatus& status) {
        if (m_initialised) return;
        if (!settings_) {
            status.AddMessage(settingsError_.c_str());
            Fail(status, udw::kInitFailed, "Failed to initialize DeviceSDK.");
            return;
        }
        unsigned int version = 0;
        const int result = Repeat([&] {
            const int r = m_executor.InitAPI(&version);
            m_sdkStarted = r == 0;
            return r;
        });
        if (result != 0) {
            ErrorLine(status, "DeviceSDK", result);
            Fail(status, udw::kInitFailed, "Failed to initialize DeviceSDK.");
            return;
        }
        udw::DWStatus ignored;
        DeviceList discarded;
        Enumeration(ignored, discarded);
        m_initialised = true;
    });
}

template <class I>
void DeviceWrapperOv<I>::Enumeration(udw::DWStatus& status, DeviceList& list)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    list.Clear();
    CloseAllSessions(status);
    m_activeEntry = &m_defaultEntry;
    // An enumeration forgets the selected device, so that a later SetActiveDevice of the
    // same letter selects it again instead of refreshing the default entry.
    m_activeLetter = '_';
    m_entries.clear();

    auto infos = std::make_unique<_TUDV32TokenListInfos>();
    std::memset(infos.get(), 0, sizeof *infos);
    std::uint32_t vendors[8];
    std::uint32_t products[8];
    for (std::uint32_t i = 0; i < traits_.productIdCount; ++i) {
        vendors[i] = kVendorId;
        products[i] = traits_.productIds[i];
    }
    const _TUDV32TokenList_Filter filter{traits_.productIdCount, vendors, products};
    const auto list_tokens = [&] {
        infos->dwTokenListInfosStructSize = _TUDV32TokenListInfos::kSize;
        return m_executor.ListTokens(infos.get(), filter);
    };
    int result = Repeat(list_tokens);
    if (result != 0) {
        m_executor.ForceHidChannel(1);
        result = Repeat(list_tokens, kListingTries, kListingPause);
    }
    if (result != 0) {
        ErrorLine(status, "DeviceSDK::Enumeration", result);
        Fail(status, udw::kEnumerationFailed, "Device enumeration failed.");
    }
    if (!status.IsOk()) return;
    const std::uint32_t count = infos->byCountToken < _TUDV32TokenListInfos::kEntries ? infos->byCountToken
                                                                                     : _TUDV32TokenListInfos::kEntries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const _TUDV32TokenListInfo& token = infos->entries[i];
        DeviceEntry entry;
        if (static_cast<signed char>(token.cCDROMDriveIdentifier) > 0) {
            entry.letters += token.cCDROMDriveIdentifier;
            entry.record = std::make_unique<DeviceRecord>(DeviceRecord::kLayoutCdRom);
        }
        if (static_cast<signed char>(token.cPublicAreaDriveIdentifier) > 0) {
            entry.letters += token.cPublicAreaDriveIdentifier;
            entry.record = std::make_unique<DeviceRecord>(DeviceRecord::kLayoutPublic);
        }
        if (token.cSecureAreaDriveIdentifier != 0) {
            entry.letters += token.cSecureAreaDriveIdentifier;
            entry.secureLetter = token.cSecureAreaDriveIdentifier;
        }
        if (entry.letters.empty()) continue;
        if (!entry.record) entry.record = std::make_unique<DeviceRecord>(DeviceRecord::kLayoutCdRom);
        list.Add(entry.letters);
        m_entries.push_back(std::move(entry));
    }
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::GetDeviceList(IDeviceList** list) noexcept
{
    return Run([&](udw::DWStatus& status) {
        DeviceList* fresh = DeviceList::Create();
        Enumeration(status, *fresh);
        if (list != nullptr) {
            *list = fresh;
        } else {
            fresh->Release();
        }
    });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::SetActiveDevice(char driveLetter) noexcept
{
    return Run([&](udw::DWStatus& status) {
        udw::DWStatus ignored;
        if (driveLetter == m_activeLetter && m_activeEntry != &m_defaultEntry) {
            GetInfo(ignored);
            return;
        }
        CloseAllSessions(ignored);
        m_activeEntry = &m_defaultEntry;
        m_activeLetter = '_';
        for (DeviceEntry& entry : m_entries) {
            if (entry.letters.find(driveLetter) == std::string::npos) continue;
            m_activeEntry = &entry;
            m_activeLetter = driveLetter;
            break;
        }
        if (m_activeEntry == &m_defaultEntry) {
            Fail(status, udw::kSelectFailed, "Failed to select active device.");
            return;
        }
        udw::DWStatus infoStatus;
        GetInfo(infoStatus);
    });
}

template <class I>
void DeviceWrapperOv<I>::GetInfo(udw::DWStatus& status)
{
    DeviceRecord& record = *m_activeEntry->record;
    const int result = Repeat([&] {
        record.ClearDeviceInfo();
        if (traits_.deviceInfoPosted) return m_executor.GetDeviceInfo(m_activeLetter, &record.deviceInfo);
        return static_cast<int>(DOV_DD_GetDeviceInfo(m_activeLetter, &record.deviceInfo));
    });
    if (result != 0) {
        ErrorLine(status, "DeviceSDK::GetInfo", result);
        Fail(status, udw::kDeviceError, "Device reported an error.");
    }
}

template <class I>
void DeviceWrapperOv<I>::CloseAllSessions(udw::DWStatus&)
{
    // No session is opened yet by this wrapper.
}

template <class I>
void DeviceWrapperOv<I>::CloseAPI(udw::DWStatus& status)
{
    CloseAllSessions(status);
    if (m_initialised && m_sdkStarted) {
        const int result = Repeat([&] { return m_executor.CloseAPI(); });
        if (result != 0 && result != kSdkNotStarted) {
            ErrorLine(status, "DeviceSDK:CloseAPI", result);
            Fail(status, udw::kUninitFailed, "Uninit failed.");
        }
        if (status.IsOk()) m_initialised = m_sdkStarted = false;
    }
    m_activeLetter = '_';
}

template <class I>
void DeviceWrapperOv<I>::MountPoint(udw::DWStatus& status, Mount which, char* buffer, unsigned int* length)
{
    // The roles come from the token's own fields: the CD-ROM or public letter first, the
    // secure letter last, whatever number of letters the device has.
    const DeviceEntry* found = nullptr;
    for (const DeviceEntry& entry : m_entries) {
        if (entry.letters.find(m_activeLetter) != std::string::npos) {
            found = &entry;
            break;
        }
    }
    char letter = 0;
    if (found != nullptr) {
        if (which == Mount::kPublic) {
            if (found->letters.front() != found->secureLetter) letter = found->letters.front();
        } else {
            letter = found->secureLetter;
        }
    }
    if (letter == 0) {
        if (which == Mount::kPublic) {
            Fail(status, udw::kCdPartitionNotFound, "CD partition not found.");
        } else {
            Fail(status, udw::kSecurePartitionNotFound, "Security partition not found.");
        }
        return;
    }
    const char text[3] = {letter, ':', '\0'};
    if (buffer == nullptr || length == nullptr || *length <= 2) {
        if (length != nullptr) *length = 3;
        status.SetError(udw::kOperationFailed, (std::string(traits_.prefix) + ": Operation failed.").c_str());
        return;
    }
    std::memcpy(buffer, text, sizeof text);
    *length = 2;
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::GetPublicMountPoint(char* buffer, unsigned int* length) noexcept
{
    return Run([&](udw::DWStatus& status) { MountPoint(status, Mount::kPublic, buffer, length); });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept
{
    return Run([&](udw::DWStatus& status) { MountPoint(status, Mount::kSecurity, buffer, length); });
}

template <class I>
unsigned short DeviceWrapperOv<I>::GetVendorId() noexcept
{
    return HexValue(Info().a_byVID, sizeof Info().a_byVID);
}

template <class I>
unsigned short DeviceWrapperOv<I>::GetProductId() noexcept
{
    return HexValue(Info().a_byPID, sizeof Info().a_byPID);
}

template <class I>
void DeviceWrapperOv<I>::SetSharedSession(bool enable, HiddenPropertyGetFn get, HiddenPropertySetFn set) noexcept
{
    m_sharedSession = enable;
    m_getHiddenProperty = get;
    m_setHiddenProperty = set;
}

template class DeviceWrapperOv<IDeviceWrapperOv3111>;
template class DeviceWrapperOv<IDeviceWrapperOv3100>;

}  // namespace f3111
