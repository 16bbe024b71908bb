/*
 * Turns the text of one scripted action into a Failure. A "status=" prefix is handled first
 * because it carries a number; the other actions must match a whole word, case included.
 */
#include "testserver/Failure.h"

#include <charconv>

std::optional<Failure> Failure::Parse(std::string_view text)
{
    constexpr std::string_view kStatus = "status=";
    if (text.starts_with(kStatus)) {
        const std::string_view digits = text.substr(kStatus.size());
        int status = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
        // from_chars stops at the first character that is no digit, so "503x" fails the end check,
        // and "99" the range check.
        if (ec != std::errc() || end != digits.data() + digits.size() || status < 100 || status > 599) {
            return std::nullopt;
        }
        return Failure{Kind::Status, status};
    }
    if (text == "ok") return Failure{Kind::None};
    if (text == "soapfault") return Failure{Kind::SoapFault};
    if (text == "empty") return Failure{Kind::Empty};
    if (text == "notxml") return Failure{Kind::NotXml};
    if (text == "big") return Failure{Kind::Big};
    if (text == "stall") return Failure{Kind::Stall};
    if (text == "reset") return Failure{Kind::Reset};
    return std::nullopt;
}
