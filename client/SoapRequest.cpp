/*
 * Builds a request as an envelope that owns its body, and keeps a plain pointer to the body so
 * that parameters can go straight into it before the whole tree is printed.
 */
#include "client/SoapRequest.h"

#include <tinyxml2.h>

SoapRequest::SoapRequest() : envelope_(std::make_unique<SoapElement>(SoapElementKind::Envelope, "Envelope", "soap"))
{
    auto body = std::make_unique<SoapElement>(SoapElementKind::Body, "Body", "soap");
    // Taken before the move below, after which this function's pointer is null.
    body_ = body.get();
    envelope_->AppendChild(std::move(body));
}

void SoapRequest::AddParameter(const char* name, const char* value, const char* prefix)
{
    auto parameter = std::make_unique<SoapElement>(SoapElementKind::Other, name, prefix);
    parameter->SetText(value);
    body_->AppendChild(std::move(parameter));
}

void SoapRequest::Serialize(std::string* out) const
{
    tinyxml2::XMLDocument document;
    // The trailing blank gives the declaration's form <?xml version="1.0" ?>.
    document.InsertEndChild(document.NewDeclaration("xml version=\"1.0\" "));
    document.InsertEndChild(envelope_->ToXml(document));
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    // CStrSize counts the terminating null, which must not end up in the string.
    out->assign(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}
