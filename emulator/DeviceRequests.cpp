/*
 * Answers the requests made of the emulated devices: the list of what is on the bus, USB requests,
 * volume operations and the access test. USB and volume requests share one path: find the drive,
 * check that it is plugged, call BeginRequest, take an armed fault for the selector, run the
 * operation if the fault did not answer, then write the log line. That order matters, because
 * BeginRequest wipes the notes and the active fault, and LogRequest collects the notes and ends
 * the fault. Device errors travel as a code in the reply, while a malformed request throws
 * RequestError.
 */
#include "emulator/Requests.h"

#include <algorithm>

#include "emulator/MbrVolume.h"
#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace emulator {
namespace {

using platform::emulated::Bytes;

// Builds four flat lists tied together by ids: a LUN and a HID entry name their device, a volume
// names its LUN. Unplugged drives are left out entirely, and each LUN of a plugged one gets
// exactly one volume.
Message Snapshot(const Emulator& emulator)
{
    // Made as arrays from the start, so a list with no entries is sent as an empty array and not
    // as null.
    Message devices = Message::array(), luns = Message::array(), volumes = Message::array(), hids = Message::array();
    for (const auto& d : emulator.Drives()) {
        if (!d->Plugged()) continue;
        const BankDrive& c = d->Config();
        // The product ID comes from the drive and not from its bank entry, since SetProductId may
        // have changed it.
        devices.push_back({{"id", d->DeviceId()}, {"parent", ""}, {"vid", c.vendorId}, {"pid", d->ProductId()},
                           {"serial", c.serial}, {"manufacturer", c.manufacturer}, {"product", c.product},
                           {"hub", false}, {"pipes", c.pipes}});
        for (std::size_t i = 0; i < d->LunCount(); ++i) {
            const BankLun& l = d->LunConfig(i);
            const LunStore& store = d->Lun(i);
            luns.push_back({{"id", LunId(*d, i)}, {"device", d->DeviceId()}, {"lun", l.number}, {"type", l.scsiType},
                            {"driver", c.driver}, {"sg", SgNode(*d, i)}, {"block", store.File().string()},
                            {"removable", l.removable}, {"vendor", l.vendor}, {"model", l.model},
                            {"revision", l.revision}, {"sectors", store.Sectors()}, {"sectorSize", store.SectorSize()}});
            // A first partition at sector 2048 is reported as partition 1 with start 2048; a LUN
            // where none is found gets 0 for both.
            const auto start = FirstPartitionStart(store);
            volumes.push_back({{"lun", LunId(*d, i)}, {"node", store.File().string()}, {"partition", start ? 1 : 0},
                               {"start", start.value_or(0)}, {"mount", ""}, {"letter", l.letter},
                               {"driveType", l.DriveType()}});
        }
        // The bank may describe a HID interface that is off the bus just now, so both are tested.
        if (const auto& h = c.hid; h && d->HidAttached()) {
            hids.push_back({{"device", d->DeviceId()}, {"node", HidNode(*d)}, {"vid", c.vendorId},
                            {"pid", d->ProductId()}, {"serial", c.serial}, {"in", h->inputLength},
                            {"out", h->outputLength}, {"feature", h->featureLength}, {"usagePage", h->usagePage},
                            {"usage", h->usage}});
        }
    }
    Message reply = Answer(0);
    reply.update({{"devices", devices}, {"luns", luns}, {"volumes", volumes}, {"hids", hids}});
    return reply;
}

// The drive a USB request names, with the fault of its selector played; *code is set
// when the request is answered already.
Drive* UsbTarget(Emulator& emulator, const Message& m, const char* selector, int* code)
{
    Drive* drive = emulator.ByDeviceId(NeedText(m, "device", 64));
    *code = drive == nullptr ? platform::kErrorFileNotFound : !drive->Plugged() ? platform::kErrorDeviceNotConnected : 0;
    // Callers see three outcomes: null with a code (answer at once, no log line), a drive with a
    // nonzero code (a fault answered, still logged), and a drive with code 0 (carry on).
    if (*code != 0) return nullptr;
    // Has to come before the fault is taken: PlayFault may store the fault in the drive, and a
    // later BeginRequest would wipe it.
    drive->BeginRequest(std::nullopt);
    if (auto fault = emulator.Faults().Take(drive->Serial(), selector)) *code = PlayFault(emulator, *drive, *fault).value_or(0);
    return drive;
}

// Looks in three places in turn: the model, the strings of the bank entry, and then failure. The
// model gives text that is built into a descriptor here, while the bank holds finished descriptor
// bytes that go out unchanged.
Message StringDescriptor(Emulator& emulator, const Message& m)
{
    const auto index = static_cast<std::uint8_t>(NeedUint(m, "index", 255));
    int code = 0;
    Drive* drive = UsbTarget(emulator, m, "usb:string", &code);
    if (drive == nullptr) return Answer(code);
    std::vector<std::uint8_t> descriptor;
    if (code == 0) {
        if (const auto text = drive->Model()->UsbString(*drive, index)) {
            descriptor = StringDescriptorOf(*text);
        } else if (const auto it = drive->Config().strings.find(index); it != drive->Config().strings.end()) {
            descriptor = it->second;
        } else {
            code = platform::kErrorGenFailure;  // the device stalls
        }
    }
    LogRequest(emulator, *drive, "usb.string " + std::to_string(index), code);
    Message reply = Answer(code);
    if (code == 0) reply["descriptor"] = Bytes(descriptor);
    return reply;
}

// The whole list is checked before the drive is looked up, so a bad entry neither takes a fault
// nor lets the model see part of a sequence.
Message Knock(Emulator& emulator, const Message& m)
{
    const Message* list = platform::emulated::ArrayField(m, "indexes");
    if (list == nullptr) throw RequestError("missing or bad field \"indexes\"");
    std::vector<std::uint8_t> indexes;
    for (const Message& i : *list) {
        // The type is tested before the value is read. This refuses -1 and 1.5 by type and 256 by
        // range.
        if (!i.is_number_unsigned() || i.get<std::uint64_t>() > 255) throw RequestError("bad string index in \"indexes\"");
        indexes.push_back(static_cast<std::uint8_t>(i.get<std::uint64_t>()));
    }
    int code = 0;
    Drive* drive = UsbTarget(emulator, m, "usb:knock", &code);
    if (drive == nullptr) return Answer(code);
    if (code == 0) drive->Model()->Knock(*drive, indexes);
    LogRequest(emulator, *drive, "usb.knock " + std::to_string(indexes.size()) + " requests", code);
    emulator.FinishRequest(*drive);
    return Answer(code);
}

Message Reenumerate(Emulator& emulator, const Message& m)
{
    int code = 0;
    Drive* drive = UsbTarget(emulator, m, "usb:reenumerate", &code);
    if (drive == nullptr) return Answer(code);
    if (code == 0) {
        // Reattach only sets a flag, so the drive is still on the bus while the line is logged,
        // and a product ID the model sets here is in place when it returns.
        drive->Model()->Reenumerated(*drive);
        drive->Reattach();
    }
    LogRequest(emulator, *drive, "usb.reenumerate", code);
    emulator.FinishRequest(*drive);
    return Answer(code);
}

// A volume request: the fault of its selector, then the operation when none answered.
template <class Operation>
Message OnVolume(Emulator& emulator, const std::string& node, const char* selector, Operation operation)
{
    const auto lun = emulator.ByVolumeNode(node);
    if (!lun) return Answer(platform::kErrorFileNotFound);
    Drive& drive = *lun->drive;
    if (!drive.Plugged()) return Answer(platform::kErrorDeviceNotConnected);
    drive.BeginRequest(std::nullopt);
    // Stays empty when no fault was armed, and also when PlayFault left the fault to the model; in
    // both cases the operation runs.
    std::optional<int> code;
    if (auto fault = emulator.Faults().Take(drive.Serial(), selector)) code = PlayFault(emulator, drive, *fault);
    // A fault that answers keeps the operation from running at all, so a lock refused this way is
    // never taken.
    Message reply = code ? Answer(*code) : operation();
    // The code is read back from the reply because the operation can fail by itself, as a lock
    // does when the volume is already held.
    LogRequest(emulator, drive, std::string(selector) + " lun" + std::to_string(lun->index),
               platform::emulated::UintField(reply, "code", INT32_MAX).value_or(0));
    return reply;
}

// Locking and rereading name the volume by its node. Unlocking and dismounting name a lock
// instead, which LockedNode turns into a node for this session; if it finds none, the answer is an
// invalid parameter.
Message Volume(Emulator& emulator, Session& session, const std::string& op, const Message& m)
{
    if (op == "volume.lock") {
        const std::string node = NeedText(m, "node");
        return OnVolume(emulator, node, "volume:lock", [&] {
            const std::uint64_t lock = emulator.LockVolume(node, session.id);
            if (lock == 0) return Answer(platform::kErrorGenFailure);  // another opener holds it
            Message reply = Answer(0);
            reply["lock"] = lock;
            return reply;
        });
    }
    // Nothing to do on the volume itself: going through OnVolume still gives the plug check, the
    // fault and the log line.
    if (op == "volume.reread") return OnVolume(emulator, NeedText(m, "node"), "volume:reread", [] { return Answer(0); });
    const std::uint64_t lock = NeedUint(m, "lock", UINT64_MAX);
    const auto node = emulator.LockedNode(lock, session.id);
    if (!node) return Answer(platform::kErrorInvalidParameter);
    // Does not go through OnVolume, so releasing a lock meets no plug check or fault and writes no
    // log line.
    if (op == "volume.unlock") {
        emulator.UnlockVolume(lock);
        return Answer(0);
    }
    if (op == "volume.dismount") return OnVolume(emulator, *node, "volume:dismount", [] { return Answer(0); });
    throw RequestError("unknown operation " + op);
}

}  // namespace

