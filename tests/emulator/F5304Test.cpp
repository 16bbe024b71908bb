// The 0x5304 fingerprint drive ("f5304"): its identity pages, the exchange and proof as its
// firmware plays them, the fingerprint processor's frames (scrambled, digested, encrypted
// under the frame key) with its transactions, touches, records, passwords and reset, the
// secure LUN it opens, the CD-ROM writes it admits, and the default bank's drive.
#include <openssl/rsa.h>

#include <bit>
#include <functional>

#include "emulator/Hex.h"
#include "emulator/ParseNumber.h"
#include "tests/emulator/Ff03Host.h"
#include "tests/emulator/TestDrives.h"

namespace emutest {
namespace {

constexpr const char* kOpen = "F5304OPEN0000001";      // domain 0 open: frames go plain
constexpr const char* kLocked = "F5304LOCKED00001";    // domain 0 locked; firmware class 2
constexpr const char* kOlder = "F5304OLDER000001";     // locked; firmware class 1 ("RD" byte 511 = 23)
constexpr const char* kGuarded = "F5304GUARDED0001";   // locked, its CD-ROM locked with the CD key
constexpr unsigned kSamples = 2, kAttempts = 3, kLunSectors = 1024;
constexpr std::uint8_t kSecureLun = 1;

nlohmann::json Drive(const char* serial, const nlohmann::json& extra)
{
    nlohmann::json model = {{"samples", kSamples}, {"maxAttempts", kAttempts}, {"hiddenSectors", 64u}};
    model.update(extra);
    return {{"serial", serial},
            {"productId", "0x5304"},
            {"family", "f5304"},
            {"luns",
             {{{"type", "cdrom"}, {"letter", "K"}, {"image", "cd/vardex-5304.iso"}},
              {{"type", "disk"}, {"letter", "L"}, {"sectors", kLunSectors}}}},
            {"model", model}};
}

RsaNumbers FreshKey()
{
    EVP_PKEY* key = EVP_RSA_gen(512);
    RsaNumbers r;
    for (const auto& [name, out] : {std::pair{OSSL_PKEY_PARAM_RSA_N, &r.n}, {OSSL_PKEY_PARAM_RSA_E, &r.e},
                                    {OSSL_PKEY_PARAM_RSA_D, &r.d}}) {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(key, name, &bn);
        out->assign(64, 0);
        BN_bn2lebinpad(bn, out->data(), 64);
        BN_clear_free(bn);
    }
    EVP_PKEY_free(key);
    return r;
}

// The processor's status bytes the tests read.
struct Status {
    int ready, samples, taken, command, event;
    std::uint32_t id;
    int authenticated, slots, matched, lun;
};

class F5304 : public Ff03Host {
protected:
    void SetUp() override
    {
        drive_ = kOpen;
        StartOn(EmulatorProcess::Options::WithBank(
            {{"drives",
              {Drive(kOpen, {{"lockState", 0u}}), Drive(kLocked, {{"lockState", 1u}}),
               Drive(kOlder, {{"lockState", 1u}, {"firmwareClass", 23u}}),
               Drive(kGuarded, {{"lockState", 1u}, {"cdLocked", true}})}}}));
    }

    // The frame scrambler of the test data: per LE16 word, bit = parity(r & taps), r = r << 1
    // | bit, word ^= low 16 bits of r.
    void Scramble(Bytes& frame, std::uint32_t seed) const
    {
        std::uint32_t r = seed;
        for (std::size_t i = 0; i < 512; i += 2) {
            r = r << 1 | static_cast<std::uint32_t>(std::popcount(r & taps_) & 1);
            frame[i] ^= static_cast<std::uint8_t>(r);
            frame[i + 1] ^= static_cast<std::uint8_t>(r >> 8);
        }
    }

