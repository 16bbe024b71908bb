// The disk library through dlopen, as the program loads it, against an emulator of its
// own playing two disk-family drives: HDD6000A0001 (CD-ROM M, disk N) and HDD6000A0002
// (CD-ROM O, disk P). The test sees the adapter from outside: its lock state, its command
// log and dumps of its hidden store and LUNs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "families/disk/HidTunnel.h"
#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"
#include "platform/Settings.h"
#include "tests/disk/Outcome.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace disktest {

inline constexpr const char* kSerial = "HDD6000A0001";
inline constexpr const char* kSecondSerial = "HDD6000A0002";
inline constexpr std::uint64_t kCdSectors = 4096;  // 8 MiB of 2048-byte sectors

// A bank of disk-family drives: the serials with the CD-ROM and disk letters of each.
nlohmann::json DiskBank(const std::vector<std::tuple<std::string, std::string, std::string>>& drives);

class LibraryRig {
public:
    LibraryRig();
    ~LibraryRig();

    // A wrapper as the program opens one: created, initialised, listed and made active by
    // its drive's secure letter. Destroyed with the holder.
    using WrapperPtr = std::unique_ptr<IDeviceWrapper, DestroyIDeviceWrapperFn>;
    WrapperPtr Open(char secureLetter = 'N');
    // A wrapper just created.
    WrapperPtr Create();

    emutest::EmulatorProcess& Emulator() { return *emulator_; }
    const platform::Settings& Settings() const { return settings_; }
    std::string Setting(const char* key) const { return settings_.Get("disk", key, ""); }
    // Makes later wrappers read this extra [disk] line (the test data's settings stay).
    void UseDiskSetting(const std::string& line);

    // The first drive's lock state, asked over a session of the test's own.
    bool Unlocked();
    // What the adapter of the first drive did since the last call: its commands as the
    // model names them ("auth-user", "change-user refused", ...).
    std::vector<std::string> AdapterCommands();
    // The emulator's log entries since the last call.
    std::vector<std::string> TakeLog();
    // A dump of the first drive's "hidden" store or a LUN ("lun0" the CD-ROM, "lun1" the disk).
    std::vector<std::uint8_t> Dump(const std::string& what, const std::string& serial = kSerial);
    // The library's log lines since the last call.
    std::vector<std::string> TakeLibraryLog();
    // Unloads the library: true when it is gone from the process.
    bool CloseLibrary();

private:
    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    std::optional<platform::Library> library_;
    CreateIDeviceWrapperFn create_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    platform::Settings settings_;
    std::unique_ptr<platform::Devices> probeDevices_;
    disk::HidHandleTable probeTable_;
    disk::LastError probeError_;
    std::unique_ptr<disk::HidTunnel> probe_;
    int probeSlot_ = -1;
    std::vector<std::string> log_;  // the emulator's entries not yet taken, without the probe's
};

}  // namespace disktest
