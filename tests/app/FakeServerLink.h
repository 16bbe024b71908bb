// The management server as a test scripts it: reachability, enrolment replies by
// call, the URLs sent. Thread-safe: jobs call it from their threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/ServerLink.h"

namespace tolvane::test {

// One mutex guards all the state that changes, and one condition variable serves both sides: jobs
// waiting for Release and tests waiting for a job to arrive. Wake-ups therefore use notify_all,
// and each waiter checks its own flag.
class FakeServerLink final : public ServerLink {
public:
    struct Reply {
        int result = 0;
        std::string body;
        bool raises = false;  // SendEnrolment throws instead
    };

    explicit FakeServerLink(bool reachable = true) : reachable_(reachable) {}

    // Replies in call order; the last one repeats.
    void SetReplies(std::vector<Reply> replies)
    {
        // The position in sent_ is not reset, so a list set after some replies were used continues
        // from that count.
        std::lock_guard lock(mutex_);
        replies_ = std::move(replies);
    }
    std::vector<std::string> Urls() const
    {
        std::lock_guard lock(mutex_);
        return urls_;
    }
    // CheckReachable then waits until Release; WaitUntilChecking returns once it waits.
    void HoldChecks()
    {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void WaitUntilChecking()
    {
        std::unique_lock lock(mutex_);
        // The flag is never cleared, so this waits for the first check only; after that it returns
        // at once.
        changed_.wait(lock, [this] { return checking_; });
    }
    // SendEnrolment then waits until Release; WaitUntilEnrolling returns once it waits.
    void HoldEnrolments()
    {
        std::lock_guard lock(mutex_);
        enrolmentsHeld_ = true;
    }
    void WaitUntilEnrolling()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return enrolling_; });
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        // Both holds are lifted together, whichever was set.
        held_ = enrolmentsHeld_ = false;
        changed_.notify_all();
    }
    bool CheckReturned() const
    {
        std::lock_guard lock(mutex_);
        return checkReturned_;
    }

    bool CheckReachable(const std::string& serviceUrl) override
    {
        std::unique_lock lock(mutex_);
        checkedUrl_ = serviceUrl;
        checking_ = true;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets Release and the getters run meanwhile. Without a
        // hold the condition is already true and the call passes straight through.
        changed_.wait(lock, [this] { return !held_; });
        checkReturned_ = true;
        return reachable_;
    }
    std::string CheckedUrl() const
    {
        std::lock_guard lock(mutex_);
        return checkedUrl_;
    }
    int SendEnrolment(const std::string& url, std::string& reply) override
    {
        std::unique_lock lock(mutex_);
        // Recorded before the wait and before a reply is chosen, so Urls shows held requests and
        // those that end in an exception.
        urls_.push_back(url);
        enrolling_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !enrolmentsHeld_; });
        // With two replies, three calls use indexes 0, 1 and 1. With none set, the default reply
        // gives result 0 and an empty body, and sent_ does not advance.
        const Reply next = replies_.empty() ? Reply{} : replies_[std::min(sent_++, replies_.size() - 1)];
        if (next.raises) throw std::runtime_error("conversion failed");
        reply = next.body;
        return next.result;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const bool reachable_;
    bool held_ = false, checking_ = false, checkReturned_ = false;
    bool enrolmentsHeld_ = false, enrolling_ = false;
    std::string checkedUrl_;
    std::vector<Reply> replies_;
    std::vector<std::string> urls_;
    std::size_t sent_ = 0;
};

}  // namespace tolvane::test
