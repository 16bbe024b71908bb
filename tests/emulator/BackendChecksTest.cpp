// What the emulated backend checks before it uses what a device reports, and where it
// refuses to send vendor commands.
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ListingScope.h"
#include "platform/WinError.h"
#include "platform/emulated/CborFields.h"
#include "platform/emulated/CborReader.h"
#include "platform/emulated/EmulatedScsi.h"
#include "platform/emulated/FrameReader.h"
#include "platform/emulated/RequestFrame.h"
#include "platform/emulated/TopologyReply.h"
#include "platform/emulated/WireFields.h"
#include "platform/emulated/WireFrames.h"
#include "tests/emulator/EmulatorFixture.h"
#include "tests/support/LargestAllocation.h"

namespace emutest {
namespace {

using nlohmann::json;
using platform::emulated::Bytes;

// A device record as the emulator would report it. Lun() and Hid() name device "1-1", so a reply
// needs a Device("1-1") or those records refer to a device that is not there.
json Device(const std::string& id, const std::string& serial = "S1")
{
    return {{"id", id}, {"parent", ""}, {"vid", 0x5C2E}, {"pid", 0x3111}, {"serial", serial}, {"manufacturer", "M"},
            {"product", "P"}};
}

// A unit record with sound fields, so that a test can spoil a single one and know what caused the
// refusal. Type 0 is a disk and 5 a CD-ROM, the SCSI device types; both nodes are derived from the
// id.
json Lun(const std::string& id, unsigned lun, int type = 0)
{
    return {{"id", id},          {"device", "1-1"},   {"lun", lun},           {"type", type},
            {"driver", "uas"},   {"sg", "emu:sg:" + id}, {"block", "/state/" + id}, {"vendor", "V"},
            {"model", "M"},      {"revision", "1"},   {"sectors", 64},        {"sectorSize", 512}};
}

// The volume refers to its unit by the unit's id, not its number. Drive types follow Windows: 2 is
// removable, 5 is CD-ROM, so a 5 belongs with a unit of type 5.
json Volume(const std::string& lun, const std::string& letter, int driveType = 2)
{
    return {{"lun", lun}, {"node", "/state/" + lun}, {"partition", 0}, {"letter", letter}, {"driveType", driveType}};
}

// The three lengths are in bytes and count the report ID: 65 is a 64-byte report with its ID in
// front. The node is what tells one interface from another.
json Hid(unsigned in, unsigned out, unsigned feature, const std::string& node)
{
    return {{"device", "1-1"}, {"node", "emu:hid:" + node}, {"vid", 0x5C2E}, {"pid", 0x3111}, {"serial", "S1"},
            {"in", in},        {"out", out},            {"feature", feature}, {"usagePage", 12}, {"usage", 1}};
}

TEST(TopologyReply, RecordsThatDoNotHoldAreLeftOut)
{
    json bad = Lun("1-1:1", 1);
    bad["block"] = "-rf";  // never an option to a tool run on the node
    json wrongSg = Lun("1-1:2", 2);
    wrongSg["sg"] = "/dev/sg0";
    json hugeSector = Lun("1-1:3", 3);
    hugeSector["sectorSize"] = 3000;
    // Sound in itself, but the device it names, "1-2", is not among the reply's devices.
    json orphan = Lun("1-2:0", 0);
    orphan["device"] = "1-2";
    // Each list mixes sound records with spoiled ones. The first serial is written as two literals
    // because "\x01C" would be read as one hex escape. A serial of 127 characters is one too many:
    // a USB string descriptor has a one-byte length, and 2 + 126 * 2 = 254 fits where 2 + 127 * 2
    // = 256 does not.
    const json reply = {
        {"devices", {Device("1-1", "AB\x01" "C"), Device("1-1"), Device("bad id!"), Device("1-3", std::string(127, 'x'))}},
        {"luns", {Lun("1-1:0", 0), Lun("1-1:8", 8), Lun("1-1:9", 0), Lun("1-1:4", 4, 3), bad, wrongSg, hugeSector, orphan,
                  Lun("1-1:5", 5, 5)}},
        {"volumes", {Volume("1-1:0", "e"), Volume("1-1:5", "E", 5), Volume("1-1:5", "A", 5), Volume("1-1:0", "F", 5),
                     Volume("1-1:8", "G")}},
        {"hids", {Hid(65, 65, 0, "a"), Hid(65, 65, 0, "a"), Hid(1, 65, 0, "b"), Hid(65, 0, 0, "c"), Hid(65, 65, 1, "d"),
                  Hid(5000, 65, 0, "e")}},
    };
    // As it comes over the wire.
    const platform::Topology t = platform::emulated::ParseTopology(json::from_cbor(json::to_cbor(reply)));
    // Of the two records with id "1-1" the first is kept, which its serial shows on the next line:
    // the second has "S1".
    ASSERT_EQ(t.devices.size(), 1u) << "a repeated id, a bad id and a serial too long for a descriptor";
    EXPECT_EQ(t.devices[0].serial, "AB?C") << "control characters do not pass";
    // Nine units go in. "1-1:9" has an id of its own but repeats unit number 0 on the same device,
    // so the number counts for uniqueness as well, and the earlier record wins.
    ASSERT_EQ(t.luns.size(), 2u) << "LUN 8, a repeated unit, type 3, bad nodes, sector size, unknown device";
    EXPECT_EQ(t.luns[0].id, "1-1:0");
    EXPECT_EQ(t.luns[1].id, "1-1:5");
    // Five volumes go in. A volume whose letter cannot be used keeps its record and loses only the
    // letter, while one that does not match its unit, or whose unit was dropped, goes altogether.
    ASSERT_EQ(t.volumes.size(), 3u) << "a CD-ROM type on a disk LUN and a volume of a dropped LUN";
    EXPECT_EQ(t.volumes[0].letter, 'E');
    EXPECT_EQ(t.volumes[1].letter, '\0') << "E is taken";
    EXPECT_EQ(t.volumes[2].letter, '\0') << "A is not a volume letter";
    // Six interfaces go in. The one kept has a feature length of 0, so 0 is accepted there as "no
    // feature report", although an input or output length of 0 is not.
    ASSERT_EQ(t.hids.size(), 1u) << "the node once; report lengths of 0 or 1 and beyond 4097";
    EXPECT_EQ(t.hids[0].inputReportLength, 65u);
}

// Each letter dropped and each record left out for its serial gives one line naming the
// drive; the HID interface of a device left out has no line of its own.
TEST(TopologyReply, WhatIsLeftOutGetsALineNamingTheDrive)
{
    const std::string longSerial(127, 'x');
    // The device "1-1" is sound here and only the interface's own serial is too long, so the drive
    // stays and loses just its HID interface.
    json longHid = Hid(65, 65, 0, "a");
    longHid["serial"] = longSerial;
    json ofLeftOut = Hid(65, 65, 0, "b");
    ofLeftOut["device"] = "1-3";
    ofLeftOut["serial"] = longSerial;
    const json reply = {
        {"devices", {Device("1-1"), Device("1-3", longSerial)}},
        {"luns", {Lun("1-1:0", 0), Lun("1-1:5", 5, 5)}},
        {"volumes", {Volume("1-1:0", "e"), Volume("1-1:5", "E", 5), Volume("1-1:5", "c", 5)}},
        {"hids", {longHid, ofLeftOut}},
    };
    // Filled beforehand to show that the parser replaces the list rather than adding to it: the
    // old line must be missing from the expected result.
    std::vector<std::string> leftOut{"a line of an earlier snapshot"};
    platform::emulated::ParseTopology(json::from_cbor(json::to_cbor(reply)), &leftOut);
    // The line quotes the first 126 of the 127 characters and marks the cut with dots, so a device
    // cannot make a message as long as it likes.
    const std::string cut = std::string(126, 'x') + "...";
    // The lines come in the order devices, volumes, interfaces. The letter is quoted as the device
    // sent it: "c" stays lower case here, though an accepted "e" becomes 'E'. The second interface
    // adds no line because its device already has one.
    EXPECT_EQ(leftOut, (std::vector<std::string>{
                           "The drive \"" + cut + "\" is left out: its serial is longer than 126 characters",
                           "The drive \"S1\" is left without its letter \"E\": another volume has it",
                           "The drive \"S1\" is left without its letter \"c\": letters run from D to Z",
                           "The drive \"S1\" is left without its HID interface: its serial is longer than 126 characters",
                       }));
}

// A frame of a map whose one array claims 2^64 - 2 elements: the CBOR parser throws for
// such a claim even when asked not to.
std::vector<std::uint8_t> HugeClaimFrame()
{
    // 0xA1 opens a map of one pair, 0x61 'a' is its key, and 0x9B opens an array whose element
    // count is the eight bytes that follow. The body ends there, so not one of the claimed
    // elements is present.
    const std::vector<std::uint8_t> body = {0xA1, 0x61, 'a', 0x9B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE};
    // A frame is a four-byte little-endian length and then the body. The body has 12 bytes, so the
    // lowest byte alone holds the length and the other three stay zero.
    std::vector<std::uint8_t> frame(4 + body.size(), 0);
    frame[0] = static_cast<std::uint8_t>(body.size());
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return frame;
}

TEST(WireFrames, AFrameClaimingMoreThanMemoryHoldsIsRefused)
{
    std::vector<std::uint8_t> received = HugeClaimFrame();
    // Starts as false so that a true afterwards can only have been set by the call.
    bool bad = false;
    EXPECT_FALSE(platform::emulated::TakeFrame(received, &bad));
    EXPECT_TRUE(bad);

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const platform::emulated::UniqueFd writer(pair[0]), reader(pair[1]);
    const auto frame = HugeClaimFrame();
    // Sixteen bytes fit in the socket's buffer, so the send returns before anyone reads and no
    // second thread is needed.
    ASSERT_EQ(::send(writer.Get(), frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    EXPECT_FALSE(platform::emulated::ReadFrame(reader.Get()));
}

// 48 MiB announced, 300 KiB sent: both readers grow with what came, not with the length.
TEST(WireFrames, ALengthWhoseBytesNeverComeClaimsNoMemory)
{
    platform::emulated::FrameReader frames;
    const struct {
        const char* reader;
        std::function<bool(int)> read;
    } readers[] = {
        {"ReadFrame", [](int fd) { return platform::emulated::ReadFrame(fd).has_value(); }},
        {"FrameReader", [&frames](int fd) { return frames.Next(fd).has_value(); }},
    };
    // The length is little-endian: 00 00 00 03 is 0x03000000, or 50331648 bytes. The resize keeps
    // these four bytes and fills the rest, so the reader gets 300 KiB less four bytes of body.
    std::vector<std::uint8_t> cut = {0x00, 0x00, 0x00, 0x03};
    cut.resize(300 * 1024, 0x41);
    for (const auto& r : readers) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const platform::emulated::UniqueFd writer(pair[0]), reader(pair[1]);
        // The send needs its own thread because 300 KiB may not fit in the socket's buffer and it
        // would then block until the reader takes some. Shutting down the writing side is what
        // ends the reader's wait for the remaining bytes.
        std::thread send([&] {
            EXPECT_EQ(::send(writer.Get(), cut.data(), cut.size(), 0), static_cast<ssize_t>(cut.size()));
            ::shutdown(writer.Get(), SHUT_WR);
        });
        const auto largest = testsupport::LargestAllocation([&] { EXPECT_FALSE(r.read(reader.Get())) << r.reader; });
        // The thread uses the loop's local descriptors by reference, so it has to finish before
        // they go out of scope.
        send.join();
        // The result can be empty, and then there is no measurement to compare and only the
        // refusal itself is tested.
        if (largest) {
            // 1 MiB leaves room for a buffer that doubles on its way past 300 KiB, to 512 KiB say,
            // and is still far below the 48 MiB announced.
            EXPECT_LT(*largest, std::size_t{1} << 20) << r.reader << ": the room grew past the bytes that came";
        }
    }
}

// Frames come whole however the peer's writes split or join them, and what a frame leaves
// behind once released is zeros.
TEST(FrameReader, TakesFramesAsTheyComeAndWipesWhatItReleases)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const platform::emulated::UniqueFd writer(pair[0]), reader(pair[1]);
    const json first = {{"key", Bytes(std::vector<std::uint8_t>(32, 0xA5))}};
    const json large = {{"data", Bytes(std::vector<std::uint8_t>(200 * 1024, 0x5A))}};
    // The three frames are laid end to end with nothing between them, so the reader can tell where
    // one stops only from its length.
    std::vector<std::uint8_t> stream = platform::emulated::EncodeFrame(first);
    const auto second = platform::emulated::EncodeFrame(large);
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), {1, 0, 0, 0, 0xA0});  // an empty map
    // Both in one write, the second's tail and the third in byte-sized pieces after.
    const std::size_t joined = stream.size() - 5 - 1000;
    // The last 1005 bytes go out singly: 1000 of the second frame and the five of the third. The
    // third frame's length therefore also arrives in pieces. The thread is needed because the
    // first write is about 200 KiB and may block until the reader drains it.
    std::thread send([&] {
        EXPECT_EQ(::send(writer.Get(), stream.data(), joined, 0), static_cast<ssize_t>(joined));
        for (std::size_t at = joined; at < stream.size(); ++at) {
            EXPECT_EQ(::send(writer.Get(), &stream[at], 1, 0), 1);
        }
        ::shutdown(writer.Get(), SHUT_WR);
    });
    platform::emulated::FrameReader frames;
    // The body is a view into the reader's own buffer, so it is decoded here, before the next call
    // to Next can reuse that room.
    const auto read = [&]() -> std::optional<json> {
        const auto body = frames.Next(reader.Get());
        if (!body) return std::nullopt;
        return platform::emulated::ReadCbor(*body);
    };
    EXPECT_EQ(read(), first);
    // Read without the helper because the test needs the address of the body, to look at the same
    // memory after the release.
    const auto body = frames.Next(reader.Get());
    ASSERT_TRUE(body);
    EXPECT_EQ(platform::emulated::ReadCbor(*body), large);
    // Steps back over the length to the start of the frame, so that kept + second.size() is its
    // end. Looking there after the release relies on the reader keeping its buffer rather than
    // freeing it; a reader that gave the room back would make this a read of freed memory.
    const std::uint8_t* kept = body->data() - 4;
    frames.Release();
    // Past the front, where bytes of the empty map may have moved.
    EXPECT_TRUE(std::all_of(kept + 5, kept + second.size(), [](std::uint8_t b) { return b == 0; }))
        << "a released frame's bytes";
    EXPECT_EQ(read(), json::object());
    // With all three frames taken and the writing side shut down, the end of the stream reads as
    // no frame instead of a wait.
    EXPECT_FALSE(frames.Next(reader.Get())) << "the peer closed";
    send.join();
}

