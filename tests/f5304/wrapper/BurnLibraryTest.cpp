// CD-ROM burns through libDWOv5304.so on the emulated fingerprint drive alone, its CD-ROM
// area locked with the CD key (the SDK opens it by the key exchange and encrypts every
// block) or plain (opened by the device key), over pass-through and over the HID channel.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "frame/IDeviceWrapper.h"
#include "platform/Library.h"
#include "tests/disk/Outcome.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Sha256Hex.h"
#include "tests/support/emulator/EmulatorProcess.h"
#include "tests/support/volume/ToolRun.h"

namespace {

using disktest::Outcome;
using disktest::Take;
using nlohmann::json;

constexpr const char* kSerial = "VDX5304A00000001";
constexpr std::size_t kBlock = 2048;
constexpr std::size_t kChunk = 65536;
// 7.5 chunks: the last run of the area is shorter than 32 blocks.
constexpr std::size_t kAreaBlocks = 240;
constexpr std::size_t kArea = kAreaBlocks * kBlock;

struct Mode {
    const char* name;
    bool locked;       // the CD-ROM area is protected by the CD key
    bool passThrough;  // vendor commands allowed; else the HID channel
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& info)
{
    return info.param.name;
}

std::vector<unsigned char> ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Sha256Hex(const unsigned char* data, std::size_t size)
{
    return testsupport::Sha256Hex(std::span(data, size));
}

struct Progress {
    std::vector<unsigned> done;
    std::vector<unsigned> totals;
    std::size_t cancelAt = 0;  // the call that answers false; 0: none does
};

bool Record(unsigned done, unsigned total, void* context)
{
    auto* p = static_cast<Progress*>(context);
    p->done.push_back(done);
    p->totals.push_back(total);
    return p->cancelAt == 0 || p->done.size() < p->cancelAt;
}

class BurnLibrary : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        std::ifstream in(emutest::DefaultBank());
        json bank = json::parse(in);
        json& drives = bank.at("drives");
        drives.erase(std::remove_if(drives.begin(), drives.end(),
                                    [](const json& d) { return d.at("serial") != kSerial; }),
                     drives.end());
        ASSERT_EQ(drives.size(), 1u);
        json& drive = drives[0];
        ASSERT_EQ(drive.at("luns")[0].at("type"), "cdrom");
        drive["luns"][0]["sectors"] = kAreaBlocks;
        drive["model"]["cdLocked"] = GetParam().locked;

