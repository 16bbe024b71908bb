// commands_bench: the command classes over a vardex-emulator, each beside a peer that moves
// the same bytes through the same emulator by the plainest means, as ratios:
//   - HID sector streams (ReadBlocksHID, WriteBlocksHID, 256 KiB) against the same header,
//     data and status reports written and read straight through the platform;
//   - WriteSectorsVendor (one FF 05 01 per sector, 256 KiB) against one WRITE(10) of the bytes;
//   - a 64-page protected hidden-area write (WriteHiddenArea) against OpenSSL AES-256-CBC and
//     HMAC-SHA-256 over the same bytes plus one WRITE(10) of the transfer's length.
//   - one command's round trip (TEST UNIT READY, and a 64 KiB WRITE(10), both by letter)
//     through the emulated backend and the emulator, against the same request and reply
//     bytes over a bare Unix socket, with its request frame played raw through the emulator
//     beside;
//   - the protected hidden-area write against the raw replay of its own commands, once as
//     they are and once after the host's encryption and MACs of them;
//   - an empty call posted to a worker thread, as the flash families post every SDK call,
//     against a plain call of the same function.
// Each pair runs in turns after a warm-up; the best turn of each counts.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/support/BareSocketPeer.h"
#include "bench/support/BestTime.h"
#include "bench/support/CommandStream.h"
#include "bench/support/Figure.h"
#include "frame/PostedCallWorker.h"
#include "sdk/commands/CDeviceIO_Secure.h"
#include "sdk/commands/CSCSICommander.h"
#include "sdk/commands/CommandContext.h"
#include "sdk/crypto/CAES.h"
#include "sdk/crypto/CSHA2.h"
#include "sdk/crypto/CbcEncryptAndHmac.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

constexpr const char* kFF03Drive = "VDX5104A00000001";  // disk J, HID header "TORM"
constexpr const char* kU32Drive = "VDX3111A00000001";   // disk H
constexpr std::uint32_t kSectors = 512;                 // 256 KiB
constexpr std::uint32_t kPages = 64;
constexpr int kTurns = 3;
constexpr int kReplayTurns = 60;   // one protected write a turn: the best of few is chance
constexpr int kRoundTrips = 2000;  // commands per turn of a round-trip figure

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t n)
{
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    return v;
}

void PutLE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One command as raw reports: a "TORM" header, the data reports and the status report.
bool RawHidCommand(platform::HidDevices& hids, const std::string& node, const std::array<std::uint8_t, 12>& cdb,
                   bool in, Bytes& data)
{
    int error = 0;
    const auto hid = hids.Open(node, &error);
    if (!hid) return false;
    const platform::HidCaps caps = hid->Caps();
    const std::size_t payload = caps.inputReportLength - 1;
    Bytes report(caps.outputReportLength, 0);
    report[1] = cdb[1];
    report[2] = cdb[2];
    PutLE32(&report[3], static_cast<std::uint32_t>(data.size()));
    PutLE32(&report[7], in ? static_cast<std::uint32_t>(data.size() / payload) : 0);
    std::copy_n("TORM", 4, report.begin() + 11);
    report[15] = in ? 1 : 0;
    std::copy(cdb.begin() + 3, cdb.end(), report.begin() + 17);
    std::size_t moved = 0;
    if (hid->Write(report, moved) != 0 || moved != report.size()) return false;
    Bytes input(caps.inputReportLength);
    for (std::size_t at = 0; at < data.size(); at += payload) {
        if (in) {
            if (hid->Read(input, std::chrono::seconds(10), moved) != 0) return false;
            std::copy_n(input.begin() + 1, payload, data.begin() + static_cast<long>(at));
        } else {
            std::fill(report.begin(), report.end(), 0);
            std::copy_n(data.begin() + static_cast<long>(at), std::min(payload, data.size() - at), report.begin() + 1);
            if (hid->Write(report, moved) != 0) return false;
        }
    }
    return hid->Read(input, std::chrono::seconds(10), moved) == 0 && input[7] == 0;
}

