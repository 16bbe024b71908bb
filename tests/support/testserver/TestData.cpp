/*
 * Locates the generated test data below a folder fixed at build time and loads its settings,
 * turning a failed load into an exception.
 */
#include "tests/support/testserver/TestData.h"

#include <stdexcept>

namespace testserver {

std::filesystem::path TestDataDir()
{
    return TOLVANE_TEST_DATA_DIR;
}

std::filesystem::path TlsFile(const std::string& name)
{
    return TestDataDir() / "tls" / name;
}

platform::Settings TestSettings()
{
    std::string error;
    auto settings = platform::Settings::Load(TestDataDir() / "tolvane.conf", &error);
    if (!settings) throw std::runtime_error(error);
    return *settings;
}

}  // namespace testserver
