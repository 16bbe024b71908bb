/*
 * Implements the device wrapper by posting SDK calls to a marshaller's worker and turning their
 * results into status objects. Initialize starts the worker and the SDK; SetActiveDevice then
 * picks the letter that the information, session and mount point calls use. PostOnce makes one
 * attempt, and Repeat wraps it where a call may need several. The letter, device information and
 * session buffer are shared state, and most helpers take m_lock while they work with the SDK.
 */
#include "families/f5304/DeviceWrapperOv5304.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "families/shared/DeviceWait.h"
#include "families/shared/TokenLetters.h"
#include "platform/ListingScope.h"

namespace f5304 {
namespace {

constexpr std::chrono::milliseconds kEnumerationPause{3000};
constexpr std::chrono::milliseconds kClosePause{2000};
constexpr int kEnumerationRetries = 10;
constexpr DWORD kTokenEntries = 128;
constexpr std::size_t kSessionSize = 128;
constexpr DWORD kVendorId = 0x5C2E;
constexpr std::array<DWORD, 4> kProductIds = {0x5304, 0x5404, 0xE304, 0xE404};
// Runs parallel to kProductIds: ListTokens receives a single count for both arrays, so a new
// product needs a vendor entry here too.
constexpr std::array<DWORD, 4> kVendorIds = {kVendorId, kVendorId, kVendorId, kVendorId};

// The two state fields the status queries read.
static_assert(offsetof(_TUDVDeviceInfo, iIsSecureLogin) == 265);  // secure-area state word, 1 = open
// If the structure's layout shifts, the build stops here instead of RunGetStatus reading the wrong
// bytes.
static_assert(offsetof(_TUDVDeviceInfo, iIsCDROMLocked) == 277);  // CD-ROM area protected

constexpr const char* kInitFailed = "RA5304: Failed to initialize DeviceSDK.";
constexpr const char* kDeviceError = "RA5304: Device reported an error.";
constexpr family::PasswordLines kPasswordLines = {"RA5304: Device is in use by another application.",
                                                  "RA5304: Wrong Password", "RA5304: Exceeded number of attempts."};

}  // namespace

// True for 0 and twelve error codes. Among them are 76 and 77, which Initialize and Uninit rewrite
// to 0.
bool IsFinalSdkResult5304(int result)
{
    static constexpr std::array<int, 13> kFinal = {0, 25, 26, 35, 41, 49, 55, 56, 57, 75, 76, 77, 20};
    return std::find(kFinal.begin(), kFinal.end(), result) != kFinal.end();
}

// setup.api and setup.clock are dereferenced at once and must not be null. Missing secrets do not
// throw; the reason is kept in m_secretsError until Initialize reports it.
DeviceWrapperOv5304::DeviceWrapperOv5304(WrapperSetup setup)
    : m_api(*setup.api),
      m_clock(*setup.clock),
      m_secretsError(setup.haveSecrets ? std::string() : std::move(setup.secretsError)),
      m_isAdmin(setup.maySendVendorCommands && setup.maySendVendorCommands()),
      m_hiddenAreaPassword(std::move(setup.secrets.hiddenAreaPassword)),
      m_defaultDevicePassword(std::move(setup.secrets.defaultDevicePassword)),
      m_cdromKeys(std::move(setup.secrets.cdromKeys)),
      m_fpdSession(kSessionSize, 0),
      m_marshaller(m_api)
{
    // Initialize tests only whether this text is empty, so missing secrets must always leave some
    // text in it.
    if (!setup.haveSecrets && m_secretsError.empty()) m_secretsError = "built-in values are missing";
}

DeviceWrapperOv5304::~DeviceWrapperOv5304()
{
    try {
        // Uninit posts calls and so has to run before the worker stops. An exception escaping a
        // destructor would end the process, hence the catch-all that still lets StopWorker run.
        Uninit();
        Pause(kClosePause);
    } catch (...) {
        // the worker is stopped either way
    }
    // Stop and join the worker before the session, the lock and the buffers it may still
    // use go away.
    m_marshaller.StopWorker();
}

IDWStatusPtr DeviceWrapperOv5304::NotImplemented() noexcept
{
    return Coded(26, "RA5304: Function not implemented.");
}

unsigned short DeviceWrapperOv5304::HexField(const char* text)
{
    // The text fields are 5 bytes; one that fills them all has no terminating zero.
    char field[6] = {};
    // Always copies 5 bytes, so text must have that many; the sixth byte of field stays zero.
    // "5304" gives 0x5304, while "12345" is cut to 0x2345 by the mask below. Text that does not
    // parse as hex gives 0.
    std::memcpy(field, text, 5);
    unsigned value = 0;
    if (std::sscanf(field, "%x", &value) != 1) return 0;
    return static_cast<unsigned short>(value & 0xFFFF);
}

// ---- the call pattern ----

int DeviceWrapperOv5304::PostOnce(CallId id, Words args, Rewrite rewrite)
{
    const int result = m_marshaller.Post(id, args);
    // Swaps one particular result for another, as {76, 0} turns 76 into success; kNone leaves
    // results alone.
    return rewrite.from != Rewrite::kNone && result == rewrite.from ? rewrite.to : result;
}

int DeviceWrapperOv5304::Post(CallId id, Words args, Rewrite rewrite)
{
    // The rewrite happens inside each attempt, so Repeat judges the rewritten result and not the
    // SDK's own.
    return Repeat([&] { return PostOnce(id, args, rewrite); });
}

void DeviceWrapperOv5304::Fail(Status& status, const char* tag, int result, int code, const char* line,
                               bool mapPasswords)
{
    family::FailStep(status, tag, result, code, line, mapPasswords ? &kPasswordLines : nullptr);
}

// ---- start and stop ----

IDWStatusPtr DeviceWrapperOv5304::Initialize(const char*) noexcept
{
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    return Run([&] {
        Status status;
        // A repeated call after a successful start returns an OK status without posting anything.
        if (m_initialised) return status;
        if (!m_secretsError.empty()) {
            status.AddMessage(("RA5304: " + m_secretsError).c_str());
            status.SetError(3, kInitFailed);
            return status;
        }
        // Started only once the secrets are known to be present, and before the first Post, which
        // needs it.
        m_marshaller.StartWorker();
        DWORD version = 0;
        const int result = Post(CallId::InitAPI, {&version}, {76, 0});
        if (result != 0) {
            status.AddError("DeviceSDK", result);
            status.SetError(3, kInitFailed);
        }
        // Without admin rights the start also depends on devices becoming ready. The first
        // enumeration's list and status are dropped; only the wait below decides.
        if (status.IsOk() && !m_isAdmin) {
            DeviceList ignored;
            EnumerateDevices(ignored);
            if (!WaitForDevices()) status.SetError(3, kInitFailed);
        }
        // After a failure the flag stays false, so Initialize can be called again.
        m_initialised = status.IsOk();
        return status;
    });
}

void DeviceWrapperOv5304::Uninit()
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    if (m_initialised) {
        // Result 77 counts as closed. On any other error m_initialised stays true, so a later
        // Uninit, such as the destructor's, posts CloseAPI again.
        const int result = Post(CallId::CloseAPI, {}, {77, 0});
        if (result != 0) {
            status.AddError("DeviceSDK:CloseAPI", result);
            status.SetError(4, "RA5304: Uninit failed.");
        } else {
            m_initialised = false;
        }
    }
    // Reset whatever the outcome, so that choosing the former drive again goes through the full
    // path of SetActiveDevice.
    m_activeLetter = '_';
}

