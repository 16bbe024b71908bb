// What a caller relies on, checked in a fuzz target: a broken promise ends the run as a
// finding, with the promise's text.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void Require(bool kept, const char* promise)
{
    if (kept) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

}  // namespace fuzz
