// What a host sends the secure flash drives' firmware: a run of SCSI commands, each with
// its CDB, data out and the room given for data in, played on a U32 drive and an FF03
// drive as the emulator plays them (the model first, then the shared command set). The
// drives, with their keys, start afresh for every input.
//
// Input: per command a selector byte (bit 0 the drive, bit 1 the LUN, bits 2-3 the
// direction), the CDB as a part, a byte giving how many parts of data out follow, those
// parts, and a byte giving the data-in room in 64-byte steps.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "emulator/Bank.h"
#include "emulator/Drive.h"
#include "emulator/SharedCommands.h"
#include "fuzz/FuzzDrives.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/Require.h"
#include "fuzz/ScratchFile.h"

namespace {

using fuzz::Require;

constexpr const char* kBank = R"({"drives": [
  {"serial": "FUZZU32DRIVE0001", "productId": "0x3111", "family": "secure-flash",
   "model": {"commandSet": "u32", "controllerId": "0x2275", "hiddenSectors": 64, "maxAttempts": 3},
   "luns": [{"type": "cdrom", "letter": "G", "image": "cd.img"},
            {"type": "disk", "letter": "H", "sectors": 256}],
   "hid": {"inputReportLength": 65, "outputReportLength": 65, "featureReportLength": 65}},
  {"serial": "FUZZFF03DRIVE001", "productId": "0x5104", "family": "secure-flash",
   "model": {"commandSet": "ff03", "hiddenSectors": 64, "maxAttempts": 3},
   "luns": [{"type": "cdrom", "letter": "I", "image": "cd.img"},
            {"type": "disk", "letter": "J", "sectors": 256}],
   "hid": {"inputReportLength": 65, "outputReportLength": 65, "featureReportLength": 65}}]})";

// An RSA key pair of that size as a PEM file in the scratch folder.
std::string KeyFile(const char* name, unsigned bits)
{
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(bits), EVP_PKEY_free);
    Require(key != nullptr, "a key pair is made");
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    Require(PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
            "the key pair is written");
    char* text = nullptr;
    const long length = BIO_get_mem_data(out.get(), &text);
    const auto file = fuzz::ScratchFolder() / name;
    fuzz::WriteScratchFile(file, {reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(length)});
    return file.string();
}

// The drives' key material, as the shared test data would give it.
const platform::Settings& Keys()
{
    static const platform::Settings settings = [] {
        platform::Settings s;
        fuzz::SetScramblerSettings(s);
        const auto folder = fuzz::ScratchFolder();
        std::vector<std::uint8_t> auth(64);
        for (std::size_t i = 0; i < auth.size(); ++i) auth[i] = static_cast<std::uint8_t>(i * 37 + 11);
        fuzz::WriteScratchFile(folder / "auth.bin", auth);
        s.Set("emulator", "device_auth_key", (folder / "auth.bin").string());
        s.Set("sdk", "session_label_tag", "54564c31");
        s.Set("emulator", "ff03_controller_key_1", KeyFile("controller.pem", 512));
        s.Set("emulator", "cdrom_key", KeyFile("cdrom.pem", 512));
        return s;
    }();
    return settings;
}

const emulator::Bank& FuzzBank()
{
    static const emulator::Bank bank = fuzz::LoadFuzzBank(kBank, "secure-bank.json");
    return bank;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 16 * 1024) return 0;
    std::vector<std::unique_ptr<emulator::Drive>> drives = fuzz::FreshDrives(FuzzBank(), Keys());
    for (const auto& drive : drives) drive->Model()->PoweredOn(*drive);
    fuzz::FuzzInput in(data, size);
    while (!in.AtEnd()) {
        const std::uint8_t selector = in.Byte();
        emulator::Drive& drive = *drives[selector & 1];
        const auto cdbPart = in.Part();
        const std::vector<std::uint8_t> cdb(cdbPart.begin(), cdbPart.end());
        std::vector<std::uint8_t> out;
        for (unsigned parts = in.Byte() % 5; parts > 0; --parts) {
            const auto part = in.Part();
            out.insert(out.end(), part.begin(), part.end());
        }
        emulator::ScsiRequest request;
        request.lun = (selector >> 1) & 1;
        request.cdb = cdb;
        request.direction = static_cast<platform::DataDirection>((selector >> 2) % 3);
        if (request.direction == platform::DataDirection::kOut) request.dataOut = out;
        request.dataInLength = static_cast<std::size_t>(in.Byte() % 17) * 64;
        if (cdb.empty()) continue;

        drive.BeginRequest(std::nullopt);
        (void)drive.Model()->DescribeCommand(cdb);
        auto answer = drive.Model()->Scsi(drive, request);
        const emulator::ScsiReply reply = answer ? std::move(*answer) : emulator::AnswerSharedCommand(drive, request);
        Require(reply.status == 0 || reply.status == 2, "a command ends GOOD or with CHECK CONDITION");
        Require(reply.status == 0 || reply.osError != 0 || reply.sense.size() >= 14, "a refusal carries its sense");
        Require(reply.transferred <= request.dataOut.size(), "no more data out is taken than was sent");
        (void)drive.TakeNotes();
    }
    return 0;
}