// ---- enumeration and readiness ----

udw::DWStatus DeviceWrapperOv5304::EnumerateDevices(DeviceList& list)
{
    // MountPoint calls this while holding m_lock, so the lock must be one that the same thread can
    // take again.
    Lock lock(m_lock);
    std::vector<_TUDVTokenInfo> tokens(kTokenEntries);
    DWORD count = 0;
    // Each attempt starts from cleared entries with their structure size set and from the full
    // capacity in count, because ListTokens may have changed them in a failed attempt.
    auto listTokens = [&] {
        std::fill(tokens.begin(), tokens.end(), _TUDVTokenInfo{});
        for (_TUDVTokenInfo& t : tokens) t.dwTokenInfoStructSize = sizeof(_TUDVTokenInfo);
        count = kTokenEntries;
        return PostOnce(CallId::ListTokens,
                        {tokens.data(), &count, kVendorIds.data(), kProductIds.data(), kProductIds.size()});
    };
    int result = Repeat(listTokens);
    if (result != 0) {
        // When the plain listing fails, the HID channel is forced on and the listing repeated with
        // a longer allowance. The result of this call is not checked; the next listing decides.
        PostOnce(CallId::Force_to_Enable_HID_Channel, {1});
        result = Repeat(listTokens, kEnumerationRetries, kEnumerationPause);
    }
    Status status;
    if (result != 0) {
        Fail(status, "DeviceSDK::Enumeration", result, 7, "RA5304: Device enumeration failed.");
        return status;
    }
    list.Clear();
    // count comes back from the SDK, so it is capped at the buffer's capacity. The list was
    // cleared only after success, so a failed listing leaves the caller's entries in place.
    for (DWORD i = 0; i < std::min(count, kTokenEntries); ++i) {
        list.Add(TokenLetters(tokens[i]));
    }
    return status;
}

