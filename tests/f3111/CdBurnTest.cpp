// The wrapper's CD-ROM burn on the emulated 3111 drive (one signature over the whole
// image) and 3100 drive (a chain of signatures, one per 4096 blocks): an image signed by
// openssl with the drive's update key replaces the CD-ROM, a changed byte or a broken chain
// keeps the old one (the refused verification closed, the drive's error word read after each
// refused command), and a burn nothing could end is not started. Also the update keys: one
// the SDK makes passes openssl's check, and a new key signed by the old switches images.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frame/DWLogger.h"
#include "frame/StatusCodes.h"
#include "tests/f3111/SessionAccess.h"
#include "tests/f3111/SessionFixture.h"
#include "tests/sdk/commands/FakeCommandDevices.h"

namespace f3111 {
namespace {

constexpr const char* kSerial = "VDX3111A00000001";
constexpr std::size_t kBlock = 2048;
constexpr std::size_t kChunkBlocks = 4096;  // blocks one signature record covers
// The length of an RSA-2048 signature.
constexpr std::size_t kRecord = 256;

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, not an error; Sign notices this through its
// check of the signature's size.
Bytes ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Handed to the burn as its callback context, so it must outlive the call. Each report is appended
// to calls, and goOn is what the callback answers: false asks the burn to stop.
struct Progress {
    std::vector<std::pair<unsigned int, unsigned int>> calls;
    bool goOn = true;
};

bool Report(unsigned int done, unsigned int total, void* context)
{
    auto* progress = static_cast<Progress*>(context);
    progress->calls.emplace_back(done, total);
    return progress->goOn;
}

class CdBurnTest : public SessionFixture {
protected:
    // The signature record the drive takes: the tag, then a record per chunk of 4096 blocks,
    // 256 zero bytes for each but the last and openssl's signature of the whole image in
    // whole blocks (SHA-256, PKCS #1 v1.5) with its bytes reversed for the last.
    Bytes Sign(Bytes image, const char* key = "services/cd-update.pem")
    {
        // The image is a copy, so padding it leaves the caller's short tail alone. For 40 blocks
        // and 100 bytes, 82020 bytes round up to 41 blocks, or 83968 bytes, filled with zeros.
        image.resize((image.size() + kBlock - 1) / kBlock * kBlock, 0);
        // Rounded up: 4096 blocks make one chunk and 4097 make two.
        const std::size_t chunks = (image.size() / kBlock + kChunkBlocks - 1) / kChunkBlocks;
        const auto folder = emu_->Folder();
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before openssl reads it.
        std::ofstream(folder / "image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        const std::string command = "openssl dgst -sha256 -sign " +
                                    (emutest::TestDataDir() / key).string() + " -out " +
                                    (folder / "image.sig").string() + " " + (folder / "image.bin").string();
        // EXPECT and not ASSERT, since gtest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        Bytes signature = ReadFile(folder / "image.sig");
        EXPECT_EQ(signature.size(), kRecord);
        // openssl writes the signature with its most significant byte first; the record wants the
        // least significant first.
        std::reverse(signature.begin(), signature.end());
        static constexpr char kTag[] = "CDSignaturefile";  // with its NUL, the record's 16-byte head
        // One chunk gives 16 + 256 = 272 bytes and two give 528. Starting from zeros leaves the
        // records before the last one blank, as the format asks.
        Bytes record(sizeof kTag + chunks * kRecord, 0);
        std::copy(kTag, kTag + sizeof kTag, record.begin());
        std::copy(signature.begin(), signature.end(), record.end() - static_cast<std::ptrdiff_t>(kRecord));
        return record;
    }
    // Returns exactly the asked number of bytes from the start of the CD-ROM. A shorter dump is
    // filled with zeros, so a comparison fails cleanly and nothing is read past the end.
    Bytes CdRom(std::size_t bytes)
    {
        const auto file = emu_->Folder() / "cd.img";
        EXPECT_TRUE(emu_->Dump(kSerial, "lun1", file)) << emu_->LastError();
        Bytes all = ReadFile(file);
        all.resize(std::max(all.size(), bytes), 0);
        return Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    // Counts the F3 commands with the given operation since the log was last emptied. Reading with
    // true empties it again, so a second count covers only what was sent in between.
    std::size_t Commands(const char* op)
    {
        const auto log = emu_->CommandLog(true);
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) {
            // The match starts at the space, so command byte b stands at at + 1 + 2·b. In "
            // f3004503" the operation 45, byte 2, is at offset 5.
            const auto at = line.find(" f3");
            return at != std::string::npos && line.compare(at + 5, 2, op) == 0;
        });
    }
    // An image of whole blocks and a short tail, each block its own byte.
    static Bytes Image(std::size_t blocks, std::size_t tail)
    {
        Bytes image(blocks * kBlock + tail);
        // Block 0 is all 1, block 39 all 40 and the tail after it all 41, so a misplaced block
        // shows up. The value wraps every 256 blocks: block 255 is all 0 and block 256 is all 1
        // again.
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i / kBlock + 1);
        return image;
    }
};

// Filled by CollectName while it is the logger's callback. The test clears it beforehand and reads
// it after the callback is removed.
std::vector<std::string> g_names;

void CollectName(const char* record, void*)
{
    const std::string text(record);
    // The name is the record's second word, cut at a space or an opening bracket: "x DOV_F(1)"
    // gives "DOV_F". Without a space the search starts at 0, because npos + 1 wraps around;
    // without an end mark the rest of the text is taken.
    const std::size_t from = text.find(' ') + 1;
    g_names.push_back(text.substr(from, text.find_first_of(" (", from) - from));
}

// The burn's posted calls leave trace records; the medium-changed notice, made on the
// caller's thread, is sent but leaves none.
TEST_F(CdBurnTest, ASignedImageReplacesTheCdRom)
{
    const Bytes image = Image(40, 100);
    const Bytes signature = Sign(image);
    Progress progress;
    // Empties the log of the commands sent while the fixture was set up, so the counts below
    // belong to this burn.
    emu_->CommandLog(true);
    g_names.clear();
    DWLogger::Instance()->SetCallback(&CollectName);
    IDWStatusPtr burnt = wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()), signature.data(),
                                               static_cast<unsigned int>(signature.size()), &Report, &progress);
    // Removed before the first ASSERT, which could leave the test early with the callback still
    // installed.
    DWLogger::Instance()->SetCallback(nullptr);
    ASSERT_TRUE(burnt->IsOk()) << burnt->GetMessage();
    for (const char* posted : {"DOV_DD_StartUpdateCD", "DOV_SS_WriteBlockCD", "DOV_SS_VerifyEndUpdateCD"}) {
        EXPECT_NE(std::find(g_names.begin(), g_names.end(), posted), g_names.end()) << posted;
    }
    EXPECT_EQ(std::find(g_names.begin(), g_names.end(), "DOV_DD__Set_Medium_Changed"), g_names.end());
    // Read without emptying, because Commands goes through the same entries again further down.
    const auto log = emu_->CommandLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                const auto at = line.find(" f3");
                                return at != std::string::npos && line.compare(at + 5, 2, "21") == 0;
                            }),
              1)
        << "the medium-changed notice sent once";
    EXPECT_EQ(Commands("45"), 1u) << "one chunk, verified once";
    ASSERT_FALSE(progress.calls.empty());
    // Progress ends on the caller's byte count, 82020 of 82020, and not on the 83968 bytes of the
    // padded image.
    EXPECT_EQ(progress.calls.back(), std::make_pair(static_cast<unsigned int>(image.size()),
                                                    static_cast<unsigned int>(image.size())));
    EXPECT_EQ(CdRom(image.size()), image);
}

