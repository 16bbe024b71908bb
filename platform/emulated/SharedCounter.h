// A counter another process keeps in a memory file it passed us, mapped read only: its
// value is read without a system call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/emulated/UniqueFd.h"

namespace platform::emulated {

class SharedCounter {
public:
    // Maps the counter at the start of the file; null when the file is too short or cannot
    // be mapped.
    static std::unique_ptr<SharedCounter> Map(const UniqueFd& file);
    ~SharedCounter();
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    std::uint64_t Value() const { return value_->load(std::memory_order_acquire); }

private:
    explicit SharedCounter(const std::atomic<std::uint64_t>* value) : value_(value) {}

    const std::atomic<std::uint64_t>* value_;
};

}  // namespace platform::emulated
