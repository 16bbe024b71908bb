// The formatter's entry points on emulated flash drives: the LUN as formatted equals the
// image writer's file for like inputs and passes the file-system tools, the command log is
// the plan command for command, and a refused, busy or vanished drive ends the format at
// once with the result the writers give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sdk/commands/TransportConstants.h"
#include "sdk/formatter/DeviceFormat.h"
#include "sdk/formatter/ExFatPlanner.h"
#include "sdk/formatter/FatPlanner.h"
#include "sdk/formatter/ImageFileSink.h"
#include "sdk/formatter/PlanWriter.h"
#include "sdk/services/CUDVDevice.h"
#include "tests/crypto/Hex.h"
#include "tests/formatter/ImageFiles.h"
#include "tests/sdk/commands/EmulatorContext.h"
#include "tests/sdk/services/FlashBank.h"
#include "tests/support/volume/VolumeOracle.h"

namespace {

using nlohmann::json;
using formatter::SectorPlan;
using formatter::StepKind;

constexpr const char* kPlainDrive = "VDXFMTP100000001";
constexpr const char* kSecureDrive = "VDXFMTS100000001";
constexpr std::uint8_t kDiskArea = 1;  // the disk LUN, behind the CD-ROM
constexpr std::uint32_t kExFatSectors = 40000;
constexpr std::uint32_t kFat16Sectors = 40000;  // FAT16 with 2 heads
constexpr std::uint32_t kFat12Sectors = 20000;
constexpr char kLabel[] = "RozazuRAZ";
// Over HID each sector write is a header, eight data reports and a status: a small exFAT
// volume keeps the formats over HID quick.
constexpr std::uint32_t kHidExFatSectors = 12288;
constexpr std::uint32_t kHidRdUnit = 256;

std::string Le32(std::uint32_t v)
{
    const Bytes b{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 24)};
    return ToHex(b);
}

std::string Byte(std::uint8_t v)
{
    return ToHex(Bytes{v});
}

// "RD" page of type 0xA5 with the unit as its LE16 at 4.
std::string RdPage(std::uint16_t unit)
{
    Bytes page(528, 0);
    page[0] = 0xA5;
    page[4] = static_cast<std::uint8_t>(unit);
    page[5] = static_cast<std::uint8_t>(unit >> 8);
    return ToHex(page);
}

// The vendor commands a plan becomes: one FF 05 01 per sector written, one FF 07 01 per clear.
std::vector<std::string> VendorCommands(const SectorPlan& plan, std::uint8_t area)
{
    std::vector<std::string> out;
    for (const formatter::PlanStep& step : plan.Steps()) {
        if (step.kind == StepKind::Clear) {
            out.push_back("ff0701" + Byte(area) + Le32(step.first) + Le32(step.count));
            continue;
        }
        for (std::uint32_t i = 0; i < step.count; ++i) out.push_back("ff0501" + Byte(area) + Le32(step.first + i) + "00000000");
    }
    return out;
}

class DeviceFormatTest : public commandstest::EmulatorContextTest {
protected:
    // A 5104-like drive (FF03 command set): CD-ROM LUN 0, disk LUN 1 of `sectors` on H.
    static json PlainDrive(std::uint32_t sectors, std::optional<std::uint16_t> rdUnit = std::nullopt)
    {
        json drive = servicestest::FlashDrive(kPlainDrive, "0x5104", "ff03", {{"cdrom", "G"}, {"disk", "H", sectors}},
                                              servicestest::kFf03Signature);
        if (rdUnit) drive["model"]["pages"]["RD"] = RdPage(*rdUnit);
        return drive;
    }

    Bytes Lun(const char* serial, std::uint32_t sectors)
    {
        const auto file = emu_->Folder() / "lun.dump";
        EXPECT_TRUE(emu_->Dump(serial, "lun1", file));
        Bytes bytes = formattertest::ReadBytes(file, 0, std::size_t{sectors} * 512);
        bytes.resize(std::size_t{sectors} * 512, 0);  // a sparse tail the dump may leave out
        return bytes;
    }

    // The file the image writer makes of the plan.
    Bytes Image(const SectorPlan& plan, std::uint32_t sectors)
    {
        const auto file = emu_->Folder() / "plan.img";
        std::string error;
        auto sink = formatter::ImageFileSink::Open(file, sectors, 0, &error);
        EXPECT_TRUE(sink) << error;
        if (!sink) return {};
        EXPECT_EQ(formatter::WritePlan(plan, *sink), 0);
        sink.reset();
        Bytes bytes = formattertest::ReadBytes(file, 0, std::size_t{sectors} * 512);
        bytes.resize(std::size_t{sectors} * 512, 0);
        return bytes;
    }

