// Small readers of plans for the formatter's tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "sdk/formatter/FormatInputs.h"
#include "sdk/formatter/SectorPlan.h"

namespace formattertest {

// Gives the plan tests short ways to build a planner's inputs and to state what its plan should
// hold. A plan can be checked at two levels: Shapes reduces its steps to values that compare with
// lists built from W, Z and C, and WrittenAt returns the bytes of a write for Le and Text to
// decode. Inputs sets only the size, unit and label, so a test changes other fields on the result
// before planning.
inline formatter::FormatInputs Inputs(std::uint32_t total, std::uint32_t unit = 0, const char* label = nullptr)
{
    formatter::FormatInputs in;
    in.totalSectors = total;
    in.alignmentUnit = unit;
    in.label = formatter::VolumeLabel::FromText(label);
    return in;
}

// A step without its bytes: kind, first, count, and whether its head is empty.
struct StepShape {
    formatter::StepKind kind;
    std::uint32_t first;
    std::uint32_t count;
    // True for clears as well, since they carry no bytes; C sets it so.
    bool zero;
    int failureResult = 0;

    // A field added to StepShape must go into both ties, or comparisons will ignore it.
    bool operator==(const StepShape& o) const
    {
        return std::tie(kind, first, count, zero, failureResult) == std::tie(o.kind, o.first, o.count, o.zero, o.failureResult);
    }
};

// Used in failure messages: W(100, 3) prints "write 100+3" and Z(300, 4, 2) prints "zero 300+4
// fails as 2". The kind is tested first because a clear has zero set too.
inline std::ostream& operator<<(std::ostream& out, const StepShape& s)
{
    return out << (s.kind == formatter::StepKind::Clear ? "clear " : s.zero ? "zero " : "write ") << s.first << "+"
               << s.count << (s.failureResult != 0 ? " fails as " + std::to_string(s.failureResult) : "");
}

inline std::vector<StepShape> Shapes(const formatter::SectorPlan& plan)
{
    std::vector<StepShape> shapes;
    for (const auto& s : plan.Steps()) shapes.push_back({s.kind, s.first, s.count, s.head.empty(), s.failureResult});
    return shapes;
}

// Expects a write that carries bytes; Z is the write without any.
inline StepShape W(std::uint32_t first, std::uint32_t count, int failure = 0)
{
    return {formatter::StepKind::Write, first, count, false, failure};
}
inline StepShape Z(std::uint32_t first, std::uint32_t count, int failure = 0)
{
    return {formatter::StepKind::Write, first, count, true, failure};
}
inline StepShape C(std::uint32_t first, std::uint32_t count, int failure = 0)
{
    return {formatter::StepKind::Clear, first, count, true, failure};
}

// The bytes that the last write beginning at sector first puts there, zeros included, as
// count sectors; empty when no write begins there.
inline std::vector<std::uint8_t> WrittenAt(const formatter::SectorPlan& plan, std::uint32_t first)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& s : plan.Steps()) {
        if (s.kind != formatter::StepKind::Write || s.first != first) continue;
        bytes = s.head;
        // Pads a short head: 3 bytes in a write of 2 sectors become 1024.
        bytes.resize(std::size_t{s.count} * formatter::kSectorBytes, 0);
    }
    return bytes;
}

// Lowest byte first: 78 56 34 12 reads as 0x12345678. size may be at most 8, the width of the
// result; reading past the end throws.
inline std::uint64_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= std::uint64_t{bytes.at(at + i)} << (8 * i);
    return v;
}

// at + size must lie within bytes, as the iterators are not checked the way at is in Le.
inline std::string Text(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size)
{
    return std::string(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
}

}  // namespace formattertest
