// Which commands of a fault-free run's log a folding sweep still loses answers at: all but
// the middles of long runs of like commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sweep/CommandStretches.h"

namespace {

constexpr const char* kDrive = "VDX5104A00000001";

// A SCSI line as the emulator logs it.
std::string Scsi(const std::string& cdb, const char* direction = "out", const char* serial = kDrive,
                 const char* code = "0", const char* lun = "lun1")
{
    return std::string(serial) + " scsi " + lun + " " + cdb + " " + direction + " 512 10s -> " + code;
}

// `count` vendor sector writes (06 05, area 01) from sector `first` on.
std::vector<std::string> Writes(unsigned first, unsigned count, const char* area = "01")
{
    std::vector<std::string> lines;
    for (unsigned s = first; s < first + count; ++s) {
        char address[9];
        std::snprintf(address, sizeof address, "%08x", s);
        lines.push_back(Scsi(std::string("0605") + area + address + "0001000000", "out"));
    }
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
    const Case cases[] = {
        {"a run one short of a stretch is swept whole", Joined({{login}, Writes(0, 9), {status}}), 11, Range(1, 11), 0},
        {"a stretch keeps its first two and last two",
         Joined({{login}, Writes(0, 10), {status}}), 12, {1, 2, 3, 10, 11, 12}, 6},
        {"a write whose answer was lost is still one of the run",
         Joined({Writes(0, 5), {Scsi("060501000000050001000000", "out", kDrive, "121")}, Writes(6, 4)}), 10,
         {1, 2, 9, 10}, 6},
        {"another area, LUN or direction ends the stretch",
         Joined({Writes(0, 10), Writes(10, 10, "02"),
                 {Scsi("060502000000140001000000", "in"), Scsi("060502000000150001000000", "out", kDrive, "0", "lun2")}}),
         22, Joined({{1, 2, 9, 10, 11, 12, 19, 20}, {21, 22}}), 12},
        {"other drives' commands, HID and volume lines and requests to an unplugged drive are no commands",
         Joined({Writes(0, 5),
                 {Scsi("ffa20100000000000000", "out", "VDX5304A00000001"), kDrive + std::string(" hid.read 65 -> 0"),
                  kDrive + std::string(" volume:lock lun1 -> 0"), Scsi("ffa20100000000000000", "out", kDrive, "1167")},
                 Writes(5, 5)}),
         10, {1, 2, 9, 10}, 6},
        {"two stretches back to back", Joined({Writes(0, 12), Writes(0, 10, "02")}), 22,
         {1, 2, 11, 12, 13, 14, 21, 22}, 14},
    };
    for (const Case& c : cases) {
        const sweep::Stretches s = sweep::FoldStretches(c.log, kDrive, 10);
        EXPECT_EQ(s.commands, c.commands) << c.name;
        EXPECT_EQ(s.swept, c.swept) << c.name;
        EXPECT_EQ(s.folded, c.folded) << c.name;
        EXPECT_EQ(s.swept.size() + s.folded, s.commands) << c.name;
    }
}

}  // namespace
