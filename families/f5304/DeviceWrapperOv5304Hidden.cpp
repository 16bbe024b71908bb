// Continuous access and the hidden-area pages the settings library reads and writes.
#include "families/f5304/DeviceWrapperOv5304.h"

#include <functional>
#include <limits>
#include <string>

namespace f5304 {
namespace {

constexpr BYTE kProtectAndOpen = 3;
constexpr DWORD kCloseMode = 2;
// Begins with a space because TransferPages puts the page number in front of it: page 7 gives
// "RA5304: Page 7 may now be protected with the hidden-area password."
constexpr const char* kMayBeProtected = " may now be protected with the hidden-area password.";

// Runs step over the whole range at once, or over its pages one at a time; the first
// result that is not 0 ends the run and is its answer.
int EachPageRun(unsigned int firstPage, unsigned int pageCount, bool wholeRange,
                const std::function<int(unsigned int first, unsigned int count)>& step)
{
    // The step gets the count as it stands here, even 0, while a page-by-page run over 0 pages
    // never calls step and answers 0.
    if (wholeRange) return step(firstPage, pageCount);
    for (unsigned int i = 0; i < pageCount; ++i) {
        if (const int result = step(firstPage + i, 1); result != 0) return result;
    }
    return 0;
}

// The two results on which TransferPages protects a page and tries it again. TransferPage itself
// tests only 53.
bool IsPasswordMismatch(int result)
{
    return result == 53 || result == 56;
}

// A page range whose last page number does not fit in 32 bits.
bool Wraps(unsigned int firstPage, unsigned int pageCount)
{
    // A count of 0 is tested first, since pageCount - 1 would wrap. Page 0xFFFFFFFF with a count
    // of 1 passes (the limit is 0xFFFFFFFF); with a count of 2 the limit is 0xFFFFFFFE and the
    // range is refused.
    return pageCount != 0 && firstPage > std::numeric_limits<unsigned int>::max() - (pageCount - 1);
}

}  // namespace

// ---- continuous access ----

udw::DWStatus DeviceWrapperOv5304::SetContinuousAccess(bool open)
{
    // The state is kept per drive letter, so what is known of one drive is not used for another.
    ContinuousAccessState& entry = m_continuousAccess[m_activeLetter];
    Status status;
    // Sends a call only when the state has to change or the last change failed. After a failure
    // the drive's real state is unknown: if an open failed, entry.open is still false, yet a
    // following close is sent because lastFailed is set.
    if (entry.lastFailed || entry.open != open) {
        Merge(status, open ? OpenContinuousAccess() : CloseContinuousAccess());
        if (status.IsOk()) entry.open = open;
    }
    entry.lastFailed = !status.IsOk();
    return status;
}

// Does the SDK call and reports its failure, but leaves the remembered state to
// SetContinuousAccess. Called directly, it would leave that state out of step with the drive.
udw::DWStatus DeviceWrapperOv5304::OpenContinuousAccess()
{
    Lock lock(m_lock);
    Status status;
    const int result = Post(CallId::OpenContinuousAccess, {m_activeLetter});
    if (result != 0) {
        Fail(status, "DeviceSDK:OpenContinuousAccess", result, 1, "RA5304: Device reported an error.", true);
    }
    return status;
}

udw::DWStatus DeviceWrapperOv5304::CloseContinuousAccess()
{
    Lock lock(m_lock);
    Status status;
    const int result = Post(CallId::CloseContinuousAccess, {m_activeLetter, kCloseMode}, {55, 0});
    if (result != 0) {
        Fail(status, "DeviceSDK:CloseContinuousAccess", result, 1, "RA5304: Device reported an error.", true);
    }
    return status;
}

// ---- pages ----

IDWStatusPtr DeviceWrapperOv5304::WriteHidden(const unsigned char* data, unsigned int pageCount,
                                              unsigned int firstPage) noexcept
{
    // The const is cast away only because TransferPages has one pointer for both directions. With
    // write set the marshaller hands it to the SDK as const bytes again.
    return Run([&] { return TransferPages(true, const_cast<unsigned char*>(data), pageCount, firstPage); });
}

// The buffer needs room for pageCount * kPageSize bytes. When a page fails, the pages before it
// have already been read into the buffer.
IDWStatusPtr DeviceWrapperOv5304::ReadHidden(unsigned char* buffer, unsigned int pageCount,
                                             unsigned int firstPage) noexcept
{
    return Run([&] { return TransferPages(false, buffer, pageCount, firstPage); });
}

// Moves the pages in ascending order, one SDK transfer each, and stops at the first page that
// still fails after its password was set. Pages moved before it are not rolled back.
udw::DWStatus DeviceWrapperOv5304::TransferPages(bool write, unsigned char* data, unsigned int pageCount,
                                                 unsigned int firstPage)
{
    Status status;
    // Tested before the pointer, so an empty transfer succeeds even with null data.
    if (pageCount == 0) return status;
    const char* tag = write ? "DeviceSDK::WriteHidden" : "DeviceSDK::ReadHidden";
    const int code = write ? 15 : 16;
    const char* line = write ? "RA5304: Failed to write into hidden area" : "RA5304: Failed to read from hidden area";
    // Refused before the first device call, so nothing has been moved. It also keeps firstPage + i
    // below from wrapping.
    if (data == nullptr || Wraps(firstPage, pageCount)) {
        status.SetError(code, line);
        return status;
    }
    for (unsigned int i = 0; i < pageCount; ++i) {
        const unsigned int p = firstPage + i;
        // The index is widened to size_t before the multiplication, so the byte offset is not
        // limited to an unsigned int. The last argument makes a 53 come back at once instead of
        // being tried again.
        int result = TransferPage(status, write, data + std::size_t{i} * kPageSize, p, true);
        const bool protecting = IsPasswordMismatch(result);
        if (protecting) {
            // The page is not yet protected with our password: protect it as slot 3 does
            // and try again.
            Merge(status, DoSetHiddenPassword(p, 1, false));
            // A 53 no longer ends the tries early here, as the password has just been set.
            // DoSetHiddenPassword closed continuous access; TransferPage opens it again before its
            // call.
            result = TransferPage(status, write, data + std::size_t{i} * kPageSize, p, false);
        }
        if (result == 0) continue;
        // Only a read tells a missing worker apart, with code 31 instead of 16; a write reports it
        // with 15 like its other failures.
        if (!write && result == Ov5304::kNoWorker) {
            Fail(status, tag, result, 31, "RA5304: Wait event failed.");
        } else {
            Fail(status, tag, result, code, line);
        }
        // The drive may have taken the protection, with its answer or the one after lost.
        if (protecting) status.AddMessage(("RA5304: Page " + std::to_string(p) + kMayBeProtected).c_str());
        break;
    }
    return status;
}

// Makes up to three calls for one page and returns the last result, 0 or not; the caller reports
// it. The status collects only what opening continuous access had to say.
int DeviceWrapperOv5304::TransferPage(Status& status, bool write, unsigned char* page, unsigned int p,
                                      bool untilMismatch)
{
    const CallId id = write ? CallId::WriteProtectHidden : CallId::ReadProtectHidden;
    int result = 0;
    for (int call = 0; call < 3; ++call) {
        // Repeated for each try because an earlier open may have failed. Once the open is
        // remembered as done, this sends nothing.
        Merge(status, SetContinuousAccess(true));
        result = PostOnce(id, {m_activeLetter, p, 1, page, m_hiddenAreaPassword.data(), m_hiddenAreaPassword.size()});
        if (IsFinalSdkResult5304(result) || (untilMismatch && result == 53)) break;
        // Pauses between tries only: after the first and second call, not after the third.
        if (call < 2) Pause(kRetryPause);
    }
    return result;
}

IDWStatusPtr DeviceWrapperOv5304::SetHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                                    bool wholeRange) noexcept
{
    return Run([&] { return DoSetHiddenPassword(firstPage, pageCount, wholeRange); });
}

