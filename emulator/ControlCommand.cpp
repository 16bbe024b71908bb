/*
 * Turns a command line into one request to a running emulator and prints the answer. RunControl
 * settles the socket path, has BuildRequest check the words and make the message, then connects in
 * the control role, sends one frame and reads one back. Results go to standard output, errors and
 * the help text to standard error. The exit code is 0 for success or a plain "help", 2 for a
 * command line or socket that is missing or unreadable, and 1 when the connection, the answer or
 * the request itself fails.
 */
#include "emulator/ControlCommand.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "emulator/ParseNumber.h"
#include "platform/Devices.h"
#include "platform/emulated/WireFields.h"
#include "platform/emulated/WireFrames.h"

namespace emulator {
namespace {

using platform::emulated::Message;

// Kept by hand beside BuildRequest and SessionRequest, so a change to the commands they accept has
// to be made here too.
constexpr const char* kHelp =
    "usage: vardex-emulator ctl [--socket PATH] COMMAND   (default socket: $VARDEX_EMULATOR)\n"
    "  plug SERIAL | unplug SERIAL\n"
    "  fault SERIAL SELECTOR KIND [--count N] [--after N] [--sense KEY/ASC/ASCQ] [--length N]\n"
    "      SELECTOR: scsi, scsi:HEX, cmd, cmd:HEX, hid:open|write|read|set-feature|get-feature|string,\n"
    "                usb:string|knock|reenumerate, volume:lock|dismount|reread\n"
    "      KIND: busy, timeout, check-condition, unplug, never-ready, drop, late, short, lose-answer,\n"
    "            park, or a model's\n"
    "  clear-faults [SERIAL]\n"
    "  release [SERIAL]                      (answers parked by the fault kind park go out)\n"
    "  state SERIAL                          (what the drive is now, as JSON)\n"
    "  reset SERIAL                          (the drive back to its bank state)\n"
    "  save SERIAL | restore SERIAL          (keeps the drive's whole state; back to what was kept)\n"
    "  dump SERIAL lunN|NAME FILE\n"
    "  log [--clear]\n"
    "  access allow|deny\n"
    "  busy SERIAL COMMANDS                  (flash drives: busy for that many commands)\n"
    "  session SERIAL SLOT --aes HEX --mac HEX [--user N] [--domain N] [--area N] [--chain HEX]\n"
    "  session SERIAL SLOT --end             (flash drives, tests only: a secure session's slot)\n"
    "  touch SERIAL FINGER|none              (fingerprint drives: a touch of the sensor, queued)\n";

// "03/11/00": sense key, additional sense code and qualifier, in hex.
bool AddSense(Message& request, const std::string& text)
{
    unsigned key = 0, asc = 0, ascq = 0;
    char extra = 0;
    // The extra %c catches trailing text: "03/11/00" fills three fields and passes with 3, 17 and
    // 0, while "03/11/000" fills a fourth and is refused. The request is left untouched on
    // failure.
    if (std::sscanf(text.c_str(), "%2x/%2x/%2x%c", &key, &asc, &ascq, &extra) != 3) return false;
    request.update({{"key", key}, {"asc", asc}, {"ascq", ascq}});
    return true;
}

// session SERIAL SLOT (--end | --aes HEX --mac HEX [--user N] [--domain N] [--area N] [--chain HEX])
std::optional<Message> SessionRequest(const std::vector<std::string>& a)
{
    const auto slot = a.size() >= 3 ? ParseNumber(a[2]) : std::nullopt;
    if (!slot) return std::nullopt;
    Message m = {{"op", "session"}, {"serial", a[1]}, {"slot", *slot}};
    // --end counts only as the sole option; next to others it is not in the table below and the
    // command is refused.
    if (a.size() == 4 && a[3] == "--end") {
        m["end"] = true;
        return m;
    }
    // Three fixed words plus pairs of option and value make an odd count. This is what guarantees
    // that a[i + 1] exists in the loop.
    if (a.size() % 2 != 1) return std::nullopt;
    // Each option gives the message key it fills and whether its value must be a number; other
    // values are passed on as text, unchecked.
    static const std::map<std::string, std::pair<const char*, bool>> kOptions = {
        {"--aes", {"aesKey", false}}, {"--mac", {"macKey", false}}, {"--chain", {"chain", false}},
        {"--user", {"user", true}},   {"--domain", {"domain", true}}, {"--area", {"area", true}}};
    for (std::size_t i = 3; i < a.size(); i += 2) {
        const auto option = kOptions.find(a[i]);
        if (option == kOptions.end()) return std::nullopt;
        const auto [key, number] = option->second;
        if (!number) {
            m[key] = a[i + 1];
        } else if (const auto n = ParseNumber(a[i + 1])) {
            m[key] = *n;
        } else {
            return std::nullopt;
        }
    }
    return m;
}

// The request a command line asks for; nothing when it cannot be read.
std::optional<Message> BuildRequest(const std::vector<std::string>& a)
{
    if (a.empty()) return std::nullopt;
    const std::string& op = a[0];
    // Each test includes the word count. A known command with too few or too many words matches
    // none of them and is turned away by the "fault" test near the end.
    if ((op == "plug" || op == "unplug") && a.size() == 2) return Message{{"op", op}, {"serial", a[1]}};
    if ((op == "state" || op == "reset" || op == "save" || op == "restore") && a.size() == 2) return Message{{"op", op}, {"serial", a[1]}};
    if ((op == "clear-faults" || op == "release") && a.size() <= 2) {
        Message m = {{"op", op}};
        if (a.size() == 2) m["serial"] = a[1];
        return m;
    }
    if (op == "dump" && a.size() == 4) {
        // Made absolute against this process's working directory, because the emulator receiving
        // the name may run in a different one.
        return Message{{"op", op}, {"serial", a[1]}, {"what", a[2]}, {"file", std::filesystem::absolute(a[3]).string()}};
    }
    if (op == "log" && (a.size() == 1 || (a.size() == 2 && a[1] == "--clear"))) {
        return Message{{"op", op}, {"clear", a.size() == 2}};
    }
    if (op == "access" && a.size() == 2 && (a[1] == "allow" || a[1] == "deny")) {
        return Message{{"op", op}, {"allowed", a[1] == "allow"}};
    }
    if (op == "busy" && a.size() == 3) {
        const auto n = ParseNumber(a[2]);
        if (!n) return std::nullopt;
        return Message{{"op", op}, {"serial", a[1]}, {"commands", *n}};
    }
    if (op == "session") return SessionRequest(a);
    if (op == "touch" && a.size() == 3) return Message{{"op", op}, {"serial", a[1]}, {"finger", a[2]}};
    // Command, serial, selector and kind, then pairs of option and value: the count must be even,
    // so a[i + 1] below exists.
    if (op != "fault" || a.size() < 4 || a.size() % 2 != 0) return std::nullopt;
    Message m = {{"op", op}, {"serial", a[1]}, {"selector", a[2]}, {"kind", a[3]}};
    for (std::size_t i = 4; i < a.size(); i += 2) {
        const auto n = ParseNumber(a[i + 1]);
        if ((a[i] == "--count" || a[i] == "--after" || a[i] == "--length") && n) {
            // Dropping the two dashes gives the message key, so "--count 3" becomes count: 3.
            m[a[i].substr(2)] = *n;
        } else if (a[i] != "--sense" || !AddSense(m, a[i + 1])) {
            return std::nullopt;
        }
    }
    return m;
}

}  // namespace

int RunControl(const std::vector<std::string>& args)
{
    std::vector<std::string> rest = args;
    const char* fromEnvironment = std::getenv(platform::kEmulatorVariable);
    std::string socket = fromEnvironment ? fromEnvironment : "";
    // Recognised only as the first words, and it overrides the environment. Both words are removed
    // so that BuildRequest sees the command at index 0.
    if (rest.size() >= 2 && rest[0] == "--socket") {
        socket = rest[1];
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    const auto request = BuildRequest(rest);
    if (!request || socket.empty()) {
        std::cerr << kHelp;
        // "help" is no command to BuildRequest, so it arrives here like an unreadable one and is
        // told apart only by its exit code.
        return rest.size() == 1 && rest[0] == "help" ? 0 : 2;
    }
    std::string error;
    const auto fd = platform::emulated::ConnectEmulator(socket, "control", &error);
    if (!fd) {
        std::cerr << "vardex-emulator ctl: " << error << "\n";
        return 1;
    }
    Message m = *request;
    m["id"] = 1;
    // A failed write skips the read and counts as no answer. This connection carries a single
    // request, so the next frame is taken as its reply without comparing the id.
    const auto reply = platform::emulated::WriteFrame(fd.Get(), m) ? platform::emulated::ReadFrame(fd.Get()) : std::nullopt;
    if (!reply) {
        std::cerr << "vardex-emulator ctl: no answer\n";
        return 1;
    }
    if (const auto refused = platform::emulated::TextField(*reply, "error", SIZE_MAX)) {
        std::cerr << "vardex-emulator ctl: " << *refused << "\n";
        return 1;
    }
    if (reply->contains("state")) std::cout << (*reply)["state"].dump(2) << "\n";
    if (const Message* entries = platform::emulated::ArrayField(*reply, "entries")) {
        // Text entries are printed as they are; dump() would put quotes around them and escape
        // characters.
        for (const Message& e : *entries) std::cout << (e.is_string() ? e.get<std::string>() : e.dump()) << "\n";
    }
    return 0;
}

}  // namespace emulator
