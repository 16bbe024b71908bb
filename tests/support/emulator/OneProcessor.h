// Keeps a test's processes on one processor.
#pragma once

namespace emutest {

// The calling thread, and what it starts from now on (the emulator, a server's threads), on
// one processor: the one CTest gave the test (a "cpus" resource slot, as scripts/test hands
// out one per processor), else the one it runs on now. A test's processes answer each other
// a command at a time: a wake-up on another processor costs more than the command's work
// (on a virtual machine the whole run took over twice the processor time), and two tests
// that happened to start on one processor would share it while another stayed idle.
// Best effort: a refusal costs only time.
void KeepOnThisProcessor();

}  // namespace emutest
