// A file's bytes mapped read-write and shared with the file (the page cache itself, as
// reads and writes through a descriptor see it), unmapped with its owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace emulator {

class SharedMapping {
public:
    SharedMapping() = default;
    // The first `length` bytes of the file; an empty mapping, errno set, when it fails.
    static SharedMapping Map(int fd, std::size_t length);
    SharedMapping(SharedMapping&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0))
    {
    }
    SharedMapping& operator=(SharedMapping&& other) noexcept;
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;
    ~SharedMapping() { Reset(); }

    std::uint8_t* Data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }
    void Reset() noexcept;

private:
    SharedMapping(std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

    std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace emulator
