/*
 * Builds one text record for a call from a name, a result and a run of parameter lines. The piece
 * methods append finished lines to pieces_ and return the record, so calls chain and the lines
 * keep call order. ToString wraps a head and the dashes round them without changing the record,
 * and Write passes that text to DWLog.
 */
#include "frame/TraceRecord.h"

#include <algorithm>
#include <cstdio>

#include "frame/DWLogger.h"

namespace udw {
namespace {

constexpr std::size_t kDumpBytes = 256;
constexpr std::size_t kDumpLine = 16;
const std::string kDashes(47, '-');

}  // namespace

TraceRecord::TraceRecord(std::string name, int result) : name_(std::move(name)), result_(result) {}

TraceRecord& TraceRecord::Int(const char* name, std::int64_t value)
{
    // The cast keeps the low 32 bits, so -1 prints as 0xffffffff (4294967295).
    const auto u = static_cast<std::uint32_t>(value);
    char text[48];
    std::snprintf(text, sizeof text, "=0x%02x (%u)", u, u);
    pieces_ += std::string(name) + text + "\n";
    return *this;
}

std::string TraceRecord::MaskedText(const char* name, const void* secret, std::int64_t length)
{
    if (secret == nullptr) return std::string(name) + "=NULL";
    // A negative length must become 0 first, as the cast would turn it into a huge count of stars.
    return std::string(name) + "= " + std::string(length > 0 ? static_cast<std::size_t>(length) : 0, '*');
}

TraceRecord& TraceRecord::Masked(const char* name, const void* secret, std::int64_t length)
{
    pieces_ += MaskedText(name, secret, length) + "\n";
    return *this;
}

TraceRecord& TraceRecord::Text(const char* name, const char* text)
{
    pieces_ += name;
    if (text == nullptr) {
        pieces_ += "=NULL";
    } else if (*text == '\0') {
        pieces_ += "=<empty_string>";
    } else {
        pieces_ += std::string("=") + text;
    }
    pieces_ += "\n";
    return *this;
}

TraceRecord& TraceRecord::Line(const std::string& text)
{
    pieces_ += text + "\n";
    return *this;
}

TraceRecord& TraceRecord::Buffer(const char* name, const char* data, std::size_t size)
{
    pieces_ += name;
    if (data == nullptr) {
        pieces_ += "=NULL\n";
        return *this;
    }
    pieces_ += "= \n";
    const std::size_t n = std::min(size, kDumpBytes);
    // A last line of under 16 bytes is not padded, so its text column starts further left.
    for (std::size_t line = 0; line < n; line += kDumpLine) {
        std::string hex, text;
        for (std::size_t i = line; i < std::min(n, line + kDumpLine); ++i) {
            // Unsigned, or a byte such as 0x80 could reach %02x sign-extended as ffffff80.
            const auto b = static_cast<unsigned char>(data[i]);
            char h[4];
            std::snprintf(h, sizeof h, "%02x,", b);
            hex += h;
            text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        pieces_ += "DW2\t \t" + hex + "    " + text + "\n";
    }
    return *this;
}

std::string TraceRecord::ToString() const
{
    std::string head = "ret=" + std::to_string(result_) + " " + name_;
    // An empty Line still adds a newline, so it counts as a piece.
    if (pieces_.empty()) return head + "()\n" + kDashes;
    return head + " params:\n" + pieces_ + kDashes;
}

void TraceRecord::Write() const
{
    DWLog(ToString());
}

}  // namespace udw
