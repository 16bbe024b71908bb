// Armed faults, addressed by drive serial, command selector and count (PROTOCOL.md).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// The operation a HID command header is taken as, for "cmd:HEX" selectors.
inline constexpr std::string_view kHidCommand = "hid:command";

struct Fault {
    std::string serial;
    std::string selector;  // "scsi", "scsi:HEX", "cmd", "cmd:HEX" or an operation such as "hid:read"
    std::string kind;      // "busy", "timeout", "check-condition", ... or a model's own
    unsigned count = 1;    // commands it still hits; 0: every one until cleared
    unsigned after = 0;    // matching commands it lets pass before the first hit
    std::vector<std::uint8_t> sense;  // check-condition
    unsigned length = 0;              // short
};

class FaultTable {
public:
    // False with *error when the selector cannot be read.
    bool Arm(const Fault& fault, std::string* error);
    // All faults of one drive, or of every drive for an empty serial.
    void Clear(const std::string& serial);
    // The first fault of the drive that matches the operation (and, for "scsi", the CDB),
    // using up one of its count once its `after` is used up. Faults of the kind skipKind
    // are passed over.
    std::optional<Fault> Take(const std::string& serial, std::string_view operation,
                              std::span<const std::uint8_t> cdb = {}, std::string_view skipKind = {});

private:
    struct Armed {
        Fault fault;
        std::vector<std::uint8_t> cdbPrefix;  // of a "scsi:HEX" or "cmd:HEX" selector
        bool eitherTransport = false;         // "cmd" or "cmd:HEX": HID command headers too
    };
    static bool Matches(const Armed& armed, std::string_view operation, std::span<const std::uint8_t> cdb);

    std::vector<Armed> armed_;
};

}  // namespace emulator
