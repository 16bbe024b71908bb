// What a host sends a flash drive's firmware, served as the emulator serves it: SCSI
// commands, HID output reports (command headers and data), feature reports set and
// fetched, to a drive of each command set. Protected writes and scrambled blocks may
// come sealed as a host seals them (under the drive's session keys and its scrambler), so
// that the firmware's reading of their contents is reached as well as their refusal.
// The drives start afresh for every input.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emulator/Drive.h"
#include "emulator/Hex.h"
#include "emulator/SharedCommands.h"
#include "emulator/flash/Crypto.h"
#include "emulator/flash/Scrambler.h"
#include "fuzz/FuzzDrives.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fuzz::Require;

// A drive of each command set: the FF group with feature-report data, the F3 group
// with sector streams; both come up in HID mode.
constexpr const char* kBank = R"({"drives": [
  {"serial": "FUZZFF03", "productId": "0x5104", "family": "flash",
   "luns": [{"type": "cdrom", "letter": "G", "image": "cd.img"}, {"type": "disk", "letter": "H", "sectors": 64}],
   "hid": {"usagePage": 12, "usage": 19, "inputReportLength": 65, "outputReportLength": 65, "featureReportLength": 65},
   "model": {"commandSet": "ff03", "hiddenSectors": 32, "mode": "hid"}},
  {"serial": "FUZZU32", "productId": "0x3111", "family": "flash",
   "luns": [{"type": "cdrom", "letter": "J", "image": "cd.img"}, {"type": "disk", "letter": "K", "sectors": 64}],
   "hid": {"usagePage": 12, "usage": 1, "inputReportLength": 65, "outputReportLength": 65, "featureReportLength": 0},
   "model": {"commandSet": "u32", "hiddenSectors": 32, "mode": "hid", "domainInfo": "00112233"}}]})";

constexpr std::uint8_t kSlot = 1, kUser = 2, kDomain = 3;
constexpr std::size_t kUnit = 512;

struct Session {
    emulator::flash::AesKey aes{};
    emulator::flash::MacKey mac{};
    emulator::flash::Block16 chain{};  // in the host's record order
};

const platform::Settings& ScramblerSettings()
{
    static const platform::Settings settings = [] {
        platform::Settings s;
        fuzz::SetScramblerSettings(s);
        return s;
    }();
    return settings;
}

// The session a handshake would leave in slot 1.
void OpenSession(emulator::Drive& drive, const Session& s)
{
    const nlohmann::json request = {{"slot", kSlot},
                                    {"user", kUser},
                                    {"domain", kDomain},
                                    {"aesKey", emulator::ToHex(s.aes)},
                                    {"macKey", emulator::ToHex(s.mac)},
                                    {"chain", emulator::ToHex(s.chain)}};
    Require(drive.Model()->Control(drive, "session", request).has_value(), "the session opens");
}

// Pages and parameter unit encrypted from the reversed chain, the unit ending in its MAC.
void SealWrite(const Session& s, std::span<const std::uint8_t> cdb, Bytes& data)
{
    data.resize(std::max(kUnit, (data.size() + kUnit - 1) / kUnit * kUnit), 0);
    Bytes message(data.begin(), data.end() - 32);
    message.insert(message.end(), cdb.begin(), cdb.begin() + 12);
    message[message.size() - 11] &= 0x1F;
    message.push_back(kUser);
    message.push_back(kDomain);
    message.resize(message.size() + 18, 0);
    const auto mac = emulator::flash::HmacSha256(s.mac, message);
    std::copy(mac.begin(), mac.end(), data.end() - 32);
    emulator::flash::Block16 iv;
    std::reverse_copy(s.chain.begin(), s.chain.end(), iv.begin());
    emulator::flash::AesCbc(true, s.aes, iv, data);
}

