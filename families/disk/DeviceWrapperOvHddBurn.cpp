// The virtual-CD burn: find and open the active drive's CD volume, switch writing on,
// write the image from block 0 (its last block padded with zeros), switch writing off
// and give the volume's slot back. An image larger than the CD says it holds is refused
// before anything is written.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

#include "families/disk/AdapterDevices.h"
#include "families/disk/DeviceWrapperOvHdd.h"
#include "families/disk/StatusSteps.h"
#include "frame/StatusCodes.h"

namespace disk {
namespace {

constexpr int kCdRomType = 5;
constexpr const char* kMayBePartlyWritten = "DWOvHdd: BurnCdImage: the CD image may be left partly written";

// The casts matter because toupper is undefined for negative values, and a char such as 0xFF, the
// mark of an unknown letter, may be negative.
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

// Reports its result through m_vcdSlot and m_vcdBlocks, not through the status, which is without
// error even when no CD volume is found. Callers must test the slot, where a negative value means
// nothing was opened.
udw::DWStatus DeviceWrapperOvHdd::InitDevice()
{
    if (m_activeDevice == nullptr || !HasLetter(m_activeDevice->publicLetter)) return {};
    platform::Topology topology;
    if (m_context->devices.Topology().Snapshot(topology) != 0) return {};
    for (const platform::StorageLun& lun : topology.luns) {
        if (lun.scsiType != kCdRomType || AdapterUsbDevice(topology, lun.usbDeviceId) == nullptr) continue;
        // The letter ties the LUN to the active drive, since several adapters may be attached and
        // each can carry a CD volume.
        if (!HoldsLetter(topology, lun, m_activeDevice->publicLetter) || !m_vcd.IsAdapterVolume(lun.sgNode)) continue;
        m_vcdSlot = m_vcd.VolumeTableOpen(lun.sgNode);
        // Converts the LUN's own sectors into burn blocks: 16384 sectors of 2048 bytes make 8192
        // blocks of 4096. The cap keeps a huge size from wrapping in the cast to unsigned.
        m_vcdBlocks = static_cast<unsigned>(
            std::min<std::uint64_t>(lun.sectors * lun.sectorSize / VcdPassThrough::kBlockSize, UINT_MAX));
        break;
    }
    return {};
}

// Writes the whole run from block 0 between switching writing on and off. It needs the slot that
// InitDevice opened and leaves closing it to the caller.
udw::DWStatus DeviceWrapperOvHdd::WriteBlockToCDROM(unsigned int blockCount, const unsigned char* data,
                                                    unsigned int size, bool& mayBePartlyWritten)
{
    if (m_vcdSlot < 0) {
        return Failed(udw::kOperationFailed, "DWOvHdd: WriteBlockToCDROM: Session error(might not be opened)");
    }
    if (m_sdk.Orv_writeVcdEnable(m_vcdSlot, true) != 0) {
        return Failed(udw::kOperationFailed, "DWOvHdd: WriteBlockToCDROM: WriteVcdEnable failed");
    }
    if (const int written = m_sdk.Orv_writeVcdBlock(m_vcdSlot, 0, blockCount, reinterpret_cast<const char*>(data), size);
        written != 0) {
        // Only a run refused before its first request (range, arguments) left the old image whole.
        mayBePartlyWritten = written != ORV_MAPPED_FAILURE;
        // Writing is switched off after a failed write as well; its result is ignored because the
        // write's failure is the one reported.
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
    // Rounds up to whole blocks: 10000 bytes are 2 full blocks and 1808 bytes over, so 3 blocks,
    // while 8192 bytes are exactly 2.
    const unsigned blocks = imageSize / VcdPassThrough::kBlockSize + (imageSize % VcdPassThrough::kBlockSize != 0);
    InitDevice();
    if (m_vcdSlot < 0) return Failed(udw::kOperationFailed, "DWOvHdd_old: Orv_openSession failed!");
    Status status;
    bool mayBePartlyWritten = false;
    // A block count of 0 means the CD's size is unknown, and then the image is not checked against
    // it.
    if (m_vcdBlocks != 0 && blocks > m_vcdBlocks) {
        status.SetError(udw::kOperationFailed, "DWOvHdd: BurnCdImage: the image is larger than the virtual CD");
    } else if (m_sdk.Orv_writeVcdEnable(m_vcdSlot, true) != 0) {
        status.SetError(udw::kOperationFailed, "DWOvHdd: BurnCdImage: WriteVcdEnable failed");
    } else {
        // An empty image skips both the write and the callback. The callback is called once, after
        // the full write, so a false answer changes the reported status but does not take the
        // image back.
        if (imageSize != 0 && MergeStep(status, WriteBlockToCDROM(blocks, image, imageSize, mayBePartlyWritten)) &&
            m_burnProgress && !m_burnProgress(imageSize, imageSize, m_burnContext)) {
            status.SetError(udw::kCanceled, "DWOvHdd: BurnCdImage: Operation canceled.");
        }
        m_sdk.Orv_writeVcdEnable(m_vcdSlot, false);
    }
    // The old image (its version file among them) may be gone.
    if (mayBePartlyWritten) status.AddMessage(kMayBePartlyWritten);
    // The branches above set the status instead of returning, so the slot is given back after a
    // failure too. A new early return between InitDevice and this line would leave it open.
    m_vcd.VolumeTableClose(m_vcdSlot);
    // Reset so that a later burn which finds no volume fails its slot test instead of using a
    // closed slot.
    m_vcdSlot = -1;
    m_vcdBlocks = 0;
    return status;
}

IDWStatusPtr DeviceWrapperOvHdd::BurnCdImage(const unsigned char* image, unsigned int imageSize, const unsigned char*,
                                             unsigned int, BurnProgressCallback progress, void* context) noexcept
{
    // Stored before Run because DoBurnCdImage takes the callback and its context from these
    // members.
    m_burnProgress = progress;
    m_burnContext = context;
    return Run([&] { return DoBurnCdImage(image, imageSize); });
}

}  // namespace disk
