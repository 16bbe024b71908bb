// services_bench: two of the device services beside a peer doing the same work by the
// plainest means, in one run, as ratios:
//   - SignCdImage of a 512 MiB image, whole-image and chained records, against
//     `openssl dgst -sha256 -sign` of the same file with the same RSA-2048 key;
//   - WriteDomainSectors of 16 MiB through a secure session (units of 64 sectors, each a
//     protected write) against WRITE(10) commands of 64 sectors on the same emulated LUN.
// Each pair runs in turns after a warm-up; the best turn of each counts.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/BestTime.h"
#include "bench/support/Figure.h"
#include "platform/PosixProcessRunner.h"
#include "sdk/commands/CommandContext.h"
#include "sdk/services/CUDVDevice_U32.h"
#include "tests/crypto/Hex.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/support/TempFolder.h"
#include "tests/support/emulator/EmulatorProcess.h"

namespace {

// A whole number of the 1 MiB blocks MakeImage writes: 512 of them.
constexpr std::uint64_t kImageBytes = 512ull << 20;
// A multiple of kUnit, so Write10 sends 32768 / 64 = 512 full commands and needs no short last
// one.
constexpr std::uint32_t kDomainSectors = 32768;  // 16 MiB
constexpr std::uint16_t kUnit = 64;
constexpr const char* kDrive = "VDXBNCH300000001";
constexpr int kTurns = 3;

// A file that cannot be opened gives empty Bytes, not an error, so the caller has to check the
// size.
Bytes ReadAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Fills the file block by block, stopping early once the stream has failed, which the result then
// tells.
bool MakeImage(const std::filesystem::path& file)
{
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::uint64_t at = 0; at < kImageBytes && out; at += block.size()) {
        // Since 131 * at is a multiple of 256 at each block start, the first term alone would make
        // all blocks alike. Adding the block's number sets neighbours apart: block 0 starts with
        // byte 0, block 1 with 1, block 2 with 2.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((at + i) * 131 + (at >> 20));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return static_cast<bool>(out);
}

// The signer reports its progress on standard output, where the figures go: it writes to
// standard error while it runs.
bool SignQuietly(const std::filesystem::path& image, const std::filesystem::path& signature, const Bytes& n,
                 const Bytes& d, int controllerId)
{
    // Text still in the stdio buffer goes wherever descriptor 1 points when it is flushed, so
    // figures printed earlier must leave before the switch.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return false;
    const bool signedOk = CUDVDevice_U32::SignCdImage(image.c_str(), signature.c_str(), n.data(), d.data(), controllerId);
    // The signer's own text must be flushed while descriptor 1 is still standard error, or it
    // would come out among the figures after the switch back.
    std::fflush(stdout);
    // A failed switch back counts as a failed signing, because later figures would go to the wrong
    // stream.
    const bool restored = dup2(saved, STDOUT_FILENO) >= 0;
    close(saved);
    return signedOk && restored;
}

// Signs through a child process, so the time taken includes starting it. True needs both a run the
// runner reports as 0 and a normal exit with status 0.
bool OpensslSign(const std::filesystem::path& pem, const std::filesystem::path& image,
                 const std::filesystem::path& signature)
{
    platform::ProcessResult result;
    return platform::PosixProcessRunner().Run({"/usr/bin/openssl", "dgst", "-sha256", "-sign", pem.string(), "-out",
                                               signature.string(), image.string()},
                                              result) == 0 &&
           result.exited && result.exitStatus == 0;
}

// A flash drive with a CD-ROM LUN and a disk LUN large enough for the domain writes.
nlohmann::json BenchBank()
{
    // The disk LUN has 1024 sectors more than the plain writes cover, 33792 in all, so the last of
    // them, at sectors 32704 to 32767, stays inside it.
    return servicestest::Bank({servicestest::FlashDrive(
        kDrive, "0x3111", "u32", {{"cdrom", "G"}, {"disk", "H", kDomainSectors + 1024}}, servicestest::kU32Signature)});
}

// The node of the first LUN of SCSI type 0, a direct-access disk; a CD-ROM has type 5. Empty when
// the snapshot fails or no such LUN is there.
std::string DiskTarget(platform::Devices& devices)
{
    platform::Topology t;
    if (devices.Topology().Snapshot(t) != 0) return {};
    for (const auto& lun : t.luns) {
        if (lun.scsiType == 0) return lun.sgNode;
    }
    return {};
}

// Copies each unit of data into one reused buffer and sends it, stopping at the first command that
// fails. The data must hold kDomainSectors * 512 bytes, as nothing here checks its size.
bool Write10(platform::ScsiPassThrough& scsi, const std::string& target, const Bytes& data)
{
    Bytes unit(std::size_t{kUnit} * 512);
    for (std::uint32_t lba = 0; lba < kDomainSectors; lba += kUnit) {
        std::copy_n(data.begin() + static_cast<long>(std::size_t{lba} * 512), unit.size(), unit.begin());
        // The block address is big-endian in bytes 2 to 5 and the sector count in bytes 7 and 8.
        // The last command's address, 32704, goes out as 00 00 7F C0. The count's high byte is
        // fixed at 0, so kUnit must stay below 256.
        const std::array<std::uint8_t, 10> cdb{0x2A,
                                               0,
                                               static_cast<std::uint8_t>(lba >> 24),
                                               static_cast<std::uint8_t>(lba >> 16),
                                               static_cast<std::uint8_t>(lba >> 8),
                                               static_cast<std::uint8_t>(lba),
                                               0,
                                               0,
                                               kUnit};
        if (scsi.Execute(target, cdb, platform::DataDirection::kOut, unit, std::chrono::seconds(10)).Code() != 0) {
            return false;
        }
    }
    return true;
}

// Reports on standard error, which leaves standard output to the figures, and gives main its exit
// status.
int Fail(const std::string& why)
{
    std::cerr << "services_bench: " << why << "\n";
    return 1;
}

}  // namespace

