/*
 * Turns the emulator's reply into a Topology in four passes: devices, LUNs, volumes, HID
 * interfaces. The order matters, because a record is accepted only if the device or LUN it refers
 * to was accepted before it. Each reader checks all its fields before it fills a result and
 * returns nothing when one fails, so one bad record does not spoil the others. ParseTopology keeps
 * the sets of ids, units, letters and nodes in use and collects the lines about what was left out.
 */
#include "platform/emulated/TopologyReply.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>

#include "platform/emulated/WireFields.h"
#include "platform/linux/LeftOutDrive.h"
#include "platform/linux/StringDescriptor.h"

namespace platform::emulated {
namespace {

constexpr std::size_t kMaxPath = 4096;
constexpr unsigned kMaxLun = 7;
constexpr unsigned kMaxReport = 4097;  // 4096 bytes and the report ID

// The length limit applies to the text as sent, before KeepPrintable changes it, so an overlong
// text is refused rather than shortened.
std::optional<std::string> Printable(const Message& m, const char* key, std::size_t maxLength)
{
    auto text = TextField(m, key, maxLength);
    if (text) KeepPrintable(*text);
    return text;
}

// INQUIRY texts come blank-padded.
std::optional<std::string> Trimmed(const Message& m, const char* key, std::size_t maxLength)
{
    auto text = Printable(m, key, maxLength);
    // "AB" with two blanks behind it is cut from index 2. In a text of blanks alone the search
    // gives npos, and npos + 1 is 0, so everything goes.
    if (text) text->erase(text->find_last_not_of(' ') + 1);
    return text;
}

// Serves the lines about records that failed: a bounded read would give nothing for the very
// serial that was too long. A missing field or one that is not text reads as empty.
std::string Unbounded(const Message& m, const char* key)
{
    return TextField(m, key, std::numeric_limits<std::size_t>::max()).value_or("");
}

bool HasOverlongSerial(const Message& m)
{
    return Unbounded(m, "serial").size() > kMaxDescriptorText;
}

std::string OverlongSerial()
{
    return "its serial is longer than " + std::to_string(kMaxDescriptorText) + " characters";
}

bool IsId(const std::string& id)
{
    // The empty text needs its own test, since all_of holds for an empty range.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
               c == ':';
    });
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // Something must follow the prefix: "emu:sg:" alone fails, "emu:sg:0" passes. Searching
    // backwards from position 0 compares the start only.
    return text.rfind(prefix, 0) == 0 && text.size() > std::char_traits<char>::length(prefix);
}

bool IsAbsolutePath(const std::string& path)
{
    // A NUL inside would end the path early once it is used as a C string.
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string::npos;
}

// The pipes' max packet sizes: none when the field is absent, nothing when it is malformed.
std::optional<std::vector<std::uint16_t>> ReadPipes(const Message& m)
{
    constexpr std::size_t kMaxPipes = 32;
    const auto it = m.find("pipes");
    if (it == m.end()) return std::vector<std::uint16_t>();
    if (!it->is_array() || it->size() > kMaxPipes) return std::nullopt;
    std::vector<std::uint16_t> pipes;
    for (const Message& p : *it) {
        // One bad entry refuses the whole list, and with it the device. The type is tested first,
        // so a negative number or a text never reaches the conversion.
        if (!p.is_number_unsigned() || p.get<std::uint64_t>() > 0xFFFF) return std::nullopt;
        pipes.push_back(static_cast<std::uint16_t>(p.get<std::uint64_t>()));
    }
    return pipes;
}

// known holds the ids of the devices accepted so far, which settles both duplicates and parents.
std::optional<UsbDevice> ReadDevice(const Message& m, const std::set<std::string>& known)
{
    UsbDevice d;
    const auto id = TextField(m, "id", 64);
    const auto parent = TextField(m, "parent", 64);
    const auto vid = UintField(m, "vid", 0xFFFF);
    const auto pid = UintField(m, "pid", 0xFFFF);
    const auto serial = Printable(m, "serial", kMaxDescriptorText);
    const auto manufacturer = Printable(m, "manufacturer", kMaxDescriptorText);
    const auto product = Printable(m, "product", kMaxDescriptorText);
    auto pipes = ReadPipes(m);
    // Every field read above is required, though some texts may be empty. Of two records with the
    // same id the first accepted one stays.
    if (!id || !IsId(*id) || known.count(*id) || !parent || !vid || !pid || !serial || !manufacturer || !product ||
        !pipes) {
        return std::nullopt;
    }
    // A parent has to come earlier in the list than its children, and an empty parent means none.
    // When a hub is refused, the devices below it go too. A device cannot name itself, as its id
    // is not in known yet.
    if (!parent->empty() && !known.count(*parent)) return std::nullopt;
    d.id = *id;
    d.parentId = *parent;
    d.vendorId = static_cast<std::uint16_t>(*vid);
    d.productId = static_cast<std::uint16_t>(*pid);
    d.serial = *serial;
    d.manufacturer = *manufacturer;
    d.product = *product;
    // The only optional field besides the pipes: absent or not a boolean, it reads as false.
    d.isHub = BoolField(m, "hub").value_or(false);
    d.pipeMaxPacketSizes = std::move(*pipes);
    return d;
}

