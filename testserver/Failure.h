// A scripted failure: how the server answers one request instead of normally.
#pragma once

#include <optional>
#include <string_view>

struct Failure {
    enum class Kind {
        None,       // "ok": the normal answer
        Status,     // "status=N": an HTML error page with status N
        SoapFault,  // "soapfault": status 500 with a SOAP 1.2 fault
        Empty,      // "empty": status 200 with an empty body
        NotXml,     // "notxml": status 200 with plain text
        Big,        // "big": status 200 with a body of 2 MiB
        Stall,      // "stall": never answers
        Reset,      // "reset": the normal answer cut off in mid-body by a TCP reset
    };
    Kind kind = Kind::None;
    int status = 0;

    static std::optional<Failure> Parse(std::string_view text);
};