// The verification's own checks come before the session's: a signature file of the wrong
// form answers 113 on a stopped SDK, with a token that is no letter and with a handle the
// SDK refuses; a file of the right form meets those refusals.
TEST(CdUpdateApi, TheSignatureFileIsCheckedBeforeTheSession)
{
    commandstest::FakeCommandContext fake;
    // Makes sure the SDK is stopped, whatever ran before in this process; its result is ignored
    // because there may be nothing to close.
    DOV_CloseAPI();
    static constexpr char kTag[] = "CDSignaturefile";
    // The smallest sound file is the 16-byte tag and one record, 272 bytes; the other is one byte
    // short and otherwise alike.
    Bytes sound(16 + kRecord, 0), shortFile(15 + kRecord, 0);
    std::copy(kTag, kTag + sizeof kTag, sound.begin());
    std::copy(kTag, kTag + sizeof kTag, shortFile.begin());
    Handle handle{}, refusedUser{};
    refusedUser.byUserIndex = 2;
    struct Case {
        const char* what;
        const Bytes* file;
        unsigned int blocks;
        char token;
        Handle* handle;
        unsigned int result;
    };
    // The answers show the order of the checks. A block count of 0 answers 10 even with a short
    // file, so it is tested before the file; 12, the stopped SDK, appears only once the file is
    // right. The largest count guards the rounding: 0xFFFFFFFF + 4095 wraps to 4094 in 32 bits,
    // which would ask for no signature at all.
    const Case stopped[] = {
        {"a file of 271 bytes", &shortFile, 1, 'E', &handle, 113},
        {"one signature for two chunks", &sound, 4097, 'E', &handle, 113},
        {"one signature for the most blocks", &sound, 0xFFFFFFFFu, 'E', &handle, 113},
        {"no blocks", &shortFile, 0, 'E', &handle, 10},
        {"a sound file", &sound, 1, 'E', &handle, 12},
    };
    // The first three rows pair a short file with a bad token or handle and still get 113. With
    // the sound file the same faults give their own answers, 10 for the token and 11 for the user.
    const Case started[] = {
        {"no letter", &shortFile, 1, '1', &handle, 113},
        {"no handle", &shortFile, 1, 'E', nullptr, 113},
        {"user 2", &shortFile, 1, 'E', &refusedUser, 113},
        {"a sound file, no letter", &sound, 1, '1', &handle, 10},
        {"a sound file, user 2", &sound, 1, 'E', &refusedUser, 11},
    };
    const auto verify = [](const Case& c) {
        return DOV_SS_VerifyEndUpdateCD(c.token, c.handle, c.blocks, c.file->data(),
                                        static_cast<unsigned int>(c.file->size()));
    };
    // These must run before DOV_InitAPI, as the started state belongs to the whole process and not
    // to a handle.
    for (const Case& c : stopped) EXPECT_EQ(verify(c), c.result) << c.what;
    unsigned int version = 0;
    ASSERT_EQ(DOV_InitAPI(&version), 0u);
    for (const Case& c : started) EXPECT_EQ(verify(c), c.result) << c.what;
    EXPECT_EQ(DOV_CloseAPI(), 0u);
}