    // A host frame: data at 0, the command block at 464, SHA-256 of 0-479 at 480, then
    // scrambled, the seed at 476, encrypted under the frame key. `plain` gets it before scrambling.
    Bytes Seal(const Bytes& cdb, const Bytes& data, Bytes* plain = nullptr) const
    {
        Bytes f(512, 0);
        std::copy(data.begin(), data.end(), f.begin());
        std::copy(cdb.begin(), cdb.end(), f.begin() + 464);
        const Bytes d = Sha256(Bytes(f.begin(), f.begin() + 480));
        std::copy(d.begin(), d.end(), f.begin() + 480);
        if (plain) *plain = f;
        std::uint32_t seed = 0;
        while (seed == 0) RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed);
        Scramble(f, seed);
        for (int i = 0; i < 4; ++i) f[476 + i] = static_cast<std::uint8_t>(seed >> 8 * i);
        if (frameKey_) Aes(true, *frameKey_, {}, f);
        return f;
    }
    static Bytes FrameCdb(std::uint8_t sub)
    {
        Bytes c = Ff(sub);
        c[2] = 0x02;
        return c;
    }
    int SendFrame(std::uint8_t sub, const Bytes& data, Bytes* plain = nullptr)
    {
        const Bytes cdb = FrameCdb(sub);
        Bytes frame = Seal(cdb, data, plain);
        return Run(cdb, DataDirection::kOut, frame);
    }

    struct Reply {
        int code = 0;
        bool echo = false, digest = false;  // the checks of the reply that held
        Bytes cdb, frame;                   // as sent; as received, plain
    };
    // A reply frame, its command block with a random nonce at 4-11.
    Reply ReadFrame(std::uint8_t sub)
    {
        Reply r;
        r.cdb = FrameCdb(sub);
        const Bytes nonce = Random(8);
        std::copy(nonce.begin(), nonce.end(), r.cdb.begin() + 4);
        r.frame.assign(512, 0);
        r.code = Run(r.cdb, DataDirection::kIn, r.frame);
        if (r.code != 0) return r;
        if (frameKey_) Aes(false, *frameKey_, {}, r.frame);
        Scramble(r.frame, r.frame[476] | r.frame[477] << 8 | r.frame[478] << 16 |
                              static_cast<std::uint32_t>(r.frame[479]) << 24);
        std::fill_n(r.frame.begin() + 476, 4, 0);
        const bool sameOrder = r.frame[465] == r.cdb[1] && r.frame[466] == r.cdb[2];
        const bool swapped = r.frame[465] == r.cdb[2] && r.frame[466] == r.cdb[1];
        r.echo = (sameOrder || swapped) && std::equal(r.cdb.begin() + 3, r.cdb.end(), r.frame.begin() + 467);
        r.digest = Sha256(Bytes(r.frame.begin(), r.frame.begin() + 480)) == Bytes(r.frame.begin() + 480, r.frame.end());
        return r;
    }
    Status ReadStatus()
    {
        const Reply r = ReadFrame(0x11);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.echo && r.digest);
        const Bytes& s = r.frame;
        return {s[0] & 1, s[2], s[3], s[6], s[7],
                static_cast<std::uint32_t>(s[8] | s[9] << 8 | s[10] << 16 | s[11] << 24), s[12], s[16], s[20], s[22]};
    }

    // The exchange with a fresh host key bound in mode 4 to 0x8F, then the FF 8F proof of the
    // drive's class; the frame key from then on.
    int Authenticate(bool hashed)
    {
        const Exchange x = KeyExchange(4, 0x8F, FreshKey());
        if (x.failedAt != 0 || x.boundMode != 4) return -1;
        Bytes proof = Proof(x.key, hashed);
        const int code = Run(Ff(0x8F, 0x02), DataDirection::kOut, proof);
        if (code == 0) frameKey_ = x.key;
        return code;
    }

    // FF 10 02: a command (byte 452 = command | 2; 2 a poll) of transaction `id`; `digest`
    // gets SHA-256 of the whole plain frame.
    int Command(std::uint8_t command, std::uint32_t id, Bytes data = {}, Bytes* digest = nullptr)
    {
        data.resize(464, 0);
        for (int i = 0; i < 4; ++i) data[448 + i] = static_cast<std::uint8_t>(id >> 8 * i);
        data[452] = static_cast<std::uint8_t>(command | 2);
        Bytes plain;
        const int code = SendFrame(0x10, data, &plain);
        if (digest) *digest = Sha256(plain);
        return code;
    }
    int Commit(const Bytes& digest) { return SendFrame(0x12, digest); }

