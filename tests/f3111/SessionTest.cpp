// The wrapper's secure sessions against an emulated 3111 drive as delivered: opening and
// ending slots, logins and logouts, the password-length check and the shared session that
// hidden property 200 hands from one holder to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "families/f3111/DeviceWrapperOv.h"
#include "families/f3111/api/Dov32Api.h"
#include "frame/DWLogger.h"
#include "tests/f3111/SessionAccess.h"
#include "tests/f3111/SessionFixture.h"

namespace f3111 {

namespace {

using Access = SessionTestAccess;

// Hidden property 200 as the hidden-area settings library would keep it.
struct PropertyStore {
    std::optional<std::vector<unsigned char>> record;
    int setResult = 0;
    int sets = 0;
};
PropertyStore g_store;

int GetProperty(int id, unsigned int* length, unsigned char* buffer)
{
    if (id != kSharedSessionProperty || !g_store.record) return kHiddenPropertyMissing;
    const unsigned int n = std::min<unsigned int>(*length, static_cast<unsigned int>(g_store.record->size()));
    if (n != 0) std::memcpy(buffer, g_store.record->data(), n);
    *length = n;
    return 0;
}

int SetProperty(int id, unsigned int length, const unsigned char* buffer)
{
    ++g_store.sets;
    if (g_store.setResult != 0) return g_store.setResult;
    if (id == kSharedSessionProperty) g_store.record.emplace(buffer, buffer + length);
    return 0;
}

// A callback that fills the whole buffer and claims one byte more than it holds.
int GetPropertyClaimingMore(int id, unsigned int* length, unsigned char* buffer)
{
    const int got = GetProperty(id, length, buffer);
    if (got == 0) ++*length;
    return got;
}

std::uint32_t Count(const std::vector<unsigned char>& record)
{
    return record[136] | record[137] << 8 | record[138] << 16 | static_cast<std::uint32_t>(record[139]) << 24;
}

std::vector<unsigned char> RecordOf(const _TUDV32SSHandleInfo& handle, std::uint32_t count)
{
    std::vector<unsigned char> record(kSharedSessionRecordSize, 0);
    std::memcpy(record.data(), &handle, _TUDV32SSHandleInfo::kSize);
    for (int i = 0; i < 4; ++i) record[136 + i] = static_cast<unsigned char>(count >> (8 * i));
    return record;
}

class SessionTest : public SessionFixture {
protected:
    void SetUp() override
    {
        g_store = {};
        SessionFixture::SetUp();
    }
};

TEST_F(SessionTest, MasterSessionLogsInAndOutAndIsReleased)
{
    Wrapper& w = *wrapper_;
    ASSERT_EQ(Access::Begin(w, 0, 0).code, 0);
    SessionSlot& slot = Access::Slot(w, 0);
    ASSERT_TRUE(slot.open);
    EXPECT_EQ(slot.handle.byUserIndex, 0);
    EXPECT_EQ(slot.handle.byDomainIndex, 0);

    // The same user on an open slot: nothing is established again.
    emu_->CommandLog(true);
    EXPECT_EQ(Access::Begin(w, 0, 0).code, 0);
    EXPECT_TRUE(emu_->CommandLog(true).empty());

    const Outcome login = Access::Login(w, 0, Factory());
    ASSERT_EQ(login.code, 0) << login.message;
    EXPECT_TRUE(Access::LoggedIn(w, 0));
    EXPECT_TRUE(Access::LastUserPassword(w).empty());  // kept for the user only

    // Logged in already (the cache says so): nothing goes to the drive.
    emu_->CommandLog(true);
    EXPECT_EQ(Access::Login(w, 0, Factory()).code, 0);
    EXPECT_TRUE(emu_->CommandLog(true).empty());

    const Outcome logout = Access::Logout(w, 0);
    ASSERT_EQ(logout.code, 0) << logout.message;
    EXPECT_FALSE(Access::LoggedIn(w, 0));
    EXPECT_EQ(Access::Logout(w, 0).code, 0);  // not logged in: nothing to do

    EXPECT_EQ(Access::End(w, 0).code, 0);
    EXPECT_FALSE(slot.open);
    // Released on the drive: the same pair opens again at once, in a session of its own.
    EXPECT_EQ(HoldMasterSession().byUserIndex, 0);
}

TEST_F(SessionTest, AnotherUserOnTheSlotEndsTheMastersSessionFirst)
{
    Wrapper& w = *wrapper_;
    ASSERT_EQ(Access::Begin(w, 0, 0).code, 0);
    ASSERT_EQ(Access::Login(w, 0, Factory()).code, 0);
    // The drive as delivered has no user: whatever it answers for user 1, the master's
    // session is ended first, so that the pair is free on the drive.
    const Outcome user = Access::Begin(w, 1, 0);
    SessionSlot& slot = Access::Slot(w, 0);
    EXPECT_EQ(slot.handle.byUserIndex, 1);
    EXPECT_EQ(slot.open, user.code == 0) << user.message;
    EXPECT_EQ(HoldMasterSession().byUserIndex, 0);
}

TEST_F(SessionTest, LoginFailuresAndPasswordLengths)
{
    Wrapper& w = *wrapper_;
    ASSERT_EQ(Access::Begin(w, 0, 0).code, 0);
    struct Case {
        std::string password;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"1234567", 21, "VE3111: Input password too short.\nExpected minimum password length = 8"},
        {"", 21, "VE3111: Input password too short.\nExpected minimum password length = 8"},
        {std::string(128, 'p'), 22, "VE3111: Input password too long.\nExpected maximum password length = 127"},
        // A wrong disk password reaches the drive; its refusal reads as the wrong password.
        {"87654321x", 20, "VE3111: Wrong Password\nDeviceSDK::SS_Login: ErrCode=55"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.size());
        emu_->CommandLog(true);
        const Outcome outcome = Access::Login(w, 0, c.password);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
        if (c.code != 20) {
            EXPECT_TRUE(emu_->CommandLog(true).empty());
        }
    }
    EXPECT_FALSE(Access::LoggedIn(w, 0));
    EXPECT_EQ(Access::Login(w, 0, Factory()).code, 0);  // the session stays usable
}

TEST_F(SessionTest, ASessionHeldElsewhereIsInUseUnlessShared)
{
    const _TUDV32SSHandleInfo held = HoldMasterSession();
    Wrapper& w = *wrapper_;

    const Outcome unshared = Access::Begin(w, 0, 0);
    EXPECT_EQ(unshared.code, 24);
    EXPECT_EQ(unshared.message.rfind("VE3111: Device is in use.\nDeviceSDK::OpenSession: ErrCode=23", 0), 0u)
        << unshared.message;
    EXPECT_FALSE(Access::Slot(w, 0).open);

    w.SetSharedSession(true, &GetProperty, &SetProperty);
    const Outcome absent = Access::Begin(w, 0, 0);
    EXPECT_EQ(absent.code, 2);
    EXPECT_EQ(absent.message.rfind("Failed to restore shared session.\nVE3111: Device is in use.", 0), 0u)
        << absent.message;

    g_store.record = RecordOf(held, 1);
    g_store.setResult = 1;
    const Outcome unwritable = Access::Begin(w, 0, 0);
    EXPECT_EQ(unwritable.code, 2);
    EXPECT_EQ(unwritable.message.rfind("Failed to increment ref count on existing session", 0), 0u);
    EXPECT_FALSE(Access::Slot(w, 0).open);

    // Adopted: the count goes up and the holder's session serves this wrapper.
    g_store.setResult = 0;
    const Outcome adopted = Access::Begin(w, 0, 0);
    EXPECT_EQ(adopted.code, 0) << adopted.message;
    ASSERT_TRUE(Access::Slot(w, 0).open);
    EXPECT_EQ(Count(*g_store.record), 2u);
    EXPECT_EQ(Access::Login(w, 0, Factory()).code, 0);
    EXPECT_TRUE(Access::LoggedIn(w, 0));
}

// Property 200 is adopted only as a whole record of 140 bytes: anything else is no session.
TEST_F(SessionTest, OnlyAWholeSharedRecordIsAdopted)
{
    const _TUDV32SSHandleInfo held = HoldMasterSession();
    struct Case {
        std::size_t stored;
        HiddenPropertyGetFn get;
    };
    const Case cases[] = {{0, &GetProperty}, {139, &GetProperty}, {140, &GetPropertyClaimingMore}};
    for (const Case& c : cases) {
        std::vector<unsigned char> record = RecordOf(held, 1);
        record.resize(c.stored);
        g_store = PropertyStore{std::move(record)};
        wrapper_->SetSharedSession(true, c.get, &SetProperty);
        const Outcome refused = Access::Begin(*wrapper_, 0, 0);
        EXPECT_EQ(refused.code, 2) << c.stored << ": " << refused.message;
        EXPECT_EQ(refused.message.rfind("Failed to read hidden property\n", 0), 0u) << c.stored << ": " << refused.message;
        EXPECT_FALSE(Access::Slot(*wrapper_, 0).open) << c.stored;
        EXPECT_EQ(g_store.sets, 0) << c.stored << ": the count is not raised";
    }
}

// Without a personal password, its bytes or its length missing, a session opens under the
// factory digits (the hidden domain's master as delivered); a password's length is checked
// only when there are bytes.
TEST_F(SessionTest, EstablishingWithoutAPasswordTakesTheFactoryDigits)
{
    const std::string factory = Factory();
    const std::string longPassword(200, 'p');
    struct Case {
        const char* what;
        const unsigned char* password;
        unsigned int length;
        bool opens;
        unsigned int refusal;  // 0: whatever the drive answers
    };
    const Case cases[] = {
        {"no bytes, no length", nullptr, 0, true, 0},
        {"a length without bytes", nullptr, 13, true, 0},
        {"the digits themselves", reinterpret_cast<const unsigned char*>(factory.data()), 8, true, 0},
        {"a wrong password", reinterpret_cast<const unsigned char*>("87654321x"), 9, false, 0},
        {"200 bytes", reinterpret_cast<const unsigned char*>(longPassword.data()), 200, false, 10},
    };
    for (const Case& c : cases) {
        _TUDV32SSHandleInfo handle{};
        handle.byUserIndex = 0;
        handle.byDomainIndex = 254;
        const unsigned int opened = DOV_DD_EstablishSession(kDisk, &handle, Handle::kSize, c.password, c.length);
        EXPECT_EQ(opened == 0, c.opens) << c.what << ": " << opened;
        if (c.refusal != 0) {
            EXPECT_EQ(opened, c.refusal) << c.what;
        }
        if (opened == 0) {
            EXPECT_EQ(DOV_SS_ReleaseSecureSession(kDisk, &handle, Handle::kSize), 0u) << c.what;
        }
    }
}

TEST_F(SessionTest, WithoutReleaseTheLastWrapperHandsItsLoggedInSessionOn)
{
    wrapper_->SetSharedSession(true, &GetProperty, &SetProperty);
    wrapper_->SetReleaseSharedSession(false);
    ASSERT_EQ(Access::Begin(*wrapper_, 0, 0).code, 0);
    ASSERT_EQ(Access::Login(*wrapper_, 0, Factory()).code, 0);
    wrapper_.reset();

    ASSERT_TRUE(g_store.record);
    ASSERT_EQ(g_store.record->size(), kSharedSessionRecordSize);
    EXPECT_EQ((*g_store.record)[135], 0);
    EXPECT_EQ(Count(*g_store.record), 1u);

    // Neither logged out nor released: the handle handed on still reads the domain logged in.
    wrapper_ = NewWrapper();
    _TUDV32SSHandleInfo handle{};
    std::memcpy(&handle, g_store.record->data(), _TUDV32SSHandleInfo::kSize);
    _TUDV32DomainInfo info{};
    info.dwDOV32DomainInfoStructSize = _TUDV32DomainInfo::kSize;
    ASSERT_EQ(DOV_SS_GetDomainStatus(kDisk, &handle, &info), 0u);
    EXPECT_EQ(info.iIsLogin, 1);
}

std::vector<std::string> g_records;

void Collect(const char* record, void*)
{
    g_records.emplace_back(record);
}

const std::string* Find(const std::string& header)
{
    for (const std::string& r : g_records) {
        if (r.rfind(header, 0) == 0) return &r;
    }
    return nullptr;
}

TEST_F(SessionTest, LoginAndLogoutLeaveTheirRecords)
{
    Wrapper& w = *wrapper_;
    ASSERT_EQ(Access::Begin(w, 0, 0).code, 0);
    g_records.clear();
    DWLogger::Instance()->SetCallback(&Collect);
    const Outcome login = Access::Login(w, 0, Factory());
    const Outcome logout = Access::Logout(w, 0);
    DWLogger::Instance()->SetCallback(nullptr);
    ASSERT_EQ(login.code, 0) << login.message;
    ASSERT_EQ(logout.code, 0) << logout.message;

    const std::string separator(47, '-');
    const std::string* in = Find("ret=0 DOV_SS_Login params:\n");
    ASSERT_NE(in, nullptr);
    // No token line; the password's bytes stay out, its length is shown.
    EXPECT_EQ(in->rfind("ret=0 DOV_SS_Login params:\nDW2\t DOV32SSHandleInfo={\n", 0), 0u) << *in;
    EXPECT_EQ(in->find(Factory()), std::string::npos) << *in;
    EXPECT_NE(in->find("\ndwLengthDiskPassword=0x08 (8)\n" + separator), std::string::npos) << *in;

    const std::string* out = Find("ret=0 DOV_SS_Logout params:\n");
    ASSERT_NE(out, nullptr);
    const std::string head = "ret=0 DOV_SS_Logout params:\ntokenDriveIdentifier=0x48 (72) 'H'\n";
    EXPECT_EQ(out->rfind(head + "DW2\t DOV32SSHandleInfo={\n", 0), 0u) << *out;
    const std::string tail = "DW2\t }\n\nbyForce=0x00 (0)\n" + separator;
    EXPECT_EQ(out->substr(out->size() - tail.size()), tail) << *out;
}

constexpr const char* kSerial = "VDX3111A00000001";

// A fault armed once the drive has answered a login with 51 (logged in already).
struct AfterAlreadyLoggedIn {
    emutest::EmulatorProcess* emu = nullptr;
    std::optional<emutest::Fault> fault;
};
AfterAlreadyLoggedIn g_afterLogin;

void ArmAfterAlreadyLoggedIn(const char* record, void*)
{
    if (!g_afterLogin.fault || std::string(record).rfind("ret=51 DOV_SS_Login params:", 0) != 0) return;
    if (g_afterLogin.emu->Arm(*g_afterLogin.fault)) g_afterLogin.fault.reset();
}

// A session taken back after a failure takes back only what the call may have done. A login
// the drive held before, met with a cache that said otherwise, stays when the read that
// should confirm it fails. An end that nothing answers keeps its slot, so that the wrapper's
// last end still logs the drive out.
TEST_F(SessionTest, ATakeBackEndsOnlyWhatTheCallMayHaveDone)
{
    const auto open = [&] { return emu_->State(kSerial)["areas"]["domain 0"]["open"] == true; };
    Wrapper& w = *wrapper_;
    const std::string factory = Factory();
    ASSERT_EQ(Access::Begin(w, 0, 0).code, 0);
    ASSERT_EQ(Access::Login(w, 0, factory).code, 0);
    ASSERT_EQ(Access::Logout(w, 0).code, 0);
    const auto* digits = reinterpret_cast<const unsigned char*>(factory.data());
    ASSERT_EQ(DOV_SS_Login(kDisk, &Access::Slot(w, 0).handle, digits, static_cast<unsigned int>(factory.size()), 1), 0u);

    g_afterLogin = {emu_.get(), emutest::Fault(kSerial, "cmd:f30010", "timeout", 0)};
    DWLogger::Instance()->SetCallback(&ArmAfterAlreadyLoggedIn);
    const Outcome unconfirmed = Access::Login(w, 0, factory);
    DWLogger::Instance()->SetCallback(nullptr);
    ASSERT_FALSE(g_afterLogin.fault) << "the drive never answered 51: " << unconfirmed.message;
    ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
    EXPECT_NE(unconfirmed.code, 0);
    EXPECT_TRUE(open()) << "the login held before was taken back: " << unconfirmed.message;

    ASSERT_TRUE(emu_->Arm({kSerial, "cmd", "timeout", 0})) << emu_->LastError();
    const Outcome ended = Access::End(w, 0);
    ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
    EXPECT_NE(ended.code, 0);
    wrapper_.reset();
    EXPECT_FALSE(open()) << "left logged in after an end nothing answered: " << ended.message;
}

// Under sharing, only a session the drive would not establish (its slot taken) falls back on
// the shared one. A slot that could not be ended first because another program holds its
// volume (the master's, asked for by a user; one a take-back left for one more release)
// stays as it was, and the call answers 24: the caller does not go on with the old session.
TEST_F(SessionTest, UnderSharingASlotLeftOpenForItsVolumeIsNotTakenForTheSharedOne)
{
    const std::string factory = Factory();
    const struct {
        const char* what;
        std::uint8_t user;
        bool pending;
        const char* line;
    } rows[] = {
        {"the master's session ended for a user", 1, false, "DeviceSDK::SS_Logout: ErrCode=104"},
        {"a take-back's session released once more", 0, true, "DeviceSDK::DropSession: ErrCode=104"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!wrapper_) wrapper_ = NewWrapper();
        Wrapper& w = *wrapper_;
        ASSERT_EQ(Access::Begin(w, 0, 0).code, 0);
        if (row.pending) {
            // A login whose answer is lost, and the take-back's release too.
            ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30014", "lose-answer", 1})) << emu_->LastError();
            ASSERT_TRUE(emu_->Arm({kSerial, "cmd:f30006", "lose-answer", 1})) << emu_->LastError();
            EXPECT_NE(Access::Login(w, 0, factory).code, 0);
            ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        } else {
            ASSERT_EQ(Access::Login(w, 0, factory).code, 0);
        }
        ASSERT_EQ(Access::Slot(w, 0).releasePending, row.pending);
        w.SetSharedSession(true, &GetProperty, &SetProperty);
        ASSERT_TRUE(emu_->Arm({kSerial, "volume:lock", "busy", 0})) << emu_->LastError();
        const Outcome begun = Access::Begin(w, row.user, 0);
        ASSERT_TRUE(emu_->ClearFaults(kSerial)) << emu_->LastError();
        EXPECT_EQ(begun.code, 24) << begun.message;
        EXPECT_EQ(begun.message.rfind(std::string("VE3111: Device is in use by another application.\n") + row.line, 0), 0u)
            << begun.message;
        const SessionSlot& slot = Access::Slot(w, 0);
        EXPECT_TRUE(slot.open);
        EXPECT_EQ(slot.handle.byUserIndex, 0);
        EXPECT_EQ(slot.releasePending, row.pending);
        w.SetSharedSession(false, nullptr, nullptr);
        wrapper_.reset();
        ASSERT_TRUE(emu_->ResetDrive(kSerial)) << emu_->LastError();
    }
}

TEST_F(SessionTest, SharingWithoutCallbacksKeepsTheSessionOpen)
{
    Wrapper& w = *wrapper_;
    ASSERT_EQ(Access::Begin(w, 0, 0).code, 0);
    w.SetSharedSession(true, nullptr, nullptr);
    const Outcome ended = Access::End(w, 0);
    EXPECT_EQ(ended.code, 2);
    EXPECT_EQ(ended.message, "Shared session is not correctly initialized.");
    EXPECT_TRUE(Access::Slot(w, 0).open);
    w.SetSharedSession(false, nullptr, nullptr);
    EXPECT_EQ(Access::End(w, 0).code, 0);
    EXPECT_FALSE(Access::Slot(w, 0).open);
}

}  // namespace
}  // namespace f3111
