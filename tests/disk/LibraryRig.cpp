/*
 * Runs the disk library inside the test process against an emulator playing two drives. The
 * constructor starts the emulator, exports its environment, reads the settings, loads the library
 * and resolves its exports, and throws at the first step that fails. Tests drive the library
 * through wrappers from its own factory and judge the result from outside, by the emulator's
 * command log, by dumps and by a probe session. Unlocked and TakeLog share log_, which keeps the
 * probe's traffic out of what a test sees.
 */
#include "tests/disk/LibraryRig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "families/disk/AdapterCommands.h"
#include "tests/support/SettingsFile.h"

namespace disktest {
namespace {

std::mutex g_logMutex;
// The callback gets no rig pointer, so its lines go to one list for the whole process and stay
// until TakeLibraryLog takes them.
std::vector<std::string> g_libraryLog;

void Collect(const char* line, void*)
{
    std::lock_guard lock(g_logMutex);
    g_libraryLog.emplace_back(line);
}

nlohmann::json Drive(const std::string& serial, const std::string& cdLetter, const std::string& diskLetter)
{
    return {
        {"serial", serial},
        {"productId", "0x6000"},
        {"manufacturer", "Orvanta"},
        {"product", "Vardex HDD"},
        {"driver", "uas"},
        {"family", "disk"},
        {"luns",
         {{{"type", "cdrom"},
           {"letter", cdLetter},
           {"image", "cd/vardex-6000.iso"},
           {"sectors", kCdSectors},
           {"vendor", "Virtual"},
           {"model", "DBROM"}},
          {{"type", "disk"},
           {"letter", diskLetter},
           {"sectors", 131072},
           {"removable", false},
           {"vendor", "OEM"},
           {"model", "Ext Hard Disk"}}}},
        {"hid", {{"inputReportLength", 65}, {"outputReportLength", 65}, {"usagePage", "0xFF00"}, {"usage", "0x0001"}}}};
}

}  // namespace

nlohmann::json DiskBank(const std::vector<std::tuple<std::string, std::string, std::string>>& drives)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [serial, cd, disk] : drives) list.push_back(Drive(serial, cd, disk));
    return {{"drives", list}};
}

LibraryRig::LibraryRig()
{
    std::string error;
    const nlohmann::json bank = DiskBank({{kSerial, "M", "N"}, {kSecondSerial, "O", "P"}});
    emulator_ = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(bank), &error);
    if (!emulator_) throw std::runtime_error(error);
    // The settings are looked up through the environment, and the library, loaded into this
    // process, sees the same one, so this comes before both.
    emulator_->ExportEnvironment();
    auto settings = platform::Settings::FromEnvironment(&error);
    if (!settings) throw std::runtime_error(error);
    settings_ = *settings;
    library_ = platform::Library::Open(TEST_LIBRARY_DIR, "libDWOvHdd_hid.so", &error);
    if (!library_) throw std::runtime_error(error);
    create_ = reinterpret_cast<CreateIDeviceWrapperFn>(library_->Symbol("CreateIDeviceWrapper"));
    destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(library_->Symbol("DestroyIDeviceWrapper"));
    auto setLogger = reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"));
    if (!create_ || !destroy_ || !setLogger) throw std::runtime_error("an export is missing");
    setLogger(&Collect);
    probeDevices_ = emulator_->OpenDevices(&error);
    if (!probeDevices_) throw std::runtime_error(error);
    probe_ = std::make_unique<disk::HidTunnel>(probeDevices_->Topology(), probeDevices_->Hid(), probeTable_,
                                               probeError_, std::chrono::milliseconds(100));
    // Drops what the setup caused, so a test's first TakeLog starts with its own traffic.
    TakeLog();
}

LibraryRig::~LibraryRig()
{
    if (library_) reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"))(nullptr);
}