    // The CDBs of the log's sector writes and clears (and of any WRITE(10)), in order.
    std::vector<std::string> WritesSent()
    {
        std::vector<std::string> out;
        for (const std::string& line : emu_->CommandLog(true)) {
            for (const char* op : {" ff0501", " ff0701", " 2a"}) {
                const auto at = line.find(op);
                if (at != std::string::npos) out.push_back(line.substr(at + 1, line.find(' ', at + 1) - at - 1));
            }
        }
        return out;
    }

    // The volume of a whole-disk image checked by the tools at the partition.
    void ExpectClean(const Bytes& disk, bool exfat, std::uint64_t partitionStart)
    {
        const auto whole = emu_->Folder() / "disk.img";
        const auto part = emu_->Folder() / "part.img";
        std::ofstream(whole, std::ios::binary).write(reinterpret_cast<const char*>(disk.data()),
                                                     static_cast<std::streamsize>(disk.size()));
        ASSERT_TRUE(volumetest::ExtractRange(whole, partitionStart * 512, disk.size() - partitionStart * 512, part));
        const volumetest::FsckReport report = exfat ? volumetest::FsckExfat(part) : volumetest::FsckFat(part);
        EXPECT_TRUE(report.Clean()) << report.output;
        const auto table = volumetest::Sfdisk(whole);
        ASSERT_TRUE(table);
        ASSERT_EQ(table->partitions.size(), 1u);
        EXPECT_EQ(table->partitions[0].start, partitionStart);
    }

    static std::uint32_t FatVolumeId(const Bytes& disk, std::uint64_t partitionStart)
    {
        std::uint32_t id = 0;
        std::memcpy(&id, disk.data() + partitionStart * 512 + 39, 4);
        return id;
    }
};

// The plain pair by drive letter: exFAT aligned by the "RD" page's unit, FAT16 with and
// without the device-side clears of the U32 flag.
TEST_F(DeviceFormatTest, PlainFormatsByLetterAreThePlanOnTheWire)
{
    StartOn(servicestest::Bank({PlainDrive(kExFatSectors, 2048)}));
    CUDVDevice device('H', kNoHandle);

    ASSERT_EQ(formatter::FormatExFatPlain(device, kExFatSectors, kDiskArea, kLabel), 0u);
    formatter::FormatInputs inputs;
    inputs.totalSectors = kExFatSectors;
    inputs.label = formatter::VolumeLabel::FromText(kLabel);
    inputs.alignmentUnit = 2048;
    const formatter::ExFatPlan exfat = formatter::PlanExFat(inputs);
    ASSERT_EQ(exfat.result, 0);
    ASSERT_NE(exfat.figures.shift, 0u) << "the unit is one the volume is moved for";
    EXPECT_EQ(WritesSent(), VendorCommands(exfat.plan, kDiskArea));
    const Bytes lun = Lun(kPlainDrive, kExFatSectors);
    EXPECT_TRUE(lun == Image(exfat.plan, kExFatSectors)) << "the LUN differs from the image writer's file";
    ExpectClean(lun, true, 8064);

    for (const std::uint8_t u32Flag : {0, 1}) {
        SCOPED_TRACE(u32Flag ? "device-side clears" : "zeros written");
        device.u32Flag = u32Flag;
        ASSERT_EQ(formatter::FormatFatPlain(device, kFat16Sectors, kDiskArea, kLabel), 0u);
        const Bytes disk = Lun(kPlainDrive, kFat16Sectors);
        inputs.totalSectors = kFat16Sectors;
        inputs.volumeId = FatVolumeId(disk, 8064);
        inputs.path = u32Flag ? formatter::FormatPath::PlainDeviceClears : formatter::FormatPath::Plain;
        const formatter::FatPlan fat = formatter::PlanFat(inputs);
        ASSERT_EQ(fat.result, 0);
        EXPECT_EQ(WritesSent(), VendorCommands(fat.plan, kDiskArea));
        ExpectClean(disk, false, 8064);
    }
}

}  // namespace

