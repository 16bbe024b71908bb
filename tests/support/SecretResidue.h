// Where code that has finished with a secret may have left it: in heap blocks it freed
// (as the sanitizers' free hook sees them, just before they go), or in a buffer of a stack
// frame that has returned. For tests that secrets are wiped before their memory goes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                          void (*)(const volatile void*)) __attribute__((weak));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

namespace testsupport {

inline std::atomic<const std::span<const std::uint8_t>*> watchedSecret{nullptr};
inline std::atomic<int> freedHoldingSecret{0};

inline bool Holds(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> secret)
{
    return std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()) != bytes.end();
}

// The heap blocks that run freed while they still held the secret; nothing in a build
// without the hooks.
inline std::optional<int> FreedBlocksHolding(std::span<const std::uint8_t> secret, const std::function<void()>& run)
{
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks && __sanitizer_get_allocated_size &&
                               __sanitizer_install_malloc_and_free_hooks(
                                   [](const volatile void*, std::size_t) {},
                                   [](const volatile void* block) {
                                       const std::span<const std::uint8_t>* s = watchedSecret;
                                       if (s == nullptr || block == nullptr) return;
                                       const auto* bytes = const_cast<const std::uint8_t*>(
                                           static_cast<const volatile std::uint8_t*>(block));
                                       if (Holds({bytes, __sanitizer_get_allocated_size(block)}, *s)) {
                                           ++freedHoldingSecret;
                                       }
                                   }) != 0;
    freedHoldingSecret = 0;
    watchedSecret = &secret;
    run();
    watchedSecret = nullptr;
    return hooked ? std::optional(freedHoldingSecret.load()) : std::nullopt;
}

// Runs f below a pad of this frame's own, so that a call made next from the caller's frame
// does not overwrite what f's frames left on the stack.
template <class F>
[[gnu::noinline]] auto BelowPad(F&& f)
{
    std::uint8_t pad[4096];
    asm volatile("" : : "r"(pad) : "memory");  // the pad stays in the frame
    return f();
}

// Whether the n bytes at `at`, a buffer of a stack frame that has returned, still hold the
// secret. Read past the sanitizer, as the frame is gone.
[[gnu::noinline, gnu::no_sanitize_address]] inline bool LeftHolding(const std::uint8_t* at, std::size_t n,
                                                                    std::span<const std::uint8_t> secret)
{
    std::uint8_t copy[64] = {};
    n = std::min(n, sizeof copy);
    for (std::size_t i = 0; i < n; ++i) copy[i] = static_cast<const volatile std::uint8_t*>(at)[i];
    return Holds({copy, n}, secret);
}

// Whether the depth bytes (at most 128 KiB) of stack below `top`, a byte of the caller's own
// frame, still hold the secret: what the frames of the calls it made left behind. Read past
// the sanitizer into a copy off the stack, as a copy on it or an allocation would overwrite
// what it reads; the copy is wiped after the search.
[[gnu::noinline, gnu::no_sanitize_address]] inline bool StackBelowHolding(const std::uint8_t* top, std::size_t depth,
                                                                          std::span<const std::uint8_t> secret)
{
    static std::uint8_t copy[128 * 1024];
    depth = std::min(depth, sizeof copy);
    const auto* from = static_cast<const volatile std::uint8_t*>(top) - depth;
    for (std::size_t i = 0; i < depth; ++i) copy[i] = from[i];
    const bool held = Holds({copy, depth}, secret);
    std::fill_n(static_cast<volatile std::uint8_t*>(copy), depth, std::uint8_t{0});
    return held;
}

}  // namespace testsupport
