// The letter table's file, shared by every process of the machine: changed only under its
// lock, in a coordination folder (platform/CoordinationFolder.h), readable by its owner
// (root) only, never reached through a link.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/linux/LetterTable.h"

namespace platform {

// Locks the table (its folder is made 0700 when missing), reads it, lets `change` work on
// it and writes it back by atomic rename when it changed. 0 or a WinError code:
// kErrorAccessDenied for a table or folder that another user could have made or could
// read, or that is no plain file, with *why naming it and why.
int UpdateLetterTable(const std::filesystem::path& file, Clock& clock, const std::function<void(LetterTable&)>& change,
                      std::string* why = nullptr);

}  // namespace platform
