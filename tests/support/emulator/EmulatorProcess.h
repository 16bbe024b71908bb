// Test helper: one vardex-emulator per test, in a folder of its own (bank, state, socket,
// log), started and waited for through its --ready-fd, stopped with the object.
//
//   auto emu = emutest::EmulatorProcess::Start({}, &error);   // the default bank
//   auto devices = emu->OpenDevices(&error);                  // the emulated backend
//   emu->Arm({"VDX3111A00000001", "scsi:28", "busy"});
//   emu->Unplug("VDX3111A00000001");
//   emu->CommandLog();
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Devices.h"
#include "platform/emulated/UniqueFd.h"
#include "tests/support/TempFolder.h"

namespace emutest {

// The build's default bank and test-data folder (images, keys, tolvane.conf).
std::filesystem::path DefaultBank();
// The default bank's drives as they were before the family models: every flash drive on the
// bare firmware core, for tests of the command set and of what the core alone answers.
std::filesystem::path FlashCoreBank();
std::filesystem::path TestDataDir();
std::filesystem::path EmulatorBinary();

// A fault as emulator/PROTOCOL.md arms it.
struct Fault {
    // selector: "scsi", "scsi:28", "cmd" (every command), "hid:read", "volume:dismount", ...;
    // kind: "busy", "timeout", "check-condition", "unplug", "never-ready", "drop", "late",
    // "short", "lose-answer" (carried out, the answer lost), ...;
    // count 0: every matching request until cleared.
    Fault(std::string serial, std::string selector, std::string kind, unsigned count = 1)
        : serial(std::move(serial)), selector(std::move(selector)), kind(std::move(kind)), count(count)
    {
    }
    // The sense data of a check-condition.
    Fault& Sense(std::uint8_t key, std::uint8_t additionalCode, std::uint8_t qualifier = 0)
    {
        senseKey = key;
        asc = additionalCode;
        ascq = qualifier;
        return *this;
    }
    // Lets the first `commands` matching requests pass before the fault hits.
    Fault& After(unsigned commands)
    {
        after = commands;
        return *this;
    }
    // The length a short report is cut to.
    Fault& Length(unsigned bytes)
    {
        length = bytes;
        return *this;
    }

    std::string serial, selector, kind;
    unsigned count;
    unsigned after = 0;
    std::uint8_t senseKey = 0, asc = 0, ascq = 0;
    unsigned length = 0;
};

class EmulatorProcess {
public:
    struct Options {
        std::filesystem::path bank;         // default: DefaultBank()
        std::optional<nlohmann::json> bankJson;  // written into the folder and played instead
        std::filesystem::path dataDir;      // where the bank's relative paths start; default TestDataDir()

        static Options WithBank(nlohmann::json bank)
        {
            Options o;
            o.bankJson = std::move(bank);
            return o;
        }
    };

    // Null with *error (and the emulator's own words) when it does not come up.
    static std::unique_ptr<EmulatorProcess> Start(const Options& options, std::string* error);
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    const std::filesystem::path& Folder() const { return folder_.Path(); }
    std::string Socket() const { return (Folder() / "socket").string(); }
    std::filesystem::path StateDir() const { return Folder() / "state"; }

    // The emulated backend on this emulator (one connection per call).
    std::unique_ptr<platform::Devices> OpenDevices(std::string* error) const;
    // Sets VARDEX_EMULATOR and TOLVANE_CONF in this process, for code that calls
    // platform::OpenDevices itself (the program, the wrapper libraries); the settings are the
    // test data's with a lock folder of this emulator's own. The object puts back what the
    // two held before when it goes, since their files go with it.
    void ExportEnvironment();

    // Control requests; false when the emulator refused (LastError says why).
    bool Plug(const std::string& serial);
    bool Unplug(const std::string& serial);
    bool Arm(const Fault& fault);
    bool ClearFaults(const std::string& serial = "");
    bool Dump(const std::string& serial, const std::string& what, const std::filesystem::path& file);
    bool SetVendorAccess(bool allowed);
    // Queues a touch of a fingerprint drive's sensor: a finger's name, or "none" for one the
    // sensor cannot read.
    bool Touch(const std::string& serial, const std::string& finger);
    std::vector<std::string> CommandLog(bool clear = false);
    // Empties the command log without reading it.
    bool ClearCommandLog();
    // What the drive is now, from the emulator's own state (fields: emulator/DriveState.h);
    // null when the emulator refused (LastError says why).
    nlohmann::json State(const std::string& serial);
    // Puts one drive back to its bank state (state files made anew, faults cleared, plugged
    // as the bank says), without a new emulator process.
    bool ResetDrive(const std::string& serial);
    // Keeps the drive's whole state as its one saved copy (it comes back re-plugged, as from
    // a restore), and puts it back to that copy, faults cleared, as ResetDrive does.
    bool SaveDrive(const std::string& serial);
    bool RestoreDrive(const std::string& serial);
    // Any control request, its reply as it came.
    nlohmann::json Control(nlohmann::json request);
    const std::string& LastError() const { return lastError_; }

    // Stops the emulator and starts it again on the same folder: same state, same socket.
    bool Restart(std::string* error);
    // Stops it (closing its ready descriptor); true when it ended with status 0.
    bool Stop();

private:
    EmulatorProcess(std::filesystem::path bank, std::filesystem::path dataDir)
        : bank_(std::move(bank)), dataDir_(std::move(dataDir))
    {
    }
    bool Launch(std::string* error);
    bool Ok(const nlohmann::json& request);

    // A variable this object set, and what it held before (nothing: unset).
    struct SavedVariable {
        const char* name;
        std::optional<std::string> value;
    };
    void SaveVariable(const char* name);

    testsupport::TempFolder folder_;  // removed, with the state, once the emulator has stopped
    std::vector<SavedVariable> saved_;
    std::filesystem::path bank_, dataDir_;
    pid_t pid_ = -1;
    platform::emulated::UniqueFd ready_;  // our end; the emulator ends when it closes
    std::string lastError_;
};

}  // namespace emutest
