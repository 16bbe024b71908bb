/*
 * Sets up a temporary folder of copied libraries and steers them through two JSON files, whose
 * paths are published in environment variables. The constructor sets the variables and writes
 * empty states; tests then install libraries and replace the states. Each state written names the
 * same call log, which TakeCalls reads and deletes. The variables belong to the whole process, so
 * only one folder can be in effect at a time.
 */
#include "tests/app/LibraryFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/LoaderLog.h"

namespace tolvane::test {
namespace {

constexpr const char* kScenarioVariable = "TOLVANE_TEST_WRAPPER_SCENARIO";
constexpr const char* kHiddenVariable = "TOLVANE_FAKE_HIDDENAPI";

std::vector<std::string> Lines(const std::string& text)
{
    // A final newline adds no empty line: "a\nb\n" gives two entries.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

LibraryFolder::LibraryFolder()
{
    setenv(kScenarioVariable, (Path() / "scenario.json").c_str(), 1);
    setenv(kHiddenVariable, (Path() / "hidden.json").c_str(), 1);
    SetScenario(nlohmann::json::object());
    SetHiddenState(nlohmann::json::object());
}

LibraryFolder::~LibraryFolder()
{
    // The variables are removed, not restored to earlier values.
    unsetenv(kScenarioVariable);
    unsetenv(kHiddenVariable);
}

std::filesystem::path LibraryFolder::Install(const std::filesystem::path& library, const std::string& name) const
{
    const auto target = Path() / ("lib" + name + ".so");
    std::filesystem::copy_file(library, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

std::filesystem::path LibraryFolder::InstallWrapper(const std::string& name) const
{
    return Install(TEST_WRAPPER_LIBRARY, name);
}

std::filesystem::path LibraryFolder::InstallHiddenApi() const
{
    return Install(FAKE_HIDDENAPI_LIBRARY, "OrvHiddenApi");
}

void LibraryFolder::SetScenario(nlohmann::json scenario) const
{
    // This replaces any "record" the caller supplied. The temporary stream below closes at the end
    // of its statement, so the file is complete on return.
    scenario["record"] = (Path() / "calls.log").string();
    std::ofstream(Path() / "scenario.json") << scenario.dump(2);
}

void LibraryFolder::SetHiddenState(nlohmann::json state) const
{
    state["record"] = (Path() / "calls.log").string();
    std::ofstream(Path() / "hidden.json") << state.dump(2);
}

nlohmann::json LibraryFolder::HiddenState() const
{
    std::ifstream in(Path() / "hidden.json");
    // Parsing throws if the file is missing or is not valid JSON.
    return nlohmann::json::parse(in);
}

std::vector<std::string> LibraryFolder::TakeCalls() const
{
    const auto log = Path() / "calls.log";
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // With no log yet, the read yields no lines and the removal must not throw, so the result is
    // an empty list.
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    return Lines(text.str());
}

std::vector<std::string> LoaderLinesSince(const std::string& before)
{
    const std::string now = LoaderLog::Text();
    // Only the length of the earlier text is used; substr throws if the log has since become
    // shorter.
    return Lines(now.substr(before.size()));
}

}  // namespace tolvane::test