    static Bytes Record(const std::string& name, std::uint8_t tag, std::uint8_t mask = 0)
    {
        Bytes r(72, 0);
        std::copy(name.begin(), name.end(), r.begin());
        r[69] = static_cast<std::uint8_t>(name.size());
        r[70] = tag;
        r[71] = mask;
        return r;
    }
    // A password frame: the command word at 1-2, LUN 3, mode 6, the new password at 32, the
    // password at 448.
    static Bytes Password(const std::string& password, std::uint16_t word = 0, std::uint8_t mode = 0,
                          const std::string& changed = "")
    {
        Bytes f(464, 0);
        f[1] = static_cast<std::uint8_t>(word);
        f[2] = static_cast<std::uint8_t>(word >> 8);
        f[3] = kSecureLun;
        f[6] = mode;
        std::copy_n(changed.begin(), std::min<std::size_t>(changed.size(), 16), f.begin() + 32);
        std::copy_n(password.begin(), std::min<std::size_t>(password.size(), 16), f.begin() + 448);
        return f;
    }

    void Touch(const std::string& finger) { ASSERT_TRUE(emu_->Touch(drive_, finger)) << emu_->LastError(); }

    // Reads statuses until one shows any of `events`, at most `reads`; the events seen, in order.
    std::vector<int> EventsUntil(std::initializer_list<int> events, int reads = 20)
    {
        std::vector<int> seen;
        for (int i = 0; i < reads; ++i) {
            const Status s = ReadStatus();
            seen.push_back(s.event);
            if (std::find(events.begin(), events.end(), s.event) != events.end()) break;
        }
        return seen;
    }

    // One whole enrolment of `finger` as record `name`; the result of the commit.
    int Enrol(const std::string& finger, const std::string& name, std::uint32_t id)
    {
        for (unsigned i = 0; i < kSamples; ++i) Touch(finger);
        Bytes digest;
        if (Command(0x80, id, Record(name, 7), &digest) != 0) return -1;
        if (EventsUntil({4, 16}).back() != 16) return -2;
        return Commit(digest);
    }

    nlohmann::json FpState()
    {
        const auto file = emu_->Folder() / "fp-state.json";
        EXPECT_TRUE(emu_->Dump(drive_, "fp-state", file));
        return nlohmann::json::parse(ReadAll(file));
    }
    int TestUnitReady() { return Run(Bytes(12, 0)); }
    int WriteSector()
    {
        Bytes sector(512, 0x5A);
        return Run(Cdb("2a 00 00 00 00 10 00 00 01 00 00 00"), DataDirection::kOut, sector);
    }

    std::uint32_t taps_ = static_cast<std::uint32_t>(
        emulator::ParseNumber(TestSettings().Get("f5304", "frame_taps", "")).value_or(0));
    std::string factory_ = TestSettings().Get("f5304", "default_device_password", "");
    std::optional<Bytes> frameKey_;
};

TEST_F(F5304, PagesCarryTheIdentityTheHostReadsBack)
{
    Bytes info(528), page(528), block(512), area(16);
    ASSERT_EQ(Run(Cdb("06 05 49 4e 46 4f"), DataDirection::kIn, info), 0);
    ASSERT_EQ(Run(Cdb("06 05"), DataDirection::kIn, page), 0);
    ASSERT_EQ(Run(Cdb("ff 00 00 08 00 00 02 00 00 02 a2 00"), DataDirection::kIn, block), 0);
    ASSERT_EQ(Run(Ff(0xA0, kSecureLun), DataDirection::kIn, area), 0);
    EXPECT_EQ(info[172], 22);                                    // layout: CD-ROM 0, secure 1
    EXPECT_EQ((std::pair<int, int>(info[205], info[204])), (std::pair<int, int>(0x53, 0x04)));  // PID "5304"
    EXPECT_EQ(info[300], 0);
    EXPECT_EQ(page[154] << 8 | page[155], 0xFF0C);
    EXPECT_EQ(block[0], 8);
    EXPECT_EQ(block[6] | block[7] << 8, 32);  // hidden pages
    EXPECT_EQ(area[4] | area[5] << 8, static_cast<int>(kLunSectors));  // the secure area: the whole LUN
    EXPECT_EQ(area[8], 0);                                              // closed

    // The drive probe's signature, on the closed secure LUN too.
    Bytes inquiry(44);
    ASSERT_EQ(Run(Cdb("12 00 00 00 2c 00"), DataDirection::kIn, inquiry), 0);
    EXPECT_EQ(std::string(inquiry.begin() + 36, inquiry.end()), "PMAP1234");
}

