// Byte blocks for secrets: overwritten with zeros before their memory is freed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

// Zeros n bytes in a way the compiler may not drop.
void SecureWipe(void* data, std::size_t n) noexcept;

// Wipes every block before handing it back to the upstream allocator.
template <class T, class Upstream = std::allocator<T>>
class WipingAllocator : public Upstream {
public:
    using value_type = T;
    template <class U>
    struct rebind {
        using other = WipingAllocator<U, typename std::allocator_traits<Upstream>::template rebind_alloc<U>>;
    };

    WipingAllocator() = default;
    template <class U, class V>
    WipingAllocator(const WipingAllocator<U, V>& other) noexcept : Upstream(static_cast<const V&>(other))
    {
    }

    void deallocate(T* p, std::size_t n)
    {
        SecureWipe(p, n * sizeof(T));
        Upstream::deallocate(p, n);
    }
};

template <class T, class U, class A, class B>
bool operator==(const WipingAllocator<T, A>&, const WipingAllocator<U, B>&) noexcept
{
    return true;
}

using SecureBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

}  // namespace platform
