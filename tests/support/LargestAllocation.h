// The largest single block allocated while some code runs, as the sanitizers' allocation
// hooks see it; for tests that a length a peer or a medium claims is not taken on trust.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                          void (*)(const volatile void*)) __attribute__((weak));

namespace testsupport {

inline std::atomic<std::size_t> largestAllocation{0};

// Nothing in a build without the hooks.
inline std::optional<std::size_t> LargestAllocation(const std::function<void()>& run)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks &&
                               __sanitizer_install_malloc_and_free_hooks(
                                   [](const volatile void*, std::size_t size) {
                                       for (std::size_t seen = largestAllocation;
                                            size > seen && !largestAllocation.compare_exchange_weak(seen, size);) {
                                       }
                                   },
                                   [](const volatile void*) {}) != 0;
    largestAllocation = 0;
    run();
    return hooked ? std::optional(largestAllocation.load()) : std::nullopt;
}

}  // namespace testsupport