        std::string error;
        emulator_ = emutest::EmulatorProcess::Start(emutest::EmulatorProcess::Options::WithBank(bank), &error);
        ASSERT_TRUE(emulator_) << error;
        ASSERT_TRUE(emulator_->SetVendorAccess(GetParam().passThrough)) << emulator_->LastError();
        emulator_->ExportEnvironment();
        library_ = platform::Library::Open(TEST_LIBRARY_DIR, "libDWOv5304.so", &error);
        ASSERT_TRUE(library_) << error;
        create_ = reinterpret_cast<CreateIDeviceWrapperFn>(library_->Symbol("CreateIDeviceWrapper"));
        destroy_ = reinterpret_cast<DestroyIDeviceWrapperFn>(library_->Symbol("DestroyIDeviceWrapper"));
        ASSERT_TRUE(create_ && destroy_);
    }
    void TearDown() override
    {
        if (wrapper_ != nullptr) destroy_(wrapper_);
    }

    // A wrapper started and aimed at the secure letter L.
    IDeviceWrapper& Selected()
    {
        if (wrapper_ != nullptr) destroy_(wrapper_);
        wrapper_ = create_();
        EXPECT_NE(wrapper_, nullptr);
        EXPECT_EQ(Take(wrapper_->Initialize(nullptr)), (Outcome{0, ""}));
        EXPECT_EQ(Take(wrapper_->SetActiveDevice('L')), (Outcome{0, ""}));
        return *wrapper_;
    }

    // The CD-ROM LUN as the drive holds it.
    std::vector<unsigned char> Area()
    {
        const auto file = folder_.Path() / "lun0.img";
        EXPECT_TRUE(emulator_->Dump(kSerial, "lun0", file)) << emulator_->LastError();
        return ReadFile(file);
    }

    // The digest of the CD-ROM LUN's image as the drive reports it; empty when it has none.
    std::string CdDigest()
    {
        const json state = emulator_->State(kSerial);
        for (const auto& lun : state["luns"]) {
            if (lun.value("type", "") == "cdrom") return lun.value("digest", "");
        }
        return "";
    }

    // The names of the areas the drive holds open.
    std::string OpenAreas()
    {
        const json state = emulator_->State(kSerial);
        std::string open;
        for (const auto& [name, area] : state["areas"].items()) {
            if (area.value("open", false)) open += name + "; ";
        }
        return open;
    }

    // Whether the area was closed after the last block write (FF 42 over pass-through,
    // FF 05 01 sector writes over HID): the authentication that opened it cancelled (FF 89).
    bool ClosedAfterLastWrite()
    {
        const std::vector<std::string> log = emulator_->CommandLog(true);
        std::size_t lastWrite = 0, lastClose = 0;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].find(" ff42") != std::string::npos || log[i].find(" ff0501") != std::string::npos) {
                lastWrite = i + 1;
            }
            if (log[i].find(" ff89") != std::string::npos) lastClose = i + 1;
        }
        return lastWrite != 0 && lastClose > lastWrite;
    }

    std::unique_ptr<emutest::EmulatorProcess> emulator_;
    std::optional<platform::Library> library_;
    CreateIDeviceWrapperFn create_ = nullptr;
    DestroyIDeviceWrapperFn destroy_ = nullptr;
    IDeviceWrapper* wrapper_ = nullptr;
    testsupport::TempFolder folder_;
};

// An ISO 9660 image made by genisoimage of a small tree.
std::vector<unsigned char> IsoImage(const std::filesystem::path& folder)
{
    const auto root = folder / "root";
    std::filesystem::create_directories(root);
    std::ofstream(root / "README.TXT") << "the fingerprint drive's own image\n";
    std::ofstream(root / "SETUP.BIN") << std::string(70000, 'x');
    const auto iso = folder / "image.iso";
    const volumetest::ToolOutput made =
        volumetest::RunTool({TOLVANE_GENISOIMAGE, "-quiet", "-J", "-r", "-o", iso.string(), root.string()});
    EXPECT_EQ(made.exitStatus, 0) << made.output;
    return ReadFile(iso);
}

