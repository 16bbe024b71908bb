/*
 * Walks a USB descriptor block by the length byte of each descriptor and collects endpoint packet
 * sizes. Three flags carry the state: whether the wanted configuration was seen, whether the walk
 * is inside it, and whether the current interface is in alternate setting 0.
 */
#include "platform/linux/PipeDescriptors.h"

namespace platform {
namespace {

constexpr std::uint8_t kDeviceType = 1, kConfigurationType = 2, kInterfaceType = 4, kEndpointType = 5;
constexpr std::size_t kDeviceLength = 18, kConfigurationLength = 9, kInterfaceLength = 9, kEndpointLength = 7;

}  // namespace

std::vector<std::uint16_t> PipeMaxPacketSizes(std::span<const std::uint8_t> d, unsigned configuration)
{
    if (d.size() < kDeviceLength || d[0] != kDeviceLength || d[1] != kDeviceType) return {};
    std::vector<std::uint16_t> pipes;
    bool found = false, inConfiguration = false, firstSetting = false;
    for (std::size_t at = kDeviceLength; at < d.size();) {
        const std::size_t length = d[at];
        // A length of 0 would keep the walk in place for ever.
        if (length < 2 || d.size() - at < length) return {};
        const std::uint8_t type = d[at + 1];
        if (type == kConfigurationType) {
            if (length < kConfigurationLength) return {};
            inConfiguration = d[at + 5] == configuration;
            found = found || inConfiguration;
            // Endpoints count again once an interface descriptor has followed.
            firstSetting = false;
        } else if (type == kInterfaceType) {
            if (length < kInterfaceLength) return {};
            firstSetting = d[at + 3] == 0;
        } else if (type == kEndpointType && inConfiguration && firstSetting) {
            if (length < kEndpointLength) return {};
            // Little-endian: bytes 0x00 0x02 give 512.
            pipes.push_back(static_cast<std::uint16_t>(d[at + 4] | d[at + 5] << 8));
        }
        at += length;
    }
    return found ? pipes : std::vector<std::uint16_t>();
}

}  // namespace platform
