// A SOAP reply: the element tree of the reply document's root element.
#pragma once

#include <memory>

#include "client/SoapElement.h"

class SoapResponse {
public:
    // From the document's root element, which must exist. Throws std::length_error
    // for a tree nested deeper than SoapElement::kMaxDepth.
    explicit SoapResponse(const tinyxml2::XMLDocument& document);

    SoapElement& Tree() { return *tree_; }
    const SoapElement& Tree() const { return *tree_; }
    // The root's first child element (the reply's header or body), or null.
    const SoapElement* First() const { return first_; }

private:
    std::unique_ptr<SoapElement> tree_;
    SoapElement* first_;
};
