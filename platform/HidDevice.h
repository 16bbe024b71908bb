// HID interfaces by report, as the Windows HID calls offer them. Every report's byte 0
// is its report ID; input reports of devices without IDs get an ID of 0 in front.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

struct HidCaps {
    unsigned inputReportLength = 0;
    unsigned outputReportLength = 0;
    unsigned featureReportLength = 0;
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
};

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string serial;
};

// How writing output reports in turn went: the first `whole` were written whole; when
// that is fewer than all, the next one failed with `error` (a WinError code) or, with
// error 0, only `written` of its bytes went.
struct HidWrites {
    std::size_t whole = 0;
    int error = 0;
    std::size_t written = 0;
};

// An open HID interface; closed with the object. Results are 0 or a WinError code.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual HidCaps Caps() const = 0;
    virtual HidAttributes Attributes() const = 0;
    virtual int Write(std::span<const std::uint8_t> report, std::size_t& written) = 0;
    // The reports in order, up to the first that fails or is cut short: what Write of
    // each in turn would tell. A backend may send them in fewer calls.
    virtual HidWrites WriteReports(std::span<const std::span<const std::uint8_t>> reports)
    {
        HidWrites done;
        for (const auto report : reports) {
            done.error = Write(report, done.written);
            if (done.error != 0 || done.written < report.size()) return done;
            ++done.whole;
        }
        done.written = 0;
        return done;
    }
    // Waits up to timeout for one input report (kErrorSemTimeout when none came).
    virtual int Read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout, std::size_t& read) = 0;
    virtual int SetFeature(std::span<const std::uint8_t> report) = 0;
    // report[0] names the report ID on entry.
    virtual int GetFeature(std::span<std::uint8_t> report) = 0;
    // The device's string `index` as UTF-16LE bytes, as HidD_GetIndexedString gives it.
    virtual int GetIndexedString(std::uint8_t index, std::span<std::uint8_t> buffer) = 0;
    // Drops input reports already queued.
    virtual void DrainInput() = 0;
};

class HidDevices {
public:
    virtual ~HidDevices() = default;
    // node: a HidInterface's node. Null with *error set when it cannot be opened.
    virtual std::unique_ptr<HidDevice> Open(const std::string& node, int* error) = 0;
};

}  // namespace platform
