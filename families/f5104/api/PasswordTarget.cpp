/*
 * Opens a device for a password operation and works out what a failed password or login command
 * really did. OpenPasswordTarget fills a PasswordTarget whose status words the callers test and
 * may later hand back as the picture before the command. Refused and LoginFailure go by the last
 * command record, so they have to run before another command is sent. Where a login may have gone
 * through unseen, the partition is logged out before the failure is returned.
 */
#include "families/f5104/api/PasswordTarget.h"

#include <string>

#include "families/f5104/api/Dov5104Result.h"
#include "families/f5104/api/LockStateAccess.h"
#include "families/f5104/api/PartitionSteps.h"
#include "frame/DWLogger.h"

namespace f5104 {
namespace {

constexpr std::uint32_t kNoSecureLayout = 3;
constexpr std::uint32_t kNoPassword = 53;
constexpr std::uint32_t kLoginFailed = 58;

}  // namespace

std::uint32_t PasswordTarget::Word(int i) const
{
    // Little-endian, i from 0 to 3: bytes 00 01 00 00 give 256. The top byte is cast to unsigned
    // before its shift, as 0x80 or more shifted by 24 in an int would reach the sign bit.
    const std::uint8_t* p = status + 4 * i;
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t OpenPasswordTarget(char token, DWORD target, CUDVDevice& device, PasswordTarget* out,
                                 const TargetOpen& open)
{
    out->target = target;
    const std::uint32_t opened = OpenWithLayout(token, device, &out->layout, &out->layoutCode, open.wake);
    if (opened != kDovOk) return opened;
    if (target == kSecureTarget) {
        if (out->layoutCode == kNoSecureLayout || (open.noSingleLun && out->layoutCode == kSingleLunLayout) ||
            out->layout.secure < 0) {
            return kDovNotInTable;
        }
        out->partition = static_cast<std::uint8_t>(out->layout.secure);
    } else if (target == kHiddenTarget) {
        out->partition = kHiddenPartition;
        // Starts at 1 so that the zero test below passes when hiddenWord is off.
        std::uint32_t word = 1;
        if (open.hiddenWord && device.ReadStatusWord(&word) != 0) return kDovTableUnreadable;
        if (word == 0) return kDovNoArea;
    } else {
        return kDovBadArgument;
    }
    if (open.readStatus && device.GetPasswordStatus(out->partition, out->status) != 0) return kDovTableUnreadable;
    return kDovOk;
}

std::uint32_t Refused(const CUDVDevice& device, std::uint16_t sub, std::uint32_t s1, std::uint32_t s2,
                      std::uint32_t s4, std::uint32_t other)
{
    const CommandStatus s = LastCommandStatus(device);
    // A record with another sub belongs to a different command, so its status is ignored.
    if (s.sub != sub) return other;
    return s.status == 1 ? s1 : s.status == 2 ? s2 : s.status == 4 ? s4 : other;
}

std::uint32_t LoginFailure(const CUDVDevice& device, std::uint8_t partition)
{
    const std::uint32_t refused = Refused(device, 0xA4, kNoPassword, 56, 57, kLoginFailed);
    if (refused == kLoginFailed) device.Logout(partition);
    return refused;
}

bool PasswordCommandTook(CUDVDevice& device, std::uint8_t partition, const PasswordTarget& before,
                         const char* function)
{
    PasswordTarget now;
    const bool read = device.GetPasswordStatus(partition, now.status) == 0;
    if (read) {
        // Only a change from zero counts. With words 1 and 2 at 1 and 0 before, a login now
        // returns true; at 1 and 1 neither test can hold and the partition is logged out below.
        const bool setNow = before.Word(1) == 0 && now.Word(1) != 0;
        const bool inNow = before.Word(2) == 0 && now.Word(2) != 0;
        if (setNow || inNow) return true;
        if (before.Word(2) == 0) return false;  // nothing the command makes: it did not take
    }
    device.Logout(partition);
    DWLog(std::string("5104 SDK: ") + function + ": the password command failed and " +
          (read ? "the partition was logged in" : "the password status cannot be read") +
          ": the drive may hold the new password");
    return false;
}

std::uint32_t LogInUnlessLoggedIn(CUDVDevice& device, std::uint8_t partition, const std::uint8_t* password,
                                  std::uint32_t length)
{
    PasswordTarget status;
    if (device.GetPasswordStatus(partition, status.status) != 0) return kDovTableUnreadable;
    if (status.Word(2) != 0) return kDovOk;
    // Dropped on return: the callers decide the relock from the lock state they read earlier.
    std::uint8_t state = 0;
    const std::uint32_t a = AuthorizeLockedDevice(device, true, PasswordExchange(partition), &state);
    if (a != kDovOk) return a;
    if (device.SecureLogin(partition, password, length, nullptr, 0, 0, 1, 1, 0, 0, 0) != 0) {
        return LoginFailure(device, partition);
    }
    if (device.GetDomainStatusFlag(partition)) return kDovOk;
    device.Logout(partition);  // a login whose status answer was lost may have taken
    return kLoginFailed;
}

}  // namespace f5104