// A connection of short frames keeps a short room: a request without a block of data
// costs no 64 KiB of buffer to zero, wipe and fault in.
TEST(FrameReader, ShortFramesTakeAShortRoom)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const platform::emulated::UniqueFd writer(pair[0]), reader(pair[1]);
    const auto frame = platform::emulated::EncodeFrame({{"op", "scsi"}, {"cdb", Bytes(std::vector<std::uint8_t>(10, 0))}});
    // All three are written before the first is read. They are some tens of bytes each, so they
    // fit in the socket's buffer and the writes do not block.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::emulated::WriteBytes(writer.Get(), frame));
    platform::emulated::FrameReader frames;
    const auto largest = testsupport::LargestAllocation([&] {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(frames.Next(reader.Get()));
    });
    if (largest) {
        // The limit is on the largest single allocation across all three reads, so a buffer that
        // grew from frame to frame would show as well.
        EXPECT_LE(*largest, std::size_t{4096});
    }
}

// What nlohmann-json writes reads back as it was, as a message and field by field; what a
// frame may not hold is refused by both readers.
TEST(CborReader, ReadsWhatTheLibraryWritesAndRefusesTheRest)
{
    // The sizes are chosen to meet the different length forms of CBOR: 12 bytes have their length
    // in the first byte, a text of 300 needs two more bytes for it, and 70000 bytes need four.
    // UINT64_MAX and INT64_MIN are the ends of the number range.
    const json values[] = {
        {{"op", "scsi"}, {"cdb", Bytes(std::vector<std::uint8_t>(12, 0xFF))}, {"length", 65536}, {"id", UINT64_MAX}},
        {{"n", -1}, {"min", INT64_MIN}, {"f", 1.5}, {"t", true}, {"no", false}, {"z", nullptr}, {"s", std::string(300, 'x')}},
        {{"devices", {{{"id", "1-1"}, {"pipes", {512, 64}}}, json::object()}}, {"empty", json::array()}},
        {{"data", Bytes(std::vector<std::uint8_t>(70000, 0x5A))}},
        [] {  // more fields than a reply's, looked up in the frame
            json m = {{"sense", Bytes(std::vector<std::uint8_t>(18, 0x70))}};
            for (int i = 0; i < 14; ++i) m["k" + std::to_string(i)] = i;
            return m;
        }(),
    };
    for (const json& v : values) {
        const auto bytes = json::to_cbor(v);
        const auto read = platform::emulated::ReadCbor(bytes);
        ASSERT_TRUE(read) << v.dump();
        EXPECT_EQ(*read, v);
        const auto fields = platform::emulated::CborFields::Read(bytes);
        ASSERT_TRUE(fields) << v.dump();
        for (const auto& [key, value] : v.items()) {
            // A plain literal such as 65536 is stored by the library as a signed integer, yet CBOR
            // writes it as an unsigned one. Asking only is_number_unsigned() would send such
            // values to the branch that expects no number.
            if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
                EXPECT_EQ(fields->Uint(key, UINT64_MAX), value.get<std::uint64_t>()) << key;
            } else {
                EXPECT_FALSE(fields->Uint(key, UINT64_MAX)) << key << " is no unsigned number";
            }
            // SIZE_MAX as the bound means no limit, so this and the byte strings below test the
            // decoding alone; bounds are tested further down.
            if (value.is_string()) {
                EXPECT_EQ(fields->Text(key, SIZE_MAX), value.get<std::string>()) << key;
            }
            if (value.is_binary()) {
                const auto b = fields->Bytes(key, SIZE_MAX);
                ASSERT_TRUE(b) << key;
                EXPECT_TRUE(std::ranges::equal(*b, value.get_binary())) << key;
            }
        }
        EXPECT_FALSE(fields->Uint("absent", UINT64_MAX));
    }
    const std::vector<std::uint8_t> twice = {0xA2, 0x61, 'a', 0x01, 0x61, 'a', 0x02};
    EXPECT_EQ(platform::emulated::CborFields::Read(twice)->Uint("a", 9), 2u) << "the last of a repeated key, as a message";
    // The bound applies to the value that counts, the last one. 2 is over 1, so the field reads as
    // nothing and does not fall back to the earlier 1, which would have fitted.
    EXPECT_FALSE(platform::emulated::CborFields::Read(twice)->Uint("a", 1)) << "beyond its bound";
    std::vector<std::uint8_t> longTwice = {0xAD};  // 13 pairs: "a" to "l" as 1, then "a" as 2
    for (std::uint8_t k = 'a'; k < 'a' + 12; ++k) longTwice.insert(longTwice.end(), {0x61, k, 0x01});
    longTwice.insert(longTwice.end(), {0x61, 'a', 0x02});
    EXPECT_EQ(platform::emulated::CborFields::Read(longTwice)->Uint("a", 9), 2u) << "the same in a longer map";
    EXPECT_EQ(platform::emulated::CborFields::Read(longTwice)->Uint("l", 9), 1u);
    // arrays of one, 70 deep, in a map
    std::vector<std::uint8_t> deep = {0xA1, 0x61, 'a'};
    // Each 0x81 opens an array of one element, so 70 of them nest 70 levels with the 0x00
    // innermost. The bytes are otherwise well formed: only the depth is over the limit.
    deep.insert(deep.end(), 70, 0x81);
    deep.push_back(0x00);
    using B = std::vector<std::uint8_t>;
    // Each row breaks one rule. In the cut text 0x63 announces three bytes and two follow; the
    // long byte string claims 0x7FFFFFFF bytes and has one; the map claims 0x10000000 pairs and
    // the array 2^36 elements. The negative number is -1 - (2^64 - 1) = -2^64, which int64 cannot
    // hold.
    const struct {
        const char* what;
        B bytes;
    } refused[] = {
        {"nothing", {}},
        {"a text cut short", {0xA1, 0x61, 'a', 0x63, 'b', 'c'}},
        {"a byte string longer than the frame", {0xA1, 0x61, 'a', 0x5A, 0x7F, 0xFF, 0xFF, 0xFF, 0x00}},
        {"bytes left over", {0xA0, 0x00}},
        {"an indefinite map", {0xBF, 0xFF}},
        {"an indefinite byte string", {0xA1, 0x61, 'a', 0x5F, 0x41, 0x00, 0xFF}},
        {"a tag", {0xA1, 0x61, 'a', 0xC1, 0x00}},
        {"a number key", {0xA1, 0x01, 0x02}},
        {"undefined", {0xA1, 0x61, 'a', 0xF7}},
        {"a map claiming more pairs than bytes", {0xBA, 0x10, 0x00, 0x00, 0x00, 0x61, 'a', 0x00}},
        {"an array claiming more elements than bytes", {0x9B, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"a negative number below int64", {0x3B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"nesting deeper than 64", deep},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(platform::emulated::ReadCbor(r.bytes)) << r.what;
        EXPECT_FALSE(platform::emulated::CborFields::Read(r.bytes)) << r.what;
    }
    // 0x80 is a complete, empty array, so nothing is wrong with its encoding. It is refused
    // because fields are looked up by key and need a map around them.
    EXPECT_FALSE(platform::emulated::CborFields::Read(std::vector<std::uint8_t>{0x80})) << "an array, not a map";
}

// An array of byte strings, as a request written in place holds it, reads back in the
// frame within its bounds; anything else in its place, or past a bound, reads as nothing.
TEST(CborFields, ReadsAnArrayOfByteStringsWithinItsBounds)
{
    // The empty string in the middle must keep its place, or the strings after it would shift.
    const std::vector<std::vector<std::uint8_t>> strings = {{0x00, 0x01}, {}, {'a', 'b', 'c'}};
    const std::vector<std::span<const std::uint8_t>> spans(strings.begin(), strings.end());
    platform::emulated::RequestFrame f;
    f.Begin(1);
    f.ByteStrings("r", spans);
    ASSERT_TRUE(f.Finish(1));
    // Head() begins with the four-byte length, which is not part of the CBOR body.
    const std::span<const std::uint8_t> body = f.Head().subspan(4);
    const auto fields = platform::emulated::CborFields::Read(body);
    ASSERT_TRUE(fields);
    // Both bounds are met exactly, three strings and three bytes in the longest, so they are
    // inclusive. The calls below lower one at a time by one.
    const auto read = fields->ByteStrings("r", 3, 3);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) {
        EXPECT_TRUE(std::ranges::equal((*read)[i], strings[i])) << i;
        // The strings are views into the frame, not copies, so they are valid only as long as the
        // frame's bytes are. An empty view is let off since its pointer need not point anywhere.
        EXPECT_TRUE((*read)[i].empty() || ((*read)[i].data() >= body.data() && (*read)[i].data() < body.data() + body.size()))
            << "in the frame";
    }
    EXPECT_FALSE(fields->ByteStrings("r", 2, 3)) << "more strings than the bound";
    EXPECT_FALSE(fields->ByteStrings("r", 3, 2)) << "a string longer than the bound";
    json longMap = {{"r", json::array({Bytes(std::vector<std::uint8_t>{1}), Bytes(std::vector<std::uint8_t>{2})})}};
    for (int i = 0; i < 14; ++i) longMap["k" + std::to_string(i)] = i;
    const struct {
        const char* what;
        json message;
        std::size_t strings;  // read, or SIZE_MAX for nothing
    } rows[] = {
        {"in a map longer than a reply's", longMap, 2},
        {"an empty array", {{"r", json::array()}}, 0},
        {"a byte string, not an array", {{"r", Bytes(std::vector<std::uint8_t>{1})}}, SIZE_MAX},
        {"a text among the strings", {{"r", json::array({Bytes(std::vector<std::uint8_t>{1}), "t"})}}, SIZE_MAX},
        {"an array among the strings", {{"r", json::array({json::array({Bytes(std::vector<std::uint8_t>{1})})})}}, SIZE_MAX},
    };
    for (const auto& row : rows) {
        const auto cbor = json::to_cbor(row.message);
        const auto read = platform::emulated::CborFields::Read(cbor)->ByteStrings("r", 3, 3);
        // An empty array gives 0 and a refused one SIZE_MAX, so the two cannot be mistaken for
        // each other.
        EXPECT_EQ(read ? read->size() : SIZE_MAX, row.strings) << row.what;
    }
}

