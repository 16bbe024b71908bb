/*
 * Turns a call id into the name used in traces and failure lines.
 */
#include "families/disk/OvHddFunctionId.h"

namespace disk {

const char* FunctionName(OvHddFunctionId function)
{
    const int id = static_cast<int>(function);
    constexpr int kLast = static_cast<int>(OvHddFunctionId::maxOrvIndex);
    // Indexed by the enum value, so the order must match the enum; a new id needs its name at the
    // same position.
    static constexpr const char* kNames[kLast + 1] = {
        "Invalid function",    "Orv_enumerateDevices",    "Orv_openSession",
        "Orv_closeSession",    "Orv_doIdentify",          "Orv_doAuthInit",
        "Orv_doAuthAdmin",     "Orv_doAuthUser",          "Orv_doUnAuth",
        "Orv_isUnlocked",      "Orv_changePasswordAdmin", "Orv_changePasswordUser",
        "Orv_addUserPassword", "Orv_removeUserPassword",  "Orv_setReadAddress",
        "Orv_setWriteAddress", "Orv_readChunk",           "Orv_writeChunk",
        "Orv_eraseSector",     "Orv_writeVcdEnable",      "Orv_writeVcdBlock",
        "maxOrvIndex",
    };
    // The lower bound also keeps negative ids from indexing the table.
    return id > 0 && id <= kLast ? kNames[id] : kNames[0];
}

}  // namespace disk
