// Writing the image of the drive's read-only CD-ROM area, protected or plain.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "families/f5304/DeviceWrapperOv5304.h"

namespace f5304 {
namespace {

constexpr const char* kDeviceError = "RA5304: Device reported an error.";
constexpr DWORD kKeyRecordSize = 512;
constexpr std::size_t kSessionKeySize = 16;
constexpr std::uint64_t kSectorsPerCdBlock = 4;
constexpr int kPastTheArea = 43;  // the SDK's refusal of a run past the area's end

}  // namespace

IDWStatusPtr DeviceWrapperOv5304::BurnCdImage(const unsigned char* image, unsigned int imageSize,
                                              const unsigned char*, unsigned int, BurnProgressCallback progress,
                                              void* context) noexcept
{
    if (image == nullptr && imageSize != 0) return Coded(2, "RA5304: Operation failed.");
    return Run([&] {
        m_burnProgress = progress;
        m_burnContext = context;
        std::uint32_t areaSectors = 0;
        Status status = OpenLockedCDROM(areaSectors);
        if (!status.IsOk()) {
            // An open whose answer was lost may have unlocked the drive: relock it, once and
            // best effort, and report the open's failure.
            PostOnce(CallId::CloseLockedCDROM, {m_activeLetter, 1});
            return status;
        }
        Merge(status, WriteCdImage(image, imageSize, areaSectors));
        // The open unlocked the drive: a cancelled or failed write closes and relocks it all
        // the same, its own code kept unless the close fails too.
        const int code = status.GetCode();
        status.SetError(0, nullptr);
        Merge(status, CloseLockedCDROM());
        if (status.IsOk() && code != 0) status.SetError(code, nullptr);
        if (status.IsOk()) Merge(status, MediaChanged());
        return status;
    });
}

// The status query also gives the area's size in sectors (0 when it failed).
udw::DWStatus DeviceWrapperOv5304::OpenLockedCDROM(std::uint32_t& areaSectors)
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    bool isProtected = false;
    Merge(status, RunGetStatus(3, &isProtected));
    areaSectors = status.IsOk() ? m_deviceInfo.dwCDROMSize : 0;
    if (!status.IsOk()) {
        status.SetError(0, nullptr);
        isProtected = false;
    }
    int result = 0;
    if (isProtected) {
        m_cdSessionBuffer.assign(kSessionKeySize, 0);
        result = Post(CallId::OpenLockedCDROM,
                      {m_activeLetter, kKeyRecordSize, m_cdromKeys[0].data(), m_cdromKeys[1].data(),
                       m_cdromKeys[2].data(), m_cdSessionBuffer.data(), m_cdSessionBuffer.size()});
    } else {
        // No key record and no session key: the area is written as it is.
        m_cdSessionBuffer.clear();
        result = Post(CallId::OpenLockedCDROM, {m_activeLetter, 0, nullptr, nullptr, nullptr, nullptr, 0});
    }
    if (result != 0) Fail(status, "DeviceSDK::OpenLockedCDROM", result, 1, kDeviceError);
    return status;
}

udw::DWStatus DeviceWrapperOv5304::WriteCdImage(const unsigned char* image, unsigned int size,
                                                std::uint32_t areaSectors)
{
    Lock lock(m_lock);
    Status status;
    // An image past the area's end would be refused (43) at its last run, the runs before it
    // having overwritten the old image: refused so before the first block goes out. An area
    // of unknown size leaves the refusal to the SDK.
    const std::uint64_t imageSectors = (std::uint64_t{size} + kCdBlock - 1) / kCdBlock * kSectorsPerCdBlock;
    if (areaSectors != 0 && imageSectors > areaSectors) {
        Fail(status, "DeviceSDK::WriteBlockCDROM", kPastTheArea, 1, kDeviceError);
        return status;
    }
    std::vector<unsigned char> tail;  // the last run padded, when the image ends inside a block
    unsigned int done = 0;
    unsigned int block = 0;
    while (done < size) {
        const std::size_t bytes = std::min<std::size_t>(kCdChunk, size - done);
        // Only the blocks the image needs: a padded full chunk would run past an area whose
        // size is not a multiple of 64 KiB. Whole blocks go out from the image itself.
        const std::size_t blocks = (bytes + kCdBlock - 1) / kCdBlock;
        const unsigned char* run = image + done;
        if (bytes % kCdBlock != 0) {
            tail.assign(blocks * kCdBlock, 0);
            std::memcpy(tail.data(), run, bytes);
            run = tail.data();
        }
        Merge(status, WriteBlockCDROM(block, static_cast<unsigned>(blocks), run));
        if (!status.IsOk()) break;
        done += static_cast<unsigned>(bytes);
        block += static_cast<unsigned>(kCdChunk / kCdBlock);
        if (m_burnProgress != nullptr && !m_burnProgress(done, size, m_burnContext)) {
            status.SetError(27, "RA5304: Operation canceled.");
            break;
        }
    }
    return status;
}

udw::DWStatus DeviceWrapperOv5304::WriteBlockCDROM(unsigned int block, unsigned int blocks, const unsigned char* data)
{
    Lock lock(m_lock);
    Status status;
    const unsigned char* key = m_cdSessionBuffer.empty() ? nullptr : m_cdSessionBuffer.data();
    const int result =
        Post(CallId::WriteBlockCDROM, {m_activeLetter, block, blocks, data, key, m_cdSessionBuffer.size()});
    if (result != 0) Fail(status, "DeviceSDK::WriteBlockCDROM", result, 1, kDeviceError);
    return status;
}

// Relocks as it closes: the open's unlock would otherwise outlast the burn.
udw::DWStatus DeviceWrapperOv5304::CloseLockedCDROM()
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    const int result = Post(CallId::CloseLockedCDROM, {m_activeLetter, 1});
    if (result != 0) Fail(status, "DeviceSDK::CloseLockedCDROM", result, 1, kDeviceError);
    return status;
}

udw::DWStatus DeviceWrapperOv5304::MediaChanged()
{
    Lock lock(m_lock);
    Status status = SetContinuousAccess(false);
    const int result = Post(CallId::SetDevice_MediaChanged, {m_activeLetter});
    if (result != 0) Fail(status, "DeviceSDK::MediaChanged", result, 1, kDeviceError);
    return status;
}

}  // namespace f5304