// A request written in place is the map its fields say, its id filled in and the tail's
// bytes after the frame's own; once wiped, the command block is gone from the buffer.
TEST(RequestFrame, ReadsBackAsItsMapAndIsWipedAfter)
{
    const std::vector<std::uint8_t> cdb = {0xFF, 0x63, 0x00, 0x01, 0x00, 'S', 'E', 'C', 'R', 'E', 'T', '7'};
    const std::vector<std::uint8_t> data(1000, 0x42);
    platform::emulated::RequestFrame f;
    // The count covers op, cdb, length and data but not the id, which Finish adds: the map read
    // back below has five fields.
    f.Begin(4);
    f.Text("op", "scsi");
    f.Bytes("cdb", cdb);
    f.Uint("length", 70000);
    // The tail's bytes stay outside the head, which holds only what announces them. It has to be
    // the last field, since its bytes follow everything else on the wire.
    f.Tail("data", data);
    ASSERT_TRUE(f.Finish(77));
    // Joins head and tail as the peer would receive them. Had the length in the head missed the
    // 1000 tail bytes, TakeFrame could not take the whole and leave the vector empty.
    std::vector<std::uint8_t> frame(f.Head().begin(), f.Head().end());
    frame.insert(frame.end(), f.TailBytes().begin(), f.TailBytes().end());
    bool bad = false;
    const auto m = platform::emulated::TakeFrame(frame, &bad);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, json({{"id", 77}, {"op", "scsi"}, {"cdb", Bytes(cdb)}, {"length", 70000}, {"data", Bytes(data)}}));
    EXPECT_TRUE(frame.empty()) << "the length covers the frame";
    f.Wipe();
    const auto head = f.Head();
    EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(ScsiReply, DataNeverRunsPastTheBuffer)
{
    using platform::DataDirection;
    // 0xEE occurs in none of the replies, so any byte that was written shows.
    std::vector<std::uint8_t> buffer(8, 0xEE);
    const auto read = [&buffer](const json& reply, DataDirection direction) {
        const std::vector<std::uint8_t> bytes = json::to_cbor(reply);
        const auto fields = platform::emulated::CborFields::Read(bytes);
        EXPECT_TRUE(fields);
        return platform::emulated::ReadScsiReply(*fields, direction, buffer);
    };
    // The transferred count of 99 is false on purpose: it is larger than the buffer in each case
    // that uses this reply. Status 2 is CHECK CONDITION, the status that comes with sense data.
    const auto reply = [](std::size_t data, std::size_t sense) {
        return json{{"code", 0}, {"status", 2}, {"sense", Bytes(std::vector<std::uint8_t>(sense, 0x70))},
                    {"data", Bytes(std::vector<std::uint8_t>(data, 1))}, {"transferred", 99}};
    };
    // Nine bytes for a buffer of eight: the whole reply is refused, not cut to fit.
    auto r = read(reply(9, 18), DataDirection::kIn);
    EXPECT_EQ(r.osError, platform::kErrorGenFailure);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(8, 0xEE)) << "untouched";
    // Eight bytes fit exactly. Status 2 comes out as code -2, the 96 sense bytes are cut to 32,
    // and the count is that of the data received, not the 99 reported.
    r = read(reply(8, 96), DataDirection::kIn);
    EXPECT_EQ(r.Code(), -2);
    EXPECT_EQ(r.senseLength, 32u);
    EXPECT_EQ(r.transferred, 8u);
    // When writing there is no data to count, only the device's word. A count that cannot be true
    // becomes 0 rather than 8, so the caller does not take the write for complete.
    r = read(reply(0, 0), DataDirection::kOut);
    EXPECT_EQ(r.transferred, 0u) << "99 bytes cannot have gone from an 8-byte buffer";
    // A code of 0 alone is no success: a reply without the other fields is a failure.
    r = read(json{{"code", 0}}, DataDirection::kNone);
    EXPECT_EQ(r.osError, platform::kErrorGenFailure);
}

