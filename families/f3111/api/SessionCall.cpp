#include "families/f3111/api/SessionCall.h"

#include "families/f3111/api/Dov32Codes.h"
#include "families/f3111/api/SdkState.h"
#include "platform/SecureBytes.h"
#include "sdk/services/DeviceAuthKey.h"

namespace f3111 {

bool GetDeviceAuthKey(std::uint8_t* key)
{
    return AssembleDeviceAuthKey(key);
}

SessionCall::~SessionCall()
{
    platform::SecureWipe(key_, sizeof key_);
    platform::SecureWipe(block_, sizeof block_);
}

std::uint32_t SessionCall::Check(char token, const _TUDV32SSHandleInfo* handle, std::uint32_t nullHandle)
{
    if (!Sdk().initialised) return kDovNotStarted;
    if (!IsLetterToken(token)) return kDovBadArgument;
    if (handle == nullptr) return nullHandle;
    if (CUDVDevice_U32::CheckSessionIndexes(handle->byUserIndex, handle->byDomainIndex) != 0) {
        return kDovBadSessionIndex;
    }
    return kDovOk;
}

std::uint32_t SessionCall::Prepare(char token, Profile profile, std::uint8_t* infoPage)
{
    return OpenTokenDevice(token, device_, profile, infoPage);
}

std::uint32_t SessionCall::Decrypt()
{
    if (!GetDeviceAuthKey(key_)) return kDovPageUnreadable;
    CUDVDevice_U32::DecryptSessionHandle(block_, handle_->a_byHandleCipherText, key_, kKeySize);
    return kDovOk;
}

void SessionCall::WriteBack()
{
    CUDVDevice_U32::EncryptSessionHandle(handle_->a_byHandleCipherText, block_, key_, kKeySize);
}

std::uint32_t SessionCall::ReadTable(DomainTable* table)
{
    return device_.ReadDomainTable(block_, table->raw.bytes) == 0 ? kDovOk : kDovPageUnreadable;
}

}  // namespace f3111
