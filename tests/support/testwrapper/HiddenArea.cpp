/*
 * Simulates the hidden store on a byte vector that mirrors the scenario's file. Write and Read
 * check lock, range and pointer, then Fetch the current file; Write passes the affected units to
 * Program and calls Save even after a torn or dropped unit. The counter writes_ carries over from
 * one Write to the next, which decides where the single fault falls.
 */
#include "tests/support/testwrapper/HiddenArea.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "frame/StatusCodes.h"

namespace testwrapper {

HiddenArea::HiddenArea(int controllerType, HiddenAreaOptions options)
    : options_(std::move(options)), locked_(options_.factoryLocked)
{
    if (controllerType == 3) {
        unitSize_ = 256;
        unitCount_ = 48;
        eraseUnits_ = 16;
    } else if (controllerType == 6 || controllerType == 10 || controllerType == 11 || controllerType == 12) {
        unitSize_ = 512;
        unitCount_ = 32;
        eraseUnits_ = 0;
    } else {
        throw std::runtime_error("no hidden area for controller type " + std::to_string(controllerType));
    }
    // 12288 bytes for the disk family, 16384 for the flash ones; Fetch rejects a file of another
    // size.
    bytes_.assign(std::size_t{unitSize_} * unitCount_, 0xFF);
    if (!options_.file.empty() && !std::ifstream(options_.file)) Save();
}

void HiddenArea::Fetch()
{
    if (options_.file.empty()) return;
    std::ifstream in(options_.file, std::ios::binary);
    std::vector<unsigned char> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (stored.size() != bytes_.size()) {
        throw std::runtime_error("hidden area file has the wrong size: " + options_.file);
    }
    bytes_ = std::move(stored);
}

bool HiddenArea::InRange(unsigned int count, unsigned int first) const
{
    // Added in 64 bits, since first 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and pass.
    return std::uint64_t{first} + count <= unitCount_;
}

int HiddenArea::Write(const unsigned char* data, unsigned int count, unsigned int first)
{
    if (locked_ || !InRange(count, first) || (count != 0 && data == nullptr)) return udw::kHiddenWriteFailed;
    if (count == 0) return udw::kOk;
    Fetch();
    const unsigned int align = eraseUnits_ ? eraseUnits_ : 1;
    // Widens the range to whole sectors: first 15 with count 2 on the disk family gives from 0 and
    // to 32, so 32 unit writes. With align 1 the range stays as given.
    const unsigned int from = first / align * align;
    const unsigned int to = (first + count + align - 1) / align * align;
    // kFail is decided before a byte changes: with faultAt 3 and writes_ 0, a 16-unit write fails
    // yet counts its 16 units, so the next write gets past this check. A faultAt of 0 does not
    // match.
    if (options_.fault == HiddenAreaOptions::Fault::kFail && writes_ < options_.faultAt &&
        options_.faultAt <= writes_ + (to - from)) {
        writes_ += to - from;
        return udw::kHiddenWriteFailed;
    }
    const auto begin = bytes_.begin() + std::ptrdiff_t{from} * unitSize_;
    const auto end = bytes_.begin() + std::ptrdiff_t{to} * unitSize_;
    // Holds the old content of the whole sectors, because the erase below also wipes chunks the
    // caller did not pass.
    std::vector<unsigned char> image(begin, end);
    std::memcpy(image.data() + std::size_t{first - from} * unitSize_, data, std::size_t{count} * unitSize_);
    if (eraseUnits_) std::fill(begin, end, 0xFF);
    const int result = Program(image.data(), to - from, from);
    Save();
    return result;
}

int HiddenArea::Program(const unsigned char* image, unsigned int count, unsigned int first)
{
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char* unit = bytes_.data() + std::size_t{first + i} * unitSize_;
        const unsigned char* source = image + std::size_t{i} * unitSize_;
        const bool faulty = ++writes_ == options_.faultAt;
        // A torn unit ends the write: the units after it are not programmed, so on the disk family
        // they stay at 0xFF.
        if (faulty && options_.fault == HiddenAreaOptions::Fault::kTear) {
            std::memcpy(unit, source, unitSize_ / 2);
            return udw::kHiddenWriteFailed;
        }
        if (!faulty) std::memcpy(unit, source, unitSize_);  // a dropped unit keeps what it held
    }
    return udw::kOk;
}

int HiddenArea::Read(unsigned char* buffer, unsigned int count, unsigned int first)
{
    if (locked_ || !InRange(count, first) || (count != 0 && buffer == nullptr)) return udw::kHiddenReadFailed;
    Fetch();
    if (count != 0) std::memcpy(buffer, bytes_.data() + std::size_t{first} * unitSize_, std::size_t{count} * unitSize_);
    return udw::kOk;
}

void HiddenArea::Save() const
{
    if (options_.file.empty()) return;
    std::ofstream out(options_.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    if (!out) throw std::runtime_error("cannot write hidden area file " + options_.file);
}

}  // namespace testwrapper
