#include "tests/support/emulator/OneProcessor.h"

#include <sched.h>

namespace emutest {

void KeepOnThisProcessor()
{
    const int cpu = ::sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

}  // namespace emutest
