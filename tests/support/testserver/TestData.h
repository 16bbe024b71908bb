// What scripts/make-test-data made for the management server and its clients.
#pragma once

#include <filesystem>
#include <string>

#include "platform/Settings.h"

namespace testserver {

// The build's test-data folder.
std::filesystem::path TestDataDir();
// A file of the test CA's set: "ca.pem", and NAME.pem with NAME.key for the
// server certificates "server" (the real name and localhost), "wronghost",
// "expired" and "untrusted" (signed by itself).
std::filesystem::path TlsFile(const std::string& name);
// tolvane.conf of the test data, with its [server] and [proxy] sections; throws
// when it cannot be read.
platform::Settings TestSettings();

}  // namespace testserver