// Layout-8 drives: one LUN, whose secure area is a part of it (one part larger than the LUN,
// as no sound drive reports, for the host's checks).
class F5304Layout8 : public Ff03Host {
protected:
    static constexpr const char* kSplit = "F5304LAYOUT08001";
    static constexpr const char* kOversized = "F5304LAYOUT08002";

    void SetUp() override
    {
        const auto drive = [](const char* serial, unsigned securePart) {
            nlohmann::json d =
                Drive(serial, {{"lockState", 0u}, {"layoutCode", 8u}, {"securePartSectors", securePart}});
            d["luns"] = {{{"type", "disk"}, {"letter", "L"}, {"sectors", kLunSectors}}};
            return d;
        };
        StartOn(EmulatorProcess::Options::WithBank({{"drives", {drive(kSplit, 256), drive(kOversized, 2048)}}}));
    }
};

TEST_F(F5304Layout8, TheAreaQueryGivesTheLunAndItsSecurePart)
{
    struct Row {
        const char* serial;
        const char* words;  // FF A0 words 0-2: the LUN, its secure part, closed
    };
    for (const Row& row : {Row{kSplit, "00 04 00 00 00 01 00 00 00 00 00 00"},
                           Row{kOversized, "00 04 00 00 00 08 00 00 00 00 00 00"}}) {
        SCOPED_TRACE(row.serial);
        drive_ = row.serial;
        Bytes info(528), table(512), area(16);
        ASSERT_EQ(Run(Cdb("06 05 49 4e 46 4f"), DataDirection::kIn, info), 0);
        EXPECT_EQ(info[172], 8);
        ASSERT_EQ(Run(Cdb("ff 21 00 00 02 00 00"), DataDirection::kIn, table), 0);
        EXPECT_EQ(Bytes(table.begin(), table.begin() + 9), HexBytes("01 02 00 00 00 00 04 00 00")) << "one disk entry";
        ASSERT_EQ(Run(Ff(0xA0, 0), DataDirection::kIn, area), 0);
        EXPECT_EQ(Bytes(area.begin(), area.begin() + 12), HexBytes(row.words));
    }
}

TEST_F(F5304, ExchangeTakesAnyHostKeyAndEachClassOnlyItsProof)
{
    struct Case {
        const char* drive;
        bool hashed, taken;
    } const cases[] = {{kLocked, false, false}, {kLocked, true, true}, {kOlder, true, false}, {kOlder, false, true}};
    for (const Case& c : cases) {
        drive_ = c.drive;
        frameKey_.reset();
        EXPECT_EQ(Authenticate(c.hashed) == 0, c.taken) << c.drive << " hashed " << c.hashed;
        EXPECT_EQ(LockBits().first & 3, c.taken ? 1 : 0) << c.drive;  // unlocked by the key, or still locked
    }
}