// Returns a code when the fault itself answers the request, and nothing when the request should go
// on.
std::optional<int> PlayFault(Emulator& emulator, Drive& drive, const Fault& fault,
                             std::initializer_list<std::string_view> callerKinds)
{
    if (fault.kind == "busy") return platform::kErrorGenFailure;
    if (fault.kind == "timeout") return platform::kErrorSemTimeout;
    if (fault.kind == "unplug") {
        emulator.Unplug(drive);
        return platform::kErrorDeviceNotConnected;
    }
    // A kind not played above is stored for the model, which finds it through ActiveFault, unless
    // the caller lists it as one it plays itself. This also empties the notes, so it must happen
    // before the operation adds any.
    if (std::find(callerKinds.begin(), callerKinds.end(), fault.kind) == callerKinds.end()) drive.BeginRequest(fault);
    return std::nullopt;
}

// Belongs after the model's work: TakeNotes empties the notes and also ends the active fault.
void LogRequest(Emulator& emulator, Drive& drive, const std::string& what, int code)
{
    const std::string notes = drive.TakeNotes();
    const std::string result = std::to_string(code);
    // Made in one piece: a line for every command.
    std::string line;
    // The 8 covers the fixed characters: one space, four in " -> ", two in " (" and the closing
    // bracket. "S1 usb.string 2 -> 0 (note)" needs 2 + 12 + 1 + 4 + 8 = 27.
    line.reserve(drive.Serial().size() + what.size() + result.size() + notes.size() + 8);
    line.append(drive.Serial()).append(" ").append(what).append(" -> ").append(result);
    if (!notes.empty()) line.append(" (").append(notes).append(")");
    emulator.Log().Add(std::move(line));
}

Message HandleDeviceRequest(Emulator& emulator, Session& session, const Message& m)
{
    const std::string op = NeedText(m, "op", 64);
    if (op == "snapshot") return Snapshot(emulator);
    if (op.rfind("volume.", 0) == 0) return Volume(emulator, session, op, m);
    if (op == "string") return StringDescriptor(emulator, m);
    if (op == "knock") return Knock(emulator, m);
    if (op == "reenumerate") return Reenumerate(emulator, m);
    if (op == "access") {
        // With "admin": the process's administrator test, which is the switch itself.
        Message reply = Answer(0);
        const bool admin = platform::emulated::BoolField(m, "admin").value_or(false);
        // "target" is read only when the access is on and "admin" is not set; otherwise the
        // request may leave it out.
        reply["allowed"] = emulator.VendorAccess() && (admin || emulator.ByTarget(NeedText(m, "target")).has_value());
        return reply;
    }
    throw RequestError("unknown operation " + op);
}

}  // namespace emulator
