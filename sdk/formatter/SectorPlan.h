// The ordered sector writes and controller clears of one format, computed before anything
// reaches the target, so that a format can be checked whole and replayed through any sink.
#pragma once

#include <cstdint>
#include <vector>

namespace formatter {

inline constexpr std::uint32_t kSectorBytes = 512;

enum class StepKind : std::uint8_t {
    Write,  // count sectors: head, then zeros
    Clear,  // the controller zeroes count sectors itself
};

struct PlanStep {
    StepKind kind = StepKind::Write;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // The write's leading bytes (at most count sectors); the rest of the write is zeros.
    std::vector<std::uint8_t> head;
    // What the format returns when this step fails; 0 hands the sink's code on.
    int failureResult = 0;

    std::uint64_t End() const { return std::uint64_t{first} + count; }
};

class SectorPlan {
public:
    void Write(std::uint32_t first, std::uint32_t count, std::vector<std::uint8_t> head, int failureResult = 0);
    void Zero(std::uint32_t first, std::uint32_t count, int failureResult = 0);
    void Clear(std::uint32_t first, std::uint32_t count, int failureResult = 0);

    const std::vector<PlanStep>& Steps() const { return steps_; }
    // Every step lies within sectors 0 to totalSectors - 1.
    bool WithinTarget(std::uint64_t totalSectors) const;
    // The largest write, in sectors: what a writer's buffer must hold.
    std::uint32_t LargestWrite() const;

private:
    std::vector<PlanStep> steps_;
};

}  // namespace formatter