TEST_F(F5304, FramesAreRefusedUnlessTheyHoldAndTheDriveIsUnlocked)
{
    drive_ = kLocked;
    EXPECT_NE(ReadFrame(0x11).code, 0);
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(1, 0x11)));
    ASSERT_EQ(Authenticate(true), 0);
    EXPECT_TRUE(ReadStatus().ready);

    // The digest, the command block copy and the key must hold.
    const Bytes cdb = FrameCdb(0x18);
    const std::function<void(Bytes&)> spoil[] = {
        [](Bytes& f) { f[10] ^= 1; },  // a data byte, so the digest no longer holds
        [&](Bytes& f) {                // another command block copy (sealed anew)
            Bytes other = cdb;
            other[5] = 1;
            f = Seal(other, Bytes(1, 0));
        },
        [&](Bytes& f) {  // plain, though there is a frame key
            const auto key = frameKey_;
            frameKey_.reset();
            f = Seal(cdb, Bytes(1, 0));
            frameKey_ = key;
        }};
    for (const auto& s : spoil) {
        Bytes frame = Seal(cdb, Bytes(1, 0));
        s(frame);
        EXPECT_NE(Run(cdb, DataDirection::kOut, frame), 0);
        EXPECT_EQ(LastCommand(), (std::pair<int, int>(2, 0x18)));
    }
    EXPECT_EQ(SendFrame(0x18, Bytes(1, 0)), 0);

    // The relock ends the frame key; the domain is locked again.
    EXPECT_EQ(Run(Ff(0x8F, 0x03)), 0);
    EXPECT_NE(ReadFrame(0x11).code, 0);
}

TEST_F(F5304, ReplyFaultsSpoilWhatTheHostChecks)
{
    struct Case {
        const char* kind;
        bool echo, digest;
    } const cases[] = {{"bad-digest", true, false}, {"bad-echo", false, true}, {"swapped-echo", true, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(emu_->Arm({kOpen, "cmd:ff1102", c.kind}));
        const Reply r = ReadFrame(0x11);
        ASSERT_EQ(r.code, 0) << c.kind;
        EXPECT_EQ(r.echo, c.echo) << c.kind;
        EXPECT_EQ(r.digest, c.digest) << c.kind;
        if (std::string(c.kind) == "swapped-echo") {
            EXPECT_EQ(r.frame[465], 0x02);
        }
    }
    struct StatusCase {
        const char* kind;
        std::function<bool(const Status&)> shows;
    } const statusCases[] = {{"fp-never-ready", [](const Status& s) { return s.ready == 0; }},
                             {"foreign-id", [](const Status& s) { return s.id != 0x1234; }},
                             {"foreign-command", [](const Status& s) { return s.command != 0x40; }}};
    for (const StatusCase& c : statusCases) {
        ASSERT_EQ(Command(0x40, 0x1234, Bytes(64, 0)), 0);
        ASSERT_TRUE(emu_->Arm({kOpen, "cmd:ff1102", c.kind}));
        EXPECT_TRUE(c.shows(ReadStatus())) << c.kind;
        const Status after = ReadStatus();
        EXPECT_EQ(after.ready, 1) << c.kind;
        EXPECT_EQ(after.id, 0x1234u) << c.kind;
    }
}

TEST_F(F5304, EnrolmentTakesTouchesAndCommitsOnlyWithTheFrameDigest)
{
    Touch("left-index");
    Touch("right-thumb");  // another finger than the first sample: not taken
    Touch("left-index");
    Bytes digest;
    ASSERT_EQ(Command(0x80, 0x51, Record("Left", 7), &digest), 0);
    std::vector<std::pair<int, int>> shown;
    for (int i = 0; i < 6; ++i) {
        const Status s = ReadStatus();
        EXPECT_EQ(s.command, 0x80);
        EXPECT_EQ(s.id, 0x51u);
        EXPECT_EQ(s.samples, static_cast<int>(kSamples));
        shown.emplace_back(s.event, s.taken);
    }
    // A wanted finger, the first sample, wanted again (the thumb is passed over), the last
    // sample, then the frame's digest wanted until it comes.
    const std::vector<std::pair<int, int>> expected = {{1, 0}, {2, 1}, {1, 1}, {1, 1}, {2, 2}, {16, 2}};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(FpState()["records"][0], nullptr);  // nothing stored before the digest

    Bytes wrong = digest;
    wrong[0] ^= 1;
    EXPECT_NE(Commit(wrong), 0);
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(2, 0x12)));
    EXPECT_EQ(ReadStatus().event, 0);  // abandoned
    EXPECT_EQ(FpState()["records"][0], nullptr);

    ASSERT_EQ(Enrol("left-index", "Left", 0x52), 0);
    const Status done = ReadStatus();
    EXPECT_EQ((std::pair<int, int>(done.event, done.command)), (std::pair<int, int>(0, 0)));
    EXPECT_EQ(done.slots, 0x01);
    const auto state = FpState();
    EXPECT_EQ(state["records"][0]["finger"], "left-index");
    EXPECT_EQ(state["records"][0]["name"], "4c656674");
    EXPECT_EQ(state["records"][0]["tag"], 7);
}

