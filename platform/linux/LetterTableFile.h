// The letter table's file, shared by every process of the machine: changed only
// under its lock, readable by its owner (root) only, never reached through a link.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/Clock.h"
#include "platform/linux/LetterTable.h"

namespace platform {

// Locks the table (the folder is made 0700 when missing), reads it, lets `change`
// work on it and writes it back by atomic rename when it changed. 0 or a WinError
// code: kErrorAccessDenied for a table that is not a plain file of this user's.
int UpdateLetterTable(const std::filesystem::path& file, Clock& clock, const std::function<void(LetterTable&)>& change);

}  // namespace platform
