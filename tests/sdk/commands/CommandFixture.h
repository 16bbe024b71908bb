// A test with commanders over the platform's recording fake: one disk drive with letter E
// (SCSI pass-through) and HID interfaces in "TORM" and "PMAP" header mode. Every command
// that reaches the platform is recorded as Sent (pass-through commands first, then HID
// headers); data-in commands get the answers queued with AnswerIn (zeros otherwise; a HID
// drive answers every read with the last one); FailCommand makes a pass-through command fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sdk/commands/CSCSICommander.h"
#include "tests/sdk/commands/CommandRig.h"

namespace cmdtest {

inline constexpr std::uint8_t kTorm = 1;
inline constexpr std::uint8_t kPmap = 2;
inline constexpr std::uint32_t kDeviceFailure = 31;
inline constexpr std::uint32_t kGroupMismatch = 0x7FFFFFFF;

using Call = std::function<std::uint32_t(const CSCSICommander&, std::uint8_t*)>;

// A command with what it must send (in order) and answer.
struct Row {
    const char* name;
    Call call;
    std::vector<Sent> sent;
    std::uint32_t result = 0;
};

class CommandFixture : public ::testing::Test {
protected:
    CommandFixture();
    ~CommandFixture() override;

    CSCSICommander AtLetter() const;
    CSCSICommander AtHid(std::uint8_t mode) const;

    // What reached the platform since the last ClearSent, and the data of each data-out command.
    std::vector<Sent> SentCommands() const;
    std::vector<Bytes> DataWritten() const;
    void ClearSent();

    // The data the next data-in command gets (then zeros again).
    void AnswerIn(Bytes data);
    // Command `index` (0-based, counted from the last ClearSent) fails with `code`.
    void FailCommand(std::size_t index, std::uint32_t code);

    // 128 KiB of zeros for the rows' data, fresh for each row.
    std::uint8_t* Buffer();

    // Each row on a fresh commander: its result and exactly what it sent.
    void CheckRows(const std::function<CSCSICommander()>& target, std::span<const Row> rows);

private:
    struct Rig;
    std::unique_ptr<Rig> rig_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace cmdtest
