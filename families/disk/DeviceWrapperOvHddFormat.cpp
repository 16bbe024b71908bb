// Formatting the active drive's secure volume with NTFS: the volume is dismounted (refused
// while in use), then the formatter runs on its node with an argument vector, no shell.
#include <strings.h>

#include <algorithm>
#include <cctype>

#include "families/disk/AdapterDevices.h"
#include "families/disk/DeviceWrapperOvHdd.h"
#include "families/disk/StatusSteps.h"
#include "frame/StatusCodes.h"

namespace disk {
namespace {

constexpr int kDiskLunType = 0;

// "E:" or "E:\": the letter, upper case; nothing for any other text.
std::optional<char> ParseVolume(const wchar_t* volume)
{
    if (volume == nullptr) return std::nullopt;
    const wchar_t c = volume[0];
    // Only plain Latin letters pass, so the later narrowing to char loses nothing.
    const bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
    if (!letter || volume[1] != L':') return std::nullopt;
    // The third character is tested before the fourth is read, so the check stops at the end of a
    // short text. "E:" and "E:\" pass, while "E:\x" is refused.
    if (volume[2] != L'\0' && !(volume[2] == L'\\' && volume[3] == L'\0')) return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<int>(c)));
}

}  // namespace

// Confirms the letter against a fresh topology, going from volume to LUN to USB adapter to serial.
// The remembered letter alone is not enough: it may since have passed to another drive, which
// would then be formatted. The letter must be upper case, as ParseVolume returns it, and node is
// set only when the result is true.
bool DeviceWrapperOvHdd::IsActiveSecureVolume(char letter, std::string& node)
{
    if (m_activeDevice == nullptr || !HasLetter(m_activeDevice->securityLetter)) return false;
    if (std::toupper(static_cast<unsigned char>(m_activeDevice->securityLetter)) != letter) return false;
    platform::Topology topology;
    if (m_context->devices.Topology().Snapshot(topology) != 0) return false;
    const auto volume = std::find_if(topology.volumes.begin(), topology.volumes.end(), [&](const platform::Volume& v) {
        return std::toupper(static_cast<unsigned char>(v.letter)) == letter;
    });
    if (volume == topology.volumes.end() || volume->driveType == 5) return false;
    const auto lun = std::find_if(topology.luns.begin(), topology.luns.end(),
                                  [&](const platform::StorageLun& l) { return l.id == volume->lunId; });
    if (lun == topology.luns.end() || lun->scsiType != kDiskLunType) return false;
    const platform::UsbDevice* adapter = AdapterUsbDevice(topology, lun->usbDeviceId);
    if (adapter == nullptr || strcasecmp(adapter->serial.c_str(), m_activeDevice->serial.c_str()) != 0) return false;
    node = volume->node;
    return true;
}

udw::DWStatus DeviceWrapperOvHdd::DoFormatPartition(const wchar_t* volume)
{
    // One status serves every refusal below, so the caller cannot tell a wrong letter from a busy
    // volume or a failed formatter.
    const udw::DWStatus refused = Failed(udw::kFormatFailed, "DWOvHdd: FormatPartition: Formatting device failed.");
    const std::optional<char> letter = ParseVolume(volume);
    std::string node;
    if (!letter || !IsActiveSecureVolume(*letter, node)) return refused;
    {
        // The block limits the life of the lock: it is released after the dismount and before the
        // formatter starts on the same node.
        int error = 0;
        const std::unique_ptr<platform::VolumeLock> lock = m_context->devices.VolumeControl().Lock(node, &error);
        if (!lock || lock->Dismount() != 0) return refused;
    }
    platform::ProcessResult result;
    const std::vector<std::string> argv = {m_context->settings.formatter, "--quick", "--force", node};
    if (m_context->devices.Processes().Run(argv, result) != 0) return refused;
    // Starting the formatter is not enough; it must also have exited, and with status 0.
    return result.exited && result.exitStatus == 0 ? udw::DWStatus() : refused;
}

IDWStatusPtr DeviceWrapperOvHdd::FormatPartition(const wchar_t* volume) noexcept
{
    return Run([&] { return DoFormatPartition(volume); });
}

}  // namespace disk
