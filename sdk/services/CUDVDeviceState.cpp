// The FF03 controller's state as the device object reads it: status words, the busy wait,
// password and lock states, the "IF2F" flag and the scrambled block.
#include <cstring>

#include "sdk/crypto/CSCipher.h"
#include "sdk/services/CUDVDevice.h"
#include "sdk/services/Ff03Status.h"
#include "sdk/services/ServiceSettings.h"

namespace {

// Looks the settings up again on each call. If either the settings or the constants are
// unavailable, the optional is empty, and both block methods below turn that into result 1 without
// reaching the device.
std::optional<CSCipher> Scrambler()
{
    const auto settings = services::CurrentSettings();
    const auto constants = settings ? LoadScramblerConstants(*settings, nullptr) : std::nullopt;
    if (!constants) return std::nullopt;
    return CSCipher(*constants);
}

}  // namespace

std::uint32_t CUDVDevice::GetStatusU32(std::uint32_t* value) const
{
    return services::ReadStatusU32(*this, value);
}

std::uint32_t CUDVDevice::GetStatusU16(std::uint32_t* value) const
{
    return services::ReadStatusU16(*this, value);
}

std::uint32_t CUDVDevice::GetStatusByte(std::uint8_t* value) const
{
    return services::ReadStatusByte(*this, value);
}

std::uint32_t CUDVDevice::WaitWhileBusy(std::uint8_t* table)
{
    return services::WaitWhileBusy(*this, timer, table);
}

bool CUDVDevice::GetDomainStatusFlag(std::uint8_t domain) const
{
    std::uint8_t status[16] = {};
    // A failed read gives the same false as a clear flag, so callers cannot tell the two apart.
    if (GetPasswordStatus(domain, status) != 0) return false;
    return (status[8] | status[9] | status[10] | status[11]) != 0;
}

int CUDVDevice::ParseDomainLockState(std::uint8_t domain, const std::uint8_t* rdPage, std::uint32_t* firmwareClass)
{
    if (rdPage == nullptr || domain > 3) return -1;
    if (firmwareClass != nullptr) *firmwareClass = services::FirmwareClass(rdPage);
    return services::DomainLockState(domain, rdPage);
}

int CUDVDevice::GetDomainLockState(std::uint8_t domain, std::uint32_t* firmwareClass) const
{
    // Tested before the read so that a bad domain costs no device command; ParseDomainLockState
    // repeats the test for callers that bring their own page.
    if (domain > 3) return -1;
    std::uint8_t page[kPageSize];
    if (!ReadPage("RD", page)) return -1;
    return ParseDomainLockState(domain, page, firmwareClass);
}

int CUDVDevice::GetCdromLockState() const
{
    std::uint8_t page[kPageSize];
    if (!ReadPage("RD", page)) return -1;
    return services::CdromLockState(page);
}

int CUDVDevice::GetIf2fFlag(std::uint8_t* flag) const
{
    if (flag == nullptr) return -1;
    std::uint8_t page[kPageSize];
    // On a failed read the caller's flag keeps its old value. Otherwise either of the two low bits
    // of byte 129 sets it: 0x02 gives 1, 0x04 gives 0.
    if (!ReadPage("IF2F", page)) return -1;
    *flag = (page[129] & 0x03) != 0 ? 1 : 0;
    return 0;
}

std::uint32_t CUDVDevice::WriteScrambledBlock(std::uint8_t* block, std::uint32_t length) const
{
    const auto cipher = Scrambler();
    if (block == nullptr || !cipher) return 1;
    // Works in the caller's own buffer, which no longer holds the plain data afterwards, even when
    // the write fails. Encode is not told the length.
    cipher->Encode(block);
    return WriteScrambledSector(block, length);
}

std::uint32_t CUDVDevice::ReadScrambledBlock(std::uint8_t* block) const
{
    const auto cipher = Scrambler();
    if (block == nullptr || !cipher) return 1;
    const std::uint32_t result = ReadScrambledSector(block);
    // Decoding starts only after a successful read, so a failed one hands its own code to the
    // caller.
    if (result != 0) return result;
    return cipher->Decode(block) == 1 ? 0 : 2;
}

std::uint32_t CUDVDevice::CompareLittleEndian(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t length)
{
    // Starts at the last byte, the most significant one, and the first difference decides. For
    // {01, 02} against {FF, 01}, index 1 compares 2 with 1 and returns 1 without looking at index
    // 0. A length of 0 returns 0.
    for (std::size_t i = length; i-- > 0;) {
        if (a[i] > b[i]) return 1;
        if (a[i] < b[i]) return 2;
    }
    return 0;
}