TEST_F(F5304, NameListRenameAndDeleteWorkOnTheSixSlots)
{
    for (std::uint32_t i = 0; i < 6; ++i) ASSERT_EQ(Enrol("finger-" + std::to_string(i), "F" + std::to_string(i), i + 1), 0);
    // All six used: an enrolment fails at once.
    ASSERT_EQ(Command(0x80, 9, Record("Seventh", 1)), 0);
    EXPECT_EQ(ReadStatus().event, 4);
    ASSERT_EQ(Command(0x00, 9), 0);  // acknowledged
    EXPECT_EQ(ReadStatus().event, 0);

    const Bytes longName(70, 'n');
    EXPECT_EQ(SendFrame(0x14, Record("Renamed", 3, 0x04)), 0);
    EXPECT_NE(SendFrame(0x14, Record("Two", 3, 0x06)), 0);  // one slot at a time
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(4, 0x14)));
    EXPECT_EQ(SendFrame(0x15, Record("", 0, 0x21)), 0);     // slots 0 and 5
    EXPECT_NE(SendFrame(0x15, Record("", 0, 0x40)), 0);     // no such slot

    const Reply list = ReadFrame(0x13);
    ASSERT_TRUE(list.code == 0 && list.echo && list.digest);
    struct Slot {
        std::string name;
        int tag, mask;
    };
    std::vector<Slot> slots;
    for (int i = 0; i < 6; ++i) {
        const auto at = list.frame.begin() + 72 * i;
        slots.push_back({std::string(at, at + at[69]), at[70], at[71]});
    }
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"", 0, 0}, {"F1", 7, 0x02}, {"Renamed", 3, 0x04}, {"F3", 7, 0x08}, {"F4", 7, 0x10}, {"", 0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::make_tuple(slots[i].name, slots[i].tag, slots[i].mask), expected[i]) << i;
    }
    EXPECT_EQ(ReadStatus().slots, 0x1E);
}

