/*
 * Plays the adapter as a state machine fed one output report at a time. A command block goes to
 * StartCommand, which answers a read at once or leaves a write in receiving_; the reports that
 * follow go to ReceiveData until the data stage is complete and Write can run it. The login lives
 * in auth_ and is lost with power, whereas state_ is kept, and changed_ tells the owner that it
 * was modified. A password or address that Write turns down still gets an ordinary status report;
 * the refusal shows only in the returned log text.
 */
#include "emulator/disk/DiskAdapterModel.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emulator/ByteOrder.h"

namespace emulator::disk {
namespace {

constexpr std::size_t kPayload = 64;
constexpr std::size_t kHeader = 16;
constexpr std::size_t kTrailer = 16;
constexpr std::uint8_t kVendorOpcode = 0xE5;
constexpr std::uint8_t kStateUnlocked = 3;
constexpr std::uint8_t kStateLocked = 4;

// Client in the high byte, index in the low: 0x30 and 0x54 make 0x3054, the form ArmFault takes
// too.
std::uint16_t Key(std::uint8_t client, std::uint8_t index)
{
    return static_cast<std::uint16_t>(client << 8 | index);
}

std::string CommandName(std::uint8_t client, std::uint8_t index)
{
    switch (Key(client, index)) {
    case 0x3001: return "auth-init";
    case 0x3054: return "auth-admin";
    case 0x3055: return "auth-user";
    case 0x3056: return "change-admin";
    case 0x3057: return "change-user";
    case 0x3052: return "add-user";
    case 0x3020: return "unauth";
    case 0x3053: return "remove-user";
    case 0x3040: return "auth-state";
    case 0x40A4: return "set-read-address";
    case 0x40A6: return "set-write-address";
    case 0x40A7: return "erase-sector";
    case 0x40A1: return "read-chunk";
    case 0x40A3: return "write-chunk";
    default: {
        char text[16];
        std::snprintf(text, sizeof text, "%02x:%02x", client, index);
        return text;
    }
    }
}

// The size is tested first because CRYPTO_memcmp reads the full 32 bytes of both sides. Its
// running time does not depend on where they differ.
bool Same(const Digest& kept, std::span<const std::uint8_t> digest)
{
    return digest.size() == kept.size() && CRYPTO_memcmp(kept.data(), digest.data(), kept.size()) == 0;
}

// Copies, does not hash: the host already sends digests. Needs at least 32 bytes.
Digest DigestOf(std::span<const std::uint8_t> bytes)
{
    Digest d{};
    std::copy_n(bytes.begin(), d.size(), d.begin());
    return d;
}

bool Erased(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// "USBS" and a zero byte; any other byte after "USBS" tells that the command failed.
Report StatusReport(std::uint8_t status = 0)
{
    Report r(kReportSize, 0);
    std::memcpy(r.data() + 1, "USBS", 4);
    r[5] = status;
    return r;
}

}  // namespace

Digest Sha256(std::span<const std::uint8_t> bytes)
{
    Digest d{};
    SHA256(bytes.data(), bytes.size(), d.data());
    return d;
}

void DiskAdapterModel::ArmFault(AdapterFault fault, std::optional<std::uint16_t> command, unsigned count,
                                unsigned skip)
{
    // A zero count is not stored, because TakeFault decrements before it compares with zero and
    // the unsigned count would wrap.
    if (count > 0) faults_.push_back({fault, command, count, skip});
}

// The kept state and the armed faults survive; only what the adapter holds in working memory goes.
void DiskAdapterModel::PowerCycle()
{
    auth_ = Auth::kLocked;
    receiving_.reset();
    readAddress_ = writeAddress_ = 0;
}

const char* DiskAdapterModel::Rights() const
{
    switch (auth_) {
    case Auth::kUser: return "user";
    case Auth::kAdmin: return "admin";
    case Auth::kLocked: break;
    }
    return "none";
}

// Only the first armed fault that matches is looked at, even while it is still skipping, so later
// ones for the same command wait their turn. With skip 2 and count 1, two commands pass, the third
// gets the fault and the entry is removed.
std::optional<AdapterFault> DiskAdapterModel::TakeFault(const Command& c)
{
    const auto it = std::find_if(faults_.begin(), faults_.end(), [&](const ArmedFault& f) {
        return !f.command || *f.command == Key(c.client, c.index);
    });
    if (it == faults_.end()) return std::nullopt;
    if (it->skip > 0) {
        --it->skip;
        return std::nullopt;
    }
    const AdapterFault fault = it->fault;
    if (--it->count == 0) faults_.erase(it);
    return fault;
}

std::string DiskAdapterModel::OutputReport(std::span<const std::uint8_t> report, std::vector<Report>& replies)
{
    if (report.size() != kReportSize || report[0] != 0) return "report refused: not 65 bytes with ID 0";
    const auto payload = report.subspan(1);
    // Tested before receiving_, so that a host that gave up a transfer can start a new command at
    // once.
    if (std::memcmp(payload.data(), "USBC", 4) == 0) return StartCommand(payload, replies);
    if (receiving_) return ReceiveData(payload, replies);
    return "stray report ignored";
}

std::string DiskAdapterModel::StartCommand(std::span<const std::uint8_t> payload, std::vector<Report>& replies)
{
    receiving_.reset();  // a new command block ends any half-received one
    // The layout of a USB mass-storage command block: transfer length at byte 8, direction at 12,
    // CDB length at 14, the CDB itself from 15.
    const auto cdb = payload.subspan(15);
    if (payload[14] != 10 || cdb[0] != kVendorOpcode) return "command refused: not a vendor command block";
    Command c;
    c.client = cdb[2];
    c.index = cdb[3];
    c.value = cdb[4];
    const std::size_t length = BigEndian(cdb.subspan(7, 2));
    // The length field includes the 16-byte header, so 272 means 256 data bytes. Anything below 16
    // would wrap in the subtraction that follows.
    if (length < kHeader) return "command refused: length below 16";
    c.dataLength = length - kHeader;
    const std::string name = CommandName(c.client, c.index);
    // Bit 7 set means data to the host: there is no stage to wait for, so the command runs and is
    // answered here.
    if (payload[12] == 0x80) {
        const std::optional<AdapterFault> fault = TakeFault(c);
        if (fault == AdapterFault::kRefuse) {
            replies.push_back(StatusReport(1));
            return name + " refused by fault";
        }
        std::string what = name;
        const std::vector<std::uint8_t> data = Read(c, what);
        Answer(fault, &data, replies);
        return what;
    }
    // Little-endian, unlike the CDB's own fields. A 32-byte digest makes 16 + 32 + 16 = 64, one
    // report; a 256-byte chunk makes 288, five reports.
    c.stageLength = LittleEndian(payload.subspan(8, 4));
    // No reply is sent on a mismatch, and receiving_ stays empty, so the data reports that follow
    // count as strays.
    if (c.stageLength != kHeader + c.dataLength + kTrailer) return name + " refused: transfer length";
    receiving_ = std::move(c);
    return name + " receiving";
}

std::string DiskAdapterModel::ReceiveData(std::span<const std::uint8_t> payload, std::vector<Report>& replies)
{
    Command& c = *receiving_;
    // The last report may be part padding: of a 288-byte stage, the fifth report gives 32 bytes
    // and the rest is ignored.
    const std::size_t take = std::min(kPayload, c.stageLength - c.stage.size());
    c.stage.insert(c.stage.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    if (c.stage.size() < c.stageLength) return "data";
    // Moved out first, so that the adapter is ready for a new command whatever happens below. c
    // refers into receiving_ and must not be used after the reset.
    const Command done = std::move(c);
    receiving_.reset();
    std::string what = CommandName(done.client, done.index);
    const std::uint8_t* h = done.stage.data();
    // The header has to repeat the client, index, value and length of the command block. Its
    // length counts the header too: 48 for a 32-byte digest.
    const bool headerOk = std::memcmp(h, "eSATA-AAUP", 10) == 0 && h[10] == done.client && h[11] == 0 &&
                          h[12] == done.index && h[13] == done.value &&
                          BigEndian(std::span(done.stage).subspan(14, 2)) == done.dataLength + kHeader;
    if (!headerOk) {
        what += " refused: data header";
        Answer(std::nullopt, nullptr, replies);
        return what;
    }
    // Asked only once the whole stage has arrived with a good header, so that aborted or malformed
    // commands do not use up an armed fault.
    const std::optional<AdapterFault> fault = TakeFault(done);
    if (fault == AdapterFault::kRefuse) {
        replies.push_back(StatusReport(1));
        return what + " refused by fault";
    }
    // The result is not passed on to Answer: a right and a wrong password get the same status
    // report, and the host can tell them apart with the state command, 0x3040.
    Write(done, std::span(done.stage).subspan(kHeader, done.dataLength), what);
    Answer(fault, nullptr, replies);
    return what;
}

void DiskAdapterModel::Answer(std::optional<AdapterFault> fault, const std::vector<std::uint8_t>* data,
                              std::vector<Report>& replies)
{
    // Rounded up: a chunk's answer of 272 bytes takes (272 + 63) / 64 = 5 reports, the last with
    // 16 bytes and zeros after them.
    std::size_t reports = data ? (data->size() + kPayload - 1) / kPayload : 0;
    if (fault == AdapterFault::kShortReply && reports > 0) --reports;
    for (std::size_t i = 0; i < reports; ++i) {
        Report r(kReportSize, 0);
        const std::size_t at = i * kPayload;
        std::copy_n(data->begin() + static_cast<std::ptrdiff_t>(at), std::min(kPayload, data->size() - at),
                    r.begin() + 1);
        replies.push_back(std::move(r));
    }
    if (fault != AdapterFault::kLoseStatus) replies.push_back(StatusReport());
    if (fault == AdapterFault::kExtraReport) replies.push_back(StatusReport());
}

std::vector<std::uint8_t> DiskAdapterModel::Read(const Command& c, std::string& what)
{
    std::vector<std::uint8_t> reply(c.dataLength + kHeader, 0);
    switch (Key(c.client, c.index)) {
    case 0x3040:  // the state block: byte 20
        // Byte 20 exists only when the host asked for at least 5 data bytes, since the reply has
        // 16 more than that.
        if (reply.size() > 20) reply[20] = Unlocked() ? kStateUnlocked : kStateLocked;
        return reply;
    case 0x3020: auth_ = Auth::kLocked; return reply;
    case 0x3053:  // takes no credential
        state_.user.reset();
        changed_ = true;
        return reply;
    case 0x40A1:  // a chunk from reply byte 16 on; the address moves on
        // After address 0 is set, 48 reads return the whole store; the next finds the address at
        // 12288 and is refused without moving it.
        if (c.dataLength != kChunkSize || readAddress_ + kChunkSize > kStoreSize) break;
        std::memcpy(reply.data(), "eSATA-AADN", 10);
        std::copy_n(state_.store.begin() + static_cast<std::ptrdiff_t>(readAddress_), kChunkSize,
                    reply.begin() + kHeader);
        readAddress_ += kChunkSize;
        return reply;
    default: break;
    }
    what += " refused";  // the answer is zeros: the status report carries no result
    return reply;
}

bool DiskAdapterModel::Authenticate(const std::optional<Digest>& kept, std::span<const std::uint8_t> digest, Auth as)
{
    // While no digest is kept, no password matches.
    const bool ok = kept && Same(*kept, digest);
    auth_ = ok ? as : Auth::kLocked;  // a wrong password ends any login
    return ok;
}

// Replaces a kept digest when the first half of data matches it; a mismatch ends any login.
bool DiskAdapterModel::Change(std::optional<Digest>& changed, const std::optional<Digest>& proof,
                              std::span<const std::uint8_t> data)
{
    // The data is the proving digest followed by the new one, 32 bytes each. For 0x3056 and 0x3057
    // proof and changed are the same object, so the comparison must come before the assignment.
    // Success leaves the login as it was.
    if (data.size() != 64 || !proof || !Same(*proof, data.first(32))) {
        auth_ = Auth::kLocked;
        return false;
    }
    changed = DigestOf(data.subspan(32));
    changed_ = true;
    return true;
}

bool DiskAdapterModel::SetAddress(std::size_t& address, std::span<const std::uint8_t> data, std::size_t alignment)
{
    if (data.size() != 4) return false;
    const std::size_t offset = BigEndian(data);
    // On refusal the old address stays. With 4096 alignment the valid offsets are 0, 4096 and
    // 8192; 12288 is already past the end.
    if (offset % alignment != 0 || offset >= kStoreSize) return false;
    address = offset;
    return true;
}

bool DiskAdapterModel::WriteChunk(std::span<const std::uint8_t> data)
{
    const std::size_t at = writeAddress_;
    writeAddress_ += kChunkSize;  // the address moves on whether or not the chunk is taken
    if (data.size() != kChunkSize || at + kChunkSize > kStoreSize) return false;
    const auto chunk = std::span(state_.store).subspan(at, kChunkSize);
    // Rewriting a chunk therefore takes an erase of its whole 4096-byte sector, 16 chunks, first.
    if (!Erased(chunk)) return false;  // flash: only erased space takes a write
    std::copy(data.begin(), data.end(), chunk.begin());
    changed_ = true;
    return true;
}

bool DiskAdapterModel::Write(const Command& c, std::span<const std::uint8_t> data, std::string& what)
{
    bool ok = false;
    // The erase address is local, so erasing does not disturb the read and write addresses.
    std::size_t sector = 0;
    switch (Key(c.client, c.index)) {
    case 0x3001:  // a new administrator password, logged in with it; the user password goes
        // The assignment inside the condition is intended: ok also decides the log text at the
        // end.
        if ((ok = data.size() == 32)) {
            state_.admin = DigestOf(data);
            state_.user.reset();
            auth_ = Auth::kAdmin;
            changed_ = true;
        }
        break;
    case 0x3054: ok = data.size() == 32 && Authenticate(state_.admin, data, Auth::kAdmin); break;
    case 0x3055: ok = data.size() == 32 && Authenticate(state_.user, data, Auth::kUser); break;
    case 0x3056: ok = Change(state_.admin, state_.admin, data); break;
    case 0x3057: ok = Change(state_.user, state_.user, data); break;
    case 0x3052: ok = Change(state_.user, state_.admin, data); break;
    case 0x40A4: ok = SetAddress(readAddress_, data, kChunkSize); break;
    case 0x40A6: ok = SetAddress(writeAddress_, data, kChunkSize); break;
    case 0x40A7:
        if ((ok = SetAddress(sector, data, kSectorSize))) {
            std::fill_n(state_.store.begin() + static_cast<std::ptrdiff_t>(sector), kSectorSize, 0xFF);
            changed_ = true;
        }
        break;
    case 0x40A3: ok = WriteChunk(data); break;
    default: break;
    }
    if (!ok) what += " refused";
    return ok;
}

}  // namespace emulator::disk