TEST_F(CdBurnTest, AChangedByteKeepsTheOldImage)
{
    // 41 blocks are what the padded image would fill, so the comparison at the end also covers its
    // last, partly filled block.
    const Bytes before = CdRom(41 * kBlock);
    Bytes image = Image(40, 100);
    const Bytes signature = Sign(image);
    // Changed after the signing, so the signature is a sound one for another image. The byte at
    // 6151 lies in block 3 and goes from 4 to 5.
    image[3 * kBlock + 7] ^= 1;
    IDWStatusPtr refused = wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()),
                                                 signature.data(), static_cast<unsigned int>(signature.size()),
                                                 nullptr, nullptr);
    EXPECT_EQ(refused->GetCode(), udw::kOperationFailed);
    // 86 the verification failed; 87 the drive also refused the closing call that follows.
    const std::string message = refused->GetMessage();
    EXPECT_TRUE(message.find("DeviceSDK::SS_EndUpdateCD: ErrCode=86") != std::string::npos ||
                message.find("DeviceSDK::SS_EndUpdateCD: ErrCode=87") != std::string::npos)
        << message;
    EXPECT_EQ(CdRom(41 * kBlock), before);
    EXPECT_FALSE(SessionTestAccess::Slot(*wrapper_, 1).open) << "slot 1 ended";
}

// A refused verification is closed with a block count of 0 and flags 3; the drive's error
// word of the slot (F3 00 80) is read after each refused command: once when the closing goes
// through (86), again after a closing the drive refuses too (87). A closing whose send ends
// in a check condition is followed first by the secure write's own read of that status.
TEST_F(CdBurnTest, EachRefusedVerifyingCommandIsFollowedByTheErrorWord)
{
    struct Case {
        const char* what;
        bool closingRefused;
        const char* code;
        std::vector<std::string> sent;  // F3 verification (45) and error-word (80) commands
    };
    // Eight blocks are a single chunk, both first and last, so its verification carries flags 3.
    // The closing has flags 3 as well and looks the same here, because the block count is not
    // recorded. In the second row the first 80 after the closing is the secure write's own read,
    // and the last follows the refused closing.
    const Case cases[] = {
        {"a changed byte", false, "ErrCode=86", {"45 03", "80", "45 03"}},
        {"the closing refused too", true, "ErrCode=87", {"45 03", "80", "45 03", "80", "80"}},
    };
    for (const Case& c : cases) {
        Bytes image = Image(8, 0);
        const Bytes signature = Sign(image);
        image[7] ^= 1;
        emu_->CommandLog(true);
        if (c.closingRefused) {
            // After(1) lets the first matching command, the verification, pass and strikes the
            // second, the closing. Sense key 5 with code 0x24 is SCSI's illegal request, invalid
            // field in the command.
            ASSERT_TRUE(emu_->Arm(emutest::Fault(kSerial, "cmd:f30045", "check-condition").Sense(5, 0x24).After(1)))
                << emu_->LastError();
        }
        IDWStatusPtr refused = wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()),
                                                     signature.data(), static_cast<unsigned int>(signature.size()),
                                                     nullptr, nullptr);
        // Nothing armed for this case may reach the commands of the next one.
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        EXPECT_NE(std::string(refused->GetMessage()).find(c.code), std::string::npos)
            << c.what << ": " << refused->GetMessage();
        std::vector<std::string> sent;
        for (const std::string& line : emu_->CommandLog(true)) {
            const auto at = line.find(" f3");
            if (at == std::string::npos) continue;
            const std::string op = line.substr(at + 5, 2);
            // Two digits at offset 7 are command byte 3, the flags.
            if (op == "45") sent.push_back("45 " + line.substr(at + 7, 2));
            if (op == "80") sent.push_back("80");
        }
        EXPECT_EQ(sent, c.sent) << c.what;
    }
}

