/*
 * Carries vendor commands to the adapter as HID reports. A session is opened by node path and
 * serial and then named by its slot; transact looks the slot up, takes the adapter's exchange lock
 * and runs either ORV_FL_READ or ORV_FL_WRITE. Both drain old input, send a command block, move
 * the data and finish on a status block. Platform error codes are left in the shared lastError_,
 * while the return value is an ORV code.
 */
#include "families/disk/HidTunnel.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "families/disk/AdapterDevices.h"
#include "platform/WinError.h"

namespace disk {
namespace {

// Announced in the command block of each read, whatever length the caller asked for; the CDB
// carries the caller's length plus 16.
constexpr std::uint32_t kDataInTransferLength = 512;
constexpr unsigned kChunkReadLength = 256;
constexpr unsigned kChunkReplyOffset = 16;
// 65519 + 16 = 65535, the largest value that survives the cast to 16 bits in transact.
constexpr unsigned kMaxWriteLength = 0xFFFF - 16;  // the CDB's length field holds n + 16

bool IsAdapterHid(const platform::Topology& topology, const platform::HidInterface& hid)
{
    return IsAdapterIds(hid.vendorId, hid.productId) && AdapterUsbDevice(topology, hid.usbDeviceId) != nullptr;
}

}  // namespace

HidTunnel::HidTunnel(platform::UsbTopology& topology, platform::HidDevices& hid, HidHandleTable& table,
                     LastError& lastError, std::chrono::milliseconds reportTimeout, AdapterLocks locks)
    : topology_(topology), hid_(hid), table_(table), lastError_(lastError), reportTimeout_(reportTimeout),
      locks_(std::move(locks))
{
}

int HidTunnel::Orv_enumerateDevices(std::vector<std::string>& paths)
{
    platform::Topology topology;
    if (const int error = topology_.Snapshot(topology); error != 0) {
        lastError_.Set(error);
        std::cout << "ORV_FL_enumerateDevices - Unable to obtain handle for the device information set handle, "
                     "GetLastError:  "
                  << error << std::endl;
        return ORV_NO_DEVICE_SET;
    }
    for (const platform::HidInterface& hid : topology.hids) {
        // Nodes are appended; what paths already holds is kept.
        if (IsAdapterHid(topology, hid)) paths.push_back(hid.node);
    }
    return ORV_SUCCESS;
}

int HidTunnel::OpenSession(const std::string& path, const std::string& serial)
{
    // The table gets the opener, not an open device; an empty optional from it means that the open
    // failed.
    return table_.Open([&] { return ORV_FL_openSession(path, serial); });
}

std::optional<std::shared_ptr<platform::HidDevice>> HidTunnel::ORV_FL_openSession(const std::string& path,
                                                                                  const std::string& serial)
{
    int error = 0;
    std::unique_ptr<platform::HidDevice> device = hid_.Open(path, &error);
    if (!device) {
        // A failure without a code is stored as a general failure, so that it is not reported
        // later as "no error".
        lastError_.Set(error != 0 ? error : platform::kErrorGenFailure);
        return std::nullopt;
    }
    // HID node numbers are reused after a replug: the node must still be this adapter.
    const platform::HidAttributes a = device->Attributes();
    // The serial is compared without regard to case. On a mismatch the device object is destroyed
    // on return and takes no slot.
    if (!IsAdapterIds(a.vendorId, a.productId) || strcasecmp(a.serial.c_str(), serial.c_str()) != 0) {
        lastError_.Set(platform::kErrorDeviceNotConnected);
        return std::nullopt;
    }
    return std::shared_ptr<platform::HidDevice>(std::move(device));
}

void HidTunnel::ORV_FL_closeSession(int slot)
{
    table_.Close(slot);
}

int HidTunnel::transact(int slot, VendorCommandCode code, std::uint8_t* buffer, unsigned* readLength,
                        unsigned* writeLength)
{
    const auto device = table_.Get(slot);
    if (!device) return ORV_INVALID_ARG;
    std::optional<platform::NamedMutex> exchange;
    // The lock name holds the serial, not the slot, so two sessions on one adapter exclude each
    // other. It is held until transact returns, since the reports of two exchanges must not mix.
    if (const int error = LockAdapter(locks_, "adapter-exchange-" + (*device)->Attributes().serial, &exchange)) {
        return lastError_.Fail(error);
    }
    // A write length of 0 does not count as a write: the call goes on to the read branch, which
    // needs readLength.
    if (writeLength != nullptr && *writeLength > 0 && buffer != nullptr) {
        // n keeps the true data length, because *writeLength is raised before sending and stays
        // raised on failure. A 256-byte chunk leaves 272 there, so a caller has to reset it before
        // using it again.
        const unsigned n = *writeLength;
        if (n > kMaxWriteLength) return ORV_INVALID_ARG;
        *writeLength += 16;
        return ORV_FL_WRITE(**device, code, MakeVendorCdb(code, static_cast<std::uint16_t>(n + 16)), {buffer, n});
    }
    if (readLength == nullptr || buffer == nullptr) return ORV_INVALID_ARG;
    const unsigned length = *readLength;
    const unsigned skip = length == kChunkReadLength ? kChunkReplyOffset : 0;
    // A plain read may ask for up to 320 bytes; a chunk read needs 256 + 16 = 272, which also
    // fits.
    if (length + skip > kReadRoom) return ORV_INVALID_ARG;
    // A failed read leaves this pattern in the buffer instead of the caller's old bytes.
    std::memset(buffer, 0x55, length);
    std::array<std::uint8_t, kReadRoom> reply{};
    unsigned room = kReadRoom;
    unsigned received = 0;
    int result = ORV_FL_READ(**device, MakeVendorCdb(code, static_cast<std::uint16_t>(length + 16)), reply.data(),
                             &room, &received);
    // A reply shorter than the read would hand over bytes the adapter never sent.
    if (result == ORV_SUCCESS && received < length + skip) result = lastError_.Fail(platform::kErrorGenFailure);
    // The copy is made on success alone. Afterwards *readLength no longer holds the requested
    // length, but 320 or, when the reply was too big, the size it needed.
    if (result == ORV_SUCCESS) std::memcpy(buffer, reply.data() + skip, length);
    *readLength = result == ORV_INSUFFICIENT_SPACE ? room : kReadRoom;
    return result;
}

int HidTunnel::ORV_FL_READ(platform::HidDevice& device, const VendorCdb& cdb, std::uint8_t* reply, unsigned* room,
                           unsigned* received)
{
    // A late report of an exchange that timed out must not pass for this one's answer.
    device.DrainInput();
    if (const int error = WriteReport(device, MakeCommandBlock(cdb, true, kDataInTransferLength))) {
        return lastError_.Fail(error);
    }
    std::array<std::uint8_t, kGatherReports * kPayloadSize> gather{};
    unsigned count = 0;
    // Collects data reports until a status block arrives. The timeout applies to each report, not
    // to the whole exchange.
    for (;;) {
        HidReport report{};
        if (const int error = ReadReport(device, report)) return lastError_.Fail(error);
        if (IsStatusBlock(report)) break;
        // Reports past the sixteenth are counted but not stored, so the size handed back for an
        // oversized reply is still the full one. The 65th data report ends the exchange as a
        // failure.
        if (count < kGatherReports) std::memcpy(gather.data() + count * kPayloadSize, report.data() + 1, kPayloadSize);
        if (++count > kMaxDataReports) return lastError_.Fail(platform::kErrorGenFailure);
    }
    *received = count * static_cast<unsigned>(kPayloadSize);
    // Six reports make 384 bytes, more than the 320 that transact offers, so 384 goes back through
    // room and nothing is copied.
    if (*received > *room) {
        *room = *received;
        return ORV_INSUFFICIENT_SPACE;
    }
    // Copies the full room, not just what arrived; gather starts zeroed, so the tail is zeros. The
    // room must not exceed the 1024 bytes of gather.
    std::memcpy(reply, gather.data(), *room);
    return ORV_SUCCESS;
}

int HidTunnel::ORV_FL_WRITE(platform::HidDevice& device, VendorCommandCode code, const VendorCdb& cdb,
                            std::span<const std::uint8_t> data)
{
    device.DrainInput();
    const platform::SecureBytes stage = MakeDataOutStage(code, data);
    // The announced length is that of the built stage, not of the caller's data.
    if (const int error = WriteReport(device, MakeCommandBlock(cdb, false, static_cast<std::uint32_t>(stage.size())))) {
        return lastError_.Fail(error);
    }
    // The stage's reports, each its payload after report ID 0 (wiped: they may hold a
    // password digest).
    const std::size_t count = (stage.size() + kPayloadSize - 1) / kPayloadSize;
    // Zero filling supplies both the report ID and the padding. The block is sized once, because
    // spans points into it.
    platform::SecureBytes reports(count * kReportSize, 0);
    std::vector<std::span<const std::uint8_t>> spans;
    spans.reserve(count);
    for (std::size_t i = 0, at = 0; i < count; ++i, at += kPayloadSize) {
        const std::size_t n = std::min(kPayloadSize, stage.size() - at);
        std::uint8_t* const report = reports.data() + i * kReportSize;
        std::copy_n(stage.begin() + static_cast<std::ptrdiff_t>(at), n, report + 1);
        spans.emplace_back(report, kReportSize);
    }
    if (const int error = WriteReports(device, spans)) return lastError_.Fail(error);
    HidReport status{};
    if (const int error = ReadReport(device, status)) return lastError_.Fail(error);
    std::cout << StatusPrint(status) << std::flush;
    // Just the kind of report is tested here: a final report that is not a status block fails the
    // write.
    return IsStatusBlock(status) ? ORV_SUCCESS : lastError_.Fail(platform::kErrorGenFailure);
}

int HidTunnel::WriteReport(platform::HidDevice& device, const HidReport& report)
{
    std::size_t written = 0;
    const int error = device.Write(report, written);
    if (error != 0) return error;
    return written == report.size() ? 0 : platform::kErrorGenFailure;
}

int HidTunnel::WriteReports(platform::HidDevice& device, std::span<const std::span<const std::uint8_t>> reports)
{
    const platform::HidWrites sent = device.WriteReports(reports);
    // A count below the full number is a failure even when the platform gives no error code.
    if (sent.whole == reports.size()) return 0;
    return sent.error != 0 ? sent.error : platform::kErrorGenFailure;
}

int HidTunnel::ReadReport(platform::HidDevice& device, HidReport& report)
{
    std::size_t read = 0;
    const int error = device.Read(report, reportTimeout_, read);
    if (error != 0) return error;
    // A truncated report is refused rather than padded with bytes the adapter never sent.
    return read == report.size() ? 0 : platform::kErrorGenFailure;
}

}  // namespace disk