bool RawWrite10(platform::ScsiPassThrough& scsi, const std::string& target, Bytes& data)
{
    const auto blocks = static_cast<std::uint32_t>(data.size() / 512);
    const std::array<std::uint8_t, 10> cdb{0x2A, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(blocks >> 8),
                                           static_cast<std::uint8_t>(blocks)};
    return scsi.Execute(target, cdb, platform::DataDirection::kOut, data, std::chrono::seconds(10)).Code() == 0;
}

// What a protected write computes: AES-256-CBC over the pages and the unit, HMAC-SHA-256 over them.
bool OpenSslProtect(const std::uint8_t* key, const std::uint8_t* macKey, const Bytes& plain, Bytes& cipher)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const std::uint8_t iv[16] = {};
    int n = 0;
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1 && EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), static_cast<int>(plain.size())) == 1;
    EVP_CIPHER_CTX_free(ctx);
    std::uint8_t mac[32];
    unsigned macLength = 0;
    ok = ok && HMAC(EVP_sha256(), macKey, 32, plain.data(), plain.size(), mac, &macLength) != nullptr;
    return ok;
}

// What a protected write of the pages computes on the host besides its two requests, by the
// library's own means: the pages encrypted and MACed in one pass, the unit's MAC and
// encryption, then the reply unit decrypted and its MAC computed.
bool SecureWriteCrypto(const std::uint8_t* session, const Bytes& pages, Bytes& transfer)
{
    const std::uint8_t* aesKey = session + 64;
    const std::uint8_t* macKey = session + 96;
    std::uint8_t iv[16] = {};
    const CSHA2 sha;
    CSHA2::Context mac;
    sha.HmacStarts(mac, macKey, 32, 0);
    if (CbcEncryptAndHmac(aesKey, 32, iv, pages.data(), transfer.data(), pages.size(), mac) != 0) return false;
    std::uint8_t* unit = transfer.data() + pages.size();
    std::fill_n(unit, CDeviceIO_Secure::kUnitSize, 0);
    sha.HmacUpdate(mac, unit, 480);
    const std::uint8_t tail[32] = {};  // the CDB, user, domain and zeros
    sha.HmacUpdate(mac, tail, sizeof tail);
    sha.HmacFinish(mac, unit + 480);
    CAES aes;
    aes.SetKey(aesKey, 32);
    aes.CryptCbc(CAES::kEncrypt, CDeviceIO_Secure::kUnitSize, iv, unit, unit);
    std::uint8_t zero[16] = {}, reply[CDeviceIO_Secure::kUnitSize], check[32];
    aes.CryptCbc(CAES::kDecrypt, CDeviceIO_Secure::kUnitSize, zero, unit, reply);
    CDeviceIO_Secure::ComputeMac(check, macKey, nullptr, 0, reply, tail, 0, 0, nullptr);
    return true;
}

std::string TargetOf(platform::Devices& devices, const std::string& serial, int type)
{
    platform::Topology t;
    devices.Topology().Snapshot(t);
    std::string usbId;
    for (const auto& d : t.devices) {
        if (d.serial == serial) usbId = d.id;
    }
    for (const auto& lun : t.luns) {
        if (lun.usbDeviceId == usbId && lun.scsiType == type) return lun.sgNode;
    }
    return {};
}

std::string HidNode(platform::Devices& devices, const std::string& serial)
{
    platform::Topology t;
    devices.Topology().Snapshot(t);
    for (const auto& d : t.devices) {
        if (d.serial == serial) devices.Topology().ModeSwitchKnock(d.id, {5, 5, 6, 6, 5, 5});
    }
    devices.Topology().Snapshot(t);
    for (const auto& h : t.hids) {
        if (h.serial == serial) return h.node;
    }
    return {};
}

std::string Hex(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        s += two;
    }
    return s;
}

double Seconds(const std::function<bool()>& run, bool* ok)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips && *ok; ++i) *ok = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRoundTrips;
}