// The path is copied first because library_ is gone when the loader is asked about it. No
// WrapperPtr may outlive this call, as its deleter is code in the library; create_ and destroy_
// keep their old addresses, so neither Create nor Open may follow.
bool LibraryRig::CloseLibrary()
{
    reinterpret_cast<SetDWLoggerFn>(library_->Symbol("SetDWLogger"))(nullptr);
    const std::filesystem::path path = library_->Path();
    const bool closed = library_->Close();
    library_.reset();
    return closed && !platform::IsLibraryLoaded(path);
}

LibraryRig::WrapperPtr LibraryRig::Create()
{
    return WrapperPtr(create_(), destroy_);
}

// The EXPECT checks do not stop the sequence: a failed step marks the test failed and the wrapper
// still comes back.
LibraryRig::WrapperPtr LibraryRig::Open(char secureLetter)
{
    WrapperPtr w = Create();
    if (!w) return w;
    EXPECT_EQ(Take(w->Initialize(nullptr)).code, 0);
    IDeviceList* list = nullptr;
    EXPECT_EQ(Take(w->GetDeviceList(&list)).code, 0);
    if (list) list->Release();
    EXPECT_EQ(Take(w->SetActiveDevice(secureLetter)).code, 0);
    return w;
}

// Each call rebuilds the file from the test data, so a second line replaces the first instead of
// joining it. settings_ keeps what the constructor read.
void LibraryRig::UseDiskSetting(const std::string& line)
{
    const auto conf = emulator_->Folder() / "tolvane.conf";
    std::ifstream in(emutest::TestDataDir() / "tolvane.conf");
    std::ostringstream text;
    text << in.rdbuf() << "\n[disk]\n" << line << "\n";
    testsupport::WriteSettingsFile(conf, text.str());
    ::setenv(platform::Settings::kPathVariable, conf.c_str(), 1);
}

std::vector<std::string> LibraryRig::TakeLog()
{
    for (std::string& e : emulator_->CommandLog(true)) log_.push_back(std::move(e));
    return std::exchange(log_, {});
}

// Moves the library's entries to log_ before probing, because the later CommandLog(true) throws
// away what is pending. Only a state of 1 counts as unlocked, so false can also mean that the read
// failed.
bool LibraryRig::Unlocked()
{
    for (std::string& e : emulator_->CommandLog(true)) log_.push_back(std::move(e));
    if (probeSlot_ < 0) probeSlot_ = probe_->OpenSession("emu:hid:1-1", kSerial);
    const int state = disk::isUnlocked(*probe_, probeSlot_);
    emulator_->CommandLog(true);  // the probe's own traffic is not the library's
    return state == 1;
}

std::vector<std::string> LibraryRig::AdapterCommands()
{
    // Entries like "HDD6000A0001 hid.write USBC in 30:40 -> 0 (auth-state)"; a data-out
    // command is named on the entry of its last data report.
    std::vector<std::string> commands;
    for (const std::string& e : TakeLog()) {
        const auto open = e.rfind(" (");
        if (e.rfind(std::string(kSerial) + " hid.write ", 0) != 0 || open == std::string::npos || e.back() != ')') {
            continue;
        }
        // In an entry ending in " (auth-state)", those last 13 characters start at open; open + 2
        // skips the space and bracket, and the length 13 - 3 = 10 leaves auth-state.
        std::string what = e.substr(open + 2, e.size() - open - 3);
        if (what != "data" && what.find(" receiving") == std::string::npos) commands.push_back(std::move(what));
    }
    return commands;
}

std::vector<std::uint8_t> LibraryRig::Dump(const std::string& what, const std::string& serial)
{
    const auto file = emulator_->Folder() / ("dump-" + what);
    // The file name holds no serial, so both drives share it; removing the old file keeps an
    // earlier dump from passing for this one.
    std::filesystem::remove(file);
    if (!emulator_->Dump(serial, what, file)) return {};
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(file));
    std::ifstream(file, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::vector<std::string> LibraryRig::TakeLibraryLog()
{
    std::lock_guard lock(g_logMutex);
    return std::exchange(g_libraryLog, {});
}

}  // namespace disktest
