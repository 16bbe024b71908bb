// The fingerprint processor's reply frames as the 5304 SDK reads them: the input's first
// 16 bytes are the session key (a zero first byte: no key), the rest the 512-byte reply to
// FF 11 02 or FF 13 02. A frame is taken only when its echo and digest hold; a refusal sets
// result byte 241 and hands out nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "families/f5304/api/FpdCommandLayer.h"
#include "families/f5304/api/FpdSession.h"
#include "fuzz/Require.h"
#include "platform/Clock.h"
#include "sdk/crypto/CSHA2.h"

using fuzz::Require;

namespace {

class PlayedProcessor : public f5304::FpdDevice {
public:
    PlayedProcessor(const std::uint8_t* reply, std::size_t size) : reply_(reply), size_(size) {}
    std::uint32_t Send(const std::uint8_t*, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t) override
    {
        if (direction != 1) return 1;
        std::memset(buffer, 0, length);
        std::memcpy(buffer, reply_, size_ < length ? size_ : length);
        return 0;
    }
    int UnlockWithDeviceKey(bool, std::uint8_t*, std::uint32_t*, std::uint8_t*, std::uint32_t*) override { return 0; }
    int LockState() override { return 1; }
    int RelockFrom(int) override { return 0; }
    platform::Clock& WaitClock() override { return clock_; }
    std::uint32_t FrameTaps() const override { return 0x80000057; }

private:
    const std::uint8_t* reply_;
    std::size_t size_;
    platform::ManualClock clock_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 17) return 0;
    std::array<std::uint8_t, 128> session{};
    if (data[0] != 0) {
        std::memcpy(session.data() + f5304::fpd::kFrameKey, data, 16);
        session[f5304::fpd::kFrameKeyPresent] = 1;
    }
    PlayedProcessor device(data + 16, size - 16);
    std::uint8_t cdb[12] = {0xFF, static_cast<std::uint8_t>(data[16] & 1 ? 0x13 : 0x11), 0x02};
    std::array<std::uint8_t, 512> out{};
    const bool taken = f5304::ReceiveSecureFrame(device, session.data(), cdb, out.data());
    if (!taken) {
        Require(session[f5304::fpd::kResult] == f5304::fpd::kFrameFailed, "a refused frame gives 241");
        Require(out == std::array<std::uint8_t, 512>{}, "a refused frame hands out nothing");
        return 0;
    }
    Require(std::memcmp(out.data() + 467, cdb + 3, 9) == 0, "a taken frame echoes the command block and nonce");
    std::uint8_t digest[32];
    CSHA2{}.Hash(out.data(), 480, digest, 0);
    Require(std::memcmp(out.data() + 480, digest, 32) == 0, "a taken frame carries its digest");
    return 0;
}
