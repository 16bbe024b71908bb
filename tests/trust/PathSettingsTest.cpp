// Every setting that names a file or folder, held to the rule of its kind where the program
// reads it: one row a key of the settings reader's own list (platform/PathSettings.h), each
// against the faults of its kind, every fault refused at once naming the file and why, and
// the good form taken.
#include "platform/PathSettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "client/ClientOptions.h"
#include "families/disk/DiskSettings.h"
#include "families/f5104/F5104Settings.h"
#include "families/f5304/api/F5304Settings.h"
#include "platform/Library.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"
#include "platform/PosixProcessRunner.h"
#include "platform/linux/LetterTableFile.h"
#include "sdk/crypto/HandshakeKeyTable.h"
#include "sdk/services/DeviceAuthKey.h"
#include "sdk/services/ServiceSettings.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"

namespace platform {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in PathSetting's own
// namespace and not in the unnamed one below; a failed case then shows "[server] ca_file" as its
// parameter.
void PrintTo(const PathSetting& setting, std::ostream* os)
{
    *os << "[" << setting.section << "] " << setting.key;
}

}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::PathKind;
using platform::PathSetting;
using platform::Settings;

// The owner the ownership faults give a file or folder. The expected words spell the number out as
// "uid 65534", so the two change together.
constexpr unsigned kStranger = 65534;
// The name the library is copied under and then opened by, so both halves of the library_dir row
// have to use it.
constexpr const char* kLibrary = "libTrusted.so";

// What the operation that reads the setting made of it: whether it went through, and what
// it said (its error, or what it wrote on the standard error).
struct Outcome {
    bool ok;
    // Searched for substrings only, so a message may say more than a case asks for.
    std::string said;
};

// An operation that says why only on the standard error.
Outcome Saying(const std::function<bool()>& operation)
{
    // Captures do not nest, and each has to be ended by GetCapturedStderr. The result is stored
    // first, so that the operation is over before its text is collected.
    testing::internal::CaptureStderr();
    const bool ok = operation();
    return {ok, testing::internal::GetCapturedStderr()};
}

// Brings the readers that return an optional and fill an error string to the common Outcome. The
// error comes by reference because callers pass the reading call as the other argument: its text
// is looked at only in the body, after that call has filled it.
template <class T>
Outcome Taken(const std::optional<T>& value, const std::string& error)
{
    return {value.has_value(), value ? "" : error};
}

void Write(const fs::path& file, const std::string& bytes, unsigned mode)
{
    // The unnamed stream closes at the end of this statement, so the bytes are out before the mode
    // is set. Setting the mode outright also keeps the umask from changing the case.
    std::ofstream(file, std::ios::binary) << bytes;
    fs::permissions(file, static_cast<fs::perms>(mode));
}

// The good form of a file: these bytes, this mode.
std::function<void(const fs::path&)> FileOf(std::string bytes, unsigned mode)
{
    // The closure owns its bytes, since it is kept in the static row table and called long after
    // the argument is gone.
    return [bytes = std::move(bytes), mode](const fs::path& file) { Write(file, bytes, mode); };
}

// 64 pieces of 4 bytes, which makes exactly the 256 that the device_auth_key row gives as its
// bound. Each piece is a value, its position and two zero bytes: position 1 gives 7, 1, 0, 0, and
// position 40 gives 280, cut to the byte 24.
std::string Pieces()
{
    std::string pieces;
    // The braces append a list of characters, so the zeros go in as bytes; a C string would end at
    // the first of them.
    for (int position = 0; position < 64; ++position) pieces += {static_cast<char>(position * 7), static_cast<char>(position), 0, 0};
    return pieces;
}

