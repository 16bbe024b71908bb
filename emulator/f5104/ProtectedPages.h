// The 5104 drive's protected hidden pages: device pages 1 to N - 1 of 512 bytes (N the
// LE16 at 6 of memory block 8; page 0 is reserved), page number LE16 at CDB bytes 3-4,
// a 7-byte password at 5-11. Every command needs domain 0 open or unlocked by the
// authentication key.
//   FF 65 sets a page's write password, FF 64 its read password (refused while one is set);
//   FF 62 writes a page (512 bytes) under the write password, FF 63 reads it under the read
//   password; FF 66 and FF 67 remove the write and read password, given it;
//   FF 68 answers the wrong passwords so far and the limit (2 bytes);
//   FF 69 clears both passwords, the count and the page's data.
// A wrong password counts; at the bank's "maxAttempts" the page takes no password (even the
// right one) until FF 69 clears it.
// Last-command status of a refusal (per command, as the host reads them):
//   FF 62: 2 wrong, 4 no write password, 8 not authenticated, 10 attempts used up
//   FF 63, 66, 67: 2 wrong, 4 not authenticated, 8 no such password, 10 attempts used up
//   FF 64, 65: 2 the password is set already, 4 not authenticated
//   FF 68: 4 not authenticated; FF 69: 2 nothing to clear, 8 not authenticated
//   any of them: 1 a page out of range (0, or N and above)
#pragma once

#include <memory>

#include "emulator/f5104/F5104State.h"
#include "emulator/flash/FlashFirmware.h"
#include "emulator/flash/services/Ff03Locks.h"

namespace emulator::f5104 {

// Adds the pages in use to a state report (DriveState.h): passwords "page N write" and
// "page N read", attempts "page N", hidden "pages" {N: SHA-256 of its data}. Registered
// with the pages' handlers.
void ReportProtectedPages(const F5104State& kept, nlohmann::json& state);
void RegisterProtectedPages(flash::FlashFirmware& firmware, const std::shared_ptr<F5104Store>& store,
                            const std::shared_ptr<const flash::Ff03Locks>& locks, unsigned maxAttempts);

// The "pages" dump, a JSON text: "count" (N) and "pages" by device page, as PageJson gives them.
Bytes DumpProtectedPages(flash::FlashFirmware& firmware, const F5104State& state);

}  // namespace emulator::f5104
