/*
 * Finds attached USB storage devices of the two command families, FF and F3, and fills a table
 * with each one's IDs, serial, mode and HID path. A walk takes one topology snapshot and examines
 * each device in it. The family comes from string descriptor 4, the serial from descriptor 3. With
 * hidMode set, a device not yet switched is knocked into its other mode, and once all devices are
 * recorded their HID nodes are looked up. The table and the parallel list of USB device ids share
 * one index and must be cleared together before a new walk.
 */
#include "sdk/commands/CUsbDeviceFinder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "sdk/commands/DeviceText.h"
#include "sdk/commands/VidPidFilter.h"

namespace {

using std::chrono::milliseconds;

constexpr std::uint8_t kFamilyString = 4;
constexpr std::uint8_t kSerialString = 3;
constexpr std::size_t kMaxSerial = 127;
// The bit is taken from the character code: '2' (0x32) has it set, '1' (0x31) has it clear.
constexpr std::size_t kSwitchedCharAt = 4;    // family 2: bit 1 of this character
constexpr std::size_t kOtherVendorAt = 21;    // family 1: four hex digits each
constexpr std::size_t kOtherProductAt = 25;
constexpr std::uint16_t kFidoUsagePage = 0xF1D0;
constexpr milliseconds kAfterKnock{1000}, kSettle{4000}, kPollWait{3000}, kHidRetryWait{1000};
constexpr int kReattachPolls = 10;
constexpr int kHidTries = 20;
constexpr std::uint32_t kWalkFailed = 3;

// Only the first two characters decide; any other prefix gives no family, and Examine then leaves
// the device out.
std::optional<std::uint8_t> FamilyOf(std::string_view text)
{
    const std::string_view head = text.substr(0, 2);
    if (head == "U3" || head == "PD") return kFamilyFF;
    if (head == "32") return kFamilyF3;
    return std::nullopt;
}

// The number the leading hex digits of four characters give, as "%x" reads them.
std::optional<std::uint16_t> HexField(std::string_view text, std::size_t at)
{
    // The caller must make sure the text reaches this offset, since substr throws beyond the end.
    // Parsing stops at the first character that is not a hex digit, so "12G4" gives 0x12, while
    // "G124" gives nothing.
    const std::string_view field = text.substr(at, 4);
    std::uint16_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, 16);
    if (error != std::errc() || end == field.data()) return std::nullopt;
    return value;
}

template <std::size_t N>
void CopyText(std::array<char, N>& to, std::string_view text)
{
    to.fill(0);
    // At most N - 1 characters are copied, so the zero fill always leaves a terminator.
    std::memcpy(to.data(), text.data(), std::min(text.size(), N - 1));
}

const platform::UsbDevice* DeviceById(const platform::Topology& topology, const std::string& id)
{
    for (const platform::UsbDevice& d : topology.devices) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

}  // namespace

CUsbDeviceFinder::CUsbDeviceFinder() : CUsbDeviceFinder(CommandContext::Current()) {}

// The timer is built from the member context_, because the parameter has already been moved from;
// context_ must therefore stay declared before timer_. A null context is accepted here and makes
// Walk fail.
CUsbDeviceFinder::CUsbDeviceFinder(std::shared_ptr<CommandContext> context)
    : context_(std::move(context)),
      timer_(context_ ? DOV_CTimer(context_->Clock()) : DOV_CTimer())
{
}

CUsbDeviceFinder::~CUsbDeviceFinder()
{
    Reset();
}

void CUsbDeviceFinder::Reset()
{
    table_ = DiscoveredDevices{};
    usbIds_.fill(std::string());
}

// The first walk sends no knock, so nothing is switched unless a device qualifies. Returns 2 if
// that walk fails, 3 if no device is found or the second walk fails, else 0; out is written only
// on 0.
std::uint32_t CUsbDeviceFinder::Scan(DiscoveredDevices* out)
{
    Reset();
    if (Walk(false) != 0) return 2;
    if (table_.count == 0) return 3;
    // Without this the second walk would find every id already recorded and skip all the devices.
    Reset();
    if (Walk(true) != 0 || table_.count == 0) return 3;
    if (out != nullptr) *out = table_;
    return 0;
}

std::uint32_t CUsbDeviceFinder::Walk(bool hidMode)
{
    if (!context_) return kWalkFailed;
    platform::Topology topology;
    if (const int error = context_->Devices().Topology().Snapshot(topology); error != 0) {
        return static_cast<std::uint32_t>(error);
    }
    for (const platform::UsbDevice& device : topology.devices) {
        // Examine writes at index count, so this limit keeps it inside the table's arrays.
        if (table_.count == DiscoveredDevices::kMaxDevices) break;
        // One entry per attached device, however many share its IDs and serial.
        const auto end = usbIds_.begin() + table_.count;
        if (device.isHub || std::find(usbIds_.begin(), end, device.id) != end) continue;
        Examine(device, hidMode);
    }
    // Runs after the loop because it matches on the IDs a device has after switching, which
    // Examine has stored by then.
    if (hidMode && !FindHidNodes()) return kWalkFailed;
    return 0;
}

