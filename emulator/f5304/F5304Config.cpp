/*
 * Builds the drive's configuration from its model object and the shared settings.
 * WithDriveDefaults comes first, since ReadF5304Config looks at a key it fills in, the layout
 * code. Each value is checked before it is stored; a bad one is thrown as an exception and caught
 * at the end, where it becomes the error text and an empty result.
 */
#include "emulator/f5304/F5304Config.h"

#include <stdexcept>

#include "emulator/ParseNumber.h"

namespace emulator::f5304 {
namespace {

using nlohmann::json;

constexpr std::size_t kPasswordField = 16;
constexpr std::uint32_t kTapTop = 0x80000000;
constexpr unsigned kSplitLayout = 8;

}  // namespace

json WithDriveDefaults(const json& model)
{
    json m = model.is_object() ? model : json::object();
    const json defaults = {{"commandSet", "ff03"},
                           {"layoutCode", 22u},
                           {"firmwareType", "0xFF0C"},
                           {"protectedPages", 32u},
                           {"controllerKey", 2u}};
    for (const auto& [key, value] : defaults.items()) {
        if (!m.contains(key)) m[key] = value;
    }
    return m;
}

// Six bytes are followed by ten zeros. More than 16 would be cut, which ReadF5304Config rules out
// with its own check first.
Bytes PasswordField(const std::string& password)
{
    Bytes field(kPasswordField, 0);
    std::copy_n(password.begin(), std::min(password.size(), kPasswordField), field.begin());
    return field;
}

std::optional<F5304Config> ReadF5304Config(const json& model, const platform::Settings& settings, std::string* error)
{
    try {
        F5304Config c;
        if (const auto it = model.find("samples"); it != model.end()) {
            // The type test comes first and refuses negative and fractional numbers; the range is
            // tested at 64 bits, so a huge value is not cut to a small one.
            if (!it->is_number_unsigned() || it->get<std::uint64_t>() < 1 || it->get<std::uint64_t>() > 15) {
                throw std::runtime_error("samples: not a number from 1 to 15");
            }
            c.samples = it->get<unsigned>();
        }
        if (const auto it = model.find("securePartSectors"); it != model.end()) {
            if (!it->is_number_unsigned() || it->get<std::uint64_t>() < 1 || it->get<std::uint64_t>() > UINT32_MAX) {
                throw std::runtime_error("securePartSectors: not a number from 1 to 2^32 - 1");
            }
            // The default layout code is 22, so the bank must give 8 itself to use this key.
            if (model.value("layoutCode", 0u) != kSplitLayout) {
                throw std::runtime_error("securePartSectors: only a layout-8 drive's LUN has parts");
            }
            c.securePartSectors = it->get<std::uint32_t>();
        }
        if (const auto password = settings.Get("f5304", "default_device_password")) {
            if (password->empty() || password->size() > kPasswordField) {
                throw std::runtime_error("[f5304] default_device_password: not 1 to 16 bytes");
            }
            c.factoryPassword = PasswordField(*password);
        }
        if (const auto taps = settings.Get("f5304", "frame_taps")) {
            const auto n = ParseNumber(*taps);
            // The smallest number that passes is 0x80000000; 0x7FFFFFFF has bit 31 clear.
            if (!n || *n > UINT32_MAX || (*n & kTapTop) == 0) {
                throw std::runtime_error("[f5304] frame_taps: not a 32-bit number with bit 31 set");
            }
            c.taps = static_cast<std::uint32_t>(*n);
        }
        if (const auto file = settings.Get("emulator", "f5304_cd_key")) {
            std::string why;
            c.cdKey = flash::LoadRsaKey(*file, &why);
            if (!c.cdKey) throw std::runtime_error("[emulator] f5304_cd_key: " + why);
        }
        return c;
    } catch (const std::exception& e) {
        // Errors thrown by the JSON library, such as for a layoutCode that is text, end here too.
        if (error) *error = std::string("model: ") + e.what();
        return std::nullopt;
    }
}

}  // namespace emulator::f5304
