/*
 * Answers the requests of a control client: plugging, faults, saved states, dumps, the command
 * log, capture and the random seed. HandleControlRequest picks the branch by "op", and most
 * branches first turn the "serial" field into a drive through NeedDrive. A branch either returns a
 * reply of its own or falls through to the plain answer with code 0. Failures found here leave as
 * a RequestError whose text says what went wrong, not as a code in the reply. An operation with no
 * branch goes to the model of the drive named, if the request names one.
 */
#include "emulator/Requests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "emulator/DriveState.h"
#include "emulator/ImageGenerations.h"
#include "emulator/ParseNumber.h"
#include "emulator/PositionalIo.h"
#include "emulator/RandomSource.h"
#include "platform/WinError.h"
#include "platform/emulated/UniqueFd.h"
#include "platform/emulated/WireFields.h"

namespace emulator {
namespace {

using platform::emulated::UniqueFd;

Drive& NeedDrive(Emulator& emulator, const Message& m)
{
    const std::string serial = NeedText(m, "serial", 256);
    Drive* drive = emulator.BySerial(serial);
    if (drive == nullptr) throw RequestError("no drive with the serial " + serial);
    return *drive;
}

// A field the request may leave out; one that it gives must be a number up to max, so that
// a fault is never armed with another count than the one asked for.
std::uint64_t OptionalUint(const Message& m, const char* key, std::uint64_t max, std::uint64_t fallback)
{
    return m.contains(key) ? NeedUint(m, key, max) : fallback;
}

// The count defaults to 1 and the other two numbers to 0, so a request with just serial, selector
// and kind arms a fault for one hit, at once.
Message ArmFault(Emulator& emulator, const Message& m)
{
    Fault f;
    f.serial = NeedDrive(emulator, m).Serial();
    f.selector = NeedText(m, "selector", 64);
    f.kind = NeedText(m, "kind", 64);
    f.count = static_cast<unsigned>(OptionalUint(m, "count", UINT32_MAX, 1));
    f.after = static_cast<unsigned>(OptionalUint(m, "after", UINT32_MAX, 0));
    f.length = static_cast<unsigned>(OptionalUint(m, "length", 65535, 0));
    // Only this kind carries sense data, and then all three fields are required. The limits are
    // the SCSI field widths: four bits for the sense key (0 to 15), a byte each for the other two.
    if (f.kind == "check-condition") {
        f.sense = FixedSense(static_cast<std::uint8_t>(NeedUint(m, "key", 15)),
                             static_cast<std::uint8_t>(NeedUint(m, "asc", 255)),
                             static_cast<std::uint8_t>(NeedUint(m, "ascq", 255)));
    }
    std::string error;
    if (!emulator.Faults().Arm(f, &error)) throw RequestError(error);
    return Answer(0);
}

// Writes a LUN's image, or else the bytes, to a new file (0600), never through a link;
// all-zero stretches of an image stay holes. An error text, empty when it worked.
std::string WriteDump(const std::filesystem::path& file, const LunStore* store, const std::vector<std::uint8_t>& bytes)
{
    // O_TRUNC matters for the holes too: no old data can remain under the stretches the loop below
    // skips. The mode 0600 takes effect only when the file is created here.
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Reads errno when it is called, not when it is defined, so it has to run straight after the
    // call that failed.
    const auto failed = [&] { return file.string() + ": " + std::strerror(errno); };
    if (!fd) return failed();
    ImageGenerations::Renew(file);  // a dump over a kept image (a state folder's) changes its bytes
    if (store == nullptr) return WriteAt(fd.Get(), bytes, 0) ? "" : failed();
    // About 1 MiB at a time, in whole sectors: 2048 sectors of 512 bytes. The lower bound of 1
    // keeps the loop moving when a sector is larger than 1 MiB.
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, (1u << 20) / store->SectorSize());
    std::vector<std::uint8_t> chunk;
    for (std::uint64_t lba = 0; lba < store->Sectors(); lba += perChunk) {
        // The last chunk may be shorter: 5000 sectors of 512 bytes go as 2048, 2048 and 904
        // sectors.
        chunk.resize(std::min(perChunk, store->Sectors() - lba) * store->SectorSize());
        if (!store->Read(lba, chunk)) return "cannot read " + store->File().string();
        if (std::all_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b == 0; })) continue;
        if (!WriteAt(fd.Get(), chunk, static_cast<off_t>(lba * store->SectorSize()))) return failed();
    }
    // Sets the full length. Without it an image that ends in zeros would come out short, as its
    // skipped tail was never written.
    return ::ftruncate(fd.Get(), static_cast<off_t>(store->Sectors() * store->SectorSize())) == 0 ? "" : failed();
}

