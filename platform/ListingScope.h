// A drive listing, held by the call that lists (RAII). While one is open, the lines of the
// drives left out of it, from the topology backends or an SDK, are gathered, each line once,
// and printed on the standard output, as the drives' diagnostics go, when the outermost
// scope closes; the next listing prints them again. Scopes nest and are counted for the
// process (one per library, each carrying its own platform), so that a wrapper's listing
// call and the SDK passes it runs on a worker thread are one listing. A line reported while
// no listing is open (a look-up between listings) is not printed: nothing is listed then.
#pragma once

#include <string>

namespace platform {

class ListingScope {
public:
    ListingScope();
    ~ListingScope();
    ListingScope(const ListingScope&) = delete;
    ListingScope& operator=(const ListingScope&) = delete;

    // The line of a drive left out of the open listing, printed at its end.
    static void Report(std::string line);
};

}  // namespace platform
