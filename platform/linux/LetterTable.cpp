/*
 * Maps drive letters to volumes, in memory and as text. Parse fills held_ and freed_ from the
 * text, Reconcile brings them in line with the volumes now present, and Serialize writes them back
 * in the form Parse reads. A letter is never in both held_ and freed_, and a key holds at most one
 * letter; the private steps rely on this.
 */
#include "platform/linux/LetterTable.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace platform {
namespace {

bool IsTableLetter(char c)
{
    return c >= LetterTable::kFirst && c <= LetterTable::kLast;
}

}  // namespace

// One line per held letter, "E 17 0" (letter, diskseq, partition), and one line
// "freed GH" with the freed letters, oldest first.
LetterTable LetterTable::Parse(std::string_view text)
{
    LetterTable table;
    std::set<VolumeKey> keys;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "freed") {
            std::string letters;
            fields >> letters;
            for (const char c : letters) {
                if (IsTableLetter(c) && table.freed_.find(c) == std::string::npos) table.freed_ += c;
            }
            continue;
        }
        VolumeKey key;
        std::string rest;
        // Reading into rest must fail, so "E 17 0 x" is dropped. Of two lines with the same letter
        // or key, the first one counts.
        if (first.size() != 1 || !IsTableLetter(first[0]) || !(fields >> key.diskseq >> key.partition) ||
            (fields >> rest) || table.held_.contains(first[0]) || keys.contains(key)) {
            continue;
        }
        table.held_[first[0]] = key;
        keys.insert(key);
    }
    // Done after the loop because the freed line may come before the line of the holder. A letter
    // named in both places counts as held.
    std::erase_if(table.freed_, [&](char c) { return table.held_.contains(c); });
    return table;
}

std::string LetterTable::Serialize() const
{
    std::ostringstream out;
    // The map keeps letters sorted, so equal tables give equal text, which UpdateLetterTable
    // compares.
    for (const auto& [letter, key] : held_) out << letter << ' ' << key.diskseq << ' ' << key.partition << '\n';
    if (!freed_.empty()) out << "freed " << freed_ << '\n';
    return out.str();
}

std::vector<char> LetterTable::Reconcile(const std::vector<VolumeKey>& present)
{
    std::vector<char> gone;
    for (const auto& [letter, key] : held_) {
        if (std::find(present.begin(), present.end(), key) == present.end()) gone.push_back(letter);
    }
    // Free and the move change held_, so the letters were collected first. All of them are settled
    // before any is taken: with all 23 letters held, a new drive can get the one just freed.
    for (const char letter : gone) {
        if (!MoveToFirstPartition(letter, present)) Free(letter);
    }
    std::vector<char> letters;
    for (const VolumeKey& key : present) {
        std::optional<char> letter = LetterOf(key);
        // The result stays in step with present, one entry per key, even when Take has nothing
        // left.
        if (!letter && (letter = Take())) held_[*letter] = key;
        letters.push_back(letter.value_or('\0'));
    }
    return letters;
}

// Formatting a removable disk that showed one whole-disk volume writes an MBR, and its
// volume comes back as partition 1 of the same disk: it keeps its letter. Only removable
// disks have whole-disk volumes of a disk with partitions possible (a CD-ROM has none).
bool LetterTable::MoveToFirstPartition(char letter, const std::vector<VolumeKey>& present)
{
    const VolumeKey gone = held_.at(letter);
    const VolumeKey first{gone.diskseq, 1};
    // With E on 17/0 and only 17/1 present, E moves to 17/1. With 17/1 and 17/2 present, sameDisk
    // is 2 and E is freed.
    if (gone.partition != 0 || LetterOf(first)) return false;
    const auto sameDisk = std::count_if(present.begin(), present.end(),
                                        [&](const VolumeKey& key) { return key.diskseq == gone.diskseq; });
    if (sameDisk != 1 || std::find(present.begin(), present.end(), first) == present.end()) return false;
    held_[letter] = first;
    return true;
}

std::optional<char> LetterTable::LetterOf(const VolumeKey& key) const
{
    for (const auto& [letter, held] : held_) {
        if (held == key) return letter;
    }
    return std::nullopt;
}

void LetterTable::Free(char letter)
{
    held_.erase(letter);
    freed_ += letter;
}

std::optional<char> LetterTable::Take()
{
    for (char c = kFirst; c <= kLast; ++c) {
        if (!held_.contains(c) && freed_.find(c) == std::string::npos) return c;
    }
    // With "GH" freed and every other letter held, G is returned and "H" remains.
    if (freed_.empty()) return std::nullopt;
    const char oldest = freed_.front();
    freed_.erase(0, 1);
    return oldest;
}

}  // namespace platform