TEST_F(CdBurnTest, ABurnNothingCouldEndIsNotStartedAndACancelEndsIt)
{
    const Bytes image = Image(40, 0);
    const Bytes signature = Sign(image);
    // Empties the log, so that the count of 44 commands below covers only the two refused burns.
    emu_->CommandLog(true);
    // The context is null while Report writes through it, so this call and the next also depend on
    // the refusal coming before any progress is reported.
    IDWStatusPtr empty = wrapper_->BurnCdImage(image.data(), 0, signature.data(),
                                               static_cast<unsigned int>(signature.size()), &Report, nullptr);
    EXPECT_EQ(empty->GetCode(), udw::kOperationFailed);
    IDWStatusPtr noImage = wrapper_->BurnCdImage(nullptr, 4096, signature.data(),
                                                 static_cast<unsigned int>(signature.size()), &Report, nullptr);
    EXPECT_EQ(noImage->GetCode(), udw::kOperationFailed);
    EXPECT_EQ(Commands("44"), 0u) << "no update started";

    Progress progress;
    // The very first report answers false. The single recorded call then shows that nothing more
    // was reported after the cancel, and the count of 45 commands that the burn did not go on to
    // verify.
    progress.goOn = false;
    IDWStatusPtr canceled = wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()),
                                                  signature.data(), static_cast<unsigned int>(signature.size()),
                                                  &Report, &progress);
    EXPECT_EQ(canceled->GetCode(), udw::kCanceled) << canceled->GetMessage();
    EXPECT_EQ(progress.calls.size(), 1u);
    EXPECT_EQ(Commands("45"), 0u) << "no verification";
}

TEST_F(CdBurnTest, ANewKeySignedByTheOldSwitchesWhichImagesBurn)
{
    const auto data = emutest::TestDataDir();
    const Bytes n = ReadFile(data / "f3111/cd-update-next.n.bin"), e = ReadFile(data / "f3111/cd-update-next.e.bin");
    const Bytes oldN = ReadFile(data / "services/cd-update.n.bin"), oldD = ReadFile(data / "services/cd-update.d.bin");
    Bytes proof(256);
    // The proof is the old private key's signature over the new public key; the drive checks it
    // before it takes the key.
    ASSERT_EQ(DOV_DD_Sign_CD_RSA_PublicKey(2048, n.data(), e.data(), oldN.data(), oldD.data(), proof.data()), 0u);
    // The same inputs with a size of 1024 are refused, so the buffers can be fixed at 256 bytes.
    EXPECT_EQ(DOV_DD_Sign_CD_RSA_PublicKey(1024, n.data(), e.data(), oldN.data(), oldD.data(), proof.data()), 10u);

    // The CD-ROM domain's updater installs the key.
    std::string error;
    const auto settings = FamilySettings::FromEnvironment(&error);
    // A reference into settings, which therefore has to live until the session is established.
    const platform::SecureBytes& builtin = settings->builtinPersonalPassword;
    Handle handle{};
    handle.byUserIndex = 255;
    handle.byDomainIndex = 1;
    ASSERT_EQ(DOV_DD_EstablishSession(kDisk, &handle, Handle::kSize, builtin.data(),
                                      static_cast<unsigned int>(builtin.size())),
              0u);
    // One flipped bit in the proof. It is tried first, and the real proof then goes through on the
    // same handle, so a refusal does not end the session.
    Bytes forged = proof;
    forged[0] ^= 1;
    EXPECT_NE(DOV_SS_SetCDUpdateKey(kDisk, &handle, 2048, n.data(), e.data(), forged.data()), 0u);
    ASSERT_EQ(DOV_SS_SetCDUpdateKey(kDisk, &handle, 2048, n.data(), e.data(), proof.data()), 0u);
    ASSERT_EQ(DOV_SS_ReleaseSecureSession(kDisk, &handle, Handle::kSize), 0u);

    const Bytes image = Image(8, 0);
    const auto burn = [&](const Bytes& signature) {
        return wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()), signature.data(),
                                     static_cast<unsigned int>(signature.size()), nullptr, nullptr);
    };
    // The old key is tried after the exchange, so its signature, good in the other tests, must now
    // be refused.
    EXPECT_FALSE(burn(Sign(image))->IsOk()) << "the old key no longer verifies";
    IDWStatusPtr burnt = burn(Sign(image, "f3111/cd-update-next.pem"));
    EXPECT_TRUE(burnt->IsOk()) << burnt->GetMessage();
    EXPECT_EQ(CdRom(image.size()), image);
}