// Each image lands byte for byte at the start of the area, its last block padded with zeros,
// and every block past it keeps what it held: the last run carries only the blocks the
// image needs, so an image one block short of an area that is not a multiple of 64 KiB
// fits. One progress report per run of 32 blocks, the last one the image's size. Each burn
// leaves the drive as locked as it found it.
TEST_P(BurnLibrary, ImagesLandOnTheAreaAndNothingPastThem)
{
    IDeviceWrapper& w = Selected();
    ASSERT_EQ(Area().size(), kArea);
    const std::string openBefore = OpenAreas();
    const std::vector<unsigned char> iso = IsoImage(folder_.Path());
    ASSERT_FALSE(iso.empty());
    ASSERT_LT(iso.size(), kArea);

    struct Row {
        const char* what;
        std::vector<unsigned char> image;
    };
    auto pattern = [](std::size_t size, unsigned seed) {
        std::vector<unsigned char> image(size);
        for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<unsigned char>(i * 13 + seed + i / 4096);
        return image;
    };
    const Row rows[] = {
        {"one block short of the area", pattern(kArea - kBlock, 1)},
        {"nothing", {}},
        {"one byte", pattern(1, 2)},
        {"one run", pattern(kChunk, 3)},
        {"one run and a byte", pattern(kChunk + 1, 4)},
        {"an ISO image", iso},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::size_t size = r.image.size();
        const std::vector<unsigned char> before = Area();
        ASSERT_EQ(before.size(), kArea);
        Progress progress;
        EXPECT_EQ(Take(w.BurnCdImage(r.image.data(), static_cast<unsigned>(size), nullptr, 0, &Record, &progress)),
                  (Outcome{0, ""}));
        std::vector<unsigned> expected;
        for (std::size_t done = kChunk; done < size + kChunk; done += kChunk) {
            expected.push_back(static_cast<unsigned>(std::min(done, size)));
        }
        EXPECT_EQ(progress.done, expected);
        EXPECT_EQ(progress.totals, std::vector<unsigned>(expected.size(), static_cast<unsigned>(size)));
        EXPECT_EQ(OpenAreas(), openBefore);

        const std::vector<unsigned char> after = Area();
        ASSERT_EQ(after.size(), kArea);
        EXPECT_EQ(Sha256Hex(after.data(), size), Sha256Hex(r.image.data(), size));
        const std::size_t written = (size + kBlock - 1) / kBlock * kBlock;
        EXPECT_TRUE(std::all_of(after.begin() + size, after.begin() + written, [](unsigned char b) { return b == 0; }))
            << "the last block is padded with zeros";
        EXPECT_EQ(Sha256Hex(after.data() + written, kArea - written), Sha256Hex(before.data() + written, kArea - written))
            << "the blocks past the image keep what they held";
    }
    // The ISO burnt last reads as one.
    const auto dumped = folder_.Path() / "lun0.img";
    ASSERT_TRUE(emulator_->Dump(kSerial, "lun0", dumped));
    const volumetest::ToolOutput listing = volumetest::RunTool({TOLVANE_ISOINFO, "-l", "-i", dumped.string()});
    EXPECT_NE(listing.output.find("README.TXT"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("SETUP.BIN"), std::string::npos) << listing.output;
}

// A callback that answers false after the first run: code 27, the area closed after the
// last write and the drive locked again, only that run written; a fresh burn afterwards opens the area again.
TEST_P(BurnLibrary, ACancelAfterTheFirstRunClosesTheArea)
{
    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> before = Area();
    ASSERT_EQ(before.size(), kArea);
    const std::string openBefore = OpenAreas();
    const std::vector<unsigned char> image(3 * kChunk, 0xA5);
    emulator_->CommandLog(true);
    Progress cancelled;
    cancelled.cancelAt = 1;
    EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, &Record, &cancelled)),
              (Outcome{27, "RA5304: Operation canceled."}));
    EXPECT_EQ(cancelled.done, std::vector<unsigned>{kChunk});
    EXPECT_TRUE(ClosedAfterLastWrite());
    EXPECT_EQ(OpenAreas(), openBefore);
    const std::vector<unsigned char> after = Area();
    ASSERT_EQ(after.size(), kArea);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kChunk, after.begin())) << "the first run written";
    EXPECT_TRUE(std::equal(before.begin() + kChunk, before.end(), after.begin() + kChunk)) << "nothing after the cancel";

    const std::vector<unsigned char> next(kChunk + 7, 0x3C);
    EXPECT_EQ(Take(w.BurnCdImage(next.data(), static_cast<unsigned>(next.size()), nullptr, 0, nullptr, nullptr)),
              (Outcome{0, ""}));
    EXPECT_TRUE(std::equal(next.begin(), next.end(), Area().begin()));
}

// An image one block longer than the area is refused before any block is written (the
// burn's status query read the area's size), with the refusal of the run that would have
// reached past the end: the old image stays whole, no progress is reported, the area is
// closed again. An image that fills the area to its end still goes in.
TEST_P(BurnLibrary, AnImagePastTheAreasEndLeavesTheOldImageWhole)
{
    IDeviceWrapper& w = Selected();
    const std::string openBefore = OpenAreas();
    const std::string before = CdDigest();
    ASSERT_FALSE(before.empty());
    const std::vector<unsigned char> image(kArea + kBlock, 0x71);
    emulator_->CommandLog(true);
    Progress progress;
    EXPECT_EQ(Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, &Record, &progress)),
              (Outcome{1, "RA5304: Device reported an error.\nDeviceSDK::WriteBlockCDROM: ErrCode=43"}));
    EXPECT_TRUE(progress.done.empty());
    for (const std::string& command : emulator_->CommandLog(true)) {
        EXPECT_EQ(command.find(" ff42"), std::string::npos) << command;
        EXPECT_EQ(command.find(" ff0501"), std::string::npos) << command;
    }
    EXPECT_EQ(CdDigest(), before) << "the old image overwritten";
    EXPECT_EQ(OpenAreas(), openBefore);

    const std::vector<unsigned char> whole(kArea, 0x2D);
    EXPECT_EQ(Take(w.BurnCdImage(whole.data(), static_cast<unsigned>(whole.size()), nullptr, 0, nullptr, nullptr)),
              (Outcome{0, ""}));
    EXPECT_EQ(Area(), whole);
}

