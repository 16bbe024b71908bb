// The disk family's USB-to-SATA adapter as the host sees it through its HID tunnel:
// 65-byte reports carrying "USBC" command blocks, a data stage and "USBS" status reports;
// (client, index, value) commands for the passwords (kept as SHA-256 digests), the lock
// state and the 12 KiB hidden store (256-byte chunks, 4 KiB erase sectors). A plain class:
// the emulator's plug-in and the host's unit tests both drive it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace emulator::disk {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kStoreSize = 12288;
inline constexpr std::size_t kChunkSize = 256;
inline constexpr std::size_t kSectorSize = 4096;

using Digest = std::array<std::uint8_t, 32>;
using Report = std::vector<std::uint8_t>;

// What the adapter keeps without power.
struct AdapterState {
    std::optional<Digest> admin;
    std::optional<Digest> user;
    std::array<std::uint8_t, kStoreSize> store;

    AdapterState() { store.fill(0xFF); }
};

// Faults the adapter itself can play on one command.
enum class AdapterFault {
    kLoseStatus,   // the command runs, its status report is never sent
    kExtraReport,  // a second status report follows the answer
    kShortReply,   // a read's answer lacks its last data report
    kRefuse,       // the command is not carried out; a failed status report answers it
};

class DiskAdapterModel {
public:
    explicit DiskAdapterModel(AdapterState state) : state_(std::move(state)) {}

    // One output report (byte 0 the report ID). The answers it causes are appended to
    // replies; the result tells what it did, for the command log (never data).
    std::string OutputReport(std::span<const std::uint8_t> report, std::vector<Report>& replies);

    // Arms a fault for count commands with this (client << 8 | index), after skip of them
    // have passed unharmed; no command: any command.
    void ArmFault(AdapterFault fault, std::optional<std::uint16_t> command = std::nullopt, unsigned count = 1,
                  unsigned skip = 0);
    // Power went away: locked, a half-received command forgotten.
    void PowerCycle();

    bool Unlocked() const { return auth_ != Auth::kLocked; }
    // Who is logged in: "none", "user" or "admin".
    const char* Rights() const;
    // Forgets every armed fault.
    void ClearFaults() { faults_.clear(); }
    const AdapterState& State() const { return state_; }
    // Whether the kept state changed since the last call.
    bool TakeStateChanged() { return std::exchange(changed_, false); }

private:
    enum class Auth { kLocked, kUser, kAdmin };
    struct Command {
        std::uint8_t client = 0, index = 0, value = 0;
        std::size_t dataLength = 0;   // bytes to read, or to receive after the 16-byte header
        std::size_t stageLength = 0;  // data-out: header + data + 16 zero bytes
        std::vector<std::uint8_t> stage;
    };
    struct ArmedFault {
        AdapterFault fault;
        std::optional<std::uint16_t> command;
        unsigned count;
        unsigned skip;
    };

    std::string StartCommand(std::span<const std::uint8_t> payload, std::vector<Report>& replies);
    std::string ReceiveData(std::span<const std::uint8_t> payload, std::vector<Report>& replies);
    // A read command's answer: the data length + 16 bytes.
    std::vector<std::uint8_t> Read(const Command& c, std::string& what);
    bool Write(const Command& c, std::span<const std::uint8_t> data, std::string& what);
    bool Authenticate(const std::optional<Digest>& kept, std::span<const std::uint8_t> digest, Auth as);
    bool Change(std::optional<Digest>& changed, const std::optional<Digest>& proof, std::span<const std::uint8_t> data);
    bool SetAddress(std::size_t& address, std::span<const std::uint8_t> data, std::size_t alignment);
    bool WriteChunk(std::span<const std::uint8_t> data);
    void Answer(std::optional<AdapterFault> fault, const std::vector<std::uint8_t>* data,
                std::vector<Report>& replies);
    std::optional<AdapterFault> TakeFault(const Command& c);

    AdapterState state_;
    Auth auth_ = Auth::kLocked;
    std::size_t readAddress_ = 0;
    std::size_t writeAddress_ = 0;
    std::optional<Command> receiving_;
    std::vector<ArmedFault> faults_;
    bool changed_ = false;
};

// The SHA-256 digest of the bytes (OpenSSL).
Digest Sha256(std::span<const std::uint8_t> bytes);

}  // namespace emulator::disk