// The whole private key in PEM from the modulus, public and private exponents (256 bytes
// little-endian each): the primes recovered from e·d − 1 (the usual probabilistic split), so
// that `openssl rsa -check` can judge the key. False when d does not split n.
bool WritePrivateKey(const Bytes& nBytes, const Bytes& eBytes, const Bytes& dBytes, const std::filesystem::path& file)
{
    using Bn = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
    // Wraps a BIGNUM so that it is wiped as well as freed, since most of the numbers here are
    // private key material.
    const auto bn = [](BIGNUM* b) { return Bn(b, &BN_clear_free); };
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    // The length is fixed, so each vector must hold at least 256 bytes.
    const Bn n = bn(BN_lebin2bn(nBytes.data(), 256, nullptr)), e = bn(BN_lebin2bn(eBytes.data(), 256, nullptr)),
             d = bn(BN_lebin2bn(dBytes.data(), 256, nullptr));
    Bn r = bn(BN_new()), nMinus1 = bn(BN_dup(n.get())), y = bn(BN_new()), x = bn(BN_new()), p = bn(BN_new()),
       g = bn(BN_new());
    // For a matching pair e·d − 1 is a multiple of the order of every number coprime to n, so
    // raising such a number to it gives 1 modulo n. The split below looks for a square root of
    // that 1.
    BN_mul(r.get(), e.get(), d.get(), ctx.get());
    BN_sub_word(r.get(), 1);
    int t = 0;
    // Writes e·d − 1 as 2^t times an odd r. With n = 33, e = 3 and d = 7, 20 becomes 5 with t = 2.
    // The product e·d must be above 1, because zero would not turn odd.
    while (!BN_is_odd(r.get())) {
        BN_rshift1(r.get(), r.get());
        ++t;
    }
    BN_sub_word(nMinus1.get(), 1);
    bool found = false;
    // A base may fail to split n, so small ones are tried in turn. For n = 33 and r = 5, base 2
    // gives 32, which is n − 1, base 3 stays at 12, base 4 gives 1, and base 5 gives 23, whose
    // square is 1. For a true key at least about half of all bases succeed, so running out of them
    // means that d does not fit n.
    for (BN_ULONG base = 2; base < 200 && !found; ++base) {
        BN_set_word(g.get(), base);
        BN_mod_exp(y.get(), g.get(), r.get(), n.get(), ctx.get());
        // 1 and n − 1 are the trivial roots of 1 and lead to no factor, so the base is dropped
        // when y reaches either.
        for (int i = 0; i < t && !BN_is_one(y.get()) && BN_cmp(y.get(), nMinus1.get()) != 0; ++i) {
            BN_mod_sqr(x.get(), y.get(), n.get(), ctx.get());
            // y squared is 1 although y is neither 1 nor n − 1, so n divides (y − 1)(y + 1) but
            // neither part alone, and the common divisor of y − 1 and n is a prime of n. In the
            // example gcd(22, 33) = 11.
            if (BN_is_one(x.get())) {
                BN_sub_word(y.get(), 1);
                BN_gcd(p.get(), y.get(), n.get(), ctx.get());
                found = true;
                break;
            }
            // Only the pointers change places: y now holds the square for the next round and x is
            // free as scratch space.
            std::swap(x, y);
        }
    }
    if (!found) return false;
    Bn q = bn(BN_new()), dp = bn(BN_new()), dq = bn(BN_new()), qInv = bn(BN_new()), pm1 = bn(BN_dup(p.get())),
       qm1 = bn(BN_new());
    // The division leaves no remainder, as p was found as a divisor of n. The rest are the values
    // for the Chinese remainder form: for p = 11, q = 3 and d = 7 they are dp = 7, dq = 1 and qInv
    // = 4, since 3·4 is 1 modulo 11.
    BN_div(q.get(), nullptr, n.get(), p.get(), ctx.get());
    BN_copy(qm1.get(), q.get());
    BN_sub_word(pm1.get(), 1);
    BN_sub_word(qm1.get(), 1);
    BN_mod(dp.get(), d.get(), pm1.get(), ctx.get());
    BN_mod(dq.get(), d.get(), qm1.get(), ctx.get());
    if (BN_mod_inverse(qInv.get(), q.get(), p.get(), ctx.get()) == nullptr) return false;

    const std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                                &OSSL_PARAM_BLD_free);
    // The names are those OpenSSL 3 defines for RSA keys. The builder keeps pointers to the
    // numbers until it is turned into parameters, so all of them must still be alive then.
    OSSL_PARAM_BLD_push_BN(build.get(), "n", n.get());
    OSSL_PARAM_BLD_push_BN(build.get(), "e", e.get());
    OSSL_PARAM_BLD_push_BN(build.get(), "d", d.get());
    OSSL_PARAM_BLD_push_BN(build.get(), "rsa-factor1", p.get());
    OSSL_PARAM_BLD_push_BN(build.get(), "rsa-factor2", q.get());
    OSSL_PARAM_BLD_push_BN(build.get(), "rsa-exponent1", dp.get());
    OSSL_PARAM_BLD_push_BN(build.get(), "rsa-exponent2", dq.get());
    OSSL_PARAM_BLD_push_BN(build.get(), "rsa-coefficient1", qInv.get());
    const std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                         &OSSL_PARAM_free);
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> from(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    // The key pair selection is what takes in the private parts too. raw is handed to its owner
    // only after success.
    if (!params || !from || EVP_PKEY_fromdata_init(from.get()) != 1 ||
        EVP_PKEY_fromdata(from.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
    const std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(file.c_str(), "w"), &BIO_free);
    // No cipher or password is given, so the PEM is unencrypted and openssl asks for nothing. The
    // file is closed when out goes away on return, before the caller runs openssl on it.
    return out && PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

TEST_F(CdBurnTest, AMadeKeyHasItsSizesAndSigns)
{
    Bytes n(256), e(256), d(256);
    EXPECT_EQ(DOV_DD_Make_CDKey(1024, n.data(), e.data(), d.data()), 10u);
    ASSERT_EQ(DOV_DD_Make_CDKey(2048, n.data(), e.data(), d.data()), 0u);
    // The numbers are little-endian, so the modulus has its top byte last.
    EXPECT_NE(n[255], 0) << "a modulus of 2048 bits";
    EXPECT_EQ(Bytes(e.begin(), e.begin() + 4), (Bytes{0x01, 0x00, 0x01, 0x00})) << "e = 65537";
    Bytes signature(256);
    // The new key signs its own public half: n and e are the key to vouch for, n and d the signer.
    EXPECT_EQ(DOV_DD_Sign_CD_RSA_PublicKey(2048, n.data(), e.data(), n.data(), d.data(), signature.data()), 0u);

    const auto pem = emu_->Folder() / "made.pem";
    // The split already proves that d belongs to n and e; openssl's check then judges the primes
    // and the derived exponents.
    ASSERT_TRUE(WritePrivateKey(n, e, d, pem)) << "d is no private exponent of n";
    const std::string check = "openssl rsa -check -noout -in " + pem.string() + " > /dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

// The CD-ROM grown to hold two chunks of 4096 blocks.
class CdChunkTest : public CdBurnTest {
protected:
    // Adjusts each drive's description. 4096 + 64 blocks leave room for an image one block past
    // the first chunk.
    void Shape(nlohmann::json& drive) override
    {
        for (nlohmann::json& lun : drive.at("luns")) {
            if (lun.at("type") == "cdrom") lun["sectors"] = kChunkBlocks + 64;  // blocks of 2048 bytes
        }
    }
    // The verifications sent (F3 xx 45): flags (CDB byte 3) and block count (bytes 8-11).
    std::vector<std::pair<unsigned int, unsigned long>> Verifications()
    {
        std::vector<std::pair<unsigned int, unsigned long>> sent;
        for (const std::string& line : emu_->CommandLog(true)) {
            const auto at = line.find(" f3");
            if (at == std::string::npos || line.compare(at + 5, 2, "45") != 0) continue;
            // By the same offsets as in Commands, byte 3 is at 7 and byte 8 at 17; the count is
            // eight hex digits, most significant first.
            sent.emplace_back(std::stoul(line.substr(at + 7, 2), nullptr, 16),
                              std::stoul(line.substr(at + 17, 8), nullptr, 16));
        }
        return sent;
    }
};

TEST_F(CdChunkTest, EachChunkOf4096BlocksIsVerifiedWithItsPlaceInTheImage)
{
    struct Case {
        std::size_t blocks;
        std::vector<std::pair<unsigned int, unsigned long>> verified;  // flags: 1 first, 2 last
    };
    // The two sides of the chunk boundary: exactly 4096 blocks are one verification that is first
    // and last at once, 1 + 2 = 3, and one block more makes a second verification for that single
    // block.
    const Case cases[] = {
        {kChunkBlocks, {{3, 4096}}},
        {kChunkBlocks + 1, {{1, 4096}, {2, 1}}},
    };
    for (const Case& c : cases) {
        const Bytes image = Image(c.blocks, 0);
        const Bytes signature = Sign(image);
        // Drops the commands of the previous case and its CdRom dump, so only this burn's
        // verifications are listed.
        emu_->CommandLog(true);
        IDWStatusPtr burnt = wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()),
                                                   signature.data(), static_cast<unsigned int>(signature.size()),
                                                   nullptr, nullptr);
        ASSERT_TRUE(burnt->IsOk()) << c.blocks << ": " << burnt->GetMessage();
        EXPECT_EQ(Verifications(), c.verified) << c.blocks;
        EXPECT_EQ(CdRom(image.size()), image) << c.blocks;
    }
}


// The SDK's signing of an image file gives the record openssl's signature makes, and it burns.
TEST_F(CdChunkTest, TheSdksSignatureFileIsOpensslsRecord)
{
    // Whole blocks, so Sign pads nothing and image.bin is byte for byte this image; two chunks, so
    // the blank first record is compared as well.
    const Bytes image = Image(kChunkBlocks + 1, 0);
    const Bytes expected = Sign(image);  // also leaves the image in image.bin
    const auto data = emutest::TestDataDir();
    const Bytes n = ReadFile(data / "services/cd-update.n.bin"), d = ReadFile(data / "services/cd-update.d.bin");
    const std::string in = (emu_->Folder() / "image.bin").string(), out = (emu_->Folder() / "sdk.sig").string();
    // The paths go in with their lengths, without counting a closing NUL.
    ASSERT_EQ(DOV_DD_SignCdImage(in.c_str(), static_cast<unsigned int>(in.size()), out.c_str(),
                                 static_cast<unsigned int>(out.size()), 2048, n.data(), d.data()),
              0u);
    const Bytes made = ReadFile(out);
    // Equality of the bytes can be asked for because PKCS #1 v1.5 signatures use no random
    // padding: the same key and image give the same signature.
    EXPECT_EQ(made, expected);
    IDWStatusPtr burnt = wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()), made.data(),
                                               static_cast<unsigned int>(made.size()), nullptr, nullptr);
    EXPECT_TRUE(burnt->IsOk()) << burnt->GetMessage();
}


