/*
 * Starts and stops the SDK, finds the family's drives, selects one and reports its identity, lock
 * state and mount points. Most public slots pass through Run, which holds the lock and the drive's
 * turn, into private steps that return a Status. Those steps reach the SDK through PostOnce on
 * m_worker, while Repeat decides from the result whether to try again. SetActiveDevice sets
 * m_activeLetter and m_deviceInfo, which the later device calls and the identity getters read. A
 * failed Initialize is remembered in m_startFailed and makes selection refuse.
 */
#include "families/f5104/DeviceWrapperOv5104.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "families/shared/DeviceWait.h"
#include "families/shared/TokenLetters.h"
#include "platform/ListingScope.h"

namespace f5104 {
namespace {

constexpr std::chrono::milliseconds kEnumerationPause{3000};
constexpr std::chrono::milliseconds kClosePause{2000};
// With a 3000 ms pause after each try that is not final, these ten tries can hold Enumeration, and
// its lock, for about 30 seconds.
constexpr int kEnumerationRetries = 10;
constexpr DWORD kTokenEntries = 32;
constexpr DWORD kVendorId = 0x5C2E;
constexpr std::array<DWORD, 4> kProductIds = {0x5104, 0x5204, 0xE104, 0xE204};
// Passed beside kProductIds with one shared count, that of kProductIds, so both arrays must keep
// the same length.
constexpr std::array<DWORD, 4> kVendorIds = {kVendorId, kVendorId, kVendorId, kVendorId};

constexpr const char* kInitFailed = "VE5104: Failed to initialize DeviceSDK.";
constexpr family::PasswordLines kPasswordLines = {"VE5104: Device is in use by another application.",
                                                  "VE5104: Wrong Password", "VE5104: Exceeded number of attempts."};

}  // namespace

// Final does not mean successful: 20 ends the tries just as 0 does, and the caller still sees 20
// as a failure. A result missing here, such as 21, makes Repeat call three times with 200 ms after
// each, the third included.
bool IsFinalSdkResult5104(int result)
{
    static constexpr std::array<int, 16> kFinal = {0, 20, 25, 26, 30, 35, 41, 49, 54, 55, 56, 57, 75, 76, 77, 80};
    return std::find(kFinal.begin(), kFinal.end(), result) != kFinal.end();
}

// The administrator test runs once, here, and an empty function counts as no. The api, clock and
// lockClock pointers are dereferenced, so they must be set. m_worker takes m_api, which must stay
// declared before it.
DeviceWrapperOv5104::DeviceWrapperOv5104(WrapperSetup setup)
    : m_api(*setup.api),
      m_clock(*setup.clock),
      m_settings(std::move(setup.settings)),
      m_settingsError(std::move(setup.settingsError)),
      m_isAdministrator(setup.isAdministrator && setup.isAdministrator()),
      m_turn(std::move(setup.lockDir), "VE5104", *setup.lockClock),
      m_worker(m_api)
{
}

// CloseAPI posts to the worker, so the worker may stop only after it. Its status is dropped, and
// an exception is swallowed because it must not leave a destructor.
DeviceWrapperOv5104::~DeviceWrapperOv5104()
{
    try {
        CloseAPI();
        Pause(kClosePause);
    } catch (...) {
        // the worker stops with its member either way
    }
    m_worker.StopWorker();
}

// Reads at most five hex digits, stops at the first other character and keeps the low 16 bits:
// "5C2E" gives 0x5C2E, "12G4" gives 0x12, "15C2E" gives 0x5C2E, and an empty text gives 0.
unsigned short DeviceWrapperOv5104::HexField(const char* text)
{
    unsigned value = 0;
    for (std::size_t i = 0; i < 5 && text[i] != '\0'; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<unsigned short>(value & 0xFFFF);
}

// ---- the call pattern ----

int DeviceWrapperOv5104::PostOnce(Op op, Words args, int rewrite)
{
    const int result = m_worker.Post(op, args);
    // The rewrite happens before Repeat looks at the result, so a rewritten one ends the tries as
    // a success.
    return rewrite != kNoRewrite && result == rewrite ? 0 : result;
}

// Each try gets the same words, and whatever they point to is not reset in between. Calls whose
// structures must be fresh for each try use Repeat with their own lambda, as Enumeration and
// GetDeviceInfo do.
int DeviceWrapperOv5104::Post(Op op, Words args, int rewrite)
{
    return Repeat([&] { return PostOnce(op, args, rewrite); });
}

void DeviceWrapperOv5104::Fail(Status& status, const char* tag, int result, int code, const char* line, bool common)
{
    family::FailStep(status, tag, result, code, line, common ? &kPasswordLines : nullptr);
}

udw::DWStatus DeviceWrapperOv5104::NeedSettings() const
{
    Status status;
    if (!m_settings) {
        status.AddMessage(("VE5104: " + m_settingsError).c_str());
        status.SetError(3, kInitFailed);
    }
    return status;
}

// ---- start and stop ----

IDWStatusPtr DeviceWrapperOv5104::Initialize(const char*) noexcept
{
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    return Run([&] {
        Status status;
        // A second call after a good start answers ok without touching the SDK; after a failed one
        // the whole start runs again.
        if (m_initialised) return status;
        status = NeedSettings();
        if (!status.IsOk()) {
            m_startFailed = true;
            return status;
        }
        DWORD version = 0;
        const int result = Post(Op::InitAPI, {&version}, 76);
        if (result != 0) {
            status.AddError("DeviceSDK", result);
            status.SetError(3, kInitFailed);
        }
        if (status.IsOk()) {
            DeviceList ignored;
            // Both the list and the status are dropped: a failure here does not fail the start,
            // only WaitForDevices decides.
            Enumeration(ignored);
            if (!WaitForDevices()) status.SetError(3, kInitFailed);
        }
        m_initialised = status.IsOk();
        m_startFailed = !m_initialised;
        return status;
    });
}

udw::DWStatus DeviceWrapperOv5104::CloseAPI()
{
    Lock lock(m_lock);
    // Comes before the letter is reset below, since continuous access is kept per drive letter.
    Status status = EnsureContinuousAccess(false);
    if (m_initialised) {
        const int result = Post(Op::CloseAPI, {}, 77);
        if (result != 0) {
            status.AddError("DeviceSDK:CloseAPI", result);
            status.SetError(4, "VE5104: Uninit failed.");
        }
        if (status.IsOk()) m_initialised = false;
    }
    m_activeLetter = '_';
    return status;
}

// ---- enumeration and readiness ----

udw::DWStatus DeviceWrapperOv5104::Enumeration(DeviceList& list)
{
    // Callers inside Run already hold this lock; taking it again works only because the mutex is
    // recursive.
    Lock lock(m_lock);
    std::array<_TUDVTokenInfo, kTokenEntries> tokens{};
    DWORD count = 0;
    auto listTokens = [&] {
        // Entries, their sizes and the count are set anew for each try, so none starts from what
        // an earlier one left behind.
        tokens.fill(_TUDVTokenInfo{});
        for (_TUDVTokenInfo& t : tokens) t.dwTokenInfoStructSize = sizeof(_TUDVTokenInfo);
        count = kTokenEntries;
        return PostOnce(Op::ListTokens,
                        {tokens.data(), &count, kVendorIds.data(), kProductIds.data(), kProductIds.size()});
    };
    int result = Repeat(listTokens);
    // Even a final failure gets here: a first result of 20 still forces the HID channel and lists
    // again, and a second 20 then ends the loop and gives code 7. The result of the forcing call
    // itself is ignored.
    if (result != 0) {
        PostOnce(Op::Force_to_Enable_HID_Channel, {1});
        for (int t = 0; t < kEnumerationRetries; ++t) {
            result = listTokens();
            if (IsFinalSdkResult5104(result)) break;
            Pause(kEnumerationPause);
        }
    }
    Status status;
    if (result != 0) {
        status.AddError("DeviceSDK::Enumeration", result);
        status.SetError(7, "VE5104: Device enumeration failed.");
        return status;
    }
    list.Clear();
    // The count comes back from the call, so it is capped at the 32 entries the array holds.
    for (DWORD i = 0; i < std::min<DWORD>(count, kTokenEntries); ++i) {
        list.Add(TokenLetters(tokens[i]));
    }
    return status;
}

bool DeviceWrapperOv5104::WaitForDevices()
{
    const auto count = [this] {
        DeviceList list;
        // A failed enumeration adds nothing to the fresh list, so it counts as no device found
        // rather than as an error.
        Enumeration(list);
        return list.GetCount();
    };
    return family::WaitForDevices(m_clock, count, [this] { return WaitDeviceReady(); });
}

bool DeviceWrapperOv5104::WaitDeviceReady()
{
    Lock lock(m_lock);
    if (m_isAdministrator) return true;
    const auto start = m_clock.Now();
    for (;;) {
        // Here a nonzero result means ready, unlike the other calls, where 0 is success.
        if (PostOnce(Op::isReady_HIDmode, {0}) != 0) return true;
        if (!family::PauseWithin(m_clock, start, family::kReadyWait)) return false;
    }
}

IDWStatusPtr DeviceWrapperOv5104::GetDeviceList(IDeviceList** list) noexcept
{
    if (list == nullptr) return Coded(2, kOperationFailed);
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    *list = nullptr;
    return Run([&] {
        DeviceList* out = DeviceList::Create();
        // The list is handed out even when this fails, so the caller can get a list together with
        // a failed status.
        Status status = Enumeration(*out);
        *list = out;
        return status;
    });
}

// ---- selection and device information ----

IDWStatusPtr DeviceWrapperOv5104::SetActiveDevice(char letter) noexcept
{
    return Run([&] {
        Status status;
        // Cleared before any check, so a refused selection does not keep showing the previous
        // drive's identity.
        m_deviceInfo = _TUDVDeviceInfo{};
        // After a failed start there is no device to select: say so rather than answer ok.
        if (m_startFailed) {
            status.SetError(3, kInitFailed);
            return status;
        }
        if (letter != m_activeLetter) {
            // On a timeout the old letter stays active, though its device information is already
            // cleared.
            if (!WaitDeviceReady()) {
                status.SetError(5, "VE5104: Timeout while waiting for the device.");
                return status;
            }
            // The drive left behind is not left authenticated by its continuous access;
            // its failure is its own (e.g. the drive is gone) and stays in its entry.
            EnsureContinuousAccess(false);
            m_activeLetter = letter;
            Status closed = EnsureContinuousAccess(false);
            status.Merge(&closed);
            // The status is dropped: a new letter stays selected even when its information cannot
            // be read. Selecting the same letter again does report that failure.
            GetDeviceInfo();
        } else {
            Status closed = EnsureContinuousAccess(false);
            status.Merge(&closed);
            if (status.IsOk()) {
                Status info = GetDeviceInfo();
                status.Merge(&info);
            }
        }
        return status;
    });
}

// GetSerial and the other text getters return pointers into m_deviceInfo, so each read here
// changes the text behind pointers handed out earlier.
udw::DWStatus DeviceWrapperOv5104::GetDeviceInfo()
{
    Lock lock(m_lock);
    const int result = Repeat([&] {
        m_deviceInfo = _TUDVDeviceInfo{};
        m_deviceInfo.dwDeviceInfoStructSize = sizeof(_TUDVDeviceInfo);
        return PostOnce(Op::GetDeviceInfo, {Letter(), &m_deviceInfo});
    });
    Status status;
    if (result != 0) Fail(status, "DeviceSDK::GetDeviceInfo", result, 1, kDeviceError, false);
    return status;
}

// The flag's sense depends on the kind: for 1 a flag of 0 means locked, for 3 a flag of 1 does. On
// a failed call or another kind, locked is left as it was, so callers must initialise it.
udw::DWStatus DeviceWrapperOv5104::GetStatus(DWORD kind, bool& locked)
{
    Lock lock(m_lock);
    Status status = EnsureContinuousAccess(false);
    BYTE flag = 0;
    DWORD word = 0;
    DWORD statusWord = 0;
    const int result = Post(Op::GetStatus, {Letter(), kind, &flag, &word, &statusWord});
    if (result != 0) {
        Fail(status, "DeviceSDK::GetStatus", result, 1, kDeviceError, false);
    } else if (kind == 1) {
        locked = flag == 0;
    } else if (kind == 3) {
        locked = flag == 1;
    } else {
        status.SetError(2, kOperationFailed);
    }
    return status;
}

// ---- mount points ----

udw::DWStatus DeviceWrapperOv5104::GetMountPoint(bool security, std::string& text)
{
    Lock lock(m_lock);
    DeviceList list;
    Status status = Enumeration(list);
    // A failed enumeration also gives an empty text, so it too ends in code 18 or 19 instead of 7.
    text = status.IsOk() ? family::PartitionPath(list, m_activeLetter, security) : std::string();
    if (text.empty()) {
        if (security) {
            status.SetError(18, "VE5104: Security partition not found.");
        } else {
            status.SetError(19, "VE5104: CD partition not found.");
        }
    }
    return status;
}

IDWStatusPtr DeviceWrapperOv5104::MountPointSlot(bool security, char* buffer, unsigned int* length) noexcept
{
    if (buffer == nullptr || length == nullptr) return Coded(2, kOperationFailed);
    return Run([&] {
        Status status;
        std::string text;
        status = GetMountPoint(security, text);
        // The length goes in as the buffer's size and must leave room for the terminator. For a
        // path of 3 characters, 4 is enough and comes back as 3; with 3 nothing is copied, 4 comes
        // back as the size needed, and the code is 2.
        if (*length > text.size()) {
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            *length = static_cast<unsigned>(text.size());
        } else {
            *length = static_cast<unsigned>(text.size() + 1);
            status.SetError(2, "VE5104:: Operation failed.");
        }
        return status;
    });
}

IDWStatusPtr DeviceWrapperOv5104::GetPublicMountPoint(char* buffer, unsigned int* length) noexcept
{
    // The public mount point is the CD partition's, so a missing one gives code 19.
    return MountPointSlot(false, buffer, length);
}

IDWStatusPtr DeviceWrapperOv5104::GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept
{
    return MountPointSlot(true, buffer, length);
}

// ---- write protection ----

IDWStatusPtr DeviceWrapperOv5104::SetWriteProtect(unsigned int) noexcept
{
    return NotImplemented();
}

IDWStatusPtr DeviceWrapperOv5104::GetWriteProtect(unsigned int* value) noexcept
{
    if (value == nullptr) return Coded(2, kOperationFailed);
    *value = 0;
    // The value is already 0 here, so a caller that overlooks code 26 does not read an unset
    // number.
    return NotImplemented();
}

}  // namespace f5104