void CUsbDeviceFinder::Examine(const platform::UsbDevice& device, bool hidMode)
{
    const bool hasString = !device.serial.empty() || !device.manufacturer.empty() || !device.product.empty();
    // The tests up to the filter use snapshot data alone, so string requests go only to devices
    // that pass them. Two pipes are required because the packet size of the second is read below.
    if (!hasString || device.pipeMaxPacketSizes.size() < 2) return;
    if (!VidPidFilterAdmits(device.vendorId, device.productId)) return;
    platform::UsbTopology& usb = context_->Devices().Topology();
    std::string utf8;
    if (usb.GetStringDescriptor(device.id, kFamilyString, utf8) != 0) return;
    const std::string familyText = LowBytesOfCharacters(utf8);
    const std::optional<std::uint8_t> family = FamilyOf(familyText);
    if (!family) return;

    const UsbIdPair attached{device.productId, device.vendorId};
    UsbIdPair fromString{};
    bool switched = false;
    if (*family == kFamilyF3) {
        if (familyText.size() <= kSwitchedCharAt) return;
        switched = (static_cast<unsigned char>(familyText[kSwitchedCharAt]) & 0x02) != 0;
    } else {
        // A string 4 too short to name the other mode is not read past its end.
        if (familyText.size() < kOtherProductAt + 4) return;
        const auto vendor = HexField(familyText, kOtherVendorAt);
        const auto product = HexField(familyText, kOtherProductAt);
        if (!vendor || !product) return;
        fromString = {*product, *vendor};
        // Descriptor 4 names the other mode's IDs. If it gives product 0x1235 and the device is
        // attached as 0x1234, the device is already switched; if both are 0x1234, it still needs
        // the knock.
        switched = fromString.productId != device.productId;
    }
    if (usb.GetStringDescriptor(device.id, kSerialString, utf8) != 0) return;
    const std::string serial = LowBytesOfCharacters(utf8).substr(0, kMaxSerial);

    // The slot counts only after the increment at the end, and no return follows the first write
    // to it, so a rejected device leaves no partial entry.
    const std::size_t i = table_.count;
    if (switched) {
        table_.deviceIds[i] = attached;
        table_.otherModeIds[i] = *family == kFamilyFF ? fromString : hidMode ? attached : UsbIdPair{};
    } else if (!hidMode) {
        table_.deviceIds[i] = {};
        table_.otherModeIds[i] = attached;
    } else {
        UsbIdPair after;
        // A device that does not return in time, or returns under another vendor ID, is left out
        // and the walk goes on.
        if (!SwitchMode(device.id, after) || after.vendorId != attached.vendorId) return;
        table_.deviceIds[i] = after;
        table_.otherModeIds[i] = attached;
    }
    table_.switched[i] = switched ? 1 : 0;
    // 64 bytes is the largest bulk packet at full speed; high speed uses 512.
    table_.fullSpeed[i] = device.pipeMaxPacketSizes[1] == 64 ? 1 : 0;
    table_.family[i] = *family;
    table_.marks[i] = {};
    table_.marks[i][0] = static_cast<std::uint8_t>(familyText[0]);
    table_.marks[i][1] = static_cast<std::uint8_t>(familyText[1]);
    CopyText(table_.serials[i], serial);
    usbIds_[i] = device.id;
    ++table_.count;
}

// The knock, then the device's IDs once it is attached again.
bool CUsbDeviceFinder::SwitchMode(const std::string& usbDeviceId, UsbIdPair& after)
{
    platform::UsbTopology& usb = context_->Devices().Topology();
    if (usb.ModeSwitchKnock(usbDeviceId, {5, 5, 6, 6, 5, 5}) != 0) return false;
    timer_.Wait(kAfterKnock);
    // The wait before the first poll is 5 s in all. Each of the ten polls that misses adds 3 s, so
    // giving up takes about 35 s plus the calls.
    timer_.Wait(kSettle);
    for (int poll = 0; poll < kReattachPolls; ++poll) {
        platform::Topology topology;
        if (usb.Snapshot(topology) == 0) {
            // The lookup relies on the device keeping its topology id across the switch; only its
            // vendor and product IDs are read anew.
            if (const platform::UsbDevice* d = DeviceById(topology, usbDeviceId)) {
                after = {d->productId, d->vendorId};
                return true;
            }
        }
        timer_.Wait(kPollWait);
    }
    return false;
}

// Each recorded device's own HID interface with its IDs and serial, FIDO interfaces passed over.
bool CUsbDeviceFinder::FindHidNodes()
{
    // One snapshot serves every device; a fresh one is taken only after a retry's wait.
    platform::Topology topology;
    bool taken = false;
    for (std::size_t i = 0; i < table_.count; ++i) {
        const std::string_view serial(table_.serials[i].data());
        std::optional<std::string> node;
        for (int tries = 0; tries < kHidTries && !node; ++tries) {
            if (tries != 0) {
                timer_.Wait(kHidRetryWait);
                taken = false;
            }
            // A failed snapshot uses up a try and leaves taken false, so the next try waits 1 s
            // and asks again. Each device gets 20 tries, hence at most 19 waits.
            if (!taken && context_->Devices().Topology().Snapshot(topology) != 0) continue;
            taken = true;
            for (const platform::HidInterface& h : topology.hids) {
                if (h.usbDeviceId != usbIds_[i] || h.vendorId != table_.deviceIds[i].vendorId ||
                    h.productId != table_.deviceIds[i].productId || !SameSerial(h.serial, serial) ||
                    (h.usagePage == kFidoUsagePage && h.usage == 1)) {
                    continue;
                }
                node = h.node;
                break;
            }
        }
        // A node of exactly kPathSize characters is refused too, as the terminator would not fit
        // and CopyText would cut the path. One device without a usable node fails the whole walk.
        if (!node || node->empty() || node->size() >= DiscoveredDevices::kPathSize) return false;
        CopyText(table_.hidPaths[i], *node);
    }
    return true;
}

// Walks once without a Reset, which a newly built finder does not need. A failed walk and one that
// finds nothing both return 0 with out zeroed.
std::uint32_t FindUsbDevices(DiscoveredDevices* out)
{
    if (out == nullptr) return 1;
    *out = DiscoveredDevices{};
    CUsbDeviceFinder finder;
    if (finder.Walk(true) != 0) return 0;
    *out = finder.Table();
    return out->count;
}
