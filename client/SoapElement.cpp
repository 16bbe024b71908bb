/*
 * Models a SOAP message as a tree of owned elements that can be built by hand or from parsed XML,
 * and written back to an XML document. The parsing constructor and ToXml both recurse through
 * children_, and an element is treated as either a leaf with text or a parent. NextChild keeps its
 * position in the element itself, so two loops over the same element disturb each other.
 */
#include "client/SoapElement.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

constexpr const char* kEnvelopeNamespace = "http://www.w3.org/2003/05/soap-envelope";

SoapElementKind KindOf(std::string name)
{
    // tolower is undefined for negative values, so the characters are taken as unsigned.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == "envelope") return SoapElementKind::Envelope;
    if (name == "header") return SoapElementKind::Header;
    if (name == "body") return SoapElementKind::Body;
    if (name == "fault") return SoapElementKind::Fault;
    return SoapElementKind::Other;
}

}  // namespace

SoapElement::SoapElement(SoapElementKind kind, const char* name, const char* prefix)
    : prefix_(prefix ? prefix : "soap"), name_(name ? name : ""), kind_(kind)
{
}

SoapElement::SoapElement(const tinyxml2::XMLElement& element, int depth) : kind_(SoapElementKind::Other)
{
    // The root has depth 0, so depth 32 is still built and 33 throws, which bounds the recursion.
    if (depth > kMaxDepth) throw std::length_error("SOAP reply nested too deeply");
    SetQualifiedName(element.Value());
    kind_ = KindOf(name_);
    const tinyxml2::XMLNode* first = element.FirstChild();
    if (first != nullptr && first->ToText() != nullptr) {
        tinyxml2::XMLPrinter printer(nullptr, true);
        first->Accept(&printer);
        text_ = printer.CStr();
        // Text in first place decides: elements that follow it are not read.
        return;
    }
    for (const auto* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        children_.push_back(std::make_unique<SoapElement>(*child, depth + 1));
    }
}

SoapElement::~SoapElement() = default;

void SoapElement::AppendChild(std::unique_ptr<SoapElement> child)
{
    children_.push_back(std::move(child));
}

SoapElement* SoapElement::NextChild()
{
    // The call that returns null also rewinds, so a loop run to its end can be repeated; one left
    // early resumes where it stopped.
    if (cursor_ >= children_.size()) {
        cursor_ = 0;
        return nullptr;
    }
    return children_[cursor_++].get();
}

std::string SoapElement::QualifiedName() const
{
    return prefix_.empty() ? name_ : prefix_ + ":" + name_;
}

void SoapElement::SetQualifiedName(const char* qualifiedName)
{
    const std::string text = qualifiedName ? qualifiedName : "";
    const auto colon = text.find(':');
    prefix_ = colon == std::string::npos ? "" : text.substr(0, colon);
    name_ = colon == std::string::npos ? text : text.substr(colon + 1);
}

void SoapElement::SetText(const char* text)
{
    text_ = text ? text : "";
}

tinyxml2::XMLElement* SoapElement::ToXml(tinyxml2::XMLDocument& document) const
{
    // The document owns the new nodes, but this one is not yet linked into its tree; the caller
    // has to insert it.
    tinyxml2::XMLElement* element = document.NewElement(QualifiedName().c_str());
    if (kind_ == SoapElementKind::Envelope) element->SetAttribute(("xmlns:" + prefix_).c_str(), kEnvelopeNamespace);
    if (children_.empty()) {
        element->InsertEndChild(document.NewText(text_.c_str()));
        return element;
    }
    // Here text_ is left out: only a leaf's text is written.
    for (const auto& child : children_) element->InsertEndChild(child->ToXml(document));
    return element;
}
