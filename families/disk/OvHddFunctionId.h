// The SDK calls of the disk family, by id, with the names their traces use.
#pragma once

namespace disk {

enum class OvHddFunctionId : int {
    Orv_invalid = 0,
    Orv_enumerateDevices = 1,
    Orv_openSession = 2,
    Orv_closeSession = 3,
    Orv_doIdentify = 4,  // no stub posts it
    Orv_doAuthInit = 5,
    Orv_doAuthAdmin = 6,
    Orv_doAuthUser = 7,
    Orv_doUnAuth = 8,
    Orv_isUnlocked = 9,
    Orv_changePasswordAdmin = 10,
    Orv_changePasswordUser = 11,
    Orv_addUserPassword = 12,
    Orv_removeUserPassword = 13,
    Orv_setReadAddress = 14,
    Orv_setWriteAddress = 15,
    Orv_readChunk = 16,
    Orv_writeChunk = 17,
    Orv_eraseSector = 18,
    Orv_writeVcdEnable = 19,
    Orv_writeVcdBlock = 20,
    maxOrvIndex = 21,
};

// "Invalid function" for 0 and for ids out of range.
const char* FunctionName(OvHddFunctionId id);

}  // namespace disk