// How one setting is tried: make builds its good form at a path, a fault may then spoil it, and
// use runs the real reader on it.
struct Row {
    std::string_view section, key;
    // The size fault grows the file to one byte more, 257 for a bound of 256, and is left out
    // where this is 0.
    std::size_t bound;  // the largest file the reader takes; 0: no file read
    unsigned mode;      // the good form's
    std::function<void(const fs::path&)> make;  // the good form
    // Some rows ignore the settings passed in, because their service finds the settings file
    // through the environment variable that With sets.
    std::function<Outcome(const Settings&)> use;
};

// Four rows share this reader. It is given the whole section, so the other three files have to be
// in good form for a refusal to be about the one under test.
Outcome F5304(const Settings& s)
{
    std::string error;
    return Taken(f5304::F5304Settings::From(s, &error), error);
}

// A table and its key go through the same load, so a row for either needs the other good. The form
// has to fit the pair's sizes: 100 * 512 and 32 bytes for kRsa2048, 100 * 192 and 16 for kRsa512.
Outcome Table(const Settings& s, const HandshakeKeyTable::Form& form)
{
    std::string error;
    return Taken(HandshakeKeyTable::Load(s, &error, form), error);
}

const std::vector<Row>& Rows()
{
    // Built once and not changed afterwards: RowOf hands out pointers into it.
    static const std::vector<Row> rows = {
        {"server", "ca_file", ClientOptions::kMaxCaFileBytes, 0644, FileOf("-----BEGIN CERTIFICATE-----\n", 0644),
         [](const Settings& s) {
             std::string error;
             return Taken(ClientOptions::FromSettings(s, &error), error);
         }},
        {"sdk", "device_auth_key", 256, 0600, FileOf(Pieces(), 0600),
         [](const Settings&) {
             return Saying([] {
                 // Only whether the key could be assembled counts; the bytes are dropped.
                 std::uint8_t key[64];
                 return AssembleDeviceAuthKey(key);
             });
         }},
        {"sdk", "ff03_controller_keys", services::kMaxControllerKeyBytes, 0644,
         FileOf("# the 5104 drive\n" + std::string(128, 'C') + "\n", 0644),
         [](const Settings&) {
             // Any state but kListed counts as a refusal, so the good form has to hold a key line
             // the reader accepts, here 128 hex digits after a comment line.
             return Saying([] { return services::ControllerKeys().state == services::ControllerKeyPins::State::kListed; });
         }},
        {"sdk", "handshake_table", 100 * 512, 0600, FileOf(std::string(100 * 512, 'T'), 0600),
         [](const Settings& s) { return Table(s, HandshakeKeyTable::kRsa2048); }},
        {"sdk", "handshake_table_key", 32, 0600, FileOf(std::string(32, 'K'), 0600),
         [](const Settings& s) { return Table(s, HandshakeKeyTable::kRsa2048); }},
        {"sdk", "ff03_handshake_table", 100 * 192, 0600, FileOf(std::string(100 * 192, 'T'), 0600),
         [](const Settings& s) { return Table(s, HandshakeKeyTable::kRsa512); }},
        {"sdk", "ff03_handshake_table_key", 16, 0600, FileOf(std::string(16, 'K'), 0600),
         [](const Settings& s) { return Table(s, HandshakeKeyTable::kRsa512); }},
        {"f5104", "cdrom_key", 192, 0600, FileOf(std::string(192, 'R'), 0600),
         [](const Settings& s) {
             std::string error;
             return Taken(f5104::F5104Settings::From(s, &error), error);
         }},
        {"f5304", "cd_key", 192, 0600, FileOf(std::string(192, 'R'), 0600), F5304},
        {"f5304", "auth_key_blob", 128, 0600, FileOf(std::string(128, 'B'), 0600), F5304},
        {"f5304", "auth_key_blob_key", 32, 0600, FileOf(std::string(32, 'K'), 0600), F5304},
        {"f5304", "device_moduli", services::kMaxControllerKeyBytes, 0644, FileOf(std::string(128, 'D') + "\n", 0644),
         F5304},
        {"disk", "formatter", 0, 0755, FileOf("#!/bin/sh\nexit 0\n", 0755),
         [](const Settings& s) {
             return Saying([&] {
                 platform::ProcessResult result;
                 // The formatter is really run, so the good form is a script that ends with 0. A
                 // start that fails, an end other than by exit and a status other than 0 all count
                 // as not taken.
                 return platform::PosixProcessRunner().Run({disk::DiskSettings::From(s).formatter}, result) == 0 &&
                        result.exited && result.exitStatus == 0;
             });
         }},
        {"paths", "library_dir", 0, 0755,
         [](const fs::path& folder) {
             fs::create_directory(folder);
             fs::copy_file(TRUSTED_LIBRARY, folder / kLibrary);
             // Set outright, so that the case does not depend on the mode the built library
             // happens to have. The faults are laid on the folder, not on this copy.
             fs::permissions(folder / kLibrary, static_cast<fs::perms>(0755));
         },
         [](const Settings& s) {
             std::string error;
             return Taken(platform::Library::Open(platform::LibraryDir(s), kLibrary, &error), error);
         }},
        {"paths", "lock_dir", 0, 0700, [](const fs::path& folder) { fs::create_directory(folder); },
         [](const Settings& s) {
             // The manual clock keeps a list of the sleeps asked of it, which lets the row tell a
             // refusal at once from one that came after waiting.
             platform::ManualClock clock;
             std::string error;
             // The lock's name "drive" is also the file name that lockFile in Faults spoils; with
             // another name here those faults would miss the file that is opened.
             const auto held = platform::NamedMutex::Acquire(platform::LockDir(s), "drive", clock,
                                                             platform::NamedMutex::kDefaultTimeout, nullptr, &error);
             // A refusal comes at once, never after a wait for a lock nobody of ours holds.
             if (!clock.Sleeps().empty()) return Outcome{false, "waited for the lock: " + error};
             return Taken(held, error);
         }},
        {"paths", "letters", 16 * 1024, 0600, FileOf("D 1 0\n", 0600),
         [](const Settings& s) {
             platform::ManualClock clock;
             std::string why;
             // The update itself changes nothing: reading the table and taking its lock are enough
             // to meet the faults. The call answers 0 for success, hence the comparison below.
             const int error = platform::UpdateLetterTable(platform::LetterTablePath(s), clock, [](auto&) {}, &why);
             return Outcome{error == 0, why};
         }},
    };
    return rows;
}