namespace {

formatter::FormatInputs Inputs(std::uint32_t total, std::uint32_t unit)
{
    formatter::FormatInputs inputs;
    inputs.totalSectors = total;
    inputs.label = formatter::VolumeLabel::FromText(kLabel);
    inputs.alignmentUnit = unit;
    return inputs;
}

// The plain format reaches the drive by each kind of target the device object holds: its
// letter, a volume handle (FAT12 on both), or its HID path with the header mode (the vendor
// commands over SCSI refused to this process). Over HID exFAT is aligned to the unit of the
// "RD" page read as the FF03 library reads pages there (FF 04 01), from a drive that plays
// that read (the bare flash core leaves it to the families).
TEST_F(DeviceFormatTest, PlainFormatGoesToTheDeviceObjectsOwnTarget)
{
    json drive = PlainDrive(kExFatSectors);
    drive["family"] = "secure-flash";
    drive["model"]["mode"] = "hid";
    drive["model"]["alignmentUnit"] = kHidRdUnit;
    StartOn(servicestest::Bank({drive}));
    std::string node;
    for (const platform::HidInterface& h : Snapshot().hids) node = h.node;
    ASSERT_FALSE(node.empty());

    enum class Target { Letter, Handle, Hid };
    for (const Target target : {Target::Letter, Target::Handle, Target::Hid}) {
        SCOPED_TRACE(static_cast<int>(target));
        const bool exfat = target == Target::Hid;
        CUDVDevice device;
        DeviceHandle handle = kNoHandle;
        switch (target) {
            case Target::Letter: ASSERT_EQ(device.SetTarget('H', kNoHandle), 0u); break;
            case Target::Handle:
                handle = CSCSICommander_Base::OpenVolume('H');
                ASSERT_NE(handle, kNoHandle);
                ASSERT_EQ(device.SetTarget('H', handle), 0u);
                break;
            case Target::Hid:
                ASSERT_TRUE(emu_->SetVendorAccess(false));
                CSCSICommander_Base::SetHidInfoPageForm(CSCSICommander_Base::HidInfoPageForm::kFF_04_01);
                ASSERT_EQ(device.SetTargetPathMode(node.c_str(), static_cast<std::uint32_t>(node.size()), kHidModeTorm),
                          0u);
                break;
        }
        emu_->CommandLog(true);
        const std::uint32_t sectors = exfat ? kHidExFatSectors : kFat12Sectors;
        if (exfat) {
            EXPECT_EQ(formatter::FormatExFatPlain(device, sectors, kDiskArea, kLabel), 0u);
        } else {
            EXPECT_EQ(formatter::FormatFatPlain(device, sectors, kDiskArea, kLabel), 0u);
        }
        const Bytes lun = Lun(kPlainDrive, sectors);
        formatter::FormatInputs inputs = Inputs(sectors, exfat ? kHidRdUnit : 0);
        if (!exfat) inputs.volumeId = FatVolumeId(lun, 32);
        const SectorPlan plan = exfat ? formatter::PlanExFat(inputs).plan : formatter::PlanFat(inputs).plan;
        ASSERT_FALSE(plan.Steps().empty());
        const std::vector<std::string> all = VendorCommands(plan, kDiskArea), sent = WritesSent();
        if (exfat) {
            // The log keeps its latest lines only: what it holds is the plan's tail.
            ASSERT_FALSE(sent.empty());
            ASSERT_LE(sent.size(), all.size());
            EXPECT_TRUE(std::equal(sent.begin(), sent.end(), all.end() - static_cast<std::ptrdiff_t>(sent.size())));
        } else {
            EXPECT_EQ(sent, all);
        }
        EXPECT_TRUE(lun == Image(plan, sectors)) << "the LUN differs from the image writer's file";
        if (exfat) ExpectClean(lun, true, 8064);
        if (handle != kNoHandle) CSCSICommander_Base::CloseVolume(handle);
        CSCSICommander_Base::SetHidInfoPageForm(CSCSICommander_Base::HidInfoPageForm::kF3_00_82);
    }

    bool seen = false;
    for (const platform::Volume& v : Snapshot().volumes) {
        if (v.letter != 'H') continue;
        seen = true;
        EXPECT_EQ(v.partition, 1u) << "the LUN's volume is the MBR's partition now, under its letter";
    }
    EXPECT_TRUE(seen);

    CUDVDevice none;
    EXPECT_EQ(formatter::FormatExFatPlain(none, kExFatSectors, kDiskArea, kLabel), 1u) << "no target";
    EXPECT_TRUE(emu_->CommandLog(true).empty()) << "nothing read or written";
}

// The smallest FAT32 volume the type rule picks fills a LUN of 2 GiB: every table sector is
// its own vendor write (no device-side clears), the LUN stays sparse, and its sectors are
// the image writer's.
TEST_F(DeviceFormatTest, Fat32OnATwoGibibyteLunOneVendorWritePerSector)
{
    constexpr std::uint32_t kSectors = 4194304;
    StartOn(servicestest::Bank({PlainDrive(kSectors, 2048)}));
    CUDVDevice device('H', kNoHandle);
    std::uint8_t page[CUDVDevice_Base::kPageSize] = {};
    ASSERT_EQ(device.ReadInfoPage(nullptr, page), 0u);
    emu_->CommandLog(true);
    ASSERT_EQ(formatter::FormatFatPlain(device, kSectors, kDiskArea, kLabel), 0u);
    const std::vector<std::string> sent = WritesSent();

    const auto dump = emu_->Folder() / "lun.dump";
    ASSERT_TRUE(emu_->Dump(kPlainDrive, "lun1", dump));
    formatter::FormatInputs inputs = Inputs(kSectors, 2048);
    inputs.eraseUnitByte = page[396];
    const std::uint32_t hidden = formatter::PlanFat(inputs).figures.hiddenSectors;
    ASSERT_GT(hidden, 0u);
    const Bytes id = formattertest::ReadBytes(dump, std::uint64_t{hidden} * 512 + 67, 4);  // BS_VolID
    ASSERT_EQ(id.size(), 4u);
    inputs.volumeId = std::uint32_t{id[0]} | std::uint32_t{id[1]} << 8 | std::uint32_t{id[2]} << 16 |
                      std::uint32_t{id[3]} << 24;
    const formatter::FatPlan fat = formatter::PlanFat(inputs);
    ASSERT_EQ(fat.result, 0);
    EXPECT_EQ(sent, VendorCommands(fat.plan, kDiskArea));

    const auto image = emu_->Folder() / "plan.img";
    std::string error;
    auto sink = formatter::ImageFileSink::Open(image, kSectors, 0, &error);
    ASSERT_TRUE(sink) << error;
    ASSERT_EQ(formatter::WritePlan(fat.plan, *sink), 0);
    sink.reset();
    for (const formatter::PlanStep& step : fat.plan.Steps()) {
        const std::uint64_t at = std::uint64_t{step.first} * 512, size = std::uint64_t{step.count} * 512;
        EXPECT_TRUE(formattertest::ReadBytes(dump, at, size) == formattertest::ReadBytes(image, at, size))
            << "sectors " << step.first << "+" << step.count;
    }
    EXPECT_LE(std::filesystem::file_size(dump), std::uint64_t{kSectors} * 512);
    EXPECT_LT(formattertest::HeldBytes(dump), std::uint64_t{16} << 20) << "the LUN stays sparse";

    const auto part = emu_->Folder() / "part.img";
    ASSERT_TRUE(volumetest::ExtractRange(dump, std::uint64_t{hidden} * 512, std::uint64_t{kSectors - hidden} * 512, part));
    const volumetest::FsckReport report = volumetest::FsckFat(part);
    EXPECT_TRUE(report.Clean()) << report.output;
}

// A failing command ends the format with its code; nothing is sent after it. An "RD" page
// that cannot be read gives no unit: the volume keeps the builder's own layout.
TEST_F(DeviceFormatTest, AFailingCommandEndsThePlainFormat)
{
    StartOn(servicestest::Bank({PlainDrive(kExFatSectors, 2048)}));
    const formatter::ExFatPlan plan = formatter::PlanExFat(Inputs(kExFatSectors, 2048));
    ASSERT_EQ(plan.result, 0);
    const std::vector<std::string> all = VendorCommands(plan.plan, kDiskArea);
    // Sectors of the zero fill, which comes first.
    const std::string midway = "cmd:ff0501" + Byte(kDiskArea) + Le32(100);

    // The zero fill writes sector 8064 first; the main boot region, written last, again.
    const std::string bootSector = "cmd:ff0501" + Byte(kDiskArea) + Le32(8064);
    struct Case {
        const char* what;
        std::string selector, kind;
        unsigned after;                     // matching commands that pass first
        std::optional<std::uint32_t> code;  // the result when it is known
    };
    const Case cases[] = {
        {"the first write refused", "cmd:ff0501" + Byte(kDiskArea) + Le32(0), "check-condition", 0, std::nullopt},
        {"a write midway refused", midway, "check-condition", 0, std::nullopt},
        {"the last step refused", bootSector, "check-condition", 1, std::nullopt},
        {"busy midway", midway, "busy", 0, 31},
        {"unplugged midway", midway, "unplug", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emu_->Plug(kPlainDrive);
        CUDVDevice device('H', kNoHandle);
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kPlainDrive, c.selector, c.kind).After(c.after)));
        emu_->CommandLog(true);
        const std::uint32_t result = formatter::FormatExFatPlain(device, kExFatSectors, kDiskArea, kLabel);
        EXPECT_NE(result, 0u);
        if (c.code) {
            EXPECT_EQ(result, *c.code);
        }
        const std::vector<std::string> sent = WritesSent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().rfind(c.selector.substr(4), 0), 0u) << "the failing command is the last one sent";
        EXPECT_EQ(sent, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(sent.size())));
        emu_->ClearFaults(kPlainDrive);
    }

    emu_->Plug(kPlainDrive);
    ASSERT_TRUE(emu_->Arm(emutest::Fault(kPlainDrive, "cmd:0605" + ToHex(Text("RD")), "check-condition").Sense(5, 0x24)));
    emu_->CommandLog(true);
    CUDVDevice device('H', kNoHandle);
    EXPECT_EQ(formatter::FormatExFatPlain(device, kExFatSectors, kDiskArea, kLabel), 0u);
    const formatter::ExFatPlan unaligned = formatter::PlanExFat(Inputs(kExFatSectors, 0));
    EXPECT_EQ(WritesSent(), VendorCommands(unaligned.plan, kDiskArea));
    EXPECT_EQ(unaligned.figures.shift, 0u);
}

}  // namespace

