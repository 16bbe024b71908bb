// What a client sends on the emulator's socket, served as the emulator serves every
// connection: the hello, then the requests of the role it names, each answered in order
// with its id. The drives (a disk-family adapter and an echo drive, small LUNs) start
// afresh for every input. The control role is left out: its dump writes to whatever
// file the request names.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/Bank.h"
#include "emulator/Connection.h"
#include "emulator/Emulator.h"
#include "fuzz/FuzzDrives.h"
#include "fuzz/PlayedPeer.h"
#include "fuzz/Require.h"
#include "platform/emulated/WireFields.h"

namespace {

using fuzz::Require;
using platform::emulated::Message;

constexpr const char* kBank = R"({"drives": [
  {"serial": "FUZZHDD1", "productId": "0x6000", "family": "disk",
   "model": {"admin_password": "admin secret", "user_password": "user secret"},
   "luns": [{"type": "cdrom", "letter": "M", "image": "cd.img"},
            {"type": "disk", "letter": "N", "sectors": 64, "removable": false}],
   "hid": {"inputReportLength": 65, "outputReportLength": 65, "featureReportLength": 0}},
  {"serial": "FUZZECHO1", "productId": "0x3111", "family": "echo",
   "strings": {"4": "four", "5": {"raw": "0a03"}},
   "luns": [{"type": "disk", "letter": "F", "sectors": 64}],
   "hid": {"inputReportLength": 65, "outputReportLength": 65, "featureReportLength": 65}}]})";

// The frames a reader of the stream takes, up to the first that is incomplete or bad.
std::vector<Message> Frames(std::vector<std::uint8_t> bytes)
{
    std::vector<Message> frames;
    bool bad = false;
    while (auto m = platform::emulated::TakeFrame(bytes, &bad)) frames.push_back(std::move(*m));
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The client sends everything before it reads: with more, long answers could leave
    // both ends waiting on each other.
    if (size > 64 * 1024) return 0;
    const std::vector<Message> requests = Frames({data, data + size});
    const std::string role =
        requests.empty() ? "" : platform::emulated::TextField(requests[0], "role", 16).value_or("");
    if (role == "control") return 0;

    static const emulator::Bank bank = fuzz::LoadFuzzBank(kBank, "bank.json");
    static const platform::Settings kNoSettings;
    emulator::Emulator emulator(fuzz::FreshDrives(bank, kNoSettings));
    int ends[2];
    Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "a socket pair");
    static fuzz::PlayedPeer client;
    client.Play(ends[0], false, {data, size});
    if (emulator::ServeConnection(emulator, ends[1], 1) == emulator::Served::kSubscribed) emulator.Unsubscribe(ends[1]);
    ::close(ends[1]);
    const std::vector<Message> replies = Frames(client.Received());

    Require(!replies.empty(), "the hello is answered");
    if (!platform::emulated::TextField(replies[0], "hello", 64)) {
        Require(replies.size() == 1 && platform::emulated::TextField(replies[0], "error", 4096),
                "a bad hello is refused and the connection ends");
        return 0;
    }
    if (role == "events") return 0;
    Require(replies.size() == requests.size(), "every request is answered");
    for (std::size_t i = 1; i < replies.size(); ++i) {
        const auto id = platform::emulated::UintField(requests[i], "id", UINT64_MAX);
        Require(platform::emulated::UintField(replies[i], "id", UINT64_MAX) == id, "an answer carries its request's id");
        Require(platform::emulated::UintField(replies[i], "code", INT32_MAX) ||
                    platform::emulated::TextField(replies[i], "error", SIZE_MAX),
                "an answer has a code or says what was wrong");
    }
    return 0;
}
