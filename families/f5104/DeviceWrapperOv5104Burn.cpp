// Replacing the CD-ROM partition's image: unlocked with the built-in key, opened for
// locked writing, written in chunks of 32 blocks of 2048 bytes with a progress callback
// that may cancel, closed again, then the medium-changed notice.
#include "families/f5104/DeviceWrapperOv5104.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace f5104 {
namespace {

constexpr DWORD kKeyBits = 512;
constexpr DWORD kSessionLength = 16;
constexpr DWORD kCdromKind = 3;
constexpr unsigned kBlockSize = 2048;
constexpr unsigned kChunkBlocks = 32;
constexpr unsigned kChunkSize = kBlockSize * kChunkBlocks;
constexpr int kCancelled = 27;
constexpr int kNotLocked = 41;
// The unlock's results that come before its FF 41 goes out (the checks, the pages, the
// table, the key, the lock-state proof, whose unanswered status gives 21 after it locked
// domain 0 again, the key exchange) or of the drive refusing it (38): after any other
// result, success too, the partition may be unlocked (an unanswered FF 41 gives 39), and it
// stays so until the close of the CD-ROM session takes the unlock back (or the drive is
// next powered).
constexpr int kUnlockRefusals[] = {19, 20, 21, 23, 34, 37, 38, 40, 41, 50, 70, 72, 73, 75, 80};
constexpr const char* kMayBeUnlocked = "VE5104: BurnCdImage: the CD-ROM partition may be left unlocked";
// The block write's results of a chunk that wrote nothing: the checks, the table and the
// range, the HID "RD" page, the cipher, and the drive refusing its one FF 42 (over HID a
// sector write refused gives 44). Any other failure may hide blocks written, their answer
// lost.
constexpr int kWriteRefusals[] = {19, 20, 21, 23, 34, 38, 43, 61, 75};
constexpr const char* kMayBePartlyWritten = "VE5104: BurnCdImage: the CD-ROM image may be left partly written";

}  // namespace

// The lock state of the CD-ROM partition; a failed query counts as locked, its lines kept.
udw::DWStatus DeviceWrapperOv5104::UnlockCDROM(bool& mayBeUnlocked)
{
    Status status = EnsureContinuousAccess(false);
    bool locked = false;
    Status query = GetStatus(kCdromKind, locked);
    status.Merge(&query);
    if (!status.IsOk()) {
        locked = true;
        status.SetError(0, nullptr);
    } else if (!locked) {
        return status;
    }
    const auto& key = m_settings->cdromKey;
    int result = PostChange(Op::UnlockCDROM, {Letter(), kKeyBits, key[0].data(), key[1].data(), key[2].data()},
                            kUnlockRefusals, mayBeUnlocked);
    mayBeUnlocked |= result == 0;
    if (result == kNotLocked) result = 0;
    if (result != 0) Fail(status, "DeviceSDK::UnlockCDROM", result, 1, kDeviceError, false);
    return status;
}

// A locked partition is opened for a writing session under a 16-byte key; the session's
// proof unlocks the drive until the close. An unlocked one is opened without key parts or
// a session buffer, and takes plain blocks.
udw::DWStatus DeviceWrapperOv5104::OpenLockedCDROM(bool& mayBeUnlocked)
{
    Status status = EnsureContinuousAccess(false);
    status.SetError(0, nullptr);
    bool locked = false;
    Status query = GetStatus(kCdromKind, locked);
    status.Merge(&query);
    if (!status.IsOk()) {
        locked = false;
        status.SetError(0, nullptr);
    }
    platform::SecureWipe(m_cdromSession.data(), m_cdromSession.size());
    m_cdromSession.clear();
    int result = 0;
    if (locked) {
        m_cdromSession.assign(kSessionLength, 0);
        const auto& key = m_settings->cdromKey;
        mayBeUnlocked = true;
        result = Post(Op::OpenLockedCDROM, {Letter(), kKeyBits, key[0].data(), key[1].data(), key[2].data(),
                                            m_cdromSession.data(), kSessionLength});
    } else {
        result = Post(Op::OpenLockedCDROM, {Letter(), kKeyBits, nullptr, nullptr, nullptr, nullptr, kSessionLength});
    }
    if (result != 0) Fail(status, "DeviceSDK::OpenLockedCDROM", result, 1, kDeviceError, false);
    return status;
}

