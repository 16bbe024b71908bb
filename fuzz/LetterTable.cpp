// The machine's letter table as every process reads it from its file under the lock,
// reconciled with the volumes a scan found, and written back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "platform/linux/LetterTable.h"

namespace {

using fuzz::Require;
using platform::LetterTable;
using platform::VolumeKey;

void RequireStableText(const LetterTable& table)
{
    const std::string text = table.Serialize();
    Require(LetterTable::Parse(text).Serialize() == text, "a written table reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    // The volumes present: a count, then small diskseqs and partitions, so that they
    // meet the keys of the table's text.
    std::vector<VolumeKey> present(input.Byte() % 32);
    for (VolumeKey& key : present) key = {input.Byte() % 8u, input.Byte() % 4u};
    const auto rest = input.Rest();
    LetterTable table = LetterTable::Parse({reinterpret_cast<const char*>(rest.data()), rest.size()});
    RequireStableText(table);

    const std::vector<char> letters = table.Reconcile(present);
    Require(letters.size() == present.size(), "one letter per present volume");
    std::map<VolumeKey, char> letterOf;
    std::set<char> given;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const char letter = letters[i];
        Require(letter == '\0' || (letter >= LetterTable::kFirst && letter <= LetterTable::kLast), "letters are D to Z");
        const auto [it, first] = letterOf.emplace(present[i], letter);
        Require(first || it->second == letter, "a volume named twice has one letter");
        if (first && letter != '\0') Require(given.insert(letter).second, "no two volumes share a letter");
    }
    Require(table.Reconcile(present) == letters, "a second scan of the same volumes changes no letter");
    RequireStableText(table);
    return 0;
}
