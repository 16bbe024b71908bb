/*
 * Runs the settings library against a scripted wrapper, both loaded at run time, with the store
 * file, call record and lock folder kept in the test's own folder. Open writes the scenario file,
 * creates a wrapper, which finds that file through the environment variable from SetUp, and passes
 * it to Initialize; Close undoes this in reverse order. The libraries stay loaded from one Open to
 * the next and the area file stays in place, so a later Open reads what an earlier one stored. A
 * library, export or wrapper that cannot be had throws instead of failing an assertion.
 */
#include "tests/hiddenapi/HiddenApiFixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/Settings.h"
#include "tests/support/SettingsFile.h"

namespace hiddenapitest {
namespace {

const std::filesystem::path kLibraryDir = TEST_LIBRARY_DIR;

// Fn is deduced from the target field, so the compiler cannot check that the field's signature
// fits the export named beside it. Pairing the wrong name and field compiles and goes wrong only
// when called.
template <class Fn>
void Resolve(const platform::Library& library, const char* name, Fn* fn)
{
    *fn = reinterpret_cast<Fn>(library.Symbol(name));
    if (*fn == nullptr) throw std::runtime_error(std::string("missing export ") + name);
}

platform::Library LoadFromTestFolder(const std::string& name)
{
    std::string error;
    auto library = platform::Library::Open(kLibraryDir, name, &error);
    if (!library) throw std::runtime_error(error);
    return std::move(*library);
}

}  // namespace

// Both results come to kCopyBytes: 16 * 256 = 4096 for disks, 8 * 512 = 4096 for pages. Every type
// but kDisk counts as paged.
unsigned int UnitsPerCopy(int controllerType)
{
    return controllerType == kDisk ? 16 : 8;
}

void HiddenApiFixture::SetUp()
{
    const std::filesystem::path& dir = folder_.Path();
    areaFile_ = dir / "area.bin";
    recordFile_ = dir / "calls.log";
    scenarioFile_ = dir / "scenario.json";
    // Only the path is published here; the file appears when Open writes it.
    setenv("TOLVANE_TEST_WRAPPER_SCENARIO", scenarioFile_.c_str(), 1);
    // A session takes its drive's lock in the settings' lock folder.
    const auto settings = testsupport::WriteSettingsFile(dir / "tolvane.conf",
                                                         "[paths]\nlock_dir = " + (dir / "locks").string() + "\n");
    setenv(platform::Settings::kPathVariable, settings.c_str(), 1);
}

// The release inside Unload may still write pending changes, so it runs while the folder and both
// variables are in place.
void HiddenApiFixture::TearDown()
{
    Unload();
    unsetenv("TOLVANE_TEST_WRAPPER_SCENARIO");
    unsetenv(platform::Settings::kPathVariable);
}

void HiddenApiFixture::LoadLibraries()
{
    wrapperLibrary_ = LoadFromTestFolder("libDWTestWrapper.so");
    Resolve(*wrapperLibrary_, "CreateIDeviceWrapper", &create_);
    Resolve(*wrapperLibrary_, "DestroyIDeviceWrapper", &destroy_);
    Resolve(*wrapperLibrary_, "SetDWLogger", &setLogger_);
    apiLibrary_ = LoadFromTestFolder("libOrvHiddenApi.so");
    const platform::Library& l = *apiLibrary_;
    Resolve(l, "Initialize", &api_.Initialize);
    Resolve(l, "InitHiddenArea", &api_.InitHiddenArea);
    Resolve(l, "ReleaseHidenApi", &api_.ReleaseHidenApi);
    Resolve(l, "SetBoolProperty", &api_.SetBoolProperty);
    Resolve(l, "GetBoolProperty", &api_.GetBoolProperty);
    Resolve(l, "SetIntProperty", &api_.SetIntProperty);
    Resolve(l, "GetIntProperty", &api_.GetIntProperty);
    Resolve(l, "SetStringProperty", &api_.SetStringProperty);
    Resolve(l, "GetStringProperty", &api_.GetStringProperty);
    Resolve(l, "SetBinaryProperty", &api_.SetBinaryProperty);
    Resolve(l, "GetBinaryProperty", &api_.GetBinaryProperty);
    Resolve(l, "SetBigProperty", &api_.SetBigProperty);
    Resolve(l, "GetBigProperty", &api_.GetBigProperty);
    Resolve(l, "SetBigPropertyAsString", &api_.SetBigPropertyAsString);
    Resolve(l, "GetBigPropertyAsString", &api_.GetBigPropertyAsString);
    Resolve(l, "WipeProperty", &api_.WipeProperty);
    Resolve(l, "SetFlush", &api_.SetFlush);
    Resolve(l, "GetFlush", &api_.GetFlush);
}

int HiddenApiFixture::Open(int controllerType, const nlohmann::json& extra)
{
    Close();
    if (!apiLibrary_) LoadLibraries();
    nlohmann::json scenario = {
        {"controllerType", controllerType},
        {"record", recordFile_.string()},
        {"hiddenArea", {{"file", areaFile_.string()}}},
    };
    // A merge patch replaces single keys, descends into nested objects and removes a key whose
    // patch value is null. An extra of {"hiddenArea", nullptr} therefore drops the whole area
    // entry.
    scenario.merge_patch(extra);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // wrapper is created.
    std::ofstream(scenarioFile_) << scenario.dump();
    // Stored before Initialize so that Close destroys the wrapper even when Initialize refuses it.
    wrapper_ = CreateWrapper();
    return api_.Initialize(wrapper_);
}

IDeviceWrapper* HiddenApiFixture::CreateWrapper()
{
    IDeviceWrapper* wrapper = create_();
    if (wrapper == nullptr) throw std::runtime_error("the test wrapper refused the scenario");
    return wrapper;
}

// The release comes first because the library may write pending changes through the wrapper it
// borrowed. A null wrapper_ marks nothing open, which makes repeated calls harmless.
void HiddenApiFixture::Close()
{
    if (wrapper_ == nullptr) return;
    api_.ReleaseHidenApi();
    destroy_(wrapper_);
    wrapper_ = nullptr;
}

// The settings library goes before the wrapper library it calls into. api_ keeps its old
// addresses, which are dangling until the next Open finds apiLibrary_ empty and resolves them
// again.
void HiddenApiFixture::Unload()
{
    Close();
    if (apiLibrary_) apiLibrary_->Close();
    if (wrapperLibrary_) wrapperLibrary_->Close();
    apiLibrary_.reset();
    wrapperLibrary_.reset();
}

// The size passed is in bytes, not characters. A stored empty string and a failure both give "",
// so pass result where the difference matters.
std::wstring HiddenApiFixture::GetString(int property, int* result) const
{
    wchar_t buffer[512] = {};
    int size = sizeof buffer;
    const int r = api_.GetStringProperty(property, &size, buffer);
    if (result) *result = r;
    return r == 0 ? std::wstring(buffer) : std::wstring();
}

std::vector<unsigned char> HiddenApiFixture::AreaBytes() const
{
    std::ifstream in(areaFile_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void HiddenApiFixture::WriteAreaBytes(const std::vector<unsigned char>& bytes) const
{
    std::ofstream(areaFile_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> HiddenApiFixture::Calls() const
{
    std::vector<std::string> lines;
    std::ifstream in(recordFile_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The added parenthesis makes the whole slot name match, not just a prefix of a longer one.
std::vector<std::string> HiddenApiFixture::Calls(const std::string& slot) const
{
    std::vector<std::string> lines;
    for (const std::string& line : Calls()) {
        if (line.rfind(slot + "(", 0) == 0) lines.push_back(line);
    }
    return lines;
}

void HiddenApiFixture::ClearCalls() const
{
    std::ofstream(recordFile_, std::ios::trunc);
}

}  // namespace hiddenapitest
