/*
 * Keeps track of what the emulator has plugged in and answers look-ups from it. Take fetches each
 * snapshot and records which pass-through targets are admitted, under mutex_. Cached holds the
 * last snapshot for look-ups together with its left-out lines and the letter table, under
 * cacheMutex_. Cached calls Take with its lock held, so cacheMutex_ comes before mutex_ and must
 * never be requested while mutex_ is held.
 */
#include "platform/emulated/EmulatedTopology.h"

#include <cctype>

#include "platform/ListingScope.h"
#include "platform/WinError.h"
#include "platform/linux/StringDescriptor.h"
#include "platform/emulated/TopologyReply.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {
namespace {

const UsbDevice* FindDevice(const Topology& t, const std::string& id)
{
    for (const UsbDevice& d : t.devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

}  // namespace

// Leaves cache_ and letters_ alone, so it needs no cacheMutex_, but through Take it still updates
// the admitted targets.
int EmulatedTopology::Snapshot(Topology& out)
{
    std::vector<std::string> leftOut;
    const int code = Take(out, leftOut);
    for (std::string& line : leftOut) ListingScope::Report(std::move(line));
    return code;
}

int EmulatedTopology::Take(Topology& out, std::vector<std::string>& leftOut)
{
    // Cleared before the call, so a failed snapshot does not repeat the lines of the one before.
    leftOut.clear();
    const Message reply = connection_.Call({{"op", "snapshot"}});
    if (const int code = CodeOf(reply); code != 0) return code;
    out = ParseTopology(reply, &leftOut);
    Remember(out);
    return kErrorSuccess;
}

void EmulatedTopology::Remember(const Topology& topology)
{
    std::lock_guard lock(mutex_);
    const auto admitted = [&](const std::string& deviceId) {
        const UsbDevice* d = FindDevice(topology, deviceId);
        // A LUN whose device is not in the snapshot counts as not admitted.
        return d != nullptr && MayReceiveVendorCommands(d->vendorId, d->productId);
    };
    for (const StorageLun& l : topology.luns) admittedTargets_[l.sgNode] = admitted(l.usbDeviceId);
}

std::optional<bool> EmulatedTopology::IsAdmittedTarget(const std::string& target)
{
    // Holds mutex_ for the look-up only. Snapshot locks the same mutex in Remember, and std::mutex
    // is not recursive, so keeping it across the call below would deadlock.
    const auto known = [&]() -> std::optional<bool> {
        std::lock_guard lock(mutex_);
        const auto it = admittedTargets_.find(target);
        return it == admittedTargets_.end() ? std::nullopt : std::optional<bool>(it->second);
    };
    if (const auto admitted = known()) return admitted;
    Topology t;
    if (Snapshot(t) != kErrorSuccess) return std::nullopt;
    return known();
}

// find runs with cacheMutex_ held. It may read cache_, cacheLeftOut_ and letters_, but must not
// call anything that comes back to Cached, and it must return copies, as the cached snapshot can
// be replaced once the lock is gone.
template <class T, class Find>
std::optional<T> EmulatedTopology::Cached(Find find, int* error)
{
    std::lock_guard lock(cacheMutex_);
    // The subscription is opened before the snapshot it vouches for is taken.
    if (!plugs_.Changed() && cache_) {
        if (std::optional<T> found = find(*cache_)) return found;
    }
    Topology fresh;
    const int code = Take(fresh, cacheLeftOut_);
    for (const std::string& line : cacheLeftOut_) ListingScope::Report(line);
    // Emptied before the code is checked, so targets of an older snapshot do not outlive a failed
    // one.
    letters_.fill(std::nullopt);
    if (code != kErrorSuccess) {
        // With no cache left, the next look-up asks the emulator again.
        cache_.reset();
        if (error) *error = code;
        return std::nullopt;
    }
    cache_ = std::move(fresh);
    // The table must be filled before find runs, as Resolve and PassThroughTarget read letters_
    // and ignore the snapshot they are given. A goes to place 0, E to 4 and Z to 25.
    for (char c = 'A'; c <= 'Z'; ++c) letters_[static_cast<std::size_t>(c - 'A')] = FindLetterTarget(*cache_, c);
    std::optional<T> found = find(*cache_);
    if (!found && error) *error = kErrorFileNotFound;
    return found;
}

int EmulatedTopology::LetterSnapshot(Topology& out)
{
    int error = kErrorSuccess;
    auto last = Cached<Topology>([this](const Topology& t) {
        // A listing served from the cache still has the lines of what the cached one left out.
        for (const std::string& line : cacheLeftOut_) ListingScope::Report(line);
        return std::optional<Topology>(t);
    }, &error);
    if (!last) return error;
    out = std::move(*last);
    return kErrorSuccess;
}

std::optional<UsbDevice> EmulatedTopology::DeviceOf(const std::string& usbDeviceId)
{
    // Passes no error pointer, so callers see a failed snapshot and an unknown device alike, as
    // nothing.
    return Cached<UsbDevice>([&](const Topology& t) -> std::optional<UsbDevice> {
        const UsbDevice* d = FindDevice(t, usbDeviceId);
        return d ? std::optional<UsbDevice>(*d) : std::nullopt;
    });
}

std::optional<HidInterface> EmulatedTopology::HidOf(const std::string& node, int* error)
{
    return Cached<HidInterface>([&](const Topology& t) -> std::optional<HidInterface> {
        for (const HidInterface& h : t.hids) {
            if (h.node == node) return h;
        }
        return std::nullopt;
    }, error);
}

int EmulatedTopology::GetStringDescriptor(const std::string& usbDeviceId, std::uint8_t index, std::string& out)
{
    const Message reply = connection_.Call({{"op", "string"}, {"device", usbDeviceId}, {"index", index}});
    if (const int code = CodeOf(reply); code != 0) return code;
    // Checked as the Linux backend checks what libusb brings.
    const auto bytes = BytesField(reply, "descriptor", 255);
    // A step that gives nothing makes the next one give nothing too, so the single check below
    // covers a descriptor that is missing, malformed or not convertible, and out is written only
    // on success.
    const auto utf16 = bytes ? StringDescriptorText(*bytes) : std::nullopt;
    const auto text = utf16 ? Utf8FromUtf16Le(*utf16) : std::nullopt;
    if (!text) return kErrorGenFailure;
    out = *text;
    return kErrorSuccess;
}

int EmulatedTopology::ModeSwitchKnock(const std::string& usbDeviceId, const std::vector<std::uint8_t>& indexes)
{
    const auto device = DeviceOf(usbDeviceId);
    if (!device) return kErrorFileNotFound;
    // The ids come from the topology, not from the caller, and are checked before the request is
    // sent.
    if (!MayReceiveVendorCommands(device->vendorId, device->productId)) return kErrorAccessDenied;
    return CodeOf(connection_.Call({{"op", "knock"}, {"device", usbDeviceId}, {"indexes", indexes}}));
}

// Goes through the same two checks as ModeSwitchKnock: an unknown device gives kErrorFileNotFound,
// one that is not admitted kErrorAccessDenied.
int EmulatedTopology::Reenumerate(const std::string& usbDeviceId)
{
    const auto device = DeviceOf(usbDeviceId);
    if (!device) return kErrorFileNotFound;
    if (!MayReceiveVendorCommands(device->vendorId, device->productId)) return kErrorAccessDenied;
    return CodeOf(connection_.Call({{"op", "reenumerate"}, {"device", usbDeviceId}}));
}

std::optional<std::size_t> EmulatedTopology::LetterIndex(char letter)
{
    // The cast matters because toupper is undefined for negative values, which a plain char can
    // hold. An 'e' becomes 'E' and gives index 4.
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (wanted < 'A' || wanted > 'Z') return std::nullopt;
    return static_cast<std::size_t>(wanted - 'A');
}

std::optional<LetterTarget> EmulatedTopology::Resolve(char letter)
{
    const auto index = LetterIndex(letter);
    if (!index) return std::nullopt;
    // A letter without a target is a miss for Cached, so asking for an unused letter costs a fresh
    // snapshot each time.
    return Cached<LetterTarget>([&](const Topology&) { return letters_[*index]; });
}

std::optional<std::string> EmulatedTopology::PassThroughTarget(char letter)
{
    const auto index = LetterIndex(letter);
    if (!index) return std::nullopt;
    return Cached<std::string>([&](const Topology&) -> std::optional<std::string> {
        const std::optional<LetterTarget>& target = letters_[*index];
        if (!target) return std::nullopt;
        // The same node that Remember uses as its key, so IsAdmittedTarget can find the target
        // returned here.
        return target->lun.sgNode;
    });
}

}  // namespace platform::emulated
