/*
 * Looks up the current processor and narrows the affinity mask to it alone.
 */
#include "bench/support/OneProcessor.h"

#include <sched.h>

namespace bench {

bool PinToOneProcessor()
{
    const int processor = sched_getcpu();
    if (processor < 0) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    // Pid 0 means the calling thread.
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace bench