bool DeviceWrapperOv5304::WaitForDevices()
{
    // Each count uses a fresh list, so a failed enumeration adds nothing to it and its status can
    // be ignored.
    const auto count = [this] {
        DeviceList list;
        EnumerateDevices(list);
        return list.GetCount();
    };
    return family::WaitForDevices(m_clock, count, [this] { return WaitForHidReady(); });
}

bool DeviceWrapperOv5304::WaitForHidReady()
{
    Lock lock(m_lock);
    if (m_isAdmin) return true;
    const auto start = m_clock.Now();
    for (;;) {
        // Taken before the query, so a device that becomes ready during the last pause still gets
        // one query after the time limit. m_lock is held for the whole wait.
        const bool late = family::Elapsed(m_clock, start) > family::kReadyWait;
        DWORD answer = 0;
        if (PostOnce(CallId::isReady_HIDmode, {&answer}) == 0 && answer != 0) return true;
        if (late || !family::PauseWithin(m_clock, start, family::kReadyWait)) return false;
    }
}

IDWStatusPtr DeviceWrapperOv5304::GetDeviceList(IDeviceList** list) noexcept
{
    if (list == nullptr) return Coded(2, "RA5304: Operation failed.");
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    *list = nullptr;
    return Run([&] {
        DeviceList* out = DeviceList::Create();
        // The list is handed out even if enumeration fails, so the caller must look at the status
        // and not at the pointer.
        Status status = EnumerateDevices(*out);
        *list = out;
        return status;
    });
}

// ---- selection and device information ----

IDWStatusPtr DeviceWrapperOv5304::SetActiveDevice(char letter) noexcept
{
    return Run([&] {
        Status status;
        m_deviceInfo = _TUDVDeviceInfo{};
        // Choosing the active letter again only refreshes the device information, without waiting
        // for readiness or setting up a new session.
        if (letter == m_activeLetter) {
            Merge(status, SetContinuousAccess(false));
            if (status.IsOk()) Merge(status, GetDeviceInfo());
            return status;
        }
        // A drive that never got ready is not touched further: its session is not set up.
        if (!WaitForHidReady()) {
            status.SetError(5, "RA5304: Timeout while waiting for the device.");
            return status;
        }
        // Set before the calls below, since GetDeviceInfo and InitializeU31Handle take their drive
        // from it.
        m_activeLetter = letter;
        Merge(status, SetContinuousAccess(false));
        // The status is not merged here, so failing to read the information does not fail the
        // selection; on the same-letter path above it does.
        GetDeviceInfo();
        Merge(status, InitializeU31Handle());
        return status;
    });
}