// Null when no row has this section and key, which the table test turns into a failure that names
// the setting.
const Row* RowOf(const PathSetting& setting)
{
    const auto& rows = Rows();
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const Row& r) { return r.section == setting.section && r.key == setting.key; });
    return found == rows.end() ? nullptr : &*found;
}

// Where a case puts its file or folder: CASE/outer/inner/it.
struct Place {
    // elsewhere lies beside outer and not within it, because the link faults move it, inner or
    // outer there, and a folder cannot be moved into itself.
    fs::path outer, inner, it, elsewhere;
    std::string value;  // the setting's value: `it`, unless the fault names another path
};

// Chooses the expected words where a file and a folder are refused differently: a FIFO in place of
// a folder "is not a directory", in place of a file it "is a FIFO".
bool IsFolder(PathKind kind)
{
    return kind == PathKind::kLibraryFolder || kind == PathKind::kCoordinationFolder;
}

// Secrets and what lies in a coordination folder: their owner's alone.
bool IsPrivate(PathKind kind)
{
    // Decides who gets the two faults of being readable by others. The coordination folder itself
    // does not count; its lock file has a fault of its own for that.
    return kind == PathKind::kSecret || kind == PathKind::kCoordinationFile;
}

// A failed assertion leaves only this helper, not the test: the case runs on with the fault not
// laid, but is already marked failed.
void Chmod(const fs::path& path, unsigned mode)
{
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void Chown(const fs::path& path)
{
    // lchown changes a link itself and not its target, and the group id -1 leaves the group as it
    // is. Giving a file away takes root, so the test skips these faults for other users.
    ASSERT_EQ(::lchown(path.c_str(), kStranger, static_cast<gid_t>(-1)), 0) << path;
}

// Moves path aside and puts a link to it in its place.
void Link(const fs::path& path, const fs::path& aside)
{
    // The rename has to come first, as a link cannot be made where something still stands. What it
    // leads to is still the good form, so the link is the only thing wrong.
    fs::rename(path, aside);
    fs::create_symlink(aside, path);
}

void Fifo(const fs::path& path)
{
    // remove_all takes a file, a folder with its contents or nothing at all, so this also serves a
    // lock file that was never made. A reader that opened the FIFO for reading in the ordinary way
    // would hang, as nobody writes to it.
    fs::remove_all(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// One way to spoil a good form. applies picks the settings it is tried on, spoil changes the place
// or the setting's value, and words is asked only afterwards, with the place as spoil left it.
struct Fault {
    const char* name;
    std::function<bool(PathKind, const Row&)> applies;
    std::function<void(Place&, const Row&)> spoil;
    std::function<std::string(const Place&, PathKind)> words;  // what the refusal says besides the file's path
};

const std::vector<Fault>& Faults()
{
    const auto any = [](PathKind, const Row&) { return true; };
    const auto said = [](std::string words) { return [words](const Place&, PathKind) { return words; }; };
    // The faults take this helper by copy, since the static table outlives the function's locals.
    const auto lockFile = [](const Place& p) { return p.it / "drive"; };
    static const std::vector<Fault> faults = {
        {"another user's", any, [](Place& p, const Row&) { Chown(p.it); }, said("is owned by uid 65534")},
        {"group-writable", any, [](Place& p, const Row& r) { Chmod(p.it, r.mode | 020); },
         said("is writable by group or others")},
        {"writable by others", any, [](Place& p, const Row& r) { Chmod(p.it, r.mode | 002); },
         said("is writable by group or others")},
        {"group-readable", [](PathKind k, const Row&) { return IsPrivate(k); },
         [](Place& p, const Row& r) { Chmod(p.it, r.mode | 040); }, said("is readable by group or others")},
        {"readable by others", [](PathKind k, const Row&) { return IsPrivate(k); },
         [](Place& p, const Row& r) { Chmod(p.it, r.mode | 004); }, said("is readable by group or others")},
        {"a link", any, [](Place& p, const Row&) { Link(p.it, p.elsewhere); }, said("is a symbolic link")},
        {"a link at the folder above", any, [](Place& p, const Row&) { Link(p.inner, p.elsewhere); },
         [](const Place& p, PathKind) { return "folder " + p.inner.string() + " is a symbolic link"; }},
        {"a link at the folder above that", any, [](Place& p, const Row&) { Link(p.outer, p.elsewhere); },
         [](const Place& p, PathKind) { return "folder " + p.outer.string() + " is a symbolic link"; }},
        {"in a folder of another user open to all", any,
         [](Place& p, const Row&) {
             // The folder has two things wrong with it, its owner and its mode; the words looked
             // for are those about the owner.
             Chown(p.inner);
             Chmod(p.inner, 0777);
         },
         [](const Place& p, PathKind) { return "folder " + p.inner.string() + " is owned by uid 65534"; }},
        {"a FIFO", any, [](Place& p, const Row&) { Fifo(p.it); },
         [](const Place&, PathKind k) { return IsFolder(k) ? "is not a directory" : "is a FIFO"; }},
        // Not for the letter table: its folder would be /dev, where the case would make the
        // table's lock file; the FIFO stands for a table that is no plain file.
        {"/dev/zero", [](PathKind k, const Row&) { return k != PathKind::kCoordinationFile; },
         [](Place& p, const Row&) { p.value = "/dev/zero"; },
         [](const Place&, PathKind k) { return IsFolder(k) ? "is not a directory" : "is a character device"; }},
        {"larger than it may be", [](PathKind, const Row& r) { return r.bound != 0; },
         [](Place& p, const Row& r) { fs::resize_file(p.it, r.bound + 1); },
         [](const Place&, PathKind) { return std::string("is larger than"); }},
        // What a coordination folder holds: a lock file anyone may open can be held by anyone.
        {"its lock file another user's", [](PathKind k, const Row&) { return k == PathKind::kCoordinationFolder; },
         [=](Place& p, const Row&) {
             // Made before the lock is asked for, so that the reader meets a file already there.
             // Its mode is good, which leaves the owner as the only fault.
             Write(lockFile(p), "", 0600);
             Chown(lockFile(p));
         },
         [=](const Place& p, PathKind) { return "lock file " + lockFile(p).string() + " is owned by uid 65534"; }},
        {"its lock file group-readable", [](PathKind k, const Row&) { return k == PathKind::kCoordinationFolder; },
         [=](Place& p, const Row&) { Write(lockFile(p), "", 0640); },
         [=](const Place& p, PathKind) { return "lock file " + lockFile(p).string() + " is readable by group or others"; }},
        {"its lock file a link", [](PathKind k, const Row&) { return k == PathKind::kCoordinationFolder; },
         [=](Place& p, const Row&) {
             // The link's target is a lock file in good form, so a check that followed the link
             // would find nothing wrong.
             Write(p.elsewhere, "", 0600);
             fs::create_symlink(p.elsewhere, lockFile(p));
         },
         [=](const Place& p, PathKind) { return "lock file " + lockFile(p).string() + " is a symbolic link"; }},
        {"its lock file a FIFO", [](PathKind k, const Row&) { return k == PathKind::kCoordinationFolder; },
         [=](Place& p, const Row&) { Fifo(lockFile(p)); },
         [=](const Place& p, PathKind) { return "lock file " + lockFile(p).string() + " is a FIFO"; }},
    };
    return faults;
}

// The good form of every row in a folder of the suite's, as the settings for each case.
class PathSettingTable : public ::testing::TestWithParam<PathSetting> {
protected:
    static void SetUpTestSuite()
    {
        base_ = new testsupport::TempFolder;
        // The keys that are not paths. They stay the same in every case, so that only the path
        // under test differs; the loop below adds the paths to them.
        values_ = {{"server", {{"host", "h"}}},
                   {"proxy", {{"pass_phrase", "p"}}},
                   {"f5104", {{"hidden_area_password", "hiddenp"}, {"default_user_password", "userpas"}}},
                   {"f5304",
                    {{"hidden_area_password", "hiddenp"},
                     {"default_device_password", "devicep"},
                     {"auth_key_check", "checkvalue1"},
                     {"frame_taps", "0x80000057"}}}};
        for (const Row& row : Rows()) {
            // Named by section and key, as in "server.ca_file", so that equal keys of two sections
            // could not meet in one file.
            const fs::path path = base_->Path() / (std::string(row.section) + "." + std::string(row.key));
            row.make(path);
            values_[std::string(row.section)][std::string(row.key)] = path.string();
        }
    }
    static void TearDownTestSuite()
    {
        delete base_;
        base_ = nullptr;
        // The variable still names a settings file in a case's folder that is gone by now; tests
        // that run later in this process must not find it.
        unsetenv(Settings::kPathVariable);
    }

    // The suite's settings with the row's key set to value, in the case's folder, as the
    // settings file TOLVANE_CONF names (the device services read it at each use).
    static Settings With(const Row& row, const std::string& value, const fs::path& folder)
    {
        // A copy, so that one case's value does not stay behind for the next.
        auto values = values_;
        values[std::string(row.section)][std::string(row.key)] = value;
        std::string text;
        for (const auto& [section, keys] : values) {
            text += "[" + section + "]\n";
            for (const auto& [key, v] : keys) text += key + " = " + v + "\n";
        }
        const fs::path file = testsupport::WriteSettingsFile(folder / "tolvane.conf", text);
        // Set before the caller runs the row, so that services which look the file up themselves
        // see the same values as the Settings returned here.
        setenv(Settings::kPathVariable, file.c_str(), 1);
        std::string error;
        auto settings = Settings::Load(file, &error);
        EXPECT_TRUE(settings) << error;
        // A function that returns a value cannot use ASSERT, so a failed load is recorded above
        // and the case goes on with empty settings.
        return settings.value_or(Settings());
    }

    // A fresh place for the row's file or folder, in its good form.
    static Place Make(const Row& row, const fs::path& folder)
    {
        Place p{folder / "outer", folder / "outer" / "inner", folder / "outer" / "inner" / "it", folder / "elsewhere", ""};
        fs::create_directories(p.inner);
        row.make(p.it);
        // Set after the good form is made; the fault that names /dev/zero replaces it later.
        p.value = p.it.string();
        return p;
    }

    // A pointer, so that the folder is removed at the suite's end by TearDownTestSuite and not at
    // the program's exit.
    static inline testsupport::TempFolder* base_ = nullptr;
    static inline std::map<std::string, std::map<std::string, std::string>> values_;
};

TEST_P(PathSettingTable, EachFaultOfItsKindIsRefusedNamingTheFileAndTheGoodFormIsTaken)
{
    const PathSetting& setting = GetParam();
    const Row* row = RowOf(setting);
    // Catches a setting newly added to the reader's list. PathSettingRows below checks the other
    // direction, so together they hold the two lists to the same keys.
    ASSERT_NE(row, nullptr) << "[" << setting.section << "] " << setting.key
                            << " is a path setting without a row here: give it one";
    {
        // The good form goes first, in a folder of its own: were it refused, the refusals below
        // would prove little.
        const testsupport::TempFolder folder;
        const Place place = Make(*row, folder.Path());
        const Outcome good = row->use(With(*row, place.value, folder.Path()));
        EXPECT_TRUE(good.ok) << "the good form is refused: " << good.said;
    }
    for (const Fault& fault : Faults()) {
        if (!fault.applies(setting.kind, *row)) continue;
        SCOPED_TRACE(fault.name);
        // Goes by the fault's name: a new fault that changes an owner needs "another user" in its
        // name, or it fails wherever the tests do not run as root.
        if (geteuid() != 0 && std::string(fault.name).find("another user") != std::string::npos) continue;
        const testsupport::TempFolder folder;
        Place place = Make(*row, folder.Path());
        // Has to come before With, which writes place.value into the settings file, because a
        // fault may change that value.
        fault.spoil(place, *row);
        const Outcome outcome = row->use(With(*row, place.value, folder.Path()));
        EXPECT_FALSE(outcome.ok);
        // The setting's own path is wanted even when a folder above it is at fault. For a lock
        // file the folder's path is enough, being the start of the file's.
        EXPECT_NE(outcome.said.find(place.value), std::string::npos) << "the file is not named: " << outcome.said;
        EXPECT_NE(outcome.said.find(fault.words(place, setting.kind)), std::string::npos)
            << "not said why (" << fault.words(place, setting.kind) << "): " << outcome.said;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, PathSettingTable, ::testing::ValuesIn(platform::PathSettings().begin(),
                                                                     platform::PathSettings().end()),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, hence "server_ca_file" and not the bracketed form PrintTo
                             // writes.
                             return std::string(info.param.section) + "_" + std::string(info.param.key);
                         });

// A row whose key was renamed or dropped in the reader's list would otherwise go unnoticed, since
// the table test walks that list and not the rows.
TEST(PathSettingRows, EachRowIsAKeyOfTheSettingsReadersList)
{
    for (const Row& row : Rows()) {
        const auto listed = platform::PathSettings();
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                                [&](const PathSetting& s) { return s.section == row.section && s.key == row.key; }))
            << "[" << row.section << "] " << row.key;
    }
}

}  // namespace
