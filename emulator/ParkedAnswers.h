// Answers held back by the fault kind "park" (PROTOCOL.md): the request is served as if no
// fault had hit it (a command is carried out), and its connection holds the answer until the
// park is released, so that another caller's requests come between this one and the next
// of its own. A park ends by `release`, when a process other than the parked one that sent
// a device request while it was held has ended (the other caller finished), when the parked
// client leaves, or when the emulator stops (which shuts every connection): no park can
// outlive both callers.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "emulator/FaultTable.h"
#include "platform/emulated/UniqueFd.h"

namespace emulator {

// The fault kind that parks an answer.
inline constexpr std::string_view kPark = "park";

class ParkedAnswers {
public:
    struct Park {
        std::string serial;
        pid_t pid = 0;  // the parked client's process
        platform::emulated::UniqueFd wake;
        bool released = false;
        std::set<pid_t> others;  // processes that sent device requests while it was held
    };

    // All but Hold under the emulator's lock.
    // While a request runs: a fault of the kind park hit it (true), so its answer is held.
    bool Mark(const Fault& fault);
    // After a request of a connection of process pid: the park it made, if it made one; the
    // parks of other processes note the request.
    std::shared_ptr<Park> Claim(pid_t pid);
    // Ends the parks of one drive (all for an empty serial); how many were held.
    unsigned Release(const std::string& serial);

    // Not under the lock: holds the connection (its socket fd) until the park ends.
    void Hold(std::mutex& lock, const std::shared_ptr<Park>& park, int fd);
    // Not under the lock: waits until an answer of the drive is parked (true), or until the
    // process pid has ended or the control client (fd) has left (false).
    bool Await(std::mutex& lock, const std::string& serial, pid_t pid, int fd);

private:
    static void Wake(const Park& park);
    bool Holds(const std::string& serial) const;
    std::vector<std::shared_ptr<Park>> parks_;
    std::vector<int> awaiting_;  // eventfds of the Await calls, woken by each new park
    std::string marked_;  // the serial of the park the running request asked for
    bool pending_ = false;
};

}  // namespace emulator
