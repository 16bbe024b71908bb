/*
 * Checks raw USB string descriptors and converts their text. StringDescriptorText strips the
 * two-byte header, FirstLanguage builds on it for descriptor 0, and Utf8FromUtf16Le takes the
 * stripped text, not the raw descriptor.
 */
#include "platform/linux/StringDescriptor.h"

#include <iconv.h>

#include <memory>

namespace platform {
namespace {

constexpr std::uint8_t kStringDescriptorType = 3;

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Iconv = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

}  // namespace

std::optional<std::vector<std::uint8_t>> StringDescriptorText(std::span<const std::uint8_t> raw)
{
    if (raw.size() < 2) return std::nullopt;
    const std::size_t length = raw[0];
    // Bytes received beyond the length byte are ignored; a length beyond the bytes received is
    // refused.
    if (raw[1] != kStringDescriptorType || length < 2 || length % 2 != 0 || length > raw.size()) return std::nullopt;
    return std::vector<std::uint8_t>(raw.begin() + 2, raw.begin() + static_cast<std::ptrdiff_t>(length));
}

std::optional<std::uint16_t> FirstLanguage(std::span<const std::uint8_t> raw)
{
    const auto text = StringDescriptorText(raw);
    if (!text || text->size() < 2) return std::nullopt;
    // 04 03 09 04 has the text 09 04, which gives 0x0409.
    return static_cast<std::uint16_t>((*text)[0] | ((*text)[1] << 8));
}

std::optional<std::string> Utf8FromUtf16Le(std::span<const std::uint8_t> text)
{
    if (text.size() % 2 != 0) return std::nullopt;
    const iconv_t opened = iconv_open("UTF-8", "UTF-16LE");
    if (opened == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    const Iconv cd(opened);
    std::string out(text.size() / 2 * 3, '\0');  // every UTF-16 unit needs at most three UTF-8 bytes
    // iconv wants a non-const pointer but does not write to the input.
    char* in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(text.data()));
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    // A lone or cut-off surrogate fails here.
    if (iconv(cd.get(), &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    // outLeft is the unused tail: "A" reserves 3 bytes, leaves 2 and keeps 1.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace platform