// Chunks of up to 32 blocks; the last chunk carries only the blocks the image needs, its
// last block padded with zeros: a partition need not hold a whole number of chunks, and a
// padded chunk reaching past its end would be refused (43) after the chunks before it had
// overwritten the old image.
udw::DWStatus DeviceWrapperOv5104::WriteBlockCDROM(const unsigned char* image, unsigned int imageSize,
                                                   bool& mayBeWritten)
{
    Status status;
    std::vector<unsigned char> tail;  // the last chunk padded, when the image ends inside a block
    const unsigned char* session = m_cdromSession.empty() ? nullptr : m_cdromSession.data();
    unsigned int done = 0;
    unsigned int block = 0;
    while (done < imageSize) {
        const unsigned int bytes = std::min(imageSize - done, kChunkSize);
        const unsigned int blocks = (bytes + kBlockSize - 1) / kBlockSize;
        const unsigned char* chunk = image + done;
        if (bytes % kBlockSize != 0) {
            tail.assign(std::size_t{blocks} * kBlockSize, 0);
            std::memcpy(tail.data(), chunk, bytes);
            chunk = tail.data();
        }
        {
            Lock lock(m_lock);
            Status step;
            const int result = PostChange(Op::WriteBlockCDROM,
                                          {Letter(), block, blocks, chunk, session, m_cdromSession.size()},
                                          kWriteRefusals, mayBeWritten);
            mayBeWritten |= result == 0;
            if (result != 0) Fail(step, "DeviceSDK::WriteBlockCDROM", result, 1, kDeviceError, false);
            status.Merge(&step);
            if (!status.IsOk()) break;
        }
        done += bytes;
        block += kChunkBlocks;
        if (m_burnProgress && !m_burnProgress(done, imageSize, m_burnContext)) {
            status.SetError(kCancelled, "VE5104: Operation canceled.");
            break;
        }
    }
    return status;
}

// The session's proof unlocked domain 0: the close ends that state too, or the drive would
// stay unlocked after the burn.
udw::DWStatus DeviceWrapperOv5104::CloseLockedCDROM()
{
    Status status = EnsureContinuousAccess(false);
    const int result = Post(Op::CloseLockedCDROM, {Letter(), 1});
    if (result != 0) Fail(status, "DeviceSDK::CloseLockedCDROM", result, 1, kDeviceError, false);
    return status;
}

udw::DWStatus DeviceWrapperOv5104::MediaChanged()
{
    Lock lock(m_lock);
    Status status = EnsureContinuousAccess(false);
    const int result = Post(Op::SetDevice_MediaChanged, {Letter()});
    if (result != 0) Fail(status, "DeviceSDK::MediaChanged", result, 1, kDeviceError, false);
    return status;
}

// A burn that went on or was cancelled closes the partition, the close's failure being the
// burn's. Any other failure once the drive may be unlocked closes it too, to lock it again,
// and keeps its own code and lines; a drive that no close locked again is said.
void DeviceWrapperOv5104::CloseAfterBurn(Status& status, bool& mayBeUnlocked)
{
    if (status.IsOk() || status.GetCode() == kCancelled) {
        const int code = status.GetCode();
        status.SetError(0, nullptr);
        Status closed = CloseLockedCDROM();
        status.Merge(&closed);
        if (!status.IsOk()) return;
        mayBeUnlocked = false;
        if (code != 0) status.SetError(code, nullptr);
    } else if (mayBeUnlocked && CloseLockedCDROM().IsOk()) {
        mayBeUnlocked = false;
    }
}

udw::DWStatus DeviceWrapperOv5104::DoBurn(const unsigned char* image, unsigned int imageSize, BurnRisk& risk)
{
    Status status = NeedSettings();
    if (!status.IsOk()) return status;
    Status unlocked = UnlockCDROM(risk.unlocked);
    status.Merge(&unlocked);
    if (status.IsOk()) {
        Status open = OpenLockedCDROM(risk.unlocked);
        status.Merge(&open);
    }
    if (status.IsOk()) {
        Status written = WriteBlockCDROM(image, imageSize, risk.written);
        status.Merge(&written);
    }
    CloseAfterBurn(status, risk.unlocked);
    if (!status.IsOk()) return status;
    Status changed = MediaChanged();
    status.Merge(&changed);
    return status;
}

IDWStatusPtr DeviceWrapperOv5104::BurnCdImage(const unsigned char* image, unsigned int imageSize,
                                              const unsigned char*, unsigned int, BurnProgressCallback progress,
                                              void* context) noexcept
{
    if (image == nullptr && imageSize != 0) return Coded(2, kOperationFailed);
    return Run([&] {
        m_burnProgress = progress;
        m_burnContext = context;
        BurnRisk risk;
        Status status = DoBurn(image, imageSize, risk);
        if (!status.IsOk() && risk.written) status.AddMessage(kMayBePartlyWritten);
        if (!status.IsOk() && risk.unlocked) status.AddMessage(kMayBeUnlocked);
        m_burnProgress = nullptr;
        m_burnContext = nullptr;
        return status;
    });
}

}  // namespace f5104
