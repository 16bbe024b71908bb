// The host's side of the flash drives' HID exchange, as the tests speak it: a header
// output report ("TORM": CDB bytes 1-2 at 1, 3-11 at 17; "PMAP": the CDB at 17; length
// LE32 at 3, report count LE32 at 7, tag at 11, direction at 15), then data and status
// reports.
#pragma once

#include <cstring>

#include "platform/HidDevice.h"
#include "tests/emulator/FlashFixture.h"

namespace emutest {

inline Bytes HidHeader(const char* tag, const Bytes& cdb, std::uint32_t length, std::uint32_t reports, bool in,
                       std::size_t reportLength)
{
    Bytes h(reportLength, 0);
    const bool torm = std::strcmp(tag, "TORM") == 0;
    if (torm) {
        h[1] = cdb[1];
        h[2] = cdb[2];
        std::copy(cdb.begin() + 3, cdb.begin() + 12, h.begin() + 17);
    } else {
        std::copy(cdb.begin(), cdb.begin() + 12, h.begin() + 17);
    }
    for (int i = 0; i < 4; ++i) {
        h[3 + i] = static_cast<std::uint8_t>(length >> (8 * i));
        h[7 + i] = static_cast<std::uint8_t>(reports >> (8 * i));
    }
    std::memcpy(h.data() + 11, tag, 4);
    h[15] = in ? 1 : 0;
    return h;
}

// One open HID interface of a drive.
class HidPeer {
public:
    explicit HidPeer(std::unique_ptr<platform::HidDevice> device) : device_(std::move(device)) {}
    platform::HidDevice& Device() { return *device_; }
    platform::HidCaps Caps() const { return device_->Caps(); }

    int Write(const Bytes& report, std::size_t* written = nullptr)
    {
        std::size_t n = 0;
        const int code = device_->Write(report, n);
        if (written) *written = n;
        return code;
    }
    // The next input report; empty when none came.
    Bytes Read()
    {
        Bytes r(Caps().inputReportLength);
        std::size_t n = 0;
        if (device_->Read(r, std::chrono::milliseconds(1000), n) != 0) return {};
        r.resize(n);
        return r;
    }
    // Data out packed into output reports: ID 0, then payload bytes, the last zero-padded.
    void WriteData(const Bytes& data)
    {
        const std::size_t payload = Caps().outputReportLength - 1;
        for (std::size_t at = 0; at < data.size(); at += payload) {
            Bytes r(Caps().outputReportLength, 0);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), std::min(payload, data.size() - at), r.begin() + 1);
            Write(r);
        }
    }
    std::string String(std::uint8_t index)
    {
        Bytes text(120, 0);
        if (device_->GetIndexedString(index, text) != 0) return "(failed)";
        std::string s;
        for (std::size_t i = 0; i + 1 < text.size() && text[i] != 0; i += 2) s += static_cast<char>(text[i]);
        return s;
    }

private:
    std::unique_ptr<platform::HidDevice> device_;
};

}  // namespace emutest