namespace {

// A 3111-like drive (U32 command set) with a session in slot 1 on its disk LUN, as the
// handshake would leave it; the session record the host keeps for it.
class SecureFormatTest : public DeviceFormatTest {
protected:
    static constexpr std::uint32_t kDomainUnit = 2048;
    static constexpr std::uint16_t kAccessUnit = 8;

    void SetUp() override { Start("scsi"); }

    // The drive in the mode given ("scsi", or "hid": its HID interface up), with the session.
    void Start(const char* mode)
    {
        json drive = servicestest::FlashDrive(kSecureDrive, "0x3111", "u32", {{"cdrom", "G"}, {"disk", "H", kExFatSectors}},
                                              servicestest::kU32Signature);
        drive["model"]["pages"]["RD"] = RdPage(kDomainUnit);
        if (std::string(mode) == "hid") drive["model"]["mode"] = "hid";
        StartOn(servicestest::Bank({drive}));
        OpenSession();
    }

    // Slot 1 and the record afresh: a refused protected command leaves the two chains apart.
    void OpenSession()
    {
        session_.assign(128, 0);
        session_[29] = 1, session_[30] = 1, session_[31] = kDiskArea;
        Bytes chain(16), aes(32), mac(32);
        for (std::size_t i = 0; i < 32; ++i) {
            if (i < 16) chain[i] = static_cast<std::uint8_t>(3 + 7 * i);
            aes[i] = static_cast<std::uint8_t>(1 + 5 * i), mac[i] = static_cast<std::uint8_t>(2 + 11 * i);
        }
        std::copy(chain.begin(), chain.end(), session_.begin() + 32);
        std::copy(aes.begin(), aes.end(), session_.begin() + 64);
        std::copy(mac.begin(), mac.end(), session_.begin() + 96);
        const json session = {{"op", "session"}, {"serial", kSecureDrive}, {"slot", 1},   {"user", 1},
                              {"domain", kDiskArea}, {"area", kDiskArea}, {"aesKey", ToHex(aes)},
                              {"macKey", ToHex(mac)}, {"chain", ToHex(chain)}};
        ASSERT_EQ(emu_->Control(session).value("code", -1), 0);
        emu_->CommandLog(true);
    }

