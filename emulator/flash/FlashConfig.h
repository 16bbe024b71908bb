// What a bank says of a flash drive's firmware (its "model" object):
//   "commandSet": "u32" (3111/3100: F3 group over HID, "PMAP") or "ff03" (5104/5304:
//                 FF group over HID, "TORM"); required
//   "pages": {"default"|"INFO"|"RD"|"IF2F"|"IF2R": hex}   information pages, up to 528
//                 bytes (zero-padded); the default and "INFO" pages are made from the
//                 drive's identity when not given
//   "memory": {"8": hex, ...}   memory blocks by address (FF 00 00), up to 65536 bytes
//   "domainInfo": hex           the domain block of F3 10, up to 446 bytes
//   "hiddenSectors": 2048       512-byte sectors of the hidden store
//   "flashSectors": N           512-byte sectors the LUNs may take in all (default: the
//                               bank's LUNs)
//   "layoutCode": N             "INFO" page byte 172 (default: by the LUNs)
//   "busyCommands": N           commands answered busy after each power-on (default 0)
//   "mode": "storage" | "hid"   the USB mode at power-on (default storage)
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "emulator/flash/Command.h"

namespace emulator::flash {

enum class CommandSet { kU32, kFf03 };

struct FlashConfig {
    CommandSet commandSet = CommandSet::kFf03;
    std::map<std::string, Bytes> pages;
    std::map<std::uint16_t, Bytes> memory;
    Bytes domainInfo;
    std::uint64_t hiddenSectors = 2048;
    std::uint64_t flashSectors = 0;  // 0: the bank's LUNs
    std::optional<std::uint8_t> layoutCode;
    unsigned busyCommands = 0;
    bool startInHidMode = false;
};

// Nothing, with *error, for a value the firmware cannot play.
std::optional<FlashConfig> ReadFlashConfig(const nlohmann::json& model, std::string* error);

// The information pages by name, and the names of the tags a command carries.
inline constexpr const char* kPageNames[] = {"default", "INFO", "RD", "IF2F", "IF2R"};
inline constexpr std::size_t kPageSize = 528;
// The page a 4-byte tag names ("RD" padded with zeros, four zeros: the default page).
std::optional<std::string> PageOfTag(std::span<const std::uint8_t> tag);

}  // namespace emulator::flash
