// A layout-8 drive's one LUN, which holds a public and a secure part. With no password
// (or one set for the whole LUN) the LUN is a single part. Once FF A2 sets partition 0's
// password for S sectors below the LUN's T (the partition table's size), the secure part
// (S sectors, in the model folder's secure-part.img) shows on LUN 0 while partition 0 is
// logged in, the public part (T - S, the bank's image) otherwise; each switch changes the
// medium. Such an FF A2 lays both parts out anew (zeroed) and leaves partition 0 logged
// out, so that the public part can be formatted before a login shows the secure one.
// FF A0 of partition 0 reports T as word 0 and S as word 1.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "emulator/LunStore.h"
#include "emulator/f5104/F5104State.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::f5104 {

class SplitLun {
public:
    SplitLun(std::filesystem::path securePartFile, std::shared_ptr<const F5104Store> store)
        : file_(std::move(securePartFile)), store_(std::move(store))
    {
    }

    // T: the whole LUN in 512-byte sectors.
    std::uint64_t Whole(flash::FlashFirmware& firmware) const;
    // Whether the LUN is split into two parts now, and its secure part's sectors (0: not split).
    bool Split(flash::FlashFirmware& firmware) const;
    std::uint32_t SecurePart(flash::FlashFirmware& firmware) const { return Split(firmware) ? SecureSectors() : 0; }

    // After the core attached: opens the secure part and sizes the public one.
    bool Attach(flash::FlashFirmware& firmware, Drive& drive, std::string* error);
    // After partition 0's password changed: both parts anew, zeroed.
    flash::Outcome Relayout(flash::FlashFirmware& firmware, Drive& drive);
    // Shows the part that the login state asks for.
    void Sync(flash::FlashFirmware& firmware, Drive& drive);
    // The secure part's bytes; nothing while the LUN is not split.
    std::optional<std::vector<std::uint8_t>> SecurePartBytes(Drive& drive) const;

private:
    std::uint32_t SecureSectors() const;

    std::filesystem::path file_;
    std::shared_ptr<const F5104Store> store_;
    std::optional<LunStore> hidden_;  // the part not shown on LUN 0
    bool showingSecure_ = false;
};

}  // namespace emulator::f5104
