/*
 * Keeps one count of open scopes and one list of distinct lines for all callers, both under one
 * mutex; the destructor that brings the count to zero takes the list and prints it.
 */
#include "platform/ListingScope.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct Listing {
    std::mutex mutex;
    unsigned open = 0;               // scopes open
    std::vector<std::string> lines;  // in the order first reported
};

Listing& TheListing()
{
    static Listing listing;
    return listing;
}

}  // namespace

ListingScope::ListingScope()
{
    Listing& listing = TheListing();
    std::lock_guard lock(listing.mutex);
    ++listing.open;
}

ListingScope::~ListingScope()
{
    Listing& listing = TheListing();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(listing.mutex);
        // The swap leaves the shared list empty for the next listing. An inner scope keeps its own
        // empty vector and prints nothing.
        if (--listing.open == 0) lines.swap(listing.lines);
    }
    // Printed after the lock is released, so slow output does not hold up Report on another
    // thread.
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (!lines.empty()) std::fflush(stdout);
}

void ListingScope::Report(std::string line)
{
    Listing& listing = TheListing();
    std::lock_guard lock(listing.mutex);
    if (listing.open == 0) return;
    if (std::find(listing.lines.begin(), listing.lines.end(), line) == listing.lines.end()) {
        listing.lines.push_back(std::move(line));
    }
}

}  // namespace platform