// Resolves the name first and opens the file last, so a name the drive does not have leaves an
// existing file untouched.
Message Dump(Emulator& emulator, const Message& m)
{
    Drive& drive = NeedDrive(emulator, m);
    const std::string what = NeedText(m, "what", 64);
    const std::filesystem::path file = NeedText(m, "file");
    if (!file.is_absolute()) throw RequestError("the dump file must be an absolute path");
    const LunStore* store = nullptr;
    std::vector<std::uint8_t> bytes;
    // "lun1" gives index 1 and selects that LUN's image. A name without the prefix, or with no
    // number after it, is left for the model to recognise.
    if (const auto index = what.rfind("lun", 0) == 0 ? ParseNumber(what.substr(3)) : std::nullopt) {
        // Indexes count from 0: a drive with two LUNs has lun0 and lun1, and lun2 is refused here.
        if (*index >= drive.LunCount()) throw RequestError("the drive has no " + what);
        store = &drive.Lun(*index);
    } else if (auto dumped = drive.Model()->Dump(drive, what)) {
        bytes = std::move(*dumped);
    } else {
        throw RequestError("the drive has nothing called " + what + " to dump");
    }
    if (const std::string error = WriteDump(file, store, bytes); !error.empty()) throw RequestError(error);
    return Answer(0);
}

// The entries go into the reply before the log is cleared, so one request can fetch and empty it.
// With neither field given it lists and clears nothing.
Message CommandLogEntries(Emulator& emulator, const Message& m)
{
    Message reply = Answer(0);
    // "list": false clears without the entries (a caller that only wants the next lines).
    if (platform::emulated::BoolField(m, "list").value_or(true)) reply["entries"] = emulator.Log().Entries();
    if (platform::emulated::BoolField(m, "clear").value_or(false)) emulator.Log().Clear();
    return reply;
}

// With "file" (absolute) a capture starts there, without it the one under way ends.
Message Capture(Emulator& emulator, const Message& m)
{
    if (!m.contains("file")) {
        emulator.Capture().Stop();
        return Answer(0);
    }
    const std::filesystem::path file = NeedText(m, "file");
    if (!file.is_absolute()) throw RequestError("the capture file must be an absolute path");
    if (const std::string error = emulator.Capture().Start(file); !error.empty()) throw RequestError(error);
    return Answer(0);
}

// The armed faults of one drive or of all, those its model armed for itself included.
void ClearFaults(Emulator& emulator, const Message& m)
{
    if (m.contains("serial")) {
        Drive& drive = NeedDrive(emulator, m);
        emulator.Faults().Clear(drive.Serial());
        drive.Model()->ClearFaults(drive);
        return;
    }
    emulator.Faults().Clear("");
    for (const auto& drive : emulator.Drives()) drive->Model()->ClearFaults(*drive);
}

}  // namespace

// The fixed names are tested before the model is asked, so a model cannot give one of them a
// meaning of its own.
Message HandleControlRequest(Emulator& emulator, const Message& m)
{
    const std::string op = NeedText(m, "op", 64);
    if (op == "plug") {
        emulator.Plug(NeedDrive(emulator, m));
    } else if (op == "unplug") {
        emulator.Unplug(NeedDrive(emulator, m));
    } else if (op == "fault") {
        return ArmFault(emulator, m);
    } else if (op == "clear-faults") {
        ClearFaults(emulator, m);
    } else if (op == "release") {
        Message reply = Answer(0);
        // The serial is optional here and does not pass through NeedDrive, so one that matches no
        // drive raises no error at this point.
        reply["released"] = emulator.Parks().Release(platform::emulated::TextField(m, "serial", 64).value_or(""));
        return reply;
    } else if (op == "state") {
        Message reply = Answer(0);
        reply["state"] = DriveState(NeedDrive(emulator, m));
        return reply;
    } else if (op == "reset" || op == "save" || op == "restore") {
        // The three methods share one signature, so a member pointer chooses among them. Each
        // leaves the drive unplugged when it has reloaded it; a client that wants it back on the
        // bus has to plug it.
        const auto step = op == "reset" ? &Emulator::Reset : op == "save" ? &Emulator::Save : &Emulator::Restore;
        std::string error;
        if (!(emulator.*step)(NeedDrive(emulator, m), &error)) throw RequestError(error);
    } else if (op == "dump") {
        return Dump(emulator, m);
    } else if (op == "log") {
        return CommandLogEntries(emulator, m);
    } else if (op == "access") {
        // A request without "allowed" turns the access off.
        emulator.SetVendorAccess(platform::emulated::BoolField(m, "allowed").value_or(false));
    } else if (op == "capture") {
        return Capture(emulator, m);
    } else if (op == "random") {
        SeedRandom(m.contains("seed") ? std::optional(NeedUint(m, "seed", UINT64_MAX)) : std::nullopt);
    } else if (m.contains("serial")) {
        // The drive's model may know it (its own switches).
        Drive& drive = NeedDrive(emulator, m);
        auto reply = drive.Model()->Control(drive, op, m);
        if (!reply) throw RequestError("unknown operation " + op + " for the drive " + drive.Serial());
        (*reply)["code"] = 0;
        // The model may have called Reattach or NoticeMediaChange, which only leave a mark in the
        // drive for after the request.
        emulator.FinishRequest(drive);
        return *reply;
    } else {
        throw RequestError("unknown operation " + op);
    }
    return Answer(0);
}

}  // namespace emulator
