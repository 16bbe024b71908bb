// A SOAP 1.2 request: an envelope whose body holds the parameters.
#pragma once

#include <memory>
#include <string>

#include "client/SoapElement.h"

class SoapRequest {
public:
    SoapRequest();

    // Appends to the body an element prefix:name holding value as its text.
    void AddParameter(const char* name, const char* value, const char* prefix);
    // The compact XML text: a declaration with only the version, then the envelope.
    void Serialize(std::string* out) const;

private:
    std::unique_ptr<SoapElement> envelope_;
    SoapElement* body_;
};
