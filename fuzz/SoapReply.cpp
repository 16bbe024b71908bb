// The management server's reply body, parsed as CSoapClient::Call parses it and walked
// by NextChild as its readers walk it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/CSoapClient.h"
#include "fuzz/Require.h"

namespace {

using fuzz::Require;

void Walk(SoapElement& element, int depth)
{
    // The root is walked at depth 0, its children at 1, so the deepest element let through is at
    // kMaxDepth + 1.
    Require(depth <= SoapElement::kMaxDepth + 1, "no element is nested deeper than the limit");
    Require(element.Kind() >= SoapElementKind::Envelope && element.Kind() <= SoapElementKind::Other,
            "every element has a kind");
    Require(element.Text().empty() || element.FirstChild() == nullptr, "a leaf with text has no children");
    // The recursion calls NextChild only on the child, so the place reached in this element is
    // kept meanwhile.
    SoapElement* first = element.NextChild();
    Require(first == element.FirstChild(), "the iteration starts at the first child");
    for (SoapElement* child = first; child != nullptr; child = element.NextChild()) Walk(*child, depth + 1);
    // With children A and B the calls give A, B, null, then A again; without children both sides
    // are null.
    Require(element.NextChild() == first, "after the last child the iteration starts again");
    // The check above has begun a new round, so it is run out to leave the iteration at its start.
    while (element.NextChild() != nullptr) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto response = CSoapClient::ParseResponse(std::string(reinterpret_cast<const char*>(data), size));
    if (!response) return 0;
    Require(response->First() == response->Tree().FirstChild(), "First is the root's first child");
    Walk(response->Tree(), 0);
    return 0;
}