// Closes continuous access before protecting, and goes on even if the close failed, with both
// outcomes merged. The lock is held over both steps and taken again inside them on the same
// thread, so m_lock has to be recursive.
udw::DWStatus DeviceWrapperOv5304::DoSetHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                                       bool wholeRange)
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    Merge(status, ProtectPages(firstPage, pageCount, wholeRange));
    return status;
}

// Expects continuous access to be closed already, which DoSetHiddenPassword sees to.
udw::DWStatus DeviceWrapperOv5304::ProtectPages(unsigned int firstPage, unsigned int pageCount, bool wholeRange)
{
    Lock lock(m_lock);
    Status status;
    auto protect = [&](unsigned int first, unsigned int count) {
        return PostOnce(CallId::SetPWS_ProtectHidden, {m_activeLetter, first, count, m_hiddenAreaPassword.data(),
                                                       m_hiddenAreaPassword.size(), kProtectAndOpen});
    };
    const int result = EachPageRun(firstPage, pageCount, wholeRange, [&](unsigned int first, unsigned int count) {
        int protectedRun = Repeat([&] { return protect(first, count); });
        // Results 49 and 56 are recovered from only page by page, so that just the refusing page
        // is cleared. For a whole range they are the final answer.
        if (!wholeRange && (protectedRun == 49 || protectedRun == 56)) {
            // Protected with another password: clear it as slot 4 does and protect it again.
            Merge(status, DoCleanHiddenPassword(first, 1, false));
            // The count is 1 in this branch. This second result decides the page, even if the
            // clearing reported an error.
            protectedRun = Repeat([&] { return protect(first, 1); });
        }
        // A 0 lets EachPageRun go on to the next page; anything else ends the run there.
        return protectedRun;
    });
    if (result != 0) Fail(status, "DeviceSDK::SetHiddenPassword", result, 1, "RA5304: Device reported an error.");
    return status;
}

IDWStatusPtr DeviceWrapperOv5304::CleanHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                                      bool wholeRange) noexcept
{
    return Run([&] { return DoCleanHiddenPassword(firstPage, pageCount, wholeRange); });
}

// Also called from within ProtectPages, with the lock held. Continuous access is then normally
// closed already, and SetContinuousAccess sends a close only if the last change failed.
udw::DWStatus DeviceWrapperOv5304::DoCleanHiddenPassword(unsigned int firstPage, unsigned int pageCount,
                                                         bool wholeRange)
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    Merge(status, ClearPages(firstPage, pageCount, wholeRange));
    return status;
}

// Sends the letter, first page and count but no password, unlike the protect call.
udw::DWStatus DeviceWrapperOv5304::ClearPages(unsigned int firstPage, unsigned int pageCount, bool wholeRange)
{
    Lock lock(m_lock);
    Status status;
    const int result = EachPageRun(firstPage, pageCount, wholeRange, [&](unsigned int first, unsigned int count) {
        return Post(CallId::ClearPWS_ProtectHidden, {m_activeLetter, first, count}, {53, 0});
    });
    if (result != 0) Fail(status, "DeviceSDK::CleanHidden", result, 1, "RA5304: Device reported an error.");
    return status;
}

}  // namespace f5304
