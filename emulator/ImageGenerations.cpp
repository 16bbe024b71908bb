/*
 * Keeps a table from file name to generation for the life of the process, with numbers counted up
 * from 1. Names are compared as text, so a file must be named the same way each time. Nothing here
 * locks, so calls must not overlap. The table is sorted, which lets CopyFolder find a folder's
 * files as one run of neighbouring names.
 */
#include "emulator/ImageGenerations.h"

#include <map>
#include <utility>
#include <vector>

#include "platform/SparseCopy.h"

namespace emulator {
namespace {

// By file name; requests run one at a time.
struct Table {
    std::map<std::string, std::uint64_t> generations;
    std::uint64_t last = 0;
};

Table& Kept()
{
    static Table table;
    return table;
}

// The names under the folder start with this.
std::string Under(const std::filesystem::path& folder)
{
    // Joining with an empty name adds the closing separator: "/s/a" becomes "/s/a/", which
    // "/s/ab/x" does not start with.
    return (folder / "").native();
}

}  // namespace

std::uint64_t ImageGenerations::Of(const std::filesystem::path& file)
{
    Table& t = Kept();
    const auto [it, added] = t.generations.try_emplace(file.native(), 0);
    if (added) it->second = ++t.last;
    return it->second;
}

void ImageGenerations::Renew(const std::filesystem::path& file)
{
    Table& t = Kept();
    t.generations[file.native()] = ++t.last;
}

void ImageGenerations::Share(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::uint64_t generation = Of(from);
    Kept().generations[to.native()] = generation;
}

bool ImageGenerations::CopyFolder(const std::filesystem::path& from, const std::filesystem::path& to,
                                  std::string* error)
{
    auto& generations = Kept().generations;
    const std::string source = Under(from), target = Under(to);
    std::vector<std::pair<std::string, std::uint64_t>> copied;
    for (auto it = generations.lower_bound(source); it != generations.end() && it->first.starts_with(source); ++it) {
        copied.emplace_back(target + it->first.substr(source.size()), it->second);
    }
    // The target's old entries go before the copy starts, and the new ones are added only after it
    // succeeds. After a failure, Of therefore gives the files there new numbers.
    for (auto it = generations.lower_bound(target); it != generations.end() && it->first.starts_with(target);) {
        it = generations.erase(it);
    }
    if (!platform::CopySparseFolder(from, to, error)) return false;
    generations.insert(copied.begin(), copied.end());
    return true;
}

}  // namespace emulator
