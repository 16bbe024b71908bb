// Vendor requests to the adapter's virtual CD-ROM by SCSI pass-through: the inquiry that
// recognises an adapter's CD volume, the write switch and block writes of 4096 bytes.
// Volumes are named by their slot in the process-wide volume table.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "families/disk/OrvResult.h"
#include "families/disk/SlotTable.h"
#include "platform/AccessRights.h"
#include "platform/ScsiPassThrough.h"

namespace disk {

class VcdPassThrough {
public:
    static constexpr unsigned kBlockSize = 4096;
    static constexpr unsigned kBlockLimit = 179200;  // 700 MiB; a write run must end below it
    static constexpr unsigned kBlocksPerRequest = 12;
    static constexpr std::chrono::seconds kTimeout{2};

    VcdPassThrough(platform::ScsiPassThrough& scsi, platform::AccessRights& access, VolumeTable& table,
                   LastError& lastError);

    // A slot for the target (an sg node): the index; -1 when this process may not send it
    // vendor commands; -2 when all slots are taken.
    int VolumeTableOpen(const std::string& target);
    void VolumeTableClose(int slot);

    // The vendor inquiry: 0 when the target answers as an adapter's volume (and up to
    // *length bytes of the answer are in buffer, *length their count), 1 otherwise.
    int IdentifyVolumeHandle(const std::string& target, unsigned* length, std::uint8_t* buffer);
    bool IsAdapterVolume(const std::string& target);

    // 0 done; 1 the request failed or the device refused it; -3 a bad slot.
    int VcdWriteEnable(int slot, bool enable);
    // count (1 to 12) blocks from block on; data shorter than count blocks is padded with zeros.
    int VcdWriteBlocks(std::span<const std::uint8_t> data, int slot, unsigned block, unsigned count);
    // count blocks from firstBlock on, 12 to a request: as VcdWriteBlocks; -2 when the run
    // would not end below block 179200; -3 for no data or count 0.
    int VcdWriteRun(int slot, unsigned firstBlock, unsigned count, std::span<const std::uint8_t> data);

private:
    // 1 unless the request completed with SCSI status 0.
    int Request(const std::string& target, std::span<const std::uint8_t> cdb, platform::DataDirection direction,
                std::span<std::uint8_t> buffer, std::size_t* transferred = nullptr);

    platform::ScsiPassThrough& scsi_;
    platform::AccessRights& access_;
    VolumeTable& table_;
    LastError& lastError_;
    // One request's data, kept between block writes: a fresh buffer per request costs a
    // burn more in page faults than the transfer itself.
    std::vector<std::uint8_t> request_;
};

}  // namespace disk