void Scsi(fuzz::FuzzInput& input, emulator::Drive& drive, Session& session)
{
    const std::uint8_t how = input.Byte();
    const auto cdbPart = input.Part();
    Bytes cdb(cdbPart.begin(), cdbPart.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(cdbPart.size(), 16)));
    if (cdb.empty()) return;
    const auto direction = static_cast<platform::DataDirection>((how & 3) % 3);
    const std::size_t length = (std::size_t{input.Byte()} << 8 | input.Byte()) % (66 * kUnit + 1);
    Bytes data;
    if (direction == platform::DataDirection::kOut) {
        const auto part = input.Part();
        data.assign(length, 0);
        std::copy_n(part.begin(), std::min(part.size(), data.size()), data.begin());
        const bool sealed = (how & 0x10) && cdb.size() >= 12;
        if (sealed) SealWrite(session, cdb, data);
        if ((how & 0x20) && data.size() >= kUnit) {
            emulator::flash::Scrambler::FromSettings(ScramblerSettings(), nullptr)
                ->Encode(std::span<std::uint8_t, kUnit>(data.data(), kUnit), input.Byte());
        }
    }
    drive.Model()->DescribeCommand(cdb);
    drive.BeginRequest(std::nullopt);
    const emulator::ScsiRequest request{how & 0x40 ? 1u : 0u, cdb, direction, data,
                                        direction == platform::DataDirection::kIn ? length : 0, 0};
    const auto reply = drive.Model()->Scsi(drive, request);
    const emulator::ScsiReply r = reply ? *reply : emulator::AnswerSharedCommand(drive, request);
    Require(r.osError != 0 || r.status == 0 || (r.status == 2 && !r.sense.empty()),
            "a command is done, or refused with its sense, or fails as a transfer");
    if ((how & 0x10) && r.osError == 0 && r.status == 0 && data.size() >= 16) {
        std::copy(data.end() - 16, data.end(), session.chain.begin());
    }
}

void Hid(fuzz::FuzzInput& input, emulator::Drive& drive, std::uint8_t kind)
{
    const auto part = input.Part();
    const Bytes report(part.begin(), part.end());
    drive.BeginRequest(std::nullopt);
    if (kind == 1 && !report.empty()) {
        drive.Model()->DescribeReport(report, emulator::ReportKind::kOutput);
        drive.Model()->ReportCommand(report);
        drive.Model()->OutputReport(drive, report);
    } else if (kind == 2 && !report.empty()) {
        drive.Model()->DescribeReport(report, emulator::ReportKind::kFeature);
        drive.Model()->SetFeature(drive, report);
    } else {
        const std::size_t room = input.Byte();
        Bytes got;
        drive.Model()->GetFeature(drive, report.empty() ? 0 : report[0], room, got);
        drive.Model()->DescribeReport(got, emulator::ReportKind::kFeature);
    }
    for (const Bytes& queued : drive.Input()) Require(!queued.empty(), "an input report has its ID byte");
    // The host reads the queue; what it leaves would only grow.
    while (drive.Input().size() > 256) drive.Input().pop_front();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    static const emulator::Bank bank = fuzz::LoadFuzzBank(kBank, "flash-bank.json");
    fuzz::EmptyDriveState();
    // A drive opens at its first command: most inputs speak to one, and opening is the
    // dearest part of an input.
    std::array<std::unique_ptr<emulator::Drive>, 2> drives;
    std::array<Session, 2> sessions;
    const auto driveFor = [&](std::size_t d) -> emulator::Drive& {
        if (!drives[d]) {
            drives[d] = fuzz::OpenDrive(bank.drives[d], static_cast<unsigned>(d + 1), ScramblerSettings());
            for (std::size_t i = 0; i < 32; ++i) {
                sessions[d].aes[i] = static_cast<std::uint8_t>(i * 7 + d);
                sessions[d].mac[i] = static_cast<std::uint8_t>(i * 11 + d);
            }
            OpenSession(*drives[d], sessions[d]);
        }
        return *drives[d];
    };
    for (int commands = 0; commands < 24 && !input.AtEnd(); ++commands) {
        const std::uint8_t pick = input.Byte();
        emulator::Drive& drive = driveFor(pick & 1);
        const std::uint8_t kind = (pick >> 1) % 4;
        if (kind == 0) {
            Scsi(input, drive, sessions[pick & 1]);
        } else {
            Hid(input, drive, kind);
        }
    }
    return 0;
}