// devices holds the accepted device ids, known the accepted LUN ids; the caller adds to both.
std::optional<StorageLun> ReadLun(const Message& m, const std::set<std::string>& devices,
                                  const std::set<std::string>& known)
{
    StorageLun l;
    const auto id = TextField(m, "id", 64);
    const auto device = TextField(m, "device", 64);
    const auto lun = UintField(m, "lun", kMaxLun);
    const auto type = UintField(m, "type", 5);
    const auto driver = Printable(m, "driver", 32);
    const auto sg = TextField(m, "sg", kMaxPath);
    const auto block = TextField(m, "block", kMaxPath);
    const auto vendor = Trimmed(m, "vendor", 8);
    const auto model = Trimmed(m, "model", 16);
    const auto revision = Trimmed(m, "revision", 4);
    // At the largest sector size this bound gives 2^40 * 4096 = 2^52 bytes, so a size in bytes
    // still fits 64 bits.
    const auto sectors = UintField(m, "sectors", std::uint64_t{1} << 40);
    const auto sectorSize = UintField(m, "sectorSize", 4096);
    // Types 1 to 4 pass the range above but are refused here. A sector size must be a power of two
    // from 512 to 4096: 1536 & 1535 is 1024, not 0, so 1536 fails. Zero sectors are accepted.
    if (!id || !IsId(*id) || known.count(*id) || !device || !devices.count(*device) || !lun || !type ||
        (*type != 0 && *type != 5) || !driver || !sg || !StartsWith(*sg, kSgNodePrefix) || !block ||
        !IsAbsolutePath(*block) || !vendor || !model || !revision || !sectors || !sectorSize ||
        *sectorSize < 512 || (*sectorSize & (*sectorSize - 1)) != 0) {
        return std::nullopt;
    }
    l.id = *id;
    l.usbDeviceId = *device;
    l.lun = static_cast<unsigned>(*lun);
    l.scsiType = static_cast<int>(*type);
    l.driver = *driver;
    l.sgNode = *sg;
    l.blockNode = *block;
    l.removable = BoolField(m, "removable").value_or(false);
    l.vendor = *vendor;
    l.model = *model;
    l.revision = *revision;
    l.sectors = *sectors;
    l.sectorSize = static_cast<unsigned>(*sectorSize);
    return l;
}

// The letter the volume takes (upper case, D to Z, once in a snapshot); *refused says why
// a letter given is not taken.
char TakeLetter(const std::string& letter, std::set<char>& lettersTaken, std::string* refused)
{
    // No letter given is no refusal, so *refused stays untouched.
    if (letter.empty()) return '\0';
    // toupper is undefined for negative values other than EOF, which a plain char can hold, hence
    // the cast to unsigned char.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    const std::string named = "its letter \"" + LeftOutText(letter) + "\"";
    // The range comes first, so a letter outside it never enters the set. "d" is taken as D; a
    // later "D" is refused and that volume goes without a letter.
    if (c < 'D' || c > 'Z') {
        *refused = named + ": letters run from D to Z";
    } else if (!lettersTaken.insert(c).second) {
        *refused = named + ": another volume has it";
    } else {
        return c;
    }
    return '\0';
}

// Nothing is returned for a volume that does not hold; a refused letter alone still returns the
// volume, with the reason in *refused.
std::optional<Volume> ReadVolume(const Message& m, const std::vector<StorageLun>& luns, std::set<char>& lettersTaken,
                                 std::string* refused)
{
    Volume v;
    const auto lunId = TextField(m, "lun", 64);
    const auto node = TextField(m, "node", kMaxPath);
    const auto partition = UintField(m, "partition", 128);
    const auto letter = TextField(m, "letter", 1);
    const auto driveType = UintField(m, "driveType", 5);
    // Searches the accepted LUNs only, so the volumes of a dropped LUN drop with it. A missing
    // "lun" field matches none and ends in the same refusal.
    const auto lun = std::find_if(luns.begin(), luns.end(), [&](const StorageLun& l) { return lunId && l.id == *lunId; });
    if (lun == luns.end() || !node || !IsAbsolutePath(*node) || !partition || !letter || !driveType) return std::nullopt;
    // CD-ROM volumes are type 5, disk volumes 2 or 3.
    const bool cd = lun->scsiType == 5;
    if (cd ? *driveType != 5 : (*driveType != 2 && *driveType != 3)) return std::nullopt;
    v.lunId = lun->id;
    v.node = *node;
    v.partition = static_cast<unsigned>(*partition);
    v.driveType = static_cast<int>(*driveType);
    // Taken after the last check, so that a refused volume does not use up a letter another one
    // could have.
    v.letter = TakeLetter(*letter, lettersTaken, refused);
    return v;
}