    // exFAT aligned to the domain unit, then FAT over it, both through the session: the LUN
    // equals the image writer's file after each, and the tools pass both.
    void FormatExFatThenFat(const CUDVDevice& device, std::uint32_t exfatSectors, std::uint32_t fatSectors,
                            formatter::SecureFormatUnits units)
    {
        ASSERT_EQ(formatter::FormatExFatSecure(device, session_.data(), exfatSectors, kLabel, units), 0u);
        const formatter::ExFatPlan exfat = formatter::PlanExFat(Inputs(exfatSectors, kDomainUnit));
        ASSERT_EQ(exfat.result, 0);
        Bytes lun = Lun(kSecureDrive, exfatSectors);
        EXPECT_TRUE(lun == Image(exfat.plan, exfatSectors)) << "the exFAT volume";
        ExpectClean(lun, true, 8064);

        ASSERT_EQ(formatter::FormatFatSecure(device, session_.data(), fatSectors, kLabel, units), 0u);
        lun = Lun(kSecureDrive, fatSectors);
        formatter::FormatInputs inputs = Inputs(fatSectors, 0);
        inputs.path = formatter::FormatPath::Secure;
        inputs.domainUnit = kDomainUnit;
        const std::uint32_t start = formatter::PlanFat(inputs).figures.hiddenSectors;
        inputs.volumeId = FatVolumeId(lun, start);
        const formatter::FatPlan fat = formatter::PlanFat(inputs);
        ASSERT_EQ(fat.result, 0);
        EXPECT_TRUE(lun == Image(fat.plan, fatSectors)) << "the clear takes exFAT's metadata with it";
        ExpectClean(lun, false, start);
    }

