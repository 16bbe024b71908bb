// One element of a SOAP envelope: a qualified name, a leaf's text or child
// elements, and its role in the envelope.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

enum class SoapElementKind : int { Envelope = 1, Header = 2, Body = 3, Fault = 4, Other = 5 };

class SoapElement {
public:
    // Deepest nesting built from a reply; deeper replies are refused.
    static constexpr int kMaxDepth = 32;

    // A null prefix becomes "soap"; a null name stays empty.
    SoapElement(SoapElementKind kind, const char* name, const char* prefix);
    // The element and its subtree from a parsed one. A leaf whose first child is
    // text keeps that text as XML (character references stay escaped); the kind
    // comes from the local name, compared without regard to case. Throws
    // std::length_error for a tree nested deeper than kMaxDepth.
    explicit SoapElement(const tinyxml2::XMLElement& element, int depth = 0);
    virtual ~SoapElement();
    SoapElement(const SoapElement&) = delete;
    SoapElement& operator=(const SoapElement&) = delete;

    void AppendChild(std::unique_ptr<SoapElement> child);
    // The first child, or null; leaves the iteration alone.
    SoapElement* FirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    // The first child on the first call, then the next one; null after the last,
    // and the next call starts again at the first.
    SoapElement* NextChild();

    // prefix:name, or the name alone without a prefix.
    std::string QualifiedName() const;
    // Splits at the first ':'; without one the prefix is empty.
    void SetQualifiedName(const char* qualifiedName);
    void SetText(const char* text);

    // A new element of document for this element and its subtree; a leaf gets one
    // text node, also when its text is empty.
    tinyxml2::XMLElement* ToXml(tinyxml2::XMLDocument& document) const;

    SoapElementKind Kind() const { return kind_; }
    const std::string& Prefix() const { return prefix_; }
    const std::string& Name() const { return name_; }
    const std::string& Text() const { return text_; }

private:
    std::string prefix_;
    std::string name_;
    std::string text_;
    SoapElementKind kind_;
    std::vector<std::unique_ptr<SoapElement>> children_;
    std::size_t cursor_ = 0;
};
