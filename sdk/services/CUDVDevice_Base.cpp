// The device object: construction, the target and the loaded device record.
#include "sdk/services/CUDVDevice_Base.h"

#include <cctype>
#include <cstring>

#include "platform/SecureBytes.h"

CUDVDevice_Base::~CUDVDevice_Base()
{
    record.Clear();
}

void CUDVDevice_Base::LoadDeviceRecord(CDeviceToken loaded)
{
    record = loaded;
    u32Flag = loaded.u32Flag;
    SetDevicePathAndMode(loaded.hidPath, CDeviceToken::kPathSize, loaded.channelMode);
    char last = 0;
    // Bounded by the array size as well as by the stored count. Zero entries are skipped, so E, 0,
    // F selects F.
    for (std::uint32_t i = 0; i < loaded.letterCount && i < CDeviceToken::kMaxLetters; ++i) {
        if (loaded.letters[i] != 0) last = loaded.letters[i];
    }
    SetDriveOrHandle(last, kNoHandle);
    // Set last, so that kind 1 holds whatever the path and letter setters did to it.
    SetKind(kTargetLetter);
}

std::uint32_t CUDVDevice_Base::GetTargetPath(char* out, std::uint32_t length, std::uint32_t* stringLength,
                                             std::uint8_t* mode) const
{
    // The length must match exactly because the whole field is copied, not just the text up to its
    // NUL.
    if (out == nullptr || length != CDeviceToken::kPathSize || stringLength == nullptr || mode == nullptr) return 1;
    std::memcpy(out, GetPathField().data(), CDeviceToken::kPathSize);
    *stringLength = static_cast<std::uint32_t>(strnlen(out, CDeviceToken::kPathSize));
    *mode = GetHidMode();
    return 0;
}

void CUDVDevice_Base::ClearBuffer(void* buffer, std::uint32_t length)
{
    if (buffer != nullptr) platform::SecureWipe(buffer, length);
}

bool CUDVDevice_Base::ReadPage(const char* tag, std::uint8_t* page, std::uint32_t* result) const
{
    // Callers pass uninitialised stack arrays; clearing first means that bytes the read does not
    // fill are zero.
    std::memset(page, 0, kPageSize);
    const std::uint32_t read = ReadInfoPage(tag, page);
    if (result != nullptr) *result = read;
    return read == 0;
}