using HostilePeers = EmulatorFixture;

TEST_F(HostilePeers, AHelloTheParserCannotHoldLeavesTheEmulatorServing)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = emu_->Socket();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A plain socket instead of the client, which would send a proper hello first. Here the broken
    // frame is the first thing the emulator gets on the connection.
    const platform::emulated::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto frame = HugeClaimFrame();
    // MSG_NOSIGNAL turns a connection already closed by the emulator into a failed assertion;
    // without it SIGPIPE would end the test program.
    ASSERT_EQ(::send(fd.Get(), frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    const auto answer = platform::emulated::ReadFrame(fd.Get());
    ASSERT_TRUE(answer) << "refused with a reason, not by dying";
    EXPECT_TRUE(platform::emulated::TextField(*answer, "error", 1024));
    // Asked over the fixture's own connection: the refusal concerned one peer and the others are
    // still served.
    EXPECT_TRUE(FindDevice(Snapshot(), k3111));
}

class AdmissionAndHostileDevices : public EmulatorFixture {
protected:
    void SetUp() override
    {
        json bank = EchoBank();
        bank["drives"][0]["strings"] = {{"5", {{"raw", "0a0341"}}}};  // claims 10 bytes, has 3
        // The drive itself is sound and only its parts are not, so it should stay in the listing
        // without its unit and interface. The letter G is there to show that a refused unit takes
        // its letter with it.
        bank["drives"].push_back({{"serial", "ODD1"},
                                  {"productId", "0x5104"},
                                  {"luns", {{{"type", "disk"}, {"lun", 9}, {"letter", "G"}, {"sectors", 8}}}},
                                  {"hid", {{"inputReportLength", 1}}}});
        StartOn(EmulatorProcess::Options::WithBank(bank));
    }
};

TEST_F(AdmissionAndHostileDevices, VendorCommandsAndHidOpensGoOnlyToAdmittedDrives)
{
    const platform::Topology t = Snapshot();
    const std::string foreign = FindLun(t, "FOREIGN1", 0)->sgNode;
    // Switched on after the snapshot, so that commands the snapshot itself may cause are not in
    // the log.
    emu_->CommandLog(true);
    std::vector<std::uint8_t> data(512);
    EXPECT_EQ(In(foreign, {0xFF, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, data).Code(), platform::kErrorAccessDenied);
    // Opcode 0x2A is WRITE(10), a standard command, but it changes the drive and is refused like
    // the vendor command above.
    EXPECT_EQ(Out(foreign, Rw10(0x2A, 0, 1), data).Code(), platform::kErrorAccessDenied);
    // Must come before the INQUIRY below, which does reach the drive. An empty log shows that the
    // backend refused the commands itself and the error is not the drive's answer.
    EXPECT_TRUE(emu_->CommandLog().empty()) << "nothing reached the drive";
    EXPECT_EQ(In(foreign, Inquiry(36), data).Code(), 0) << "identification goes to any drive";
    EXPECT_EQ(In(foreign, Rw10(0x28, 0, 1), data).Code(), 0);
    int error = 0;
    EXPECT_FALSE(devices_->Hid().Open(FindHid(t, "FOREIGN1")->node, &error));
    EXPECT_EQ(error, platform::kErrorAccessDenied);
    // The same write as the one refused above, now to an admitted drive: the refusal depended on
    // the drive, not on the command.
    EXPECT_EQ(Out(FindLun(t, "ECHO0001", 0)->sgNode, Rw10(0x2A, 0, 1), data).Code(), 0);
}

TEST_F(AdmissionAndHostileDevices, FaultyDescriptorsLunsAndReportLengthsAreRefused)
{
    const platform::Topology t = Snapshot();
    const auto* odd = FindDevice(t, "ODD1");
    ASSERT_TRUE(odd);
    EXPECT_FALSE(FindLun(t, "ODD1", 0)) << "LUN 9";
    EXPECT_FALSE(FindHid(t, "ODD1")) << "an input report of one byte";
    EXPECT_FALSE(devices_->Letters().Resolve('G'));
    std::string text;
    // The descriptor's first byte, 0x0A, promises ten bytes and three came. The call fails instead
    // of giving the part that is there.
    EXPECT_EQ(devices_->Topology().GetStringDescriptor(FindDevice(t, "ECHO0001")->id, 5, text),
              platform::kErrorGenFailure);

    int error = 0;
    auto hid = devices_->Hid().Open(FindHid(t, "ECHO0001")->node, &error);
    ASSERT_TRUE(hid) << error;
    std::size_t n = 0;
    // One byte either side of 65. A write must not exceed the output report and a read needs room
    // for a whole input report. With a wait of 0 the read would otherwise find no report, so the
    // error code shows that the size was judged first.
    std::vector<std::uint8_t> tooLong(66), tooShort(64);
    EXPECT_EQ(hid->Write(tooLong, n), platform::kErrorInvalidParameter);
    EXPECT_EQ(hid->Read(tooShort, std::chrono::milliseconds(0), n), platform::kErrorInvalidParameter);
    EXPECT_EQ(hid->SetFeature(std::vector<std::uint8_t>{}), platform::kErrorInvalidParameter);
}

// A drive whose letter the backend drops has one line per listing, however many snapshots
// and look-ups the listing takes, also when its letter snapshots come from the cache; a
// snapshot between listings prints none.
class ADroppedLetter : public EmulatorFixture {
protected:
    void SetUp() override
    {
        json bank = EchoBank();
        // B is outside D to Z, so the volume stays and loses its letter, which is what gives the
        // line.
        bank["drives"][0]["luns"][0]["letter"] = "B";
        StartOn(EmulatorProcess::Options::WithBank(bank));
    }
};

TEST_F(ADroppedLetter, GetsOneLinePerListing)
{
    // The second round shows that the line is held back only within a listing: a new scope prints
    // it again.
    for (int listing = 0; listing < 2; ++listing) {
        ::testing::internal::CaptureStdout();
        {
            // The scope marks one listing and ends with the inner block, before the output is
            // collected, so a line printed at any point of the listing is caught.
            const platform::ListingScope scope;
            platform::Topology t;
            EXPECT_EQ(devices_->Topology().LetterSnapshot(t), 0);
            EXPECT_EQ(devices_->Topology().LetterSnapshot(t), 0);
            EXPECT_TRUE(devices_->Letters().Resolve('F'));
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "The drive \"ECHO0001\" is left without its letter \"B\": letters run from D to Z\n")
            << "listing " << listing;
    }
    ::testing::internal::CaptureStdout();
    // No scope is open here, so the same dropped letter gives no line, neither for the snapshot
    // nor for the look-up.
    Snapshot();
    EXPECT_FALSE(devices_->Letters().Resolve('B'));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(AdmissionAndHostileDevices, AVolumeHasOneLockHolder)
{
    // The snapshot is a temporary that ends with this statement, so the node is copied out of it.
    const std::string node = FindLun(Snapshot(), "ECHO0001", 0)->blockNode;
    std::string error;
    // A second client of the same emulator, independent of devices_, so that the lock is contested
    // between two openers and not within one.
    auto other = emu_->OpenDevices(&error);
    ASSERT_TRUE(other) << error;
    int code = 0;
    auto first = devices_->VolumeControl().Lock(node, &code);
    ASSERT_TRUE(first) << code;
    EXPECT_FALSE(other->VolumeControl().Lock(node, &code));
    EXPECT_EQ(code, platform::kErrorGenFailure) << "held by another opener";
    // The lock lasts as long as the object that holds it; letting go of it is what allows the
    // other opener's try below to succeed.
    first.reset();
    EXPECT_TRUE(other->VolumeControl().Lock(node, &code));
    // A volume that does not exist has a code of its own, so a caller can tell it from one that is
    // merely held.
    EXPECT_FALSE(devices_->VolumeControl().Lock("/no/such/volume", &code));
    EXPECT_EQ(code, platform::kErrorFileNotFound);
}

}  // namespace
}  // namespace emutest