std::optional<HidInterface> ReadHid(const Message& m, const std::set<std::string>& devices,
                                    std::set<std::string>& nodes)
{
    HidInterface h;
    const auto device = TextField(m, "device", 64);
    const auto node = TextField(m, "node", kMaxPath);
    const auto vid = UintField(m, "vid", 0xFFFF);
    const auto pid = UintField(m, "pid", 0xFFFF);
    const auto serial = Printable(m, "serial", kMaxDescriptorText);
    const auto in = UintField(m, "in", kMaxReport);
    const auto out = UintField(m, "out", kMaxReport);
    // Zero is allowed here, unlike for the input and output reports; only a length of 1 is
    // refused.
    const auto feature = UintField(m, "feature", kMaxReport);
    const auto usagePage = UintField(m, "usagePage", 0xFFFF);
    const auto usage = UintField(m, "usage", 0xFFFF);
    // Input and output reports carry the commands; a report of one byte holds only its ID.
    if (!device || !devices.count(*device) || !node || !StartsWith(*node, kHidNodePrefix) || nodes.count(*node) ||
        !vid || !pid || !serial || !in || *in < 2 || !out || *out < 2 || !feature || *feature == 1 || !usagePage ||
        !usage) {
        return std::nullopt;
    }
    // Entered only once the record holds, so a refused record does not block a later one with the
    // same node.
    nodes.insert(*node);
    h.usbDeviceId = *device;
    h.node = *node;
    h.vendorId = static_cast<std::uint16_t>(*vid);
    h.productId = static_cast<std::uint16_t>(*pid);
    h.serial = *serial;
    h.inputReportLength = static_cast<unsigned>(*in);
    h.outputReportLength = static_cast<unsigned>(*out);
    h.featureReportLength = static_cast<unsigned>(*feature);
    h.usagePage = static_cast<std::uint16_t>(*usagePage);
    h.usage = static_cast<std::uint16_t>(*usage);
    return h;
}

// The pointer leads into t.devices and is good only while that vector does not change; it is null
// when no accepted device has the id.
const UsbDevice* DeviceOf(const Topology& t, const std::string& usbDeviceId)
{
    const auto it = std::find_if(t.devices.begin(), t.devices.end(),
                                 [&](const UsbDevice& d) { return d.id == usbDeviceId; });
    return it == t.devices.end() ? nullptr : &*it;
}

// A device record that does not hold leaves its drive out of every listing.
std::string DeviceLeftOut(const Message& m)
{
    // An overlong serial is named as the reason even if other fields fail as well.
    const std::string why = HasOverlongSerial(m) ? OverlongSerial() : "its record does not hold";
    return LeftOutDriveName(Unbounded(m, "serial"), Unbounded(m, "id")) + " is left out: " + why;
}

// A key that is missing or holds no array counts as an empty list, so an empty reply gives an
// empty topology.
template <class Read>
void ForEach(const Message& reply, const char* key, Read read)
{
    if (const Message* list = ArrayField(reply, key)) {
        for (const Message& m : *list) read(m);
    }
}

}  // namespace

Topology ParseTopology(const Message& reply, std::vector<std::string>* leftOut)
{
    Topology t;
    const auto note = [&](std::string line) {
        if (leftOut) leftOut->push_back(std::move(line));
    };
    // The lines describe this reply alone; those of an earlier call are dropped.
    if (leftOut) leftOut->clear();
    std::set<std::string> devices, lunIds, hidNodes;
    // A device id with a LUN number, which may occur once even under different LUN ids.
    std::set<std::pair<std::string, unsigned>> units;
    std::set<char> letters;
    ForEach(reply, "devices", [&](const Message& m) {
        if (auto d = ReadDevice(m, devices)) {
            devices.insert(d->id);
            t.devices.push_back(std::move(*d));
        } else {
            note(DeviceLeftOut(m));
        }
    });
    ForEach(reply, "luns", [&](const Message& m) {
        auto l = ReadLun(m, devices, lunIds);
        // The unit is claimed only by a record that holds. A second record for device A, LUN 0 is
        // dropped without a line, and its id stays free.
        if (l && units.emplace(l->usbDeviceId, l->lun).second) {
            lunIds.insert(l->id);
            t.luns.push_back(std::move(*l));
        }
    });
    ForEach(reply, "volumes", [&](const Message& m) {
        std::string refused;
        auto v = ReadVolume(m, t.luns, letters, &refused);
        if (!v) return;
        // Runs before the volume is moved away, and after the devices and LUNs are in t, from
        // which the name is made.
        if (!refused.empty()) note(LeftOutVolumeName(t, *v) + " is left without " + refused);
        t.volumes.push_back(std::move(*v));
    });
    ForEach(reply, "hids", [&](const Message& m) {
        if (auto h = ReadHid(m, devices, hidNodes)) {
            t.hids.push_back(std::move(*h));
        } else if (const UsbDevice* d = DeviceOf(t, Unbounded(m, "device")); d && HasOverlongSerial(m)) {
            // A HID record of a device left out has that device's line.
            note(LeftOutDriveName(d->serial, d->id) + " is left without its HID interface: " + OverlongSerial());
        }
    });
    return t;
}

}  // namespace platform::emulated