TEST_F(F5304, IdentifyMatchesByFingerOpensTheLunAndStopsOnAPoll)
{
    ASSERT_EQ(Enrol("left-index", "Left", 1), 0);
    ASSERT_NE(TestUnitReady(), 0);  // the secure LUN is closed

    // Unknown finger: failed, acknowledged by a poll.
    Touch("right-thumb");
    ASSERT_EQ(Command(0x40, 2, Bytes(64, 0)), 0);
    EXPECT_EQ(EventsUntil({4, 16}), (std::vector<int>{1, 4}));
    ASSERT_EQ(Command(0x00, 2), 0);
    EXPECT_EQ(ReadStatus().event, 0);

    // Known finger with the open form: the LUN opens once the digest comes.
    Touch("left-index");
    Bytes open(64, 0), digest;
    open[1] = 0x0D;
    open[2] = 0x02;
    open[3] = kSecureLun;
    ASSERT_EQ(Command(0x40, 3, open, &digest), 0);
    EXPECT_EQ(EventsUntil({4, 16}), (std::vector<int>{1, 2, 16}));
    EXPECT_NE(TestUnitReady(), 0);
    ASSERT_EQ(Commit(digest), 0);
    const Status s = ReadStatus();
    EXPECT_EQ((std::vector<int>{s.authenticated, s.matched, s.lun}), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(TestUnitReady(), 0);
    EXPECT_EQ(WriteSector(), 0);

    // A poll of the running transaction stops it; the next poll acknowledges.
    ASSERT_EQ(Command(0x40, 4, Bytes(64, 0)), 0);
    EXPECT_EQ(ReadStatus().event, 1);
    ASSERT_EQ(Command(0x00, 4), 0);
    const Status stopped = ReadStatus();
    EXPECT_EQ((std::pair<int, int>(stopped.event, stopped.command)), (std::pair<int, int>(8, 0x40)));
    ASSERT_EQ(Command(0x00, 4), 0);
    EXPECT_EQ(ReadStatus().event, 0);

    // The event-4 fault fails a command at once.
    ASSERT_TRUE(emu_->Arm({kOpen, "cmd:ff1002", "event-4"}));
    ASSERT_EQ(Command(0x40, 5, Bytes(64, 0)), 0);
    EXPECT_EQ(ReadStatus().event, 4);
}

TEST_F(F5304, PasswordsCountAttemptsAndOpenOrCloseTheLun)
{
    ASSERT_FALSE(factory_.empty());
    EXPECT_NE(SendFrame(0x17, Password("wrong")), 0);
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(8, 0x17)));
    EXPECT_EQ(FpState()["failed"], 1);
    EXPECT_EQ(SendFrame(0x17, Password(factory_)), 0);
    EXPECT_EQ(FpState()["failed"], 0);

    // Read-only opening, then logout, then a full opening.
    ASSERT_EQ(SendFrame(0x17, Password(factory_, 0x020D, 6)), 0);
    EXPECT_EQ(TestUnitReady(), 0);
    EXPECT_NE(WriteSector(), 0);
    EXPECT_EQ(FpState()["secureLun"], "read-only");
    ASSERT_EQ(SendFrame(0x18, Bytes(1, 1)), 0);
    EXPECT_NE(TestUnitReady(), 0);
    ASSERT_EQ(SendFrame(0x17, Password(factory_, 0x020D, 4)), 0);
    EXPECT_EQ(WriteSector(), 0);

    // A change takes the old password; then only the new one opens.
    ASSERT_EQ(SendFrame(0x17, Password(factory_, 0x020B, 0, "renewed")), 0);
    EXPECT_NE(SendFrame(0x17, Password(factory_)), 0);
    EXPECT_EQ(SendFrame(0x17, Password("renewed")), 0);
    EXPECT_EQ(SendFrame(0x16, Password("set anew")), 0);  // kind code 0 at byte 0
    EXPECT_EQ(SendFrame(0x17, Password("set anew")), 0);

    // At the limit no password is taken, the right one neither.
    for (unsigned i = 0; i < kAttempts; ++i) EXPECT_NE(SendFrame(0x17, Password("wrong")), 0);
    EXPECT_NE(SendFrame(0x17, Password("set anew")), 0);
    EXPECT_EQ(LastCommand(), (std::pair<int, int>(16, 0x17)));
}

TEST_F(F5304, ResetRestoresTheFactoryStateAndZeroesTheLun)
{
    ASSERT_EQ(Enrol("left-index", "Left", 1), 0);
    ASSERT_EQ(SendFrame(0x17, Password(factory_, 0x020B, 0, "renewed")), 0);
    ASSERT_EQ(SendFrame(0x17, Password("renewed", 0x020D, 4)), 0);
    ASSERT_EQ(WriteSector(), 0);

    Bytes reset(64, 0);
    reset[0] = static_cast<std::uint8_t>(kLunSectors);
    reset[1] = static_cast<std::uint8_t>(kLunSectors >> 8);
    reset[4] = kSecureLun;
    reset[5] = 0x84;
    reset[7] = 0x80;
    Bytes wrongSize = reset;
    wrongSize[0] ^= 1;
    EXPECT_NE(SendFrame(0x0F, wrongSize), 0);
    ASSERT_EQ(SendFrame(0x0F, reset), 0);

    const auto state = FpState();
    EXPECT_EQ(state["records"], nlohmann::json(std::vector<std::nullptr_t>(6, nullptr)));
    EXPECT_EQ(state["password"], nullptr);
    EXPECT_EQ(state["secureLun"], "closed");
    EXPECT_EQ(SendFrame(0x17, Password(factory_, 0x020D, 4)), 0);
    Bytes sector(512, 0xFF);
    ASSERT_EQ(Run(Cdb("28 00 00 00 00 10 00 00 01 00 00 00"), DataDirection::kIn, sector), 0);
    EXPECT_EQ(sector, Bytes(512, 0));
}

