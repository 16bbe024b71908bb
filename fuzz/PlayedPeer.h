// The far end of a socket, played from fuzz input on a thread of its own that lives as
// long as the peer: for each connection it sends the bytes, ends its side of the stream,
// and takes in whatever comes until the other side closes, as a peer that has said
// everything it will ever say. Further connections after it are ended unanswered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace fuzz {

class PlayedPeer {
public:
    PlayedPeer();
    ~PlayedPeer();
    PlayedPeer(const PlayedPeer&) = delete;
    PlayedPeer& operator=(const PlayedPeer&) = delete;

    // Plays one connection: fd is a connected socket the peer takes over, or, with
    // accept, a listening one it takes one connection from.
    void Play(int fd, bool accept, std::span<const std::uint8_t> bytes);
    // Returns once every byte was sent and the peer's side is ended.
    void WaitSent();
    // What the other side sent, once it has closed.
    std::vector<std::uint8_t> Received();

private:
    enum class Stage { kIdle, kPlaying, kSent, kDone, kTaken, kStop };
    void Serve();
    void Connection(int fd, bool accept);
    bool In(Stage stage);
    bool Await(int peer, int listener);
    // One connection from the listener; -1 when the host finished without connecting.
    int Accept(int listener);
    // Empties the wake pipe (it is non-blocking).
    void DrainWake();
    // During the conversation and until its result is taken, every further connection the listener is
    // offered (a reconnection, the host's own event subscription) meets a peer with
    // nothing to say and is ended at once.
    void EndFurtherConnections(int listener);
    void Enter(Stage stage);
    void Wake();
    void WaitFor(Stage stage);

    std::mutex mutex_;
    std::condition_variable changed_;
    Stage stage_ = Stage::kIdle;
    int fd_ = -1;
    bool accept_ = false;
    bool hostDone_ = false;  // the host has finished with this input
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t> received_;
    int wake_[2] = {-1, -1};  // a byte on every change of stage
    std::thread thread_;
};

}  // namespace fuzz
