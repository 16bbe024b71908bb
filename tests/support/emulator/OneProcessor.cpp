#include "tests/support/emulator/OneProcessor.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace emutest {
namespace {

// The processor of the test's "cpus" slot: CTest names it as "id:N,slots:1" in the variable
// of the resource group it gave; -1 when the test was given none.
int GivenProcessor()
{
    const char* groups = std::getenv("CTEST_RESOURCE_GROUP_COUNT");
    const int count = groups != nullptr ? std::atoi(groups) : 0;
    for (int i = 0; i < count; ++i) {
        const std::string group = "CTEST_RESOURCE_GROUP_" + std::to_string(i);
        const char* type = std::getenv(group.c_str());
        if (type == nullptr || std::strcmp(type, "cpus") != 0) continue;
        const char* slot = std::getenv((group + "_CPUS").c_str());
        if (slot == nullptr || std::strncmp(slot, "id:", 3) != 0) return -1;
        char* end = nullptr;
        const long id = std::strtol(slot + 3, &end, 10);
        return end != slot + 3 && id >= 0 && id < CPU_SETSIZE ? static_cast<int>(id) : -1;
    }
    return -1;
}

}  // namespace

void KeepOnThisProcessor()
{
    const int given = GivenProcessor();
    const int cpu = given >= 0 ? given : ::sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

}  // namespace emutest
