// The wrapper's CD-ROM burn: a signed image written through the built-in user's session on
// slot 1, verified by the drive, and the host told that the medium changed.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/DeviceWrapperOvCall.h"
#include "families/f3111/api/Dov32Api.h"
#include "families/f3111/api/Dov32Codes.h"
#include "frame/StatusCodes.h"

namespace f3111 {
namespace {

constexpr int kCdSlot = 1;
constexpr std::uint8_t kBuiltinUser = 255;
constexpr std::uint64_t kBlock = 2048;
constexpr const char* kUdwFailed = "UDW: Operation failed.";

}  // namespace

template <class I>
void DeviceWrapperOv<I>::WriteCd(udw::DWStatus& status, const unsigned char* image, unsigned int imageSize,
                                 std::uint32_t blocksPerWrite)
{
    const std::uint64_t runBytes = blocksPerWrite * kBlock;
    std::vector<unsigned char> tail;  // the last run padded with zeros, when the image ends inside it
    SessionSlot& session = Slot(kCdSlot);
    std::uint64_t offset = 0;
    for (std::uint32_t block = 0; offset < imageSize; block += blocksPerWrite) {
        const std::uint64_t chunk = std::min<std::uint64_t>(imageSize - offset, runBytes);
        // A whole run goes out from the image itself.
        const unsigned char* run = image + offset;
        if (chunk < runBytes) {
            tail.assign(runBytes, 0);
            std::memcpy(tail.data(), run, chunk);
            run = tail.data();
        }
        const int result = Repeat([&] {
            return m_executor.WriteBlockCD(m_activeLetter, &session.handle, block, blocksPerWrite, run,
                                           static_cast<unsigned int>(runBytes));
        });
        if (result != 0) {
            // The failure is told twice, the second time in the general words.
            StepFailed(status, "DeviceSDK::SS_WriteCD", result, udw::kOperationFailed, kUdwFailed);
            StepFailed(status, "DeviceSDK::SS_WriteCD", result, udw::kOperationFailed, "Operation failed.");
            return;
        }
        offset += chunk;
        // Without a callback nobody follows the progress, and nobody cancels.
        if (m_burnProgress != nullptr &&
            !m_burnProgress(static_cast<unsigned int>(offset), imageSize, m_burnContext)) {
            Fail(status, udw::kCanceled, "Operation canceled.");
            return;
        }
    }
}

template <class I>
void DeviceWrapperOv<I>::BurnCd(udw::DWStatus& status, const unsigned char* image, unsigned int imageSize,
                                const unsigned char* signature, unsigned int signatureSize)
{
    BeginSession(status, kBuiltinUser, kCdSlot, nullptr);
    if (!status.IsOk()) return;
    _TUDV32DomainInfo* info = nullptr;
    DomainStatus(status, kCdSlot, true, &info);
    SessionSlot& session = Slot(kCdSlot);
    const std::uint32_t blocksPerWrite = status.IsOk() ? info->dwDomainAccessUnitSize : 0;
    if (status.IsOk() && blocksPerWrite == 0) Fail(status, udw::kOperationFailed, kUdwFailed);
    if (status.IsOk()) {
        const int result = Repeat([&] { return m_executor.StartUpdateCD(m_activeLetter, &session.handle); });
        if (result != 0) StepFailed(status, "DeviceSDK::DD_StartUpdateCD", result, udw::kOperationFailed, kUdwFailed);
    }
    if (status.IsOk()) WriteCd(status, image, imageSize, blocksPerWrite);
    if (status.IsOk()) {
        // Every block written counts, the zero-padded last one included.
        const auto blocks = static_cast<unsigned int>((std::uint64_t{imageSize} + kBlock - 1) / kBlock);
        const int result = Repeat([&] {
            return m_executor.VerifyEndUpdateCD(m_activeLetter, &session.handle, blocks, signature, signatureSize);
        });
        if (result != 0) StepFailed(status, "DeviceSDK::SS_EndUpdateCD", result, udw::kOperationFailed, kUdwFailed);
    }
    if (status.IsOk()) {
        const int result =
            Repeat([&] { return static_cast<int>(DOV_DD__Set_Medium_Changed(m_activeLetter, &session.handle)); });
        if (result != 0) StepFailed(status, "DeviceSDK::DD_MediaChange", result, udw::kOperationFailed, kUdwFailed);
    }
    // The session ends whatever happened; a failing end replaces a success or a cancel.
    const int kept = status.GetCode();
    status.SetError(udw::kOk, nullptr);
    EndSession(status, kCdSlot);
    if (status.IsOk() || (kept != udw::kOk && kept != udw::kCanceled)) status.SetError(kept, nullptr);
}

template <class I>
IDWStatusPtr DeviceWrapperOv<I>::BurnCdImage(const unsigned char* image, unsigned int imageSize,
                                             const unsigned char* signature, unsigned int signatureSize,
                                             BurnProgressCallback progress, void* context) noexcept
{
    return Run([&](udw::DWStatus& status) {
        m_burnProgress = progress;
        m_burnContext = context;
        // An update that nothing could end is not started.
        if (image == nullptr || imageSize == 0 || signature == nullptr) {
            Fail(status, udw::kOperationFailed, kUdwFailed);
            return;
        }
        BurnCd(status, image, imageSize, signature, signatureSize);
    });
}

// This file's members for both builds (the class itself is instantiated with the others).
#define F3111_CD_MEMBERS(W)                                                                                      \
    template IDWStatusPtr W::BurnCdImage(const unsigned char*, unsigned int, const unsigned char*, unsigned int, \
                                         BurnProgressCallback, void*) noexcept;                                  \
    template void W::BurnCd(udw::DWStatus&, const unsigned char*, unsigned int, const unsigned char*, unsigned int); \
    template void W::WriteCd(udw::DWStatus&, const unsigned char*, unsigned int, std::uint32_t);
F3111_CD_MEMBERS(DeviceWrapperOv<IDeviceWrapperOv3111>)
F3111_CD_MEMBERS(DeviceWrapperOv<IDeviceWrapperOv3100>)
#undef F3111_CD_MEMBERS

}  // namespace f3111
