/*
 * Joins a scan of the devices with the machine's letter table, and sends control requests to USB
 * devices named by id. Snapshot scans, reconciles the letters and copies them into the volumes;
 * Resolve takes a new snapshot for each letter in range. The USB requests look the id up in the
 * tree each time, so an id that is no longer found gives kErrorFileNotFound.
 */
#include "platform/linux/LinuxTopology.h"

#include <cctype>
#include <cstdio>

#include "platform/ListingScope.h"
#include "platform/WinError.h"
#include "platform/linux/LeftOutDrive.h"
#include "platform/linux/LetterTableFile.h"
#include "platform/linux/StringDescriptor.h"
#include "platform/linux/TopologyScan.h"
#include "platform/linux/UsbIdentity.h"
#include "platform/linux/UsbStrings.h"

namespace platform {

int LinuxTopology::Snapshot(Topology& out)
{
    ScannedTopology scan;
    std::vector<char> letters;
    // The walk runs under the table's lock, so that no other process frees or hands
    // out letters between what this walk saw and what it writes.
    std::string why;
    const int error = UpdateLetterTable(
        sources_.letterTable, clock_,
        [&](LetterTable& table) {
            scan = ScanTopology(tree_, ReadMountInfo(sources_.mountInfo));
            std::vector<VolumeKey> present;
            // volumeKeys runs parallel to the volumes; one without a key takes part in no letter
            // assignment.
            for (const auto& key : scan.volumeKeys) {
                if (key) present.push_back(*key);
            }
            letters = table.Reconcile(present);
        },
        &why);
    if (error != kErrorSuccess) {
        // A lock timeout leaves why empty, so it is returned without a printed line.
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        return error;
    }
    // letters has one entry per key, not per volume, so the iterator moves only for volumes with a
    // key. Keys {17/1, none, 18/1} with letters {D, E} give D, no letter, E.
    auto letter = letters.begin();
    for (std::size_t i = 0; i < scan.topology.volumes.size(); ++i) {
        Volume& v = scan.topology.volumes[i];
        if (!scan.volumeKeys[i]) continue;
        v.letter = *letter++;
        if (v.letter == '\0') {
            scan.leftOut.push_back(LeftOutVolumeName(scan.topology, v) +
                                   " is left without a letter: every letter from D to Z is taken");
        }
    }
    for (std::string& line : scan.leftOut) ListingScope::Report(std::move(line));
    // out is written only here, so a failed snapshot leaves the caller's topology as it was.
    out = std::move(scan.topology);
    return kErrorSuccess;
}

int LinuxTopology::GetStringDescriptor(const std::string& usbDeviceId, std::uint8_t index, std::string& out)
{
    const auto device = UsbIdentityById(tree_, usbDeviceId);
    if (!device) return kErrorFileNotFound;
    std::vector<std::uint8_t> text;
    if (const int error = ReadUsbString(usb_, device->address, index, text); error != kErrorSuccess) return error;
    auto decoded = Utf8FromUtf16Le(text);
    // Text that cannot be decoded is an error, and out keeps its old value.
    if (!decoded) return kErrorGenFailure;
    out = std::move(*decoded);
    return kErrorSuccess;
}

int LinuxTopology::ModeSwitchKnock(const std::string& usbDeviceId, const std::vector<std::uint8_t>& indexes)
{
    const auto device = UsbIdentityById(tree_, usbDeviceId);
    if (!device) return kErrorFileNotFound;
    // Checked before the knock, so a refused device gets no request from this method.
    if (!MayReceiveVendorCommands(device->vendorId, device->productId)) return kErrorAccessDenied;
    return KnockUsbStrings(usb_, device->address, indexes);
}

int LinuxTopology::Reenumerate(const std::string& usbDeviceId)
{
    const auto device = UsbIdentityById(tree_, usbDeviceId);
    if (!device) return kErrorFileNotFound;
    if (!MayReceiveVendorCommands(device->vendorId, device->productId)) return kErrorAccessDenied;
    return usb_.Reset(device->address);
}

std::optional<LetterTarget> LinuxTopology::Resolve(char letter)
{
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    Topology t;
    // The range check stands before Snapshot, so a letter such as C costs neither lock nor scan,
    // while 'e' is looked up as E.
    if (wanted < LetterTable::kFirst || wanted > LetterTable::kLast || Snapshot(t) != kErrorSuccess)
        return std::nullopt;
    return FindLetterTarget(t, wanted);
}

}  // namespace platform