// One command through the backend and the emulator; its one request frame, captured, played
// raw through the emulator; the same frame over a bare socket to a peer that answers with
// the emulator's reply. Interleaved turns, the best of each.
bool PrintRoundTrip(emutest::EmulatorProcess& emulator, const std::string& what, const std::function<bool()>& command,
                    std::string* error)
{
    const bench::CommandStream one = bench::CaptureStream(emulator, command, error);
    if (one.frames.size() != 1) {
        if (error->empty()) *error = what + " sent " + std::to_string(one.frames.size()) + " requests, not one";
        return false;
    }
    const auto replay = bench::RawReplay::Open(emulator.Socket(), error);
    std::vector<std::vector<std::uint8_t>> replies;
    if (!replay || !replay->Play(one, &replies)) return false;
    const auto bare = bench::BareSocketPeer::Start(std::move(replies), error);
    if (!bare) return false;
    bool ok = true;
    double ours = 1e9, raw = 1e9, floor = 1e9;
    for (int turn = 0; turn <= kTurns && ok; ++turn) {
        ours = std::min(ours, Seconds(command, &ok));
        raw = std::min(raw, Seconds([&] { return replay->Play(one); }, &ok));
        floor = std::min(floor, Seconds([&] { return bare->RoundTrip(one.frames[0]); }, &ok));
    }
    if (!ok) {
        *error = what + ": a round trip failed";
        return false;
    }
    char detail[160];
    std::snprintf(detail, sizeof detail, "%.1f us against %.1f us; its request frame raw through the emulator %.1f us",
                  ours * 1e6, floor * 1e6, raw * 1e6);
    bench::PrintFigure(what, floor / ours, "a bare Unix-socket round trip of the same bytes", detail);
    bench::PrintCostOverSocket(what, ours, floor, 1);
    return true;
}

// The worker of an empty call: it answers its id.
class EmptyCalls final : public othreads::PostedCallWorker<int, 1> {
public:
    ~EmptyCalls() override { StopWorker(); }

private:
    int DispatchCall(int id) override { return id; }
};

int AnswerId(int id)
{
    return id;
}

bool PrintPostedCall()
{
    EmptyCalls worker;
    int (*volatile plain)(int) = &AnswerId;  // called, not inlined
    bool ok = true;
    double posted = 1e9, called = 1e9;
    for (int turn = 0; turn <= kTurns && ok; ++turn) {
        posted = std::min(posted, Seconds([&] { return worker.CallLoop(7) == 7; }, &ok));
        called = std::min(called, Seconds([&] { return plain(7) == 7; }, &ok));
    }
    char detail[96];
    std::snprintf(detail, sizeof detail, "%.2f us against %.3f us", posted * 1e6, called * 1e6);
    bench::PrintFigure("one empty call posted to a worker (PostedCallWorker)", called / posted, "a plain call", detail);
    return ok;
}

int Fail(const std::string& why)
{
    std::cerr << "commands_bench: " << why << "\n";
    return 1;
}

}  // namespace

