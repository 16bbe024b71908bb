/*
 * Builds a UsbIdentity from the sysfs attributes of a USB device. UsbIdentityOf does the reading
 * and checking; the other two functions only find the usb_device node, by character-device number
 * or by port path, and hand it over. The result is complete or nullopt, never partly filled.
 */
#include "platform/linux/UsbIdentity.h"

#include "platform/linux/SysfsValues.h"

namespace platform {

std::optional<UsbIdentity> UsbIdentityOf(DeviceTree& tree, const DeviceNode& usbDevice)
{
    const auto vid = ReadText(tree, usbDevice, "idVendor");
    const auto pid = ReadText(tree, usbDevice, "idProduct");
    const auto bus = ReadText(tree, usbDevice, "busnum");
    const auto address = ReadText(tree, usbDevice, "devnum");
    if (!vid || !pid || !bus || !address) return std::nullopt;
    const auto vendorId = ParseHex16(*vid);
    const auto productId = ParseHex16(*pid);
    const auto busNumber = ParseDecimal(*bus);
    const auto deviceNumber = ParseDecimal(*address);
    // USB device addresses have seven bits, hence 127. The checks also come before the narrowing
    // casts below.
    if (!vendorId || !productId || !busNumber || !deviceNumber || *busNumber > 255 || *deviceNumber > 127) {
        return std::nullopt;
    }
    UsbIdentity identity;
    identity.address = {static_cast<unsigned>(*busNumber), static_cast<unsigned>(*deviceNumber)};
    identity.vendorId = *vendorId;
    identity.productId = *productId;
    const auto serial = ReadText(tree, usbDevice, "serial");
    // A missing serial is accepted and becomes empty, but one that is present and fails the check
    // rejects the whole device.
    if (serial && !IsDeviceText(*serial, kMaxUsbTextBytes)) return std::nullopt;
    identity.serial = serial.value_or("");
    return identity;
}

std::optional<UsbIdentity> UsbIdentityOfCharDevice(DeviceTree& tree, unsigned major, unsigned minor)
{
    const auto node = tree.FromDeviceNumber('c', major, minor);
    if (!node) return std::nullopt;
    // The character device is a descendant of the USB device, so the walk goes upward to the
    // nearest usb_device.
    const auto usbDevice = tree.Ancestor(node->syspath, "usb", "usb_device");
    if (!usbDevice) return std::nullopt;
    return UsbIdentityOf(tree, *usbDevice);
}

std::optional<UsbIdentity> UsbIdentityById(DeviceTree& tree, const std::string& usbDeviceId)
{
    for (const DeviceNode& n : tree.List("usb", "usb_device")) {
        if (n.sysname == usbDeviceId) return UsbIdentityOf(tree, n);
    }
    return std::nullopt;
}

}  // namespace platform
