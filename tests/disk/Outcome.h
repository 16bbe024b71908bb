// A wrapper status taken apart, for comparing in tests.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "frame/IDeviceWrapper.h"

namespace disktest {

struct Outcome {
    // Built by a constructor, not as an aggregate: g++ 12 at -O3 warns that an aggregate
    // Outcome in a table row may be used uninitialised.
    Outcome() = default;
    Outcome(int c, std::string m) : code(c), message(std::move(m)) {}

    int code = -1;
    std::string message;
    bool operator==(const Outcome&) const = default;
};

// Code and message of a status, released; code -1 for a null status.
inline Outcome Take(IDWStatusPtr status)
{
    if (!status) return {-1, "(null)"};
    return {status->GetCode(), status->GetMessage()};
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    return os << o.code << " \"" << o.message << "\"";
}

}  // namespace disktest
