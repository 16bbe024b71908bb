// The disk adapter's input reports (data reports and "USBS" status blocks) as the HID
// tunnel gathers them for the commands the disk family sends: the lock state, a hidden
// store chunk, a scratch read, a password digest and a store address.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "families/disk/AdapterCommands.h"
#include "families/disk/HidTunnel.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "platform/WinError.h"

namespace {

using fuzz::Require;

// An adapter whose every input report is the next part of the input, cut to the
// caller's buffer as a real read is; a read past the input times out.
class PlayedAdapter final : public platform::HidDevice {
public:
    explicit PlayedAdapter(fuzz::FuzzInput& input) : input_(input) {}

    platform::HidCaps Caps() const override { return {65, 65, 0, 0xFF00, 1}; }
    platform::HidAttributes Attributes() const override { return {0x5C2E, 0x6000, "ADAPTER1"}; }
    int Write(std::span<const std::uint8_t> report, std::size_t& written) override
    {
        written = report.size();
        return platform::kErrorSuccess;
    }
    int Read(std::span<std::uint8_t> report, std::chrono::milliseconds, std::size_t& read) override
    {
        const auto part = input_.Part();
        if (part.empty()) return platform::kErrorSemTimeout;
        read = std::min(part.size(), report.size());
        std::copy_n(part.begin(), read, report.begin());
        return platform::kErrorSuccess;
    }
    int SetFeature(std::span<const std::uint8_t>) override { return platform::kErrorSuccess; }
    int GetFeature(std::span<std::uint8_t>) override { return platform::kErrorSuccess; }
    int GetIndexedString(std::uint8_t, std::span<std::uint8_t>) override { return platform::kErrorSuccess; }
    void DrainInput() override {}

private:
    fuzz::FuzzInput& input_;
};

class PlayedAdapters final : public platform::HidDevices {
public:
    explicit PlayedAdapters(fuzz::FuzzInput& input) : input_(input) {}
    std::unique_ptr<platform::HidDevice> Open(const std::string&, int*) override
    {
        return std::make_unique<PlayedAdapter>(input_);
    }

private:
    fuzz::FuzzInput& input_;
};

class NoTopology final : public platform::UsbTopology {
public:
    int Snapshot(platform::Topology&) override { return platform::kErrorGenFailure; }
    int GetStringDescriptor(const std::string&, std::uint8_t, std::string&) override { return platform::kErrorGenFailure; }
    int ModeSwitchKnock(const std::string&, const std::vector<std::uint8_t>&) override { return platform::kErrorGenFailure; }
    int Reenumerate(const std::string&) override { return platform::kErrorGenFailure; }
};

void RequireResult(int result)
{
    Require(result == disk::ORV_SUCCESS || result == disk::ORV_ERROR || result == disk::ORV_INSUFFICIENT_SPACE,
            "a command works, fails or asks for room");
}

// A read of `length` into a buffer of exactly that size, as the disk family makes them.
void Read(disk::HidTunnel& tunnel, int slot, disk::VendorCommandCode code, unsigned length)
{
    std::vector<std::uint8_t> buffer(length);
    unsigned room = length;
    const int result = tunnel.transact(slot, code, buffer.data(), &room, nullptr);
    RequireResult(result);
    Require(result != disk::ORV_INSUFFICIENT_SPACE || room > disk::HidTunnel::kReadRoom,
            "a reply too long for the read says how long it is");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    NoTopology topology;
    PlayedAdapters adapters(input);
    disk::HidHandleTable table;
    disk::LastError lastError;
    disk::HidTunnel tunnel(topology, adapters, table, lastError, std::chrono::milliseconds(100));
    const int slot = tunnel.OpenSession("hid:1-1", "ADAPTER1");
    Require(slot == 0, "the adapter opens into the first slot");

    const int unlocked = disk::isUnlocked(tunnel, slot);
    Require(unlocked == 1 || unlocked == 0 || unlocked == -1 || unlocked == disk::ORV_INSUFFICIENT_SPACE,
            "the lock state is known, unknown or a failure");
    Read(tunnel, slot, {disk::kClientStore, disk::kReadChunk, 0}, 256);
    Read(tunnel, slot, {disk::kClientAuth, disk::kUnAuth, 0}, 128);
    const unsigned char password[] = "fuzzing password";
    RequireResult(disk::sendEtAuth(tunnel, slot, password, sizeof password - 1, disk::kAuthUser));
    RequireResult(disk::setXpersstoreOffset(tunnel, slot, 0x100, disk::kSetReadAddress));
    return 0;
}
