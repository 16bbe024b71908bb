#include "platform/Library.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "libLoaderTest.so";
constexpr const char* kMark = "TOLVANE_FOREIGN_LIBRARY_RAN";
constexpr unsigned kOurs = ~0u;      // the running user
constexpr unsigned kStranger = 12345;  // a uid nobody here has

unsigned Uid(unsigned owner)
{
    return owner == kOurs ? geteuid() : owner;
}

// Puts a copy of the library built at `built` into folder (made when missing), mode 0755.
fs::path Install(const char* built, const fs::path& folder, const char* name = kName)
{
    fs::create_directories(folder);
    fs::copy_file(built, folder / name, fs::copy_options::overwrite_existing);
    fs::permissions(folder / name, static_cast<fs::perms>(0755));
    return folder / name;
}

void SetOwnerAndMode(const fs::path& path, unsigned owner, unsigned mode)
{
    ASSERT_EQ(chown(path.c_str(), Uid(owner), static_cast<gid_t>(-1)), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The kind the loaded library names (1 trusted, 2 foreign); 0 when it did not load.
int KindLoaded(const std::optional<platform::Library>& library)
{
    if (!library) return 0;
    const auto kind = reinterpret_cast<int (*)()>(library->Symbol("LoaderLibraryKind"));
    return kind ? kind() : 0;
}

class LibraryLoad : public ::testing::Test {
protected:
    void SetUp() override { unsetenv(kMark); }
    static bool ForeignRan() { return std::getenv(kMark) != nullptr; }

    const testsupport::TempFolder temp_;
    const fs::path base_ = temp_.Path();
};

// A folder above the library's own may be swapped or renamed by whoever may write it.
struct FolderAbove {
    const char* name;
    unsigned owner;
    unsigned mode;
    std::string fault;  // empty: loads
    friend void PrintTo(const FolderAbove& c, std::ostream* os) { *os << c.name; }
};

class FoldersAboveTheLibrary : public LibraryLoad, public ::testing::WithParamInterface<FolderAbove> {};

TEST_P(FoldersAboveTheLibrary, AreTrustedOrNothingLoads)
{
    const FolderAbove& c = GetParam();
    if (Uid(c.owner) != geteuid() && geteuid() != 0) GTEST_SKIP() << "only root gives a folder away";
    const fs::path above = base_ / "above";
    const fs::path library = Install(TRUSTED_LIBRARY, above / "lib");
    SetOwnerAndMode(above, c.owner, c.mode);

    std::string error;
    bool refused = false;
    const auto loaded = platform::Library::Open(above / "lib", kName, &error, &refused);
    if (c.fault.empty()) {
        EXPECT_EQ(KindLoaded(loaded), 1) << error;
    } else {
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(refused);
        EXPECT_EQ(error, "library " + library.string() + " is refused: folder " + above.string() + " " + c.fault);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FoldersAboveTheLibrary,
    ::testing::Values(FolderAbove{"Ours", kOurs, 0755, ""},
                      FolderAbove{"OursGroupWritable", kOurs, 0775, "is writable by group or others"},
                      FolderAbove{"OursWritableByOthers", kOurs, 0757, "is writable by group or others"},
                      FolderAbove{"RootsSticky", 0, 01777, ""},
                      FolderAbove{"RootsWritableWithoutStickyBit", 0, 0777, "is writable by group or others"},
                      FolderAbove{"AnotherUsersOpenToAll", kStranger, 0777,
                                  "is owned by uid 12345, neither root nor the running user"},
                      FolderAbove{"AnotherUsersSticky", kStranger, 01777,
                                  "is owned by uid 12345, neither root nor the running user"},
                      FolderAbove{"AnotherUsersClosed", kStranger, 0755,
                                  "is owned by uid 12345, neither root nor the running user"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link on the way leads wherever its target's owner moves it; the loader takes none, and
// nothing that is not a plain file at the library's name (a FIFO would block the loader).
TEST_F(LibraryLoad, ALinkOnTheWayOrAnOddFileLoadsNothing)
{
    const fs::path real = base_ / "real";
    Install(TRUSTED_LIBRARY, real / "lib");
    fs::create_directory_symlink(real, base_ / "partway");
    fs::create_directory_symlink(real / "lib", base_ / "liblink");
    fs::create_directories(base_ / "files");
    fs::create_symlink(real / "lib" / kName, base_ / "files" / "libLink.so");
    ASSERT_EQ(mkfifo((base_ / "files" / "libFifo.so").c_str(), 0644), 0);
    fs::create_directory(base_ / "files" / "libFolder.so");
    Install(TRUSTED_LIBRARY, base_ / "files", "libGroupWritable.so");
    fs::permissions(base_ / "files" / "libGroupWritable.so", static_cast<fs::perms>(0775));

    const struct {
        fs::path folder;
        std::string name;
        std::string fault;  // after "library FILE "
    } cases[] = {
        {base_ / "partway" / "lib", kName, "is refused: folder " + (base_ / "partway").string() + " is a symbolic link"},
        {base_ / "liblink", kName, "is refused: folder " + (base_ / "liblink").string() + " is a symbolic link"},
        {base_ / "files", "libLink.so", "is a symbolic link, not a regular file"},
        {base_ / "files", "libFifo.so", "is a FIFO, not a regular file"},
        {base_ / "files", "libFolder.so", "is a directory, not a regular file"},
        {base_ / "files", "libGroupWritable.so",
         "is writable by group or others: chmod go-w " + (base_ / "files" / "libGroupWritable.so").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder / c.name);
        std::string error;
        bool refused = false;
        EXPECT_FALSE(platform::Library::Open(c.folder, c.name, &error, &refused));
        EXPECT_TRUE(refused);
        EXPECT_EQ(error, "library " + (c.folder / c.name).string() + " " + c.fault);
    }
    std::string error;
    bool refused = true;
    EXPECT_FALSE(platform::Library::Open(base_ / "files", "libMissing.so", &error, &refused));
    EXPECT_FALSE(refused) << "a missing library is not a refused one";
}

// Whoever may write the folder above swaps the library's folder for one of theirs between
// the check and the load; what loads is the folder and file checked, or nothing.
TEST_F(LibraryLoad, AFolderSwappedWhileItLoadsNeverRunsForeignCode)
{
    const fs::path ours = base_ / "lib";
    const fs::path theirs = base_ / "theirs";
    Install(TRUSTED_LIBRARY, ours);
    Install(FOREIGN_LIBRARY, theirs);
    fs::permissions(theirs, static_cast<fs::perms>(0777));

    constexpr int kOpens = 4000;
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done) renameat2(AT_FDCWD, ours.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE);
    });
    int loaded = 0;
    for (int i = 0; i < kOpens && !ForeignRan(); ++i) {
        std::string error;
        const auto library = platform::Library::Open(ours, kName, &error);
        if (library) {
            ++loaded;
            EXPECT_EQ(KindLoaded(library), 1) << "opens: " << i;
        }
    }
    done = true;
    swapper.join();
    EXPECT_FALSE(ForeignRan()) << "the foreign library's constructor ran";
    EXPECT_GT(loaded, 0) << "no open ever found our folder in place";
}

// A library loads by its descriptor's name; while another holder keeps a library loaded,
// the name of a closed descriptor must not lead the next load to that library.
TEST_F(LibraryLoad, ALibraryStillLoadedElsewhereNeverStandsInForTheNextOne)
{
    Install(TRUSTED_LIBRARY, base_ / "lib");
    Install(FOREIGN_LIBRARY, base_ / "other");
    std::string error;
    auto first = platform::Library::Open(base_ / "lib", kName, &error);
    const auto second = platform::Library::Open(base_ / "lib", kName, &error);
    ASSERT_EQ(KindLoaded(first), 1) << error;
    ASSERT_EQ(KindLoaded(second), 1) << error;
    EXPECT_TRUE(first->Close());
    first.reset();

    const auto other = platform::Library::Open(base_ / "other", kName, &error);
    EXPECT_EQ(KindLoaded(other), 2) << error;
}

}  // namespace
