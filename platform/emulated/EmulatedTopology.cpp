#include "platform/emulated/EmulatedTopology.h"

#include <cctype>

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

int EmulatedTopology::Snapshot(Topology& out)
{
    const Message reply = connection_.Call({{"op", "snapshot"}});
    if (const int code = CodeOf(reply); code != 0) return code;
    out = ParseTopology(reply);
    Remember(out);
    return kErrorSuccess;
}

void EmulatedTopology::Remember(const Topology& topology)
{
    std::lock_guard lock(mutex_);
    const auto admitted = [&](const std::string& deviceId) {
        const UsbDevice* d = FindDevice(topology, deviceId);
        return d != nullptr && MayReceiveVendorCommands(d->vendorId, d->productId);
    };
    for (const StorageLun& l : topology.luns) admittedTargets_[l.sgNode] = admitted(l.usbDeviceId);
}

std::optional<bool> EmulatedTopology::IsAdmittedTarget(const std::string& target)
{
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

std::optional<UsbDevice> EmulatedTopology::DeviceOf(const std::string& usbDeviceId)
{
    Topology t;
    if (Snapshot(t) != kErrorSuccess) return std::nullopt;
    const UsbDevice* d = FindDevice(t, usbDeviceId);
    return d ? std::optional<UsbDevice>(*d) : std::nullopt;
}

int EmulatedTopology::GetStringDescriptor(const std::string& usbDeviceId, std::uint8_t index, std::string& out)
{
    const Message reply = connection_.Call({{"op", "string"}, {"device", usbDeviceId}, {"index", index}});
    if (const int code = CodeOf(reply); code != 0) return code;
    // Checked as the Linux backend checks what libusb brings.
    const auto bytes = BytesField(reply, "descriptor", 255);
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
    if (!MayReceiveVendorCommands(device->vendorId, device->productId)) return kErrorAccessDenied;
    return CodeOf(connection_.Call({{"op", "knock"}, {"device", usbDeviceId}, {"indexes", indexes}}));
}

int EmulatedTopology::Reenumerate(const std::string& usbDeviceId)
{
    const auto device = DeviceOf(usbDeviceId);
    if (!device) return kErrorFileNotFound;
    if (!MayReceiveVendorCommands(device->vendorId, device->productId)) return kErrorAccessDenied;
    return CodeOf(connection_.Call({{"op", "reenumerate"}, {"device", usbDeviceId}}));
}

std::optional<LetterTarget> EmulatedTopology::Resolve(char letter)
{
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (wanted < 'A' || wanted > 'Z') return std::nullopt;
    Topology t;
    if (Snapshot(t) != kErrorSuccess) return std::nullopt;
    for (const Volume& v : t.volumes) {
        if (v.letter != wanted) continue;
        for (const StorageLun& l : t.luns) {
            if (l.id == v.lunId) return LetterTarget{v, l};
        }
    }
    return std::nullopt;
}

}  // namespace platform::emulated
