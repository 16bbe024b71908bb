// The hidden-area settings library: numbered properties stored in a drive's hidden
// area, reached through the wrapper the program hands over. Shared by the library
// and the program, which resolves all 18 functions by name.
//
// Results: 0 on success, E_HIDDENAPI_PROPERTY_ABSENT for a property that is not
// set, or one of the negative HIDDENAPI_E_ codes. Sizes are in bytes. Wide texts
// are zero-terminated wchar_t strings. A getter of another type than the one the
// property was set with answers HIDDENAPI_E_BAD_ARGUMENT; Big and BigAsString are
// one type. One instance per process, behind a re-entrant mutex: a call made from
// inside the library's own call to the wrapper (a wrapper's shared-session callback)
// may read, but anything that would change the store answers HIDDENAPI_E_BUSY.
#pragma once

#include "frame/IDeviceWrapper.h"

#define E_HIDDENAPI_PROPERTY_ABSENT ((int)0x8004030B)

enum HiddenApiError : int {
    HIDDENAPI_E_NOT_INITIALIZED = -1,
    HIDDENAPI_E_BAD_ARGUMENT = -2,
    HIDDENAPI_E_BUFFER_TOO_SMALL = -3,  // the size needed is written back
    HIDDENAPI_E_STORE_FULL = -4,
    HIDDENAPI_E_DEVICE_IO = -5,
    HIDDENAPI_E_STORE_CORRUPT = -6,  // neither copy is valid; InitHiddenArea starts afresh
    HIDDENAPI_E_BUSY = -7,           // a change asked for from inside the library's own device call, or
                                     // (Initialize) another process's session on the drive outlasted the wait
    HIDDENAPI_E_INTERNAL = -8,       // out of memory or another failure inside the library
    // HIDDENAPI_E_DEVICE_IO or HIDDENAPI_E_STORE_CORRUPT from Initialize or a change, after
    // this session may have changed the hidden area's protection (set the hidden domain's
    // passwords, or protected the pages of a drive as delivered): that protection may be in
    // force, and the failed change may have reached the drive as with HIDDENAPI_E_DEVICE_IO.
    HIDDENAPI_E_PROTECTION_CHANGED = -9,
};

// The property ids the program uses.
enum HiddenProperty : int {
    PROP_PASSWORD_MODE = 2,
    PROP_OVMS_ENABLED = 14,
    PROP_AV = 98,
    PROP_OVMS_TAG = 118,
    PROP_FP_AUTOSCAN = 188,
    PROP_SHARED_SESSION = 200,
    PROP_CLOSE_WIPE = 204,
};

#define HIDDENAPI_EXPORT __attribute__((visibility("default")))

extern "C" {
// Borrows the wrapper (never destroys it) until ReleaseHidenApi, and reads the store.
// A wrapper still borrowed is released first. When the store cannot be read or is
// corrupt the wrapper stays borrowed and the property calls answer that failure.
HIDDENAPI_EXPORT int Initialize(IDeviceWrapper* wrapper);
// Writes a fresh, empty store to the drive (both copies), dropping every property.
HIDDENAPI_EXPORT int InitHiddenArea();
// Writes what is pending, wipes the cache and lets go of the wrapper.
HIDDENAPI_EXPORT void ReleaseHidenApi();

HIDDENAPI_EXPORT int SetBoolProperty(int property, bool value);
HIDDENAPI_EXPORT int GetBoolProperty(int property, bool* value);
HIDDENAPI_EXPORT int SetIntProperty(int property, int value);
HIDDENAPI_EXPORT int GetIntProperty(int property, int* value);
HIDDENAPI_EXPORT int SetStringProperty(int property, const wchar_t* value);
// *size: the buffer's bytes on entry; the bytes of the value with its terminator on
// return, also with HIDDENAPI_E_BUFFER_TOO_SMALL (a null buffer asks for the size).
HIDDENAPI_EXPORT int GetStringProperty(int property, int* size, wchar_t* buffer);
// The same form as HiddenPropertySetFn / HiddenPropertyGetFn, so the two can be handed
// to a wrapper's shared session directly; *length: buffer bytes in, value bytes out.
HIDDENAPI_EXPORT int SetBinaryProperty(int property, unsigned int length, const unsigned char* buffer);
HIDDENAPI_EXPORT int GetBinaryProperty(int property, unsigned int* length, unsigned char* buffer);
HIDDENAPI_EXPORT int SetBigProperty(int property, long long value);
HIDDENAPI_EXPORT int GetBigProperty(int property, long long* value);
// A big property as decimal text ("-12"; no blanks, no plus sign).
HIDDENAPI_EXPORT int SetBigPropertyAsString(int property, const wchar_t* value);
HIDDENAPI_EXPORT int GetBigPropertyAsString(int property, int* size, wchar_t* buffer);
// Removes the property and overwrites its old bytes in both copies of the store; 0 only
// when both copies read back without them. An absent property gives 0 and nothing is
// written, unless an earlier wipe that failed still owes the copies their overwrite.
// A change that answers HIDDENAPI_E_DEVICE_IO may still have reached the drive: the
// session then holds what the drive reads back as, or answers HIDDENAPI_E_DEVICE_IO
// until Initialize when the drive cannot be read.
HIDDENAPI_EXPORT int WipeProperty(int property);
// true (the setting after Initialize): every change is written to the drive at once;
// false: changes wait for SetFlush(true), which writes them, or ReleaseHidenApi.
HIDDENAPI_EXPORT int SetFlush(bool flush);
HIDDENAPI_EXPORT int GetFlush(bool* flush);
}

// Pointer types for a caller that resolves the functions by name.
using HiddenApiInitializeFn = decltype(&Initialize);
using HiddenApiInitHiddenAreaFn = decltype(&InitHiddenArea);
using HiddenApiReleaseFn = decltype(&ReleaseHidenApi);
using HiddenApiSetBoolFn = decltype(&SetBoolProperty);
using HiddenApiGetBoolFn = decltype(&GetBoolProperty);
using HiddenApiSetIntFn = decltype(&SetIntProperty);
using HiddenApiGetIntFn = decltype(&GetIntProperty);
using HiddenApiSetStringFn = decltype(&SetStringProperty);
using HiddenApiGetStringFn = decltype(&GetStringProperty);
using HiddenApiSetBinaryFn = decltype(&SetBinaryProperty);
using HiddenApiGetBinaryFn = decltype(&GetBinaryProperty);
using HiddenApiSetBigFn = decltype(&SetBigProperty);
using HiddenApiGetBigFn = decltype(&GetBigProperty);
using HiddenApiSetBigAsStringFn = decltype(&SetBigPropertyAsString);
using HiddenApiGetBigAsStringFn = decltype(&GetBigPropertyAsString);
using HiddenApiWipeFn = decltype(&WipeProperty);
using HiddenApiSetFlushFn = decltype(&SetFlush);
using HiddenApiGetFlushFn = decltype(&GetFlush);

// The 18 names, in the order the program resolves them.
inline constexpr const char* kHiddenApiNames[18] = {
    "Initialize",       "InitHiddenArea",   "ReleaseHidenApi",   "SetBoolProperty",       "GetBoolProperty",
    "SetIntProperty",   "GetIntProperty",   "SetStringProperty", "GetStringProperty",     "SetBinaryProperty",
    "GetBinaryProperty", "SetBigProperty",  "GetBigProperty",    "SetBigPropertyAsString", "GetBigPropertyAsString",
    "WipeProperty",     "SetFlush",         "GetFlush"};
