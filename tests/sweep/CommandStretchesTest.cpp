// Which commands of a fault-free run's log a folding sweep still loses answers at: all but
// the middles of long runs of like commands to consecutive sectors, answered alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/sweep/CommandStretches.h"

namespace {

constexpr const char* kDrive = "VDX5104A00000001";
constexpr unsigned kStretch = 16;

// A SCSI line as the emulator logs it; `answer` is what follows the time-out.
std::string Scsi(const std::string& cdb, const char* direction = "out", const char* serial = kDrive,
                 const char* answer = " -> 0", const char* lun = "lun1", unsigned length = 512)
{
    return std::string(serial) + " scsi " + lun + " " + cdb + " " + direction + " " + std::to_string(length) +
           " 10s" + answer;
}

std::string Le32(unsigned value)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", value & 0xFF, value >> 8 & 0xFF, value >> 16 & 0xFF,
                  value >> 24 & 0xFF);
    return hex;
}

std::string Be32(unsigned value)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", value);
    return hex;
}

// The vendor sector write FF 05 01 <area> <sector LE32 at 4-7>, one 512-byte sector each.
std::string Write(unsigned sector, const char* area = "01", const char* answer = " -> 0")
{
    return Scsi("ff0501" + std::string(area) + Le32(sector) + "00000000", "out", kDrive, answer);
}

// `count` sector writes from sector `first` on.
std::vector<std::string> Writes(unsigned first, unsigned count, const char* area = "01")
{
    std::vector<std::string> lines;
    for (unsigned s = first; s < first + count; ++s) lines.push_back(Write(s, area));
    return lines;
}

// The block write FF 42 00 <area> <first block BE32> <count BE32>, 2048-byte blocks.
std::string Blocks(unsigned first, unsigned count)
{
    return Scsi("ff420000" + Be32(first) + Be32(count), "out", kDrive, " -> 0", "lun0", count * 2048);
}

