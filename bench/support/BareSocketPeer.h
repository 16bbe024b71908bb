// The floor under emulated commands: a child process on the other end of a Unix stream
// socket that reads each length-prefixed frame whole and answers it with the next of its
// replies (after the last, the first again), doing nothing else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/emulated/FrameReader.h"
#include "platform/emulated/UniqueFd.h"

namespace bench {

class BareSocketPeer {
public:
    // Each reply a whole frame (length and CBOR bytes), at least one. Null, with *error,
    // when no child starts.
    static std::unique_ptr<BareSocketPeer> Start(std::vector<std::vector<std::uint8_t>> replies, std::string* error);
    ~BareSocketPeer();

    // Sends a whole frame and reads the answer whole; false when the child is gone.
    bool RoundTrip(std::span<const std::uint8_t> frame);

private:
    BareSocketPeer(platform::emulated::UniqueFd fd, pid_t child) : fd_(std::move(fd)), child_(child) {}

    platform::emulated::UniqueFd fd_;
    pid_t child_;
    platform::emulated::FrameReader answers_;  // read as the emulated backend reads replies
};

}  // namespace bench