udw::DWStatus DeviceWrapperOv5304::GetDeviceInfo()
{
    Lock lock(m_lock);
    const int result = Repeat([&] {
        // Set again before each attempt, as SetActiveDevice clears the whole structure, including
        // this size.
        m_deviceInfo.dwDeviceInfoStructSize = sizeof(_TUDVDeviceInfo);
        return PostOnce(CallId::GetDeviceInfo, {m_activeLetter, &m_deviceInfo});
    });
    Status status;
    if (result != 0) Fail(status, "DeviceSDK::GetDeviceInfo", result, 1, kDeviceError);
    return status;
}

// Query 1 answers true while the secure area is not open, and query 3 when the CD-ROM area is
// protected. Any other query gives error 2, and like a failed read it leaves *answer unchanged.
udw::DWStatus DeviceWrapperOv5304::RunGetStatus(int query, bool* answer)
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    const int result = Repeat([&] {
        m_deviceInfo = _TUDVDeviceInfo{};
        m_deviceInfo.dwDeviceInfoStructSize = sizeof(_TUDVDeviceInfo);
        return PostOnce(CallId::GetDeviceInfo, {m_activeLetter, &m_deviceInfo});
    });
    if (result != 0) {
        Fail(status, "DeviceSDK::GetStatus", result, 1, kDeviceError);
    } else if (query == 1) {
        *answer = m_deviceInfo.iIsSecureLogin != 1;
    } else if (query == 3) {
        *answer = m_deviceInfo.iIsCDROMLocked != 0;
    } else {
        status.SetError(2, "RA5304: Operation failed.");
    }
    return status;
}

udw::DWStatus DeviceWrapperOv5304::InitializeU31Handle()
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    const int result = Post(CallId::FPD_InitializeU3lHandle, {m_activeLetter, m_fpdSession.data()});
    if (result != 0) Fail(status, "DeviceSDK", result, 3, "RA5304: Failed to initialize U31 handle.");
    return status;
}

// ---- mount points ----

udw::DWStatus DeviceWrapperOv5304::MountPoint(bool security, char* buffer, unsigned int* length)
{
    Lock lock(m_lock);
    DeviceList list;
    Status status = EnumerateDevices(list);
    if (!status.IsOk()) return status;
    const std::string path = family::PartitionPath(list, m_activeLetter, security);
    if (path.empty()) {
        if (security) {
            status.SetError(18, "RA5304: Security partition not found.");
        } else {
            status.SetError(19, "RA5304: CD partition not found.");
        }
    } else if (path.size() < *length) {
        // The strict comparison keeps room for the terminating zero. A 3-character path needs a
        // length of 4 and reports 3 back; with a length of 3 nothing is copied, *length becomes 4
        // and error 2 tells the caller to come back with a larger buffer.
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        *length = static_cast<unsigned>(path.size());
    } else {
        *length = static_cast<unsigned>(path.size() + 1);
        status.SetError(2, "RA5304:: Operation failed.");
    }
    return status;
}

IDWStatusPtr DeviceWrapperOv5304::GetPublicMountPoint(char* buffer, unsigned int* length) noexcept
{
    if (buffer == nullptr || length == nullptr) return Coded(2, "RA5304: Operation failed.");
    return Run([&] { return MountPoint(false, buffer, length); });
}

IDWStatusPtr DeviceWrapperOv5304::GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept
{
    // Follows the same buffer rules as GetPublicMountPoint, but a missing partition gives error 18
    // instead of 19.
    if (buffer == nullptr || length == nullptr) return Coded(2, "RA5304: Operation failed.");
    return Run([&] { return MountPoint(true, buffer, length); });
}

}  // namespace f5304
