// The virtual-CD burn: find and open the active drive's CD volume, switch writing on,
// write the image from block 0 (its last block padded with zeros), switch writing off
// and give the volume's slot back.
#include <algorithm>
#include <cctype>

#include "families/disk/AdapterDevices.h"
#include "families/disk/DeviceWrapperOvHdd.h"
#include "families/disk/StatusSteps.h"
#include "frame/StatusCodes.h"

namespace disk {
namespace {

constexpr int kCdRomType = 5;

bool SameLetter(char a, char b)
{
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

bool HoldsLetter(const platform::Topology& topology, const platform::StorageLun& lun, char letter)
{
    return std::any_of(topology.volumes.begin(), topology.volumes.end(), [&](const platform::Volume& v) {
        return v.lunId == lun.id && v.driveType == kCdRomType && SameLetter(v.letter, letter);
    });
}

}  // namespace

udw::DWStatus DeviceWrapperOvHdd::InitDevice()
{
    if (m_activeDevice == nullptr || !HasLetter(m_activeDevice->publicLetter)) return {};
    platform::Topology topology;
    if (m_context->devices.Topology().Snapshot(topology) != 0) return {};
    for (const platform::StorageLun& lun : topology.luns) {
        if (lun.scsiType != kCdRomType || AdapterUsbDevice(topology, lun.usbDeviceId) == nullptr) continue;
        if (!HoldsLetter(topology, lun, m_activeDevice->publicLetter) || !m_vcd.IsAdapterVolume(lun.sgNode)) continue;
        m_vcdSlot = m_vcd.VolumeTableOpen(lun.sgNode);
        break;
    }
    return {};
}

udw::DWStatus DeviceWrapperOvHdd::WriteBlockToCDROM(unsigned int blockCount, const unsigned char* data,
                                                    unsigned int size)
{
    if (m_vcdSlot < 0) {
        return Failed(udw::kOperationFailed, "DWOvHdd: WriteBlockToCDROM: Session error(might not be opened)");
    }
    if (m_sdk.Orv_writeVcdEnable(m_vcdSlot, true) != 0) {
        return Failed(udw::kOperationFailed, "DWOvHdd: WriteBlockToCDROM: WriteVcdEnable failed");
    }
    if (m_sdk.Orv_writeVcdBlock(m_vcdSlot, 0, blockCount, reinterpret_cast<const char*>(data), size) != 0) {
        m_sdk.Orv_writeVcdEnable(m_vcdSlot, false);
        return Failed(udw::kOperationFailed, "DWOvHdd: WriteBlockToCDROM: WriteVcdBlock failed");
    }
    if (m_sdk.Orv_writeVcdEnable(m_vcdSlot, false) != 0) {
        return Failed(udw::kOperationFailed, "DWOvHdd: WriteBlockToCDROM: WriteVcdEnable failed");
    }
    return {};
}

udw::DWStatus DeviceWrapperOvHdd::DoBurnCdImage(const unsigned char* image, unsigned int imageSize)
{
    if (image == nullptr && imageSize > 0) return Failed(udw::kOperationFailed, "DWOvHdd: BurnCdImage: no image");
    const unsigned blocks = imageSize / VcdPassThrough::kBlockSize + (imageSize % VcdPassThrough::kBlockSize != 0);
    InitDevice();
    if (m_vcdSlot < 0) return Failed(udw::kOperationFailed, "DWOvHdd_old: Orv_openSession failed!");
    Status status;
    if (m_sdk.Orv_writeVcdEnable(m_vcdSlot, true) != 0) {
        status.SetError(udw::kOperationFailed, "DWOvHdd: BurnCdImage: WriteVcdEnable failed");
    } else {
        if (imageSize != 0 && MergeStep(status, WriteBlockToCDROM(blocks, image, imageSize)) && m_burnProgress &&
            !m_burnProgress(imageSize, imageSize, m_burnContext)) {
            status.SetError(udw::kCanceled, "DWOvHdd: BurnCdImage: Operation canceled.");
        }
        m_sdk.Orv_writeVcdEnable(m_vcdSlot, false);
    }
    m_vcd.VolumeTableClose(m_vcdSlot);
    m_vcdSlot = -1;
    return status;
}

IDWStatusPtr DeviceWrapperOvHdd::BurnCdImage(const unsigned char* image, unsigned int imageSize, const unsigned char*,
                                             unsigned int, BurnProgressCallback progress, void* context) noexcept
{
    m_burnProgress = progress;
    m_burnContext = context;
    return Run([&] { return DoBurnCdImage(image, imageSize); });
}

}  // namespace disk
