// The trace record a family library writes per device call: "ret=<result> <name> params:",
// one line per parameter piece and a line of 47 dashes; "ret=<result> <name>()" when the
// record has no pieces. Passwords show as one star per byte, never their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace udw {

class TraceRecord {
public:
    TraceRecord(std::string name, int result);

    // name=NULL for a null pointer, else "name= " and one '*' per byte of the length (none
    // for a length of 0 or less); the secret's bytes are not read.
    static std::string MaskedText(const char* name, const void* secret, std::int64_t length);

    // name=0x<hex, two digits or more> (<decimal>), the 32 bits read as unsigned.
    TraceRecord& Int(const char* name, std::int64_t value);
    // The masked text as a line.
    TraceRecord& Masked(const char* name, const void* secret, std::int64_t length);
    // name=NULL, name=<empty_string> or name=<text>.
    TraceRecord& Text(const char* name, const char* text);
    // The text as a line of its own.
    TraceRecord& Line(const std::string& text);
    // name= and the first 256 bytes as a hex and text dump, 16 to a line.
    TraceRecord& Buffer(const char* name, const char* data, std::size_t size);

    std::string ToString() const;
    // Hands the record to the library's logger.
    void Write() const;

private:
    std::string name_;
    int result_;
    std::string pieces_;
};

}  // namespace udw
