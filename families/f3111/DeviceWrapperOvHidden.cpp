// The wrapper's hidden-area slots: pages of the hidden domain (255) through session slot 2,
// and the hidden domain's passwords.
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/DeviceWrapperOvCall.h"
#include "families/f3111/api/Dov32Codes.h"
#include "frame/StatusCodes.h"

namespace f3111 {
namespace {

// Reads and writes 512-byte pages of the hidden domain and sets or resets the passwords that guard
// it, working through the session on slot 2. Both transfers first go through CoverHidden, which
// opens and logs in the session and widens the request to whole access units; a write then reads
// those units, lays the caller's pages over them and writes them back. The password operations use
// the wrapper's configured values and start a fresh session or end the current one before they
// change the domain. The public entry points go through Run, so the steps of one operation share a
// status and hold the wrapper's lock together.
constexpr int kHiddenSlot = 2;
constexpr std::uint8_t kMasterUser = 0;
// Kept 64 bits wide so that products with 32-bit page counts are computed without wrapping.
constexpr std::uint64_t kPage = 512;
constexpr unsigned char kHiddenDomain = 255;
constexpr unsigned char kNoLabel[] = "";

// The whole access units that hold pages [first, first + count). Nothing for an empty
// request, a unit of 0 or units past 32 bits.
std::optional<HiddenUnits> Cover(std::uint32_t unit, std::uint32_t first, std::uint32_t count)
{
    // An empty request has no last page: with first 0 and count 0 the sum below would wrap around.
    // A unit of 0 would divide by zero.
    if (unit == 0 || count == 0) return std::nullopt;
    // With a unit of 8, first 13 and count 5, the request is pages 13 to 17: start is 8, last is
    // 17 and end is 24, so 16 pages are covered and the caller's data begins 5 * 512 = 2560 bytes
    // in.
    const std::uint64_t start = first - first % unit;
    const std::uint64_t last = std::uint64_t{first} + count - 1;
    const std::uint64_t end = last - last % unit + unit;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    // end is exclusive, so it may be exactly 2^32 when the last unit ends at the highest page
    // number. The byte size must fit the 32-bit length handed to the executor, which limits a
    // transfer to 8388607 pages. Within these bounds the casts below lose nothing.
    if (end > kMax + 1 || (end - start) * kPage > kMax) return std::nullopt;
    return HiddenUnits{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
                    static_cast<std::uint32_t>((first - start) * kPage)};
}

}  // namespace

// A status still ok on return means that the session is open and the domain login went through;
// callers must check it before they use the slot's handle.
template <class I>
void DeviceWrapperOv<I>::OpenHiddenDomain(udw::DWStatus& status)
{
    BeginSession(status, kMasterUser, kHiddenSlot, nullptr);
    if (status.IsOk()) LoginHiddenDomain(status);
}

// Presents the configured domain password, so it works only once that password is installed on the
// drive. It needs settings_ to hold a value and a session begun on slot 2.
template <class I>
void DeviceWrapperOv<I>::LoginHiddenDomain(udw::DWStatus& status)
{
    SS_Login(status, kHiddenSlot, settings_->hiddenDomainPassword);
}

// The checks run from cheap to costly: a null buffer is refused before the drive is touched, while
// an empty or oversized request is refused only after the login, because the unit size comes from
// the drive. The caller's code and text are used for that last refusal alone; session and login
// failures keep their own.
template <class I>
std::optional<HiddenUnits> DeviceWrapperOv<I>::CoverHidden(udw::DWStatus& status, const unsigned char* buffer,
                                                           unsigned int pageCount, unsigned int firstPage, int code,
                                                           const char* text)
{
    if (buffer == nullptr) {
        Fail(status, udw::kOperationFailed, "Operation failed.");
        return std::nullopt;
    }
    OpenHiddenDomain(status);
    if (!status.IsOk()) return std::nullopt;
    _TUDV32DomainInfo* info = nullptr;
    DomainStatus(status, kHiddenSlot, true, &info);
    if (!status.IsOk()) {
        AbandonSession(status, kHiddenSlot);
        return std::nullopt;
    }
    // A refused range is no fault of the session, which stays open and logged in for the next
    // transfer.
    const std::optional<HiddenUnits> cover = Cover(info->dwDomainAccessUnitSize, firstPage, pageCount);
    if (!cover) Fail(status, code, text);
    return cover;
}

// Reads into a buffer of its own and copies out only on success, so the caller's buffer is
// untouched by a failure. It must have room for pageCount * 512 bytes; the pages added by the
// widening never reach it.
template <class I>
void DeviceWrapperOv<I>::HiddenRead(udw::DWStatus& status, unsigned char* buffer, unsigned int pageCount,
                                    unsigned int firstPage)
{
    const std::optional<HiddenUnits> cover =
        CoverHidden(status, buffer, pageCount, firstPage, udw::kHiddenReadFailed, "Failed to read from hidden area");
    if (!cover) return;
    platform::SecureBytes pages(cover->pages * kPage, 0);
    SessionSlot& session = Slot(kHiddenSlot);
    const int result = Repeat([&] {
        return m_executor.ReadHiddenArea(m_activeLetter, &session.handle, cover->start, cover->pages, pages.data(),
                                         static_cast<unsigned int>(pages.size()));
    });
    if (result == 0) {
        // Skips the pages in front of the request: with 16 pages covered from page 8 and a request
        // for 13 to 17, 2560 bytes are copied from offset 2560.
        std::memcpy(buffer, pages.data() + cover->offset, pageCount * kPage);
        return;
    }
    ErrorLine(status, "DeviceSDK::ReadHidden", result);
    // A call the executor could not complete is reported apart from an error answered by the
    // drive.
    if (result == Ov3111Multithread::kCallFailed) {
        Fail(status, udw::kWaitEventFailed, "Wait event failed.");
    } else {
        Fail(status, udw::kHiddenReadFailed, "Failed to read from hidden area");
    }
    // A failure leaves the hidden domain logged out, whatever the drive last heard.
    AbandonSession(status, kHiddenSlot);
}

// A read, change and write of whole units. The steps are not atomic on the drive: the wrapper's
// lock keeps out other calls on this wrapper only.
template <class I>
void DeviceWrapperOv<I>::HiddenWrite(udw::DWStatus& status, const unsigned char* data, unsigned int pageCount,
                                     unsigned int firstPage)
{
    const std::optional<HiddenUnits> cover =
        CoverHidden(status, data, pageCount, firstPage, udw::kHiddenWriteFailed, "Failed to write into hidden area");
    if (!cover) return;
    // The pages around the caller's keep what the drive holds.
    platform::SecureBytes pages(cover->pages * kPage, 0);
    // The covered range is already aligned, so widening it again gives the same range with offset
    // 0 and fills pages exactly. For unit 8, pages 8 to 23 stay 8 to 23. Without this read the
    // neighbouring pages would be overwritten with zeros.
    HiddenRead(status, pages.data(), cover->pages, cover->start);
    // Nothing has been written yet, and a failed read has already dealt with the session. The
    // caller of a write therefore sees the read's code here.
    if (!status.IsOk()) return;
    std::memcpy(pages.data() + cover->offset, data, pageCount * kPage);
    SessionSlot& session = Slot(kHiddenSlot);
    // A repeat sends the same bytes to the same pages, so it is harmless if an earlier try had
    // already stored some of them.
    const int result = Repeat([&] {
        return m_executor.WriteHiddenArea(m_activeLetter, &session.handle, cover->start, cover->pages, pages.data(),
                                          static_cast<unsigned int>(pages.size()));
    });
    if (result != 0) {
        ErrorLine(status, "DeviceSDK::WriteHidden", result);
        Fail(status, udw::kHiddenWriteFailed, "Failed to write into hidden area");
        AbandonSession(status, kHiddenSlot);
    }
}

// Tries the wrapper's password first, so a drive that already has it is left unchanged and the
// operation can be run again. Otherwise the password is changed from the factory one, and a second
// login proves that the new one is accepted.
template <class I>
void DeviceWrapperOv<I>::InstallHiddenDomainPassword(udw::DWStatus& status)
{
    LoginHiddenDomain(status);
    if (status.IsOk()) return;
    // A refused login is the expected sign that the password is not installed yet, so the result
    // is left to the change below.
    status.SetError(udw::kOk, nullptr);
    const platform::SecureBytes& factory = settings_->factoryDiskPassword;
    const platform::SecureBytes& hidden = settings_->hiddenDomainPassword;
    SessionSlot& session = Slot(kHiddenSlot);
    const int result = Repeat([&] {
        return m_executor.ChangeDiskPassword(m_activeLetter, &session.handle, factory.data(),
                                             static_cast<unsigned int>(factory.size()), hidden.data(),
                                             static_cast<unsigned int>(hidden.size()));
    });
    if (result != 0) {
        StepFailed(status, "DeviceSDK", result, udw::kDeviceError, "Device reported an error.");
        return;
    }
    LoginHiddenDomain(status);
}

// Two passwords are settled in turn: the master's personal one, which opens the session, and then
// the domain's own, which the login needs. The personal one has to come first because the second
// step works through the session's handle.
template <class I>
void DeviceWrapperOv<I>::SetHiddenPasswords(udw::DWStatus& status)
{
    BeginSession(status, kMasterUser, kHiddenSlot, nullptr);
    if (!status.IsOk()) {
        // A drive as delivered: its hidden domain opens under the factory digits, and its
        // master personal password becomes the wrapper's.
        status.Clear();
        BeginSession(status, kMasterUser, kHiddenSlot, &settings_->factoryDiskPassword);
        if (status.IsOk()) {
            const platform::SecureBytes& personal = settings_->defaultMasterPersonalPassword;
            SessionSlot& session = Slot(kHiddenSlot);
            const int result = Repeat([&] {
                return m_executor.SetMasterPersonalPassword(m_activeLetter, &session.handle, personal.data(),
                                                            static_cast<unsigned int>(personal.size()));
            });
            if (result != 0) {
                ErrorLine(status, "DeviceSDK:SetHiddenPass", result);
                Fail(status, udw::kDeviceError, "Device reported an error.");
            }
        }
    }
    // On every path a fresh session under the default personal password.
    if (status.IsOk()) {
        // The session may have been begun under the factory digits, so it is ended and begun again
        // to use the password just set.
        EndSession(status, kHiddenSlot);
        if (status.IsOk()) BeginSession(status, kMasterUser, kHiddenSlot, nullptr);
    }
    // Failures up to here do not decide the answer; the domain password step that follows does.
    if (!status.IsOk()) status.SetError(udw::kOk, nullptr);
    InstallHiddenDomainPassword(status);
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::ReadHidden(unsigned char* buffer, unsigned int pageCount,
                                            unsigned int firstPage) noexcept
{
    // An exception in the body, such as a failed allocation of the page buffer, becomes a failed
    // status instead of leaving this noexcept method.
    return Run([&](udw::DWStatus& status) { HiddenRead(status, buffer, pageCount, firstPage); });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::WriteHidden(const unsigned char* data, unsigned int pageCount,
                                             unsigned int firstPage) noexcept
{
    return Run([&](udw::DWStatus& status) { HiddenWrite(status, data, pageCount, firstPage); });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::SetHiddenPassword(unsigned int, unsigned int, bool) noexcept
{
    return Run([&](udw::DWStatus& status) { SetHiddenPasswords(status); });
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::CleanHiddenPassword(unsigned int, unsigned int, bool) noexcept
{
    return Run([&](udw::DWStatus& status) { CleanHiddenPasswords(status); });
}

// The reset addresses the drive by letter and domain number, not by a session handle, so slot 2 is
// ended first and a failing end stops the operation before any password is touched.
template <class I>
void DeviceWrapperOv<I>::CleanHiddenPasswords(udw::DWStatus& status)
{
    EndSession(status, kHiddenSlot);
    if (!status.IsOk()) return;
    const platform::SecureBytes& disk = settings_->hiddenDomainPassword;
    const platform::SecureBytes& personal = settings_->defaultMasterPersonalPassword;
    const int result = Repeat([&] {
        return m_executor.ResetPassword(m_activeLetter, kHiddenDomain, disk.data(), static_cast<unsigned int>(disk.size()),
                                        personal.data(), static_cast<unsigned int>(personal.size()), kNoLabel, 0);
    });
    // 80 leaves the passwords as they were: a warning, not a failure.
    if (result == static_cast<int>(kDovNoDevice)) {
        ErrorLine(status, "Warning: DeviceSDK:ResetPass", result);
        return;
    }
    if (result != 0) {
        ErrorLine(status, "DeviceSDK:ResetPass", result);
        Fail(status, udw::kDeviceError, "Device reported an error.");
    }
}

// This file's members for both builds (the class itself is instantiated with the others).
#define F3111_HIDDEN_MEMBERS(W)                                                                            \
    template IDWStatusPtr W::ReadHidden(unsigned char*, unsigned int, unsigned int) noexcept;              \
    template IDWStatusPtr W::WriteHidden(const unsigned char*, unsigned int, unsigned int) noexcept;       \
    template IDWStatusPtr W::SetHiddenPassword(unsigned int, unsigned int, bool) noexcept;                 \
    template IDWStatusPtr W::CleanHiddenPassword(unsigned int, unsigned int, bool) noexcept;               \
    template void W::HiddenRead(udw::DWStatus&, unsigned char*, unsigned int, unsigned int);               \
    template void W::HiddenWrite(udw::DWStatus&, const unsigned char*, unsigned int, unsigned int);        \
    template std::optional<HiddenUnits> W::CoverHidden(udw::DWStatus&, const unsigned char*, unsigned int,      \
                                                       unsigned int, int, const char*);                           \
    template void W::OpenHiddenDomain(udw::DWStatus&);                                                     \
    template void W::LoginHiddenDomain(udw::DWStatus&);                                                    \
    template void W::InstallHiddenDomainPassword(udw::DWStatus&);                                          \
    template void W::SetHiddenPasswords(udw::DWStatus&);                                                   \
    template void W::CleanHiddenPasswords(udw::DWStatus&);
// The member templates are defined in this .cpp, so other files can link to them only through
// these instantiations. A member added here needs its line in the macro, which then serves both
// builds.
F3111_HIDDEN_MEMBERS(DeviceWrapperOv<IDeviceWrapperOv3111>)
F3111_HIDDEN_MEMBERS(DeviceWrapperOv<IDeviceWrapperOv3100>)
#undef F3111_HIDDEN_MEMBERS

}  // namespace f3111
