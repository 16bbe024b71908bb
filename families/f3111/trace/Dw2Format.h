// The text forms of one SDK call's trace record: parameters, the hex dump and the dumps
// of the API records. Secrets never reach a record: passwords, keys, signatures, hidden-area
// pages and the session handle's cipher text show one star per byte.
#pragma once

#include <cstdint>
#include <string>

#include "families/f3111/api/Dov32Records.h"

namespace f3111 {

// name=0x<lowercase hex, two digits or more> (<unsigned decimal>).
std::string Dw2FormatParamInt(const char* name, std::uint32_t value);
// name=0x<two hex digits> (<decimal>), and 'c' for an ASCII letter.
std::string Dw2FormatParamByte(const char* name, std::uint8_t value);
// name=NULL, or "name= " and one '*' per byte of the length.
std::string Dw2FormatParamMasked(const char* name, const void* secret, std::uint32_t length);
// name=NULL, or name= and the hex dump; indent follows the line prefix of each dump line.
std::string Dw2FormatParamBuffer(const char* name, const void* data, std::uint32_t length,
                                 const std::string& indent = "");

std::string Dw2DumpTokenListInfos(const _TUDV32TokenListInfos* infos);
std::string Dw2DumpTokenInfo(const _TUDV32TokenListInfo* info);
std::string Dw2DumpDeviceInfo(const _TUDV32DeviceInfo* info);
std::string Dw2DumpDomainInfo(const _TUDV32DomainInfo* info);
std::string Dw2DumpSSHandleInfo(const _TUDV32SSHandleInfo* handle);
// sdkVer=<byte 3><byte 2>.<byte 1>.<byte 0> of the 4-byte version buffer.
std::string Dw2DumpSdkVersion(const unsigned char* version);

}  // namespace f3111