TEST_F(F5304, CdWritesNeedTheUnlockOrTheCdKeysProof)
{
    const Bytes block(2048, 0x3C);
    const auto write = [&](const Bytes& data) {
        Bytes d = data;
        return Run(Cdb("ff 42 00 00 00 00 00 00 00 00 00 01"), DataDirection::kOut, d);
    };
    const auto firstBlock = [&] {
        Bytes b(2048);
        EXPECT_EQ(Send(drive_, 5, Cdb("28 00 00 00 00 00 00 00 01 00 00 00"), DataDirection::kIn, b).Code(), 0);
        return b;
    };
    // Without a CD-ROM lock: only while domain 0 is unlocked.
    drive_ = kLocked;
    EXPECT_NE(write(block), 0);
    ASSERT_EQ(Authenticate(true), 0);
    EXPECT_EQ(write(block), 0);
    EXPECT_EQ(firstBlock(), block);
    ASSERT_EQ(Run(Ff(0x8F, 0x03)), 0);
    EXPECT_NE(write(block), 0);

    // Locked with the CD key: an exchange with that key bound in mode 2 to the CD-ROM's
    // partition, the proof, then blocks encrypted under the exchanged key.
    drive_ = kGuarded;
    ASSERT_EQ(Authenticate(true), 0);
    EXPECT_NE(write(block), 0);
    const RsaNumbers cdKey = LoadPem(TestSettings().Get("emulator", "f5304_cd_key", ""), 64);
    EXPECT_NE(KeyExchange(2, 0, FreshKey()).failedAt, 0);  // another key cannot be bound to the CD-ROM
    const Exchange x = KeyExchange(2, 0, cdKey);
    ASSERT_EQ(x.failedAt, 0);
    EXPECT_EQ(x.boundMode, 2);
    Bytes proof = Proof(x.key, true);
    ASSERT_EQ(Run(Ff(0x8F, 0x02), DataDirection::kOut, proof), 0);
    Bytes sealed = block;
    Aes(true, x.key, {}, sealed);
    EXPECT_EQ(write(sealed), 0);
    EXPECT_EQ(firstBlock(), block);
}

TEST_F(F5304, HiddenPagesTakeThePagePasswordAndShowInTheDump)
{
    const auto page = [](std::uint8_t sub, std::uint16_t number, const std::string& password) {
        Bytes c = Ff(sub, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8));
        std::copy(password.begin(), password.end(), c.begin() + 5);
        return c;
    };
    EXPECT_EQ(Run(page(0x65, 31, "hidden7")), 0);  // the last page of 32
    EXPECT_EQ(Run(page(0x64, 31, "hidden7")), 0);
    EXPECT_NE(Run(page(0x65, 32, "hidden7")), 0);
    EXPECT_EQ(LastCommand().first, 1);
    const auto file = emu_->Folder() / "hidden.json";
    ASSERT_TRUE(emu_->Dump(drive_, "hidden", file));
    const auto dump = nlohmann::json::parse(ReadAll(file));
    EXPECT_EQ(dump["count"], 32);
    EXPECT_EQ(dump["pages"]["31"]["write"], emulator::ToHex(Sha256(Bytes{'h', 'i', 'd', 'd', 'e', 'n', '7'})));
}

TEST(F5304DefaultBank, TheFingerprintDrivePlaysItsModel)
{
    std::string error;
    const auto emu = EmulatorProcess::Start({}, &error);
    ASSERT_TRUE(emu) << error;
    const auto file = emu->Folder() / "fp-state.json";
    ASSERT_TRUE(emu->Dump("VDX5304A00000001", "fp-state", file));
    EXPECT_EQ(nlohmann::json::parse(ReadAll(file))["secureLun"], "closed");
}

}  // namespace
}  // namespace emutest