// A burn's first `count` chunks of 32 blocks.
std::vector<std::string> Chunks(unsigned count)
{
    std::vector<std::string> lines;
    for (unsigned i = 0; i < count; ++i) lines.push_back(Blocks(32 * i, 32));
    return lines;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<unsigned> Range(unsigned first, unsigned last)
{
    std::vector<unsigned> r;
    for (unsigned n = first; n <= last; ++n) r.push_back(n);
    return r;
}

std::vector<unsigned> Joined(std::initializer_list<std::vector<unsigned>> parts)
{
    std::vector<unsigned> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An exFAT volume on a 10,240-sector target, as its writer lays it out: 16-sector clusters,
// the volume at 8064, its FAT at 8064 + 128, the cluster heap at 8064 + 144 (bitmap,
// up-case table, root directory in clusters 2 to 4). The zero-fill runs from sector 0 up to
// the root directory + 256; then the MBR, the backup boot region, the bitmap's first
// sector, the FAT's, the up-case table, the root directory and last the main boot region.
std::vector<std::string> ExFatFormat()
{
    return Joined({Writes(0, 8240 + 256), Writes(0, 1), Writes(8076, 12), Writes(8208, 1), Writes(8192, 1),
                   Writes(8224, 12), Writes(8240, 1), Writes(8064, 12)});
}

struct Case {
    const char* name;
    std::vector<std::string> log;
    unsigned commands;
    std::vector<unsigned> swept;
    unsigned folded;
};

TEST(CommandStretches, FoldsLongRunsOfLikeCommandsToTheirEnds)
{
    const std::string login = Scsi("ffa20100000000000000", "out");
    const std::string status = Scsi("ffa40100000000000000", "in");
    const std::string refused = " status 2 -> 0 (sense 05/24/00)";
    const Case cases[] = {
        {"a run one short of a stretch is swept whole", Joined({{login}, Writes(0, 15), {status}}), 17, Range(1, 17),
         0},
        {"a stretch keeps its first two and last two",
         Joined({{login}, Writes(0, 16), {status}}), 18, {1, 2, 3, 16, 17, 18}, 12},
        {"each step of a format is a stretch of its own, the zero-fill folded, the 12-sector regions swept whole",
         ExFatFormat(), 8536, Joined({{1, 2, 8495, 8496}, Range(8497, 8536)}), 8492},
        {"a write answered otherwise ends the stretch, and is swept",
         Joined({Writes(0, 20), {Write(20, "01", refused.c_str())}, Writes(21, 20)}), 41,
         {1, 2, 19, 20, 21, 22, 23, 40, 41}, 32},
        {"a write that leaves out a sector ends the stretch",
         Joined({Writes(0, 20), Writes(21, 20)}), 40, {1, 2, 19, 20, 21, 22, 39, 40}, 32},
        {"a write that goes back to an earlier sector ends the stretch",
         Joined({Writes(100, 20), Writes(90, 20)}), 40, {1, 2, 19, 20, 21, 22, 39, 40}, 32},
        {"another area, LUN or direction ends the stretch",
         Joined({Writes(0, 20), Writes(20, 20, "02"),
                 {Scsi("ff050102" + Le32(40) + "00000000", "in"),
                  Scsi("ff050102" + Le32(41) + "00000000", "out", kDrive, " -> 0", "lun2")}}),
         42, {1, 2, 19, 20, 21, 22, 39, 40, 41, 42}, 32},
        {"block writes of 32 blocks follow on by their count; a chunk out of turn ends the stretch",
         Joined({Chunks(20), {Blocks(0, 32)}}), 21, {1, 2, 19, 20, 21}, 16},
        {"commands that carry no sector address go on by kind and answer",
         std::vector<std::string>(20, status), 20, {1, 2, 19, 20}, 16},
        {"other drives' commands, HID and volume lines and requests to an unplugged drive are no commands",
         Joined({Writes(0, 10),
                 {Scsi("ffa20100000000000000", "out", "VDX5304A00000001"), kDrive + std::string(" hid.read 65 -> 0"),
                  kDrive + std::string(" volume:lock lun1 -> 0"),
                  Scsi("ffa20100000000000000", "out", kDrive, " -> 1167")},
                 Writes(10, 10)}),
         20, {1, 2, 19, 20}, 16},
        {"two stretches back to back", Joined({Writes(0, 20), Writes(0, 20, "02")}), 40,
         {1, 2, 19, 20, 21, 22, 39, 40}, 32},
    };
    for (const Case& c : cases) {
        const sweep::Stretches s = sweep::FoldStretches(c.log, kDrive, kStretch);
        EXPECT_EQ(s.commands, c.commands) << c.name;
        EXPECT_EQ(s.swept, c.swept) << c.name;
        EXPECT_EQ(s.folded, c.folded) << c.name;
        EXPECT_EQ(s.swept.size() + s.folded, s.commands) << c.name;
    }
}

// The secure drive's protected commands on session slot 3: a page command
// F3 03 <op> 00 <first BE32> <count BE32>, one access unit of 8 pages, and the reply read
// F3 03 07 that follows each command the host sends.
constexpr const char* kSecureDrive = "VDX3111A00000001";
constexpr unsigned kUnit = 8;

std::string Protected(const char* op, unsigned first, const char* direction, unsigned length)
{
    return Scsi("f303" + std::string(op) + "00" + Be32(first) + Be32(kUnit), direction, kSecureDrive, " -> 0", "lun0",
                length);
}
std::string Reply(const char* answer = " -> 0")
{
    return Scsi("f30307000000000000000000", "in", kSecureDrive, answer, "lun0");
}

// `units` protected writes of one access unit each from unit `first` on, each with its reply.
std::vector<std::string> WritePairs(unsigned first, unsigned units)
{
    std::vector<std::string> lines;
    for (unsigned u = first; u < first + units; ++u) {
        lines.push_back(Protected("11", u * kUnit, "out", (kUnit + 1) * 512));
        lines.push_back(Reply());
    }
    return lines;
}

// The same over HID: a command header and the report lines that follow it, its data and
// status reports and the next command's opening of the device. A refusal is noted on the
// report that completes the command: the header of one with no data out.
std::vector<std::string> HidCommand(const std::string& header, std::vector<std::string> reports)
{
    std::vector<std::string> lines = {std::string(kSecureDrive) + " hid.write PMAP " + header};
    reports.insert(reports.end(), {"hid.open -> 0", "hid.drain -> 0"});
    for (const std::string& r : reports) lines.push_back(std::string(kSecureDrive) + " " + r);
    return lines;
}

// `lastData`: how the write's last data report is answered; `reply`: the reply read's
// transfer and answer.
std::vector<std::string> HidWritePairs(unsigned first, unsigned units, const std::string& lastData = " -> 0",
                                       const std::string& reply = " in 512 x8 -> 0")
{
    std::vector<std::string> lines;
    for (unsigned u = first; u < first + units; ++u) {
        const std::string write = "f3031100" + Be32(u * kUnit) + Be32(kUnit) + " out 4608 x0 -> 0";
        for (const auto& part : {HidCommand(write, {"hid.string index 4 -> 0", "hid.write data -> 0",
                                                    "hid.write data" + lastData, "hid.read report -> 0"}),
                                 HidCommand("f30307000000000000000000" + reply,
                                            {"hid.read report -> 0", "hid.read report -> 0"})}) {
            lines.insert(lines.end(), part.begin(), part.end());
        }
    }
    return lines;
}

TEST(CommandStretches, FoldsProtectedWritesWithTheirRepliesAsPairs)
{
    const std::string table = Scsi("f30310000000000000000000", "in", kSecureDrive, " -> 0", "lun0");
    const std::string refused = " status 2 -> 0 (sense 05/24/00)";
    // A read, write and reply of the unit holding a sector the format writes alone.
    const std::vector<std::string> rewrite = {Protected("12", 0, "in", (kUnit + 2) * 512),
                                              Protected("11", 0, "out", (kUnit + 1) * 512), Reply()};
    const Case cases[] = {
        {"pairs one short of a stretch are swept whole", WritePairs(0, 15), 30, Range(1, 30), 0},
        {"a stretch of pairs keeps its first two pairs and its last two",
         Joined({{table}, WritePairs(0, 20), rewrite}), 44, Joined({Range(1, 5), Range(38, 44)}), 32},
        {"a write that leaves out a unit ends the stretch", Joined({WritePairs(0, 20), WritePairs(21, 20)}), 80,
         Joined({Range(1, 4), Range(37, 44), Range(77, 80)}), 64},
        {"a reply answered otherwise ends the stretch, and is swept with its write",
         Joined({WritePairs(0, 20), {Protected("11", 20 * kUnit, "out", (kUnit + 1) * 512), Reply(refused.c_str())},
                 WritePairs(21, 20)}),
         82, Joined({Range(1, 4), Range(37, 46), Range(79, 82)}), 64},
        {"only a protected page command opens a pair: other commands repeated in twos are swept",
         [] {
             std::vector<std::string> lines;
             for (int i = 0; i < 16; ++i) {
                 lines.push_back(Scsi("06050000000000000000", "in", kSecureDrive, " -> 0", "lun0"));
                 lines.push_back(Scsi("00000000000000000000", "none", kSecureDrive, " -> 0", "lun0", 0));
             }
             return lines;
         }(),
         32, Range(1, 32), 0},
        {"a reply read before the first write of a stretch is no pair's first",
         Joined({{Reply()}, WritePairs(0, 20)}), 41, Joined({Range(1, 5), Range(38, 41)}), 32},
        {"over HID a header and its report lines are one command, a stretch of pairs folded alike",
         HidWritePairs(0, 20), 40, Joined({Range(1, 4), Range(37, 40)}), 32},
        {"over HID a reply refused ends the stretch, and is swept with its write",
         Joined({HidWritePairs(0, 20), HidWritePairs(20, 1, " -> 0", " in 512 x8 -> 0 (refused 05/24/00)"),
                 HidWritePairs(21, 20)}),
         82, Joined({Range(1, 4), Range(37, 46), Range(79, 82)}), 64},
        {"over HID a write refused on its last data report ends the stretch, and is swept with its reply",
         Joined({HidWritePairs(0, 20), HidWritePairs(20, 1, " -> 0 (refused 05/24/00)"), HidWritePairs(21, 20)}), 82,
         Joined({Range(1, 4), Range(37, 46), Range(79, 82)}), 64},
        {"over HID a header of another length or report count (refused unnoted) ends the stretch",
         Joined({HidWritePairs(0, 20), HidWritePairs(20, 1, " -> 0", " in 1024 x8 -> 0"), HidWritePairs(21, 20)}), 82,
         Joined({Range(1, 4), Range(37, 46), Range(79, 82)}), 64},
    };
    for (const Case& c : cases) {
        const sweep::Stretches s = sweep::FoldStretches(c.log, kSecureDrive, kStretch);
        EXPECT_EQ(s.commands, c.commands) << c.name;
        EXPECT_EQ(s.swept, c.swept) << c.name;
        EXPECT_EQ(s.folded, c.folded) << c.name;
    }
}

}  // namespace
