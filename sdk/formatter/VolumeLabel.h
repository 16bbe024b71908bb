// The caller's volume label and how each file system stores it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace formatter {

class VolumeLabel {
public:
    static constexpr std::size_t kMaxBytes = 11;

    VolumeLabel() = default;  // no label
    // The bytes of text up to its NUL, at most 11 of them (no more are read, so text may be
    // an unterminated buffer); null gives no label.
    static VolumeLabel FromText(const char* text);

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }

private:
    std::array<std::uint8_t, kMaxBytes> bytes_{};
    std::size_t size_ = 0;
};

// exFAT: the label converted by code page 437, one UTF-16 unit a byte, zeros past it.
std::array<char16_t, VolumeLabel::kMaxBytes> ExFatLabelCharacters(const VolumeLabel& label);

// FAT: the root directory gets a label entry unless the label is empty or begins with
// "UNKNOW_X".
bool HasFatLabelEntry(const VolumeLabel& label);
// FAT: the 11-byte label as the root entry and BS_VolLab hold it: its bytes as given,
// padded with blanks (all blanks for an empty label).
std::array<std::uint8_t, VolumeLabel::kMaxBytes> FatLabelField(const VolumeLabel& label);
// FAT: the 32-byte root directory entry of the label (attributes 0x28: volume label and archive).
std::array<std::uint8_t, 32> FatLabelEntry(const VolumeLabel& label);

}  // namespace formatter
