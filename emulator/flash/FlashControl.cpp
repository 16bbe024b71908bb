// The firmware's control requests: "session" sets or ends a secure session's slot (tests
// only: a real drive opens one by the handshake), "busy" opens a busy window.
#include <stdexcept>

#include "emulator/Hex.h"
#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> KeyField(const nlohmann::json& m, const char* key, bool required)
{
    std::array<std::uint8_t, N> out{};
    if (!m.contains(key)) {
        if (required) throw std::runtime_error(std::string("session: no \"") + key + "\"");
        return out;
    }
    const auto bytes = m[key].is_string() ? ParseHex(m[key].get<std::string>()) : std::nullopt;
    if (!bytes || bytes->size() != N) {
        throw std::runtime_error(std::string("session: \"") + key + "\" must be " + std::to_string(N) + " bytes in hex");
    }
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

std::uint8_t ByteField(const nlohmann::json& m, const char* key, std::uint8_t fallback)
{
    if (!m.contains(key)) return fallback;
    if (!m[key].is_number_unsigned() || m[key].get<std::uint64_t>() > 255) {
        throw std::runtime_error(std::string("session: \"") + key + "\" must be 0 to 255");
    }
    return static_cast<std::uint8_t>(m[key].get<std::uint64_t>());
}

}  // namespace

std::optional<nlohmann::json> FlashFirmware::Control(Drive&, const std::string& op, const nlohmann::json& m)
{
    if (op == "busy") {
        if (!m.contains("commands") || !m["commands"].is_number_unsigned()) throw std::runtime_error("busy: no \"commands\"");
        busy_ = static_cast<unsigned>(std::min<std::uint64_t>(m["commands"].get<std::uint64_t>(), 1u << 20));
        return nlohmann::json::object();
    }
    if (op != "session") return std::nullopt;
    const std::uint8_t slot = ByteField(m, "slot", 0xFF);
    if (slot >= SecureChannel::kSlots) throw std::runtime_error("session: \"slot\" must be 0 to 3");
    if (m.value("end", false)) {
        secure_.End(slot);
        return nlohmann::json::object();
    }
    SessionSlot s;
    s.aesKey = KeyField<32>(m, "aesKey", true);
    s.macKey = KeyField<32>(m, "macKey", true);
    s.chain = KeyField<16>(m, "chain", false);
    s.user = ByteField(m, "user", 0);
    s.domain = ByteField(m, "domain", 0);
    s.area = ByteField(m, "area", 0xFF);
    secure_.Open(slot, s);
    return nlohmann::json::object();
}

}  // namespace emulator::flash
