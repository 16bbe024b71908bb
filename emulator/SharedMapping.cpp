/*
 * Owns one mmap region: a non-null data_ means this object must unmap it, so a move empties its
 * source and Reset may be called again.
 */
#include "emulator/SharedMapping.h"

#include <sys/mman.h>

namespace emulator {

SharedMapping SharedMapping::Map(int fd, std::size_t length)
{
    void* data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return {};
    return {static_cast<std::uint8_t*>(data), length};
}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept
{
    if (this != &other) {
        // Releases the region held so far, which would otherwise stay mapped.
        Reset();
        data_ = std::exchange(other.data_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

void SharedMapping::Reset() noexcept
{
    if (data_ != nullptr) ::munmap(data_, length_);
    data_ = nullptr;
    length_ = 0;
}

}  // namespace emulator