// The 3100 drive checks a chain of signatures, one per chunk of 4096 blocks: each over a
// 512-byte prefix (the previous chunk's digest at 0, 0x02 at 64 in the last chunk's) and the
// chunk, signed by openssl.
class ChainedCdTest : public commandstest::EmulatorContextTest {
protected:
    static constexpr char kDrive = 'F';  // the default bank's 3100 drive: LUN 0 the secure disk

    void SetUp() override
    {
        std::ifstream file(emutest::DefaultBank());
        nlohmann::json bank = nlohmann::json::parse(file);
        for (nlohmann::json& drive : bank.at("drives")) {
            // The bank has other drives too; only the 3100 drive gets the larger CD-ROM.
            if (drive.at("serial") != "VDX3100A00000001") continue;
            for (nlohmann::json& lun : drive.at("luns")) {
                if (lun.at("type") == "cdrom") lun["sectors"] = kChunkBlocks + 64;  // blocks of 2048 bytes
            }
        }
        StartOn(bank);
        // Must come after the emulator has started and before the wrapper is made, whose settings
        // are read from the environment.
        emu_->ExportEnvironment();
        std::string error;
        wrapper_ = std::make_unique<DeviceWrapperOv<IDeviceWrapperOv3100>>(
            Traits3100(), FamilySettings::FromEnvironment(&error), error, clock_);
        IDWStatusPtr init = wrapper_->Initialize(nullptr);
        ASSERT_TRUE(init->IsOk()) << init->GetMessage();
        // The devices are listed once before one is selected; the list itself is not needed and is
        // released at once.
        IDeviceList* list = nullptr;
        IDWStatusPtr listed = wrapper_->GetDeviceList(&list);
        ASSERT_TRUE(listed->IsOk()) << listed->GetMessage();
        list->Release();
        IDWStatusPtr selected = wrapper_->SetActiveDevice(kDrive);
        ASSERT_TRUE(selected->IsOk()) << selected->GetMessage();
    }

