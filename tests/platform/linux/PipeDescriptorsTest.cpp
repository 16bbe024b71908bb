// The pipes of a USB device from the descriptors sysfs gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/PipeDescriptors.h"

namespace {

using platform::PipeMaxPacketSizes;
using Bytes = std::vector<std::uint8_t>;

Bytes Hex(const std::string& hex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

const std::string kDevice = "120100020000004011112222000101020301";
// Configuration 1: interface 0 with two bulk pipes of 512 bytes and, in its alternate
// setting 1, one of 1024; interface 1 with an interrupt pipe of 64.
const std::string kFirst =
    "0902400002010080FA"
    "090400000208065000" "07058102000200" "07050202000200"
    "090400010108065000" "07058302000400"
    "090401000103000000" "0705840340000A";
// Configuration 2: one interface with two full-speed bulk pipes.
const std::string kSecond = "0902200001020080FA" "090400000208065000" "07058102400000" "07050202400000";

TEST(PipeDescriptorsTest, ThePipesOfTheActiveConfigurationInTheirFirstSetting)
{
    struct Row {
        std::string bytes;
        unsigned configuration;
        std::vector<std::uint16_t> pipes;
    } rows[] = {
        {kDevice + kFirst + kSecond, 1, {512, 512, 64}},
        {kDevice + kFirst + kSecond, 2, {64, 64}},
        {kDevice + kFirst, 3, {}},                                   // no such configuration
        {kDevice, 1, {}},                                            // no configuration at all
        {kDevice + kFirst.substr(0, kFirst.size() - 2), 1, {}},      // the last pipe cut short
        {kDevice + "0002" + kFirst, 1, {}},                          // a descriptor of length 0
        {kDevice + "0902200001010080FA090400000208065000060581020002", 1, {}},  // a pipe of 6 bytes
        {"110100020000004011112222000101020301" + kFirst, 1, {}},    // bLength 17
        {"120200020000004011112222000101020301" + kFirst, 1, {}},    // not a device descriptor
    };
    for (const Row& row : rows) {
        EXPECT_EQ(PipeMaxPacketSizes(Hex(row.bytes), row.configuration), row.pipes) << row.bytes;
    }
}

}  // namespace
