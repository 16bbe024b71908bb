// Values shared by the command classes and the transports: target kinds, directions,
// HID header modes and the result codes the transports give besides Windows-style errors.
#pragma once

#include <cstdint>

// Where a command goes.
enum TargetKind : std::uint8_t {
    kTargetNone = 0,
    kTargetLetter = 1,   // a drive letter, resolved for each command
    kTargetHandle = 2,   // a volume handle the caller holds (CDeviceIO_Base::OpenVolume)
    kTargetHidPath = 3,  // a HID interface node with its header mode
    kTargetIndex = 4,    // a device index; no transport serves it
};

// The direction argument of every send.
enum TransferDirection : std::uint8_t {
    kDataOut = 0,
    kDataIn = 1,
    kNoData = 2,
    kStreamOut = 0x80,  // HID: a sector stream out (channel 0x0C/0x01 only)
    kStreamIn = 0x81,   // HID: a sector stream in
};

// The tag of the HID command header.
enum HidHeaderMode : std::uint8_t {
    kHidModeTorm = 1,  // command blocks of group 0xFF
    kHidModePmap = 2,  // command blocks of group 0xF3
};

inline constexpr std::uint32_t kCdbLength = 12;

// Results of the SCSI path besides 0, Windows-style errors and the negated SCSI status.
inline constexpr std::uint32_t kScsiBadArgument = 1;   // no CDB, data without a buffer, a device index
inline constexpr std::uint32_t kScsiNoVolume = 2;      // the letter resolves to nothing, or a bad handle
inline constexpr std::uint32_t kScsiLongCdb = 3;
inline constexpr std::uint32_t kScsiBadDirection = 4;
inline constexpr std::uint32_t kNoTransport = 255;     // a kind without a SCSI transport

// Results of the HID path.
inline constexpr std::uint32_t kHidBadMode = 1;            // header mode neither 1 nor 2; no mutex
inline constexpr std::uint32_t kHidMutexTimeout = 2;       // the wait for the device's mutex timed out or failed
inline constexpr std::uint32_t kHidGroupMismatch = 0x7FFFFFFF;  // CDB byte 0 does not match the mode
inline constexpr std::uint32_t kHidBadReportLengths = 0x7FFFFFFE;  // the device's report lengths cannot carry a command
inline constexpr std::uint32_t kHidShortHeader = 0x7FFFFFFD;
inline constexpr std::uint32_t kHidShortData = 0x7FFFFFFB;
inline constexpr std::uint32_t kHidShortStatus = 0x7FFFFFFA;
inline constexpr std::uint32_t kHidNoPath = 0x7FFFFFF9;
inline constexpr std::uint32_t kDeviceFailed = 0xFFFFFFFF;  // status byte 7 set; stream never cleared; secure exchange failed
