// A helper program started by a test, its standard output and error read line by line on a
// thread of its own: the test waits for a line the program prints (a real event, never a
// sleep), then for its end. No shell, no search path.
//
//   testsupport::WatchedProcess client({HID_SEND_CLIENT, socket, locks, node});
//   ASSERT_TRUE(client.WaitForLine("is held elsewhere"));
//   EXPECT_EQ(client.Wait().status, 0);
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

class WatchedProcess {
public:
    struct Ended {
        int status = -1;  // the exit status; -1 when it did not exit by itself
        std::string output;
    };

    // argv[0] is an absolute path.
    explicit WatchedProcess(const std::vector<std::string>& argv);
    ~WatchedProcess() { Wait(); }
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Until a whole line holding text has been printed (true) or the output closed (false).
    bool WaitForLine(std::string_view text);
    // Until the process ended and all it printed was read.
    const Ended& Wait();

private:
    void Read(int fd);

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    Ended ended_;  // output: the whole lines read so far
};

}  // namespace testsupport
