/*
 * Makes short, printable names for drives and volumes from text such as serial numbers and node
 * paths. Both kinds of name pass through LeftOutText, which limits the length and replaces
 * unprintable bytes. A volume goes by its drive when that can be found, otherwise by its own node.
 */
#include "platform/linux/LeftOutDrive.h"

#include <algorithm>

#include "platform/linux/StringDescriptor.h"

namespace platform {

void KeepPrintable(std::string& text)
{
    std::replace_if(text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
}

std::string LeftOutText(std::string text)
{
    // The dots come on top of the limit. A cut through a multi-byte character does not matter, as
    // its bytes are replaced next.
    if (text.size() > kMaxDescriptorText) text = text.substr(0, kMaxDescriptorText) + "...";
    KeepPrintable(text);
    return text;
}

std::string LeftOutDriveName(const std::string& serial, const std::string& where)
{
    return serial.empty() ? "The drive at " + LeftOutText(where) : "The drive \"" + LeftOutText(serial) + "\"";
}

std::string LeftOutVolumeName(const Topology& t, const Volume& v)
{
    // Goes from volume to LUN to USB device; a miss at either step ends at t.devices.end().
    const auto lun = std::find_if(t.luns.begin(), t.luns.end(), [&](const StorageLun& l) { return l.id == v.lunId; });
    const auto device = lun == t.luns.end() ? t.devices.end()
                                            : std::find_if(t.devices.begin(), t.devices.end(), [&](const UsbDevice& d) {
                                                  return d.id == lun->usbDeviceId;
                                              });
    // The empty serial selects the wording by place.
    return device == t.devices.end() ? LeftOutDriveName("", v.node) : LeftOutDriveName(device->serial, device->id);
}

}  // namespace platform