int main()
{
    std::string error;
    // The U32 drive's session is the bare flash core's.
    emutest::EmulatorProcess::Options options;
    options.bank = emutest::FlashCoreBank();
    auto emulator = emutest::EmulatorProcess::Start(options, &error);
    if (!emulator) return Fail(error);
    emulator->ExportEnvironment();
    const auto context = CommandContext::Current(&error);
    if (!context) return Fail(error);
    platform::Devices& devices = context->Devices();

    const std::string node = HidNode(devices, kFF03Drive);
    const std::string ff03Disk = TargetOf(devices, kFF03Drive, 0), u32Disk = TargetOf(devices, kU32Drive, 0);
    if (node.empty() || ff03Disk.empty() || u32Disk.empty()) return Fail("the default bank's flash drives are not there");
    CSCSICommander hid(node.c_str(), static_cast<std::uint32_t>(node.size()));
    hid.SetHidMode(kHidModeTorm);
    const CSCSICommander letter('J', kNoHandle);

    bool ok = true;
    Bytes data = Pattern(std::size_t{kSectors} * 512), back(data.size());
    const std::array<std::uint8_t, 12> streamOut{0xFF, 0x05, 0x01, 0xFF, 0, 0, 0, 0, kSectors & 0xFF, kSectors >> 8};
    const std::array<std::uint8_t, 12> streamIn{0xFF, 0x06, 0x01, 0xFF, 0, 0, 0, 0, kSectors & 0xFF, kSectors >> 8};

    // The hidden store holds 2048 sectors: both streams address its first 512.
    const auto best = [&ok](const std::function<bool()>& run) { return bench::BestSeconds(run, kTurns, &ok); };
    const double writeStream = best([&] { return hid.WriteBlocksHID(0xFF, 0, kSectors, data.data()) == 0; });
    const double rawWrite = best([&] { return RawHidCommand(devices.Hid(), node, streamOut, false, data); });
    const double readStream = best([&] { return hid.ReadBlocksHID(0xFF, 0, kSectors, back.data()) == 0; });
    const double rawRead = best([&] { return RawHidCommand(devices.Hid(), node, streamIn, true, back); });
    const double vendor = best([&] { return letter.WriteSectorsVendor(0, kSectors, data.data(), 1, 1) == 0; });
    const double write10 = best([&] { return RawWrite10(devices.Scsi(), ff03Disk, data); });
    if (!ok) return Fail("a stream or sector write failed");

    // A secure session on the U32 drive, as a handshake would leave it.
    std::array<std::uint8_t, 128> started{};
    started[29] = 1;
    for (int i = 0; i < 32; ++i) started[64 + i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int i = 0; i < 32; ++i) started[96 + i] = static_cast<std::uint8_t>(0x40 + i);
    std::array<std::uint8_t, 128> session = started;
    // Both ends of the session as they began: a write advances them.
    const auto startSession = [&] {
        session = started;
        const auto reply = emulator->Control({{"op", "session"}, {"serial", kU32Drive}, {"slot", 1},
                                              {"aesKey", Hex(&session[64], 32)}, {"macKey", Hex(&session[96], 32)},
                                              {"area", 255}, {"chain", Hex(&session[32], 16)}});
        return reply.value("code", -1) == 0;
    };
    if (!startSession()) return Fail("the emulator set no session");
    const CSCSICommander u32('H', kNoHandle);
    Bytes pages = Pattern(std::size_t{kPages} * 512), sealed((kPages + 1) * 512), transfer((kPages + 1) * 512);
    const double secure =
        best([&] { return u32.WriteHiddenArea(session.data(), 0, kPages, pages.data(), kPages * 512, kPages) == 0; });
    Bytes unit = Pattern((kPages + 1) * 512);
    const double peer = best([&] {
        return OpenSslProtect(&session[64], &session[96], unit, sealed) && RawWrite10(devices.Scsi(), u32Disk, transfer);
    });
    if (!ok) return Fail("a protected write or its peer failed");

    std::uint8_t sense[18];
    if (!PrintRoundTrip(*emulator, "one emulated command's round trip (TEST UNIT READY by letter)",
                        [&] { return letter.TestUnitReady(sense) == 0; }, &error) ||
        !PrintRoundTrip(*emulator, "one emulated 64 KiB write's round trip (WRITE(10) by letter)",
                        [&] { return letter.WriteSectors10(0, 128, data.data()) == 0; }, &error)) {
        return Fail(error);
    }

    const auto bytes = static_cast<double>(data.size());
    bench::PrintSpeedFigure("WriteBlocksHID sector stream, 256 KiB", writeStream, rawWrite, "its raw HID reports", bytes);
    bench::PrintSpeedFigure("ReadBlocksHID sector stream, 256 KiB", readStream, rawRead, "its raw HID reports", bytes);
    bench::PrintSpeedFigure("WriteSectorsVendor, 256 KiB in 512-byte commands", vendor, write10,
                            "one WRITE(10) of the bytes", bytes);
    bench::PrintSpeedFigure("SecureWrite of 64 pages (WriteHiddenArea)", secure, peer,
                            "OpenSSL AES-256-CBC + HMAC-SHA-256 and one WRITE(10) of the transfer",
                            static_cast<double>(pages.size()));
    if (!PrintPostedCall()) return Fail("a posted call failed");
    const bench::RequiredWork crypto{"its host encryption and MACs (CbcEncryptAndHmac, the unit's and the reply's)",
                                     [&] { return SecureWriteCrypto(session.data(), pages, transfer); }};
    if (!bench::PrintReplayFigure(*emulator, "SecureWrite of 64 pages (WriteHiddenArea)", startSession,
                                  [&] { return u32.WriteHiddenArea(session.data(), 0, kPages, pages.data(), kPages * 512,
                                                                   kPages) == 0; },
                                  kReplayTurns, static_cast<double>(pages.size()), &error, crypto)) {
        return Fail(error);
    }
    return 0;
}