    Bytes session_;
};

// exFAT aligned to the domain unit, then FAT16 over it, both through the session: the LUN
// equals the image writer's file after each, and the tools pass both.
TEST_F(SecureFormatTest, SecureFormatsInTheSessionsDomain)
{
    const CUDVDevice device('H', kNoHandle);
    FormatExFatThenFat(device, kExFatSectors, kFat16Sectors, {kDomainUnit, kAccessUnit});
    EXPECT_TRUE(WritesSent().empty()) << "no plain writes on the secure path";
}

// Over the drive's HID path (vendor commands over SCSI refused to this process) the secure
// writes travel as sector streams: exFAT, then FAT12 over it, are the image writer's files.
TEST_F(SecureFormatTest, SecureFormatOverHid)
{
    Start("hid");
    std::string node;
    for (const platform::HidInterface& h : Snapshot().hids) node = h.node;
    ASSERT_FALSE(node.empty());
    ASSERT_TRUE(emu_->SetVendorAccess(false));
    CUDVDevice device;
    ASSERT_EQ(device.SetTargetPathMode(node.c_str(), static_cast<std::uint32_t>(node.size()), kHidModePmap), 0u);
    FormatExFatThenFat(device, kHidExFatSectors, kHidExFatSectors, {kDomainUnit, 64});  // 64-sector writes: quick
}

// Without a session or an access unit nothing reaches the drive; a refused secure write
// gives the writers' codes.
TEST_F(SecureFormatTest, SecureRefusalsAndFailures)
{
    CUDVDevice device('H', kNoHandle);
    const formatter::SecureFormatUnits units{kDomainUnit, kAccessUnit};
    EXPECT_EQ(formatter::FormatExFatSecure(device, nullptr, kExFatSectors, kLabel, units), 1u);
    EXPECT_EQ(formatter::FormatFatSecure(device, session_.data(), kFat16Sectors, kLabel, {kDomainUnit, 0}), 1u);
    EXPECT_EQ(formatter::FormatFatSecure(device, session_.data(), kFat16Sectors, kLabel, {0, kAccessUnit}), 1u);
    EXPECT_EQ(formatter::FormatExFatSecure(device, session_.data(), 0, kLabel, units), 1u);
    EXPECT_TRUE(emu_->CommandLog(true).empty());

    // FAT12: the domain clear, then the FAT's writes, fail with 1 and 2 (the command layer
    // sends a refused protected command again, so the fault holds until cleared).
    struct Case {
        const char* what;
        std::string selector;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"clear", "scsi:f30113", 1},
        {"FAT", "scsi:f30111", 2},
    };
    for (const Case& c : cases) {
        OpenSession();
        ASSERT_TRUE(emu_->Arm(emutest::Fault(kSecureDrive, c.selector, "check-condition", 0).Sense(5, 0x24)));
        EXPECT_EQ(formatter::FormatFatSecure(device, session_.data(), kFat12Sectors, kLabel, units), c.result) << c.what;

        emu_->ClearFaults(kSecureDrive);
    }
}

}  // namespace