// A fresh RSA-512 pair as the CD-ROM key record: modulus, public and private exponent,
// 64 bytes each, little-endian.
std::vector<unsigned char> ForeignCdKeyRecord()
{
    std::vector<unsigned char> record(192);
    EVP_PKEY* key = EVP_RSA_gen(512);
    EXPECT_NE(key, nullptr);
    if (key == nullptr) return record;
    const char* names[] = {"n", "e", "d"};
    for (int i = 0; i < 3; ++i) {
        BIGNUM* value = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key, names[i], &value), 1);
        EXPECT_EQ(BN_bn2lebinpad(value, record.data() + 64 * i, 64), 64);
        BN_clear_free(value);
    }
    EVP_PKEY_free(key);
    return record;
}

class LockedBurnLibrary : public BurnLibrary {};

// A key pair that holds but is not the one the area is locked with: the drive refuses the
// area's exchange, the burn fails without a block written, the area keeps its image.
TEST_P(LockedBurnLibrary, AForeignCdKeyWritesNothing)
{
    const std::filesystem::path conf = std::getenv("TOLVANE_CONF");
    std::ifstream in(conf);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t line = text.find("\ncd_key = ", text.find("[f5304]"));
    ASSERT_NE(line, std::string::npos);
    const std::size_t value = line + 10, end = text.find('\n', value);
    const auto record = folder_.Path() / "foreign-cd-key.bin";
    const std::vector<unsigned char> key = ForeignCdKeyRecord();
    std::ofstream(record, std::ios::binary).write(reinterpret_cast<const char*>(key.data()), 192);
    std::filesystem::permissions(record, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    text.replace(value, end - value, record.string());
    const auto foreignConf = folder_.Path() / "tolvane.conf";
    testsupport::WriteSettingsFile(foreignConf, text);
    ASSERT_EQ(::setenv("TOLVANE_CONF", foreignConf.c_str(), 1), 0);

    IDeviceWrapper& w = Selected();
    const std::vector<unsigned char> before = Area();
    const std::vector<unsigned char> image(2 * kChunk, 0x6B);
    emulator_->CommandLog(true);
    Progress progress;
    const Outcome burnt =
        Take(w.BurnCdImage(image.data(), static_cast<unsigned>(image.size()), nullptr, 0, &Record, &progress));
    EXPECT_EQ(burnt.code, 1) << burnt;
    EXPECT_NE(burnt.message.find("DeviceSDK::OpenLockedCDROM: ErrCode=40"), std::string::npos) << burnt;
    EXPECT_NE(burnt.message.find("RA5304: Device reported an error."), std::string::npos) << burnt;
    EXPECT_TRUE(progress.done.empty());
    for (const std::string& command : emulator_->CommandLog(true)) {
        EXPECT_EQ(command.find(" ff42"), std::string::npos) << command;
        EXPECT_EQ(command.find(" ff0501"), std::string::npos) << command;
    }
    EXPECT_EQ(Area(), before);
}

INSTANTIATE_TEST_SUITE_P(Locked, LockedBurnLibrary,
                         ::testing::Values(Mode{"LockedPassThrough", true, true}, Mode{"LockedHid", true, false}),
                         ModeName);

INSTANTIATE_TEST_SUITE_P(LockedAndPlain, BurnLibrary,
                         ::testing::Values(Mode{"LockedPassThrough", true, true}, Mode{"PlainPassThrough", false, true},
                                           Mode{"LockedHid", true, false}, Mode{"PlainHid", false, false}),
                         ModeName);

}  // namespace
