// A HID device that records the reports written to it and answers each command block
// with a scripted list of input reports.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "families/disk/TunnelFormat.h"
#include "platform/HidDevice.h"
#include "platform/WinError.h"

namespace disktest {

// What the scripted device saw and will answer.
struct Script {
    std::vector<disk::HidReport> written;
    std::deque<std::vector<std::uint8_t>> input;
    std::vector<std::vector<std::uint8_t>> answer;  // queued when a command block arrives
};

class ScriptedHid final : public platform::HidDevice {
public:
    explicit ScriptedHid(Script& s) : s_(s) {}
    platform::HidCaps Caps() const override { return {}; }
    platform::HidAttributes Attributes() const override { return {0x5C2E, 0x6000, "SER1"}; }
    int Write(std::span<const std::uint8_t> report, std::size_t& n) override
    {
        disk::HidReport r{};
        std::copy_n(report.begin(), r.size(), r.begin());
        s_.written.push_back(r);
        if (std::memcmp(report.data() + 1, "USBC", 4) == 0)
            s_.input.insert(s_.input.end(), s_.answer.begin(), s_.answer.end());
        n = report.size();
        return 0;
    }
    int Read(std::span<std::uint8_t> report, std::chrono::milliseconds, std::size_t& n) override
    {
        if (s_.input.empty()) return platform::kErrorSemTimeout;
        n = s_.input.front().size();
        std::copy(s_.input.front().begin(), s_.input.front().end(), report.begin());
        s_.input.pop_front();
        return 0;
    }
    int SetFeature(std::span<const std::uint8_t>) override { return 0; }
    int GetFeature(std::span<std::uint8_t>) override { return 0; }
    int GetIndexedString(std::uint8_t, std::span<std::uint8_t>) override { return 0; }
    void DrainInput() override { s_.input.clear(); }

private:
    Script& s_;
};

class ScriptedHids final : public platform::HidDevices {
public:
    Script script;
    std::vector<std::string> opened;
    std::unique_ptr<platform::HidDevice> Open(const std::string& node, int*) override
    {
        opened.push_back(node);
        return std::make_unique<ScriptedHid>(script);
    }
};

// A 65-byte report whose payload starts with these bytes.
inline std::vector<std::uint8_t> PayloadReport(std::initializer_list<std::uint8_t> payloadStart)
{
    std::vector<std::uint8_t> r(65, 0);
    std::copy(payloadStart.begin(), payloadStart.end(), r.begin() + 1);
    return r;
}

inline std::vector<std::uint8_t> StatusReport()
{
    return PayloadReport({'U', 'S', 'B', 'S', 0});
}

// The index-th data report of a reply whose bytes are their offset (mod 256).
inline std::vector<std::uint8_t> DataReport(unsigned index)
{
    std::vector<std::uint8_t> r(65, 0);
    for (unsigned i = 0; i < 64; ++i) r[1 + i] = static_cast<std::uint8_t>(index * 64 + i);
    return r;
}

}  // namespace disktest