    // The signature file of the image (whole blocks) in chained form.
    Bytes SignChained(const Bytes& image)
    {
        // Whole blocks only: a shorter tail would be dropped by the division and go unsigned.
        const std::size_t blocks = image.size() / kBlock;
        const std::size_t chunks = (blocks + kChunkBlocks - 1) / kChunkBlocks;
        static constexpr char kTag[] = "CDSignaturefile";
        Bytes record(kTag, kTag + sizeof kTag);
        Bytes digest(SHA256_DIGEST_LENGTH, 0);
        for (std::size_t i = 0; i < chunks; ++i) {
            // For 4097 blocks the first chunk is signed with a prefix of zeros only. The second
            // has the first one's digest at 0 and 0x02 at 64, followed by its single block.
            Bytes hashed(512, 0);
            std::copy(digest.begin(), digest.end(), hashed.begin());
            hashed[64] = i + 1 == chunks ? 0x02 : 0x00;
            const auto from = image.begin() + static_cast<std::ptrdiff_t>(i * kChunkBlocks * kBlock);
            // The last chunk may be short, so its end is limited to the image's own block count.
            const auto to =
                image.begin() + static_cast<std::ptrdiff_t>(std::min(blocks, (i + 1) * kChunkBlocks) * kBlock);
            hashed.insert(hashed.end(), from, to);
            // The digest covers the prefix as well as the chunk, so each one depends on all chunks
            // before it. It is overwritten only after the old value was copied into the prefix,
            // and the next round picks it up.
            SHA256(hashed.data(), hashed.size(), digest.data());
            const auto piece = emu_->Folder() / "chunk.bin", signature = emu_->Folder() / "chunk.sig";
            std::ofstream(piece, std::ios::binary)
                .write(reinterpret_cast<const char*>(hashed.data()), static_cast<std::streamsize>(hashed.size()));
            const std::string command = "openssl dgst -sha256 -sign " +
                                        (emutest::TestDataDir() / "services/cd-update.pem").string() + " -out " +
                                        signature.string() + " " + piece.string();
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            Bytes made = ReadFile(signature);
            EXPECT_EQ(made.size(), kRecord);
            // Appended back to front, which turns openssl's byte order into the record's; unlike
            // in Sign, every chunk has a real signature.
            record.insert(record.end(), made.rbegin(), made.rend());
        }
        return record;
    }
    IDWStatusPtr Burn(const Bytes& image, const Bytes& signature)
    {
        return wrapper_->BurnCdImage(image.data(), static_cast<unsigned int>(image.size()), signature.data(),
                                     static_cast<unsigned int>(signature.size()), nullptr, nullptr);
    }
    Bytes CdRom(std::size_t bytes)
    {
        const auto file = emu_->Folder() / "cd.img";
        EXPECT_TRUE(emu_->Dump("VDX3100A00000001", "lun1", file)) << emu_->LastError();
        Bytes all = ReadFile(file);
        all.resize(std::max(all.size(), bytes), 0);
        return Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(bytes));
    }

    std::unique_ptr<DeviceWrapperOv<IDeviceWrapperOv3100>> wrapper_;
};

TEST_F(ChainedCdTest, AnImageBurnsWithItsChainAndNotWithTheChainOutOfOrder)
{
    // One block past a chunk is the smallest image that needs a chain of two.
    Bytes image((kChunkBlocks + 1) * kBlock);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i / kBlock + 3);
    const Bytes chain = SignChained(image);
    ASSERT_EQ(chain.size(), 16 + 2 * kRecord);
    IDWStatusPtr burnt = Burn(image, chain);
    ASSERT_TRUE(burnt->IsOk()) << burnt->GetMessage();
    EXPECT_EQ(CdRom(image.size()), image);

    // The same records swapped: neither verifies in the other's place.
    Bytes other(image.size(), 0x5A);
    Bytes swapped = SignChained(other);
    // Exchanges bytes 16 to 271 with 272 to 527. The tag and the length stay right, so only the
    // signatures themselves can cause the refusal.
    std::swap_ranges(swapped.begin() + 16, swapped.begin() + 16 + kRecord, swapped.begin() + 16 + kRecord);
    EXPECT_FALSE(Burn(other, swapped)->IsOk());
    EXPECT_EQ(CdRom(image.size()), image) << "the old CD-ROM stays";
}

}  // namespace
}  // namespace f3111
