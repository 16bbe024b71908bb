// The machine's drive letters D-Z and the volumes that hold them, keyed by the disk's
// diskseq (never reused while the machine runs) and the partition number (0 for a
// whole disk or CD-ROM). Freed letters are handed out again only when no letter is
// left that was never used, the longest-free first, so that a letter just given up
// does not point at another drive at once.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct VolumeKey {
    std::uint64_t diskseq = 0;
    unsigned partition = 0;
    auto operator<=>(const VolumeKey&) const = default;
};

class LetterTable {
public:
    static constexpr char kFirst = 'D';
    static constexpr char kLast = 'Z';

    // Lines that do not have the table's form, and letters or keys named twice, are dropped.
    static LetterTable Parse(std::string_view text);
    std::string Serialize() const;

    // Frees the letters of volumes that are gone and gives every present volume
    // without one a letter; returns each present volume's letter ('\0' when all are taken).
    // A whole-disk volume that is gone while partition 1 is its disk's one volume hands its
    // letter on to it.
    std::vector<char> Reconcile(const std::vector<VolumeKey>& present);

private:
    std::optional<char> LetterOf(const VolumeKey& key) const;
    bool MoveToFirstPartition(char letter, const std::vector<VolumeKey>& present);
    void Free(char letter);
    std::optional<char> Take();

    std::map<char, VolumeKey> held_;
    std::string freed_;  // oldest first
};

}  // namespace platform
