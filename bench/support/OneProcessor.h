// Keeping a benchmark on one processor, so that its rows and their peers all meet the same
// processor, its caches and its clock, not whichever one the scheduler moves them to.
#pragma once

namespace bench {

// Pins the calling thread, and the threads it starts later, to the processor it runs on now.
// False where the system refuses it; the run goes on unpinned.
bool PinToOneProcessor();

}  // namespace bench