// Runs the signings first, then removes their image and starts the emulator for the sector writes.
// Figures are printed only after both parts have gone through.
int main()
{
    const std::filesystem::path keys = std::filesystem::path(TEST_DATA_DIR) / "services";
    const Bytes n = ReadAll(keys / "cd-update.n.bin"), d = ReadAll(keys / "cd-update.d.bin");
    // A 2048-bit modulus and exponent take 256 bytes each. SignCdImage gets bare pointers with no
    // length, so the sizes must be checked here.
    if (n.size() != 256 || d.size() != 256) return Fail("no CD-update key in " + keys.string());
    testsupport::TempFolder folder;
    const auto image = folder.Path() / "image.iso", ours = folder.Path() / "ours.sig",
               peer = folder.Path() / "peer.sig";
    if (!MakeImage(image)) return Fail("cannot write the image");

    bool ok = true;
    // One flag serves all the timings and stays false after any failure, so a single check after a
    // group covers each run in it.
    const auto best = [&ok](const std::function<bool()>& run) { return bench::BestSeconds(run, kTurns, &ok); };
    // The controller id picks the form of the record: 0x2315 the whole-image one, 0x2275 the
    // chained one.
    const double whole = best([&] { return SignQuietly(image, ours, n, d, 0x2315); });
    const double chained = best([&] { return SignQuietly(image, ours, n, d, 0x2275); });
    const double openssl = best([&] { return OpensslSign(keys / "cd-update.pem", image, peer); });
    if (!ok) return Fail("a signing failed");
    std::filesystem::remove(image);

    std::string error;
    auto emulator = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(BenchBank()), &error);
    if (!emulator) return Fail(error);
    // Comes before the context and the device are made, since neither is handed the emulator as an
    // argument.
    emulator->ExportEnvironment();
    const auto context = CommandContext::Current(&error);
    if (!context) return Fail(error);
    const std::string disk = DiskTarget(context->Devices());
    if (disk.empty()) return Fail("the bench drive has no disk LUN");

    // A secure session on the disk domain, as a handshake would leave it.
    std::array<std::uint8_t, 128> session{};
    session[29] = 1, session[30] = 1, session[31] = 2;
    // The AES key, A0 to BF, fills bytes 64 to 95 and the MAC key, 40 to 5F, bytes 96 to 127.
    for (int i = 0; i < 32; ++i) session[64 + i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int i = 0; i < 32; ++i) session[96 + i] = static_cast<std::uint8_t>(0x40 + i);
    // The emulator gets its keys and chain value from the same array that WriteDomainSectors is
    // given, so both sides hold the same session. A reply without a code counts as a refusal.
    const auto reply = emulator->Control({{"op", "session"}, {"serial", kDrive}, {"slot", 1}, {"user", 1},
                                          {"domain", 2}, {"area", 1}, {"aesKey", ToHex(&session[64], 32)},
                                          {"macKey", ToHex(&session[96], 32)}, {"chain", ToHex(&session[32], 16)}});
    if (reply.value("code", -1) != 0) return Fail("the emulator set no session: " + reply.dump());

    Bytes data(std::size_t{kDomainSectors} * 512);
    // The first term repeats every 256 bytes; adding the sector number makes neighbouring sectors
    // differ, sector 0 starting with 0 and sector 1 with 1.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    // H is the letter BenchBank gives the disk LUN.
    const CUDVDevice_U32 device('H', kNoHandle);
    const double domain =
        best([&] { return device.WriteDomainSectors(session.data(), 0, kDomainSectors, data.data(), 0, kUnit) == 0; });
    const double plain = best([&] { return Write10(context->Devices().Scsi(), disk, data); });
    if (!ok) return Fail("a domain write or its peer failed");

    const auto imageBytes = static_cast<double>(kImageBytes);
    // Both record forms are set against the one openssl time, as openssl signs the same file
    // either way.
    bench::PrintSpeedFigure("SignCdImage, 512 MiB, whole-image record", whole, openssl, "openssl dgst -sha256 -sign",
                            imageBytes);
    bench::PrintSpeedFigure("SignCdImage, 512 MiB, chained records", chained, openssl, "openssl dgst -sha256 -sign",
                            imageBytes);
    bench::PrintSpeedFigure("WriteDomainSectors, 16 MiB in units of 64 sectors", domain, plain,
                            "WRITE(10) of 64 sectors on the same LUN", static_cast<double>(data.size()));
    return 0;
}
