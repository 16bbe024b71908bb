/*
 * Keeps a label as at most 11 raw bytes and converts it to the forms that exFAT and FAT store. The
 * size limit set in FromText is what lets the converters copy into 11-element arrays without
 * checking again.
 */
#include "sdk/formatter/VolumeLabel.h"

#include <algorithm>
#include <cstring>

#include "sdk/formatter/Cp437.h"

namespace formatter {

VolumeLabel VolumeLabel::FromText(const char* text)
{
    VolumeLabel label;
    if (text == nullptr) return label;
    // The size is tested before the byte is read, so text[11] is not touched. A 13-character text
    // keeps its first 11.
    while (label.size_ < kMaxBytes && text[label.size_] != '\0') {
        label.bytes_[label.size_] = static_cast<std::uint8_t>(text[label.size_]);
        ++label.size_;
    }
    return label;
}

std::array<char16_t, VolumeLabel::kMaxBytes> ExFatLabelCharacters(const VolumeLabel& label)
{
    std::array<char16_t, VolumeLabel::kMaxBytes> characters{};
    for (std::size_t i = 0; i < label.Size(); ++i) characters[i] = Cp437ToUnicode(label.Data()[i]);
    return characters;
}

bool HasFatLabelEntry(const VolumeLabel& label)
{
    static constexpr char kNoLabel[] = "UNKNOW_X";
    constexpr std::size_t kPrefix = sizeof kNoLabel - 1;
    if (label.Empty()) return false;
    // "UNKNOW_X1" matches and gets no entry, while the shorter "UNKNOW_" counts as a real label.
    return !(label.Size() >= kPrefix && std::memcmp(label.Data(), kNoLabel, kPrefix) == 0);
}

std::array<std::uint8_t, VolumeLabel::kMaxBytes> FatLabelField(const VolumeLabel& label)
{
    std::array<std::uint8_t, VolumeLabel::kMaxBytes> field;
    field.fill(' ');
    std::copy_n(label.Data(), label.Size(), field.begin());
    return field;
}

std::array<std::uint8_t, 32> FatLabelEntry(const VolumeLabel& label)
{
    std::array<std::uint8_t, 32> entry{};
    // "DISK" becomes its four bytes and seven blanks; the bytes after the attribute stay zero.
    const auto field = FatLabelField(label);
    std::copy(field.begin(), field.end(), entry.begin());
    entry[11] = 0x28;
    return entry;
}

}  // namespace formatter
