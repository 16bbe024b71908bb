/*
 * Keeps the list of found drives and the one SDK session that works on the selected drive. A
 * refresh takes HID paths from the SDK, finds each path's serial in the USB topology and merges
 * the result into m_devices by serial; the listing then fills in drive letters from the USB
 * tracker. Selection by letter points m_activeDevice into that list, and OpenSession moves the
 * session to it, so a drive must be listed before it can be selected and selected before it can be
 * opened. Most slots pass through Run, which pumps device events first and turns exceptions into a
 * failed status.
 */
#include "families/disk/DeviceWrapperOvHdd.h"

#include <vector>

#include "families/disk/AdapterDevices.h"
#include "families/disk/FindUsbDeviceTree.h"
#include "families/disk/StatusSteps.h"
#include "frame/TraceRecord.h"
#include "families/disk/TrimString.h"
#include "frame/StatusCodes.h"
#include "platform/ListingScope.h"

namespace disk {
namespace {

constexpr std::size_t kEnumerationBuffer = 4096;

}  // namespace

// The initialisers read m_context, since the parameter has already been moved from. This relies on
// m_context being declared before m_sdk and m_vcd, and m_vcdError before m_vcd, because members
// are built in the order of their declaration.
DeviceWrapperOvHdd::DeviceWrapperOvHdd(std::shared_ptr<DiskContext> context)
    : m_context(std::move(context)),
      m_sdk(*m_context),
      m_vcd(m_context->devices.Scsi(), m_context->devices.Access(), m_context->volumeTable, m_vcdError)
{
}

DeviceWrapperOvHdd::~DeviceWrapperOvHdd()
{
    // The session is closed while m_sdk and its worker still exist. An exception must not leave
    // the destructor, as that would end the process.
    try {
        CloseSession();
    } catch (...) {
        // the worker stops with its member either way
    }
    m_activeDevice = nullptr;
    if (m_usbAdapter) {
        while (m_usbAdapter->Release() > 0) {
        }
        m_usbAdapter = nullptr;
    }
}

// ---- discovery ----

DeviceHdd* DeviceWrapperOvHdd::FindBySerial(const std::string& serial)
{
    for (DeviceHdd& d : m_devices) {
        if (d.serial == serial) return &d;
    }
    return nullptr;
}

// Splits the SDK's answer, a run of zero-terminated paths in one buffer. The scan covers the whole
// buffer and not just the reported length, so it depends on the zero fill.
udw::DWStatus DeviceWrapperOvHdd::GetSdkDeviceNames(std::list<std::string>& names)
{
    std::vector<char> buffer(kEnumerationBuffer, '\0');
    // One byte is held back from the SDK, so the last byte stays zero and ends even a path that
    // fills the buffer.
    unsigned int length = kEnumerationBuffer - 1;
    if (m_sdk.Orv_enumerateDevices(buffer.data(), &length) != 0) {
        return Failed(udw::kEnumerationFailed, "DWOvHdd: GetSdkDeviceNames: EnumerateDevices failed");
    }
    if (length == 0) udw::TraceRecord("No devices found by the SDK", 0).Write();
    names.clear();
    for (std::size_t at = 0; at < kEnumerationBuffer - 1;) {
        std::string text(buffer.data() + at);
        // With "ab", zero, "cd", zero, the position goes from 0 to 3 to 6; from there each empty
        // string moves it on by one byte until 4095, and empty texts are not kept.
        at += text.size() + 1;
        TrimString(text);
        if (!text.empty()) names.push_back(std::move(text));
    }
    return {};
}

// Merges the SDK's current paths into m_devices. Entries are added or updated here but not
// removed, so a drive that has been unplugged keeps its entry, letters and cache. The list must
// stay a std::list or another container with stable addresses, because m_activeDevice and
// m_sessionDevice point into it.
udw::DWStatus DeviceWrapperOvHdd::RefreshDeviceList()
{
    std::string activeSerial;
    if (m_activeDevice && m_handleSession > -1) {
        activeSerial = m_activeDevice->serial;
        udw::TraceRecord("RefreshDeviceList activeDeviceSerial :", 0)
            .Text("activeDeviceSerial.c_str()", activeSerial.c_str())
            .Write();
    } else {
        udw::TraceRecord("RefreshDeviceList : active device is NULL or session is closed :", 0)
            .Int("m_handleSession", m_handleSession)
            .Write();
    }
    Status status;
    std::list<std::string> names;
    if (!MergeStep(status, GetSdkDeviceNames(names))) {
        status.SetError(udw::kInitFailed, "DWOvHdd: RefreshDeviceList: GetSdkDeviceNames failed");
        return status;
    }
    platform::Topology topology;
    m_context->devices.Topology().Snapshot(topology);  // a failed snapshot finds no serial
    for (const std::string& path : names) {
        const std::string serial = FindUsbDeviceTree(topology, path);
        udw::TraceRecord("RefreshDeviceList device serial :", 0).Text("deviceSerial.c_str()", serial.c_str()).Write();
        // The serial is the key of the list, so a path whose serial cannot be found is left out
        // rather than stored under an empty key.
        if (serial.empty()) continue;
        if (DeviceHdd* known = FindBySerial(serial)) {
            known->devname = path;  // HID nodes are numbered anew after a replug
        } else {
            m_devices.emplace_back(serial, path);
        }
    }
    if (!activeSerial.empty() && !m_devices.empty()) m_activeDevice = FindBySerial(activeSerial);
    return status;
}

// Must run before m_usbAdapter is used, as the pointer is null until then. The tracker is acquired
// once and kept for later calls.
void DeviceWrapperOvHdd::AcquireTracker()
{
    if (m_usbAdapter == nullptr) m_usbAdapter = m_context->tracker.Acquire();
}

// Makes one entry of letters per drive, the public letter before the secure one. The tracker is
// rescanned only for a drive whose secure letter is not known yet; otherwise the remembered
// letters are used as they are.
udw::DWStatus DeviceWrapperOvHdd::BuildDeviceList(DeviceList& list)
{
    Status status;
    if (!MergeStep(status, RefreshDeviceList())) return status;
    for (DeviceHdd& d : m_devices) {
        std::string letters;
        if (HasLetter(d.publicLetter)) letters += d.publicLetter;
        if (HasLetter(d.securityLetter)) {
            letters += d.securityLetter;
        } else {
            udw::TraceRecord("GetDeviceList we received only one letter ", 0).Write();
            AcquireTracker();
            m_usbAdapter->Rescan();
            m_usbAdapter->SelectByIds(platform::kVardexVendorId, kAdapterProductId, d.serial);
            // The CD-ROM is the public volume, the disk the secure one, whatever their order.
            char cdrom = '\0', disk = '\0';
            for (const scanner::DriveLetterRecord& r : m_usbAdapter->GetActiveDriveLetters()) {
                // The first letter of each kind wins. Records E of type 5, F of type 3 and G of
                // type 3 give cdrom E and disk F, and G is passed over.
                char& role = r.driveType == 5 ? cdrom : disk;
                if (role == '\0') role = r.letter;
            }
            if (HasLetter(disk)) letters += disk;
            // A role without a volume is stored as 0 instead of 0xFF. HasLetter refuses both, so a
            // drive still lacking its secure letter is looked up again by the next listing.
            d.publicLetter = cdrom;
            d.securityLetter = disk;
        }
        if (!letters.empty()) list.Add(letters);
    }
    return status;
}

// ---- selection and the session ----

udw::DWStatus DeviceWrapperOvHdd::SelectDriveLetter(char letter)
{
    // Cleared before the search, so a letter that matches nothing leaves no active drive instead
    // of the previous one.
    m_activeDevice = nullptr;
    // Without this test a letter of 0 or 0xFF would match a drive that merely has no such volume.
    if (HasLetter(letter)) {
        for (DeviceHdd& d : m_devices) {
            if (d.publicLetter == letter || d.securityLetter == letter) {
                m_activeDevice = &d;
                return {};
            }
        }
    }
    return Failed(udw::kOperationFailed, "DWOvHdd: SetActiveDevice: Device with this letter not recognized");
}

// Makes the one session belong to the active drive, closing a session held on another drive first.
// m_activeDevice must be set, since its path and serial are read without a test.
udw::DWStatus DeviceWrapperOvHdd::OpenSession()
{
    // Handle 0 is a valid session and -1 means none. The drive is compared too, because a
    // selection changes m_activeDevice without touching the session.
    if (m_handleSession > -1 && m_activeDevice == m_sessionDevice) {
        udw::TraceRecord("OpenSession - session already open. nothing to do. handle: ", 0)
            .Int("m_handleSession", m_handleSession)
            .Write();
        return {};
    }
    Status status;
    if (m_handleSession >= 0) {
        udw::TraceRecord("OpenSession : Closing old session.", 0).Write();
        if (!MergeStep(status, CloseSession())) {
            udw::TraceRecord("OpenSession : Failed to close old session.", 0).Write();
            return status;
        }
    }
    udw::TraceRecord("OpenSession", 0).Text("devname.c_str()", m_activeDevice->devname.c_str()).Write();
    const int handle = m_sdk.Orv_openSession(m_activeDevice->devname.c_str(), m_activeDevice->serial.c_str());
    if (handle < 0) {
        status.SetError(udw::kOperationFailed, "DWOvHdd: OpenSession: invalid handle");
        return status;
    }
    // Stored only after success. If the open fails once the old session is closed, the handle
    // stays -1 and no session is left.
    m_handleSession = handle;
    m_sessionDevice = m_activeDevice;
    return status;
}

// Having no session counts as success, so this may be called at any time. When the SDK refuses,
// the handle and its drive are kept, and a later call can try again.
udw::DWStatus DeviceWrapperOvHdd::CloseSession()
{
    if (m_handleSession <= -1) return {};
    udw::TraceRecord("CloseSession - session will be closed ", 0).Int("m_handleSession", m_handleSession).Write();
    if (m_sdk.Orv_closeSession(m_handleSession) != 0) {
        return Failed(udw::kOperationFailed, "DWOvHdd: CloseSession: unable to close session");
    }
    m_sessionDevice = nullptr;
    m_handleSession = -1;
    return {};
}

// ---- slots ----

IDWStatusPtr DeviceWrapperOvHdd::Initialize(const char* driveLetter) noexcept
{
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    return Run([&] {
        Status status;
        if (!MergeStep(status, RefreshDeviceList())) return status;
        // Each pass moves the session to the next drive, and a failed open is merged into the
        // status without ending the loop. With a null letter, or one that matches no drive, the
        // last drive in the list stays active.
        for (DeviceHdd& d : m_devices) {
            m_activeDevice = &d;
            MergeStep(status, OpenSession());
            if (driveLetter != nullptr && d.publicLetter == *driveLetter) break;
        }
        return status;
    });
}

IDWStatusPtr DeviceWrapperOvHdd::GetDeviceList(IDeviceList** list) noexcept
{
    const platform::ListingScope listing;  // its left-out lines are printed once, at its end
    return Run([&] {
        DeviceList* made = DeviceList::Create();
        Status status = BuildDeviceList(*made);
        // On success the caller receives the list together with its reference; on failure, or when
        // there is no place to put it, the reference is released here.
        if (status.IsOk() && list != nullptr) {
            *list = made;
        } else {
            made->Release();
        }
        return status;
    });
}

IDWStatusPtr DeviceWrapperOvHdd::SetActiveDevice(char driveLetter) noexcept
{
    return Run([&] {
        Status status;
        // The session is opened only after a successful selection, because OpenSession reads the
        // active drive without testing it.
        if (MergeStep(status, SelectDriveLetter(driveLetter))) MergeStep(status, OpenSession());
        return status;
    });
}

char DeviceWrapperOvHdd::GetActiveDriveLetter() noexcept
{
    return m_activeDevice ? m_activeDevice->publicLetter : '\0';
}

// Shared by both mount point slots; the member pointer chooses which letter is copied. The text
// takes 3 characters, the letter, a colon and the ending zero, and a shorter buffer is refused
// with the needed 3 written to length.
udw::DWStatus DeviceWrapperOvHdd::MountPoint(const char* operation, char DeviceHdd::*letter, char* buffer,
                                             unsigned int* length)
{
    const std::string prefix = std::string("DWOvHdd: ") + operation + ": ";
    if (m_activeDevice == nullptr) return Failed(udw::kCdPartitionNotFound, prefix + "no active device");
    if (buffer == nullptr || length == nullptr || *length < 3) {
        if (length != nullptr) *length = 3;
        return Failed(udw::kOperationFailed, prefix + "buffer too small");
    }
    buffer[0] = m_activeDevice->*letter;
    buffer[1] = ':';
    buffer[2] = '\0';
    *length = 3;
    return {};
}

IDWStatusPtr DeviceWrapperOvHdd::GetPublicMountPoint(char* buffer, unsigned int* length) noexcept
{
    return Run([&] { return MountPoint("GetPublicMountPoint", &DeviceHdd::publicLetter, buffer, length); });
}

IDWStatusPtr DeviceWrapperOvHdd::GetSecurityMountPoint(char* buffer, unsigned int* length) noexcept
{
    return Run([&] { return MountPoint("GetSecurityMountPoint", &DeviceHdd::securityLetter, buffer, length); });
}

// Runs outside Run because it returns text and not a status, so it pumps the events and catches
// exceptions itself. The pointer refers to m_serial and holds until the next call or the end of
// the wrapper.
const char* DeviceWrapperOvHdd::GetSerial() noexcept
{
    try {
        m_context->tracker.PumpEvents();
        udw::TraceRecord("GetSerial using USBLight ", 0).Write();
        if (m_usbAdapter == nullptr) {
            udw::TraceRecord("GetSerial using USBLight : USB Adapter is NULL, we will initialize it. ", 0).Write();
            AcquireTracker();
            m_usbAdapter->Rescan();
            RefreshDeviceList();
        }
        // The serial of the active drive, whichever adapter the tracker selected last.
        if (m_activeDevice != nullptr) {
            m_usbAdapter->SelectByIds(platform::kVardexVendorId, kAdapterProductId, m_activeDevice->serial);
            udw::TraceRecord("GetSerial using USBLight active device was set", 0).Write();
        } else {
            udw::TraceRecord("GetSerial using USBLight active device is NULL", 0).Write();
        }
        udw::TraceRecord("GetSerial using USBLight : USB Adapter initialized. ", 0).Write();
        // Without an active drive the result is an empty string; null is returned only after an
        // exception.
        std::string serial = m_activeDevice ? m_usbAdapter->GetActiveSerial() : std::string();
        udw::TraceRecord("GetSerial using USBLight serial number :  ", 0).Text("strSerial.c_str()", serial.c_str()).Write();
        m_serial = std::move(serial);
        udw::TraceRecord("GetSerial using USBLight serial number returned:  ", 0).Text("serial", m_serial.c_str()).Write();
        return m_serial.c_str();
    } catch (...) {
        return nullptr;
    }
}

// Does nothing to the drive and ignores its arguments; the status comes back without an error,
// after Run has pumped the events.
IDWStatusPtr DeviceWrapperOvHdd::SetHiddenPassword(unsigned int, unsigned int, bool) noexcept
{
    return Run([] { return Status(); });
}

IDWStatusPtr DeviceWrapperOvHdd::DisableSecurePartitionPassword(const char*, unsigned int) noexcept
{
    return Run([] { return Status(); });
}

IDWStatusPtr DeviceWrapperOvHdd::SetWriteProtect(unsigned int) noexcept
{
    return Run([] { return Status(); });
}

IDWStatusPtr DeviceWrapperOvHdd::GetWriteProtect(unsigned int*) noexcept
{
    return Run([] { return Status(); });
}

IDWStatusPtr DeviceWrapperOvHdd::ReservedHdd40() noexcept
{
    return Run([] { return Status(); });
}

}  // namespace disk
