#include "platform/ListingScope.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::ListingScope;

// What the statement printed on the standard output.
template <class Statement>
std::string Printed(Statement statement)
{
    ::testing::internal::CaptureStdout();
    statement();
    return ::testing::internal::GetCapturedStdout();
}

// A listing is the outermost scope: nested scopes and reports from another thread (an SDK's
// worker) join it, each line is printed once, in the order first reported, and only at its
// end; the next listing prints its own lines again.
TEST(ListingScope, PrintsEachLineOnceWhenTheOutermostScopeCloses)
{
    for (int listing = 0; listing < 2; ++listing) {
        ::testing::internal::CaptureStdout();
        std::optional<ListingScope> outer(std::in_place);
        {
            const ListingScope pass;
            ListingScope::Report("The drive \"B\" is left out");
            ListingScope::Report("The drive \"A\" is left out");
        }
        std::thread worker([] {
            const ListingScope pass;
            ListingScope::Report("The drive \"A\" is left out");
            ListingScope::Report("The drive \"B\" is left out");
        });
        worker.join();
        ListingScope::Report("The drive \"B\" is left out");
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "listing " << listing << ": nothing before its end";
        const std::string printed = Printed([&] { outer.reset(); });
        EXPECT_EQ(printed, "The drive \"B\" is left out\nThe drive \"A\" is left out\n") << "listing " << listing;
    }
}

// A snapshot taken between listings (a look-up) lists nothing: what it leaves out has no
// line, neither then nor in the next listing.
TEST(ListingScope, ALineReportedOutsideAListingIsNotPrinted)
{
    EXPECT_EQ(Printed([] { ListingScope::Report("The drive \"C\" is left out"); }), "");
    EXPECT_EQ(Printed([] {
                  const ListingScope listing;
                  ListingScope::Report("The drive \"D\" is left out");
              }),
              "The drive \"D\" is left out\n");
}

}  // namespace
