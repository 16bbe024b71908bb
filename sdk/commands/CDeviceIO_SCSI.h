// SCSI pass-through of a transport object: by drive letter (resolved for each command)
// or on a volume handle the caller holds.
#pragma once

#include "sdk/commands/CDeviceIO_Base.h"

class CDeviceIO_SCSI : public CDeviceIO_Base {
public:
    using CDeviceIO_Base::CDeviceIO_Base;

    // By kind: 1 by letter, 2 by handle, 4 gives 1, any other kind 255. The CDB is sent as 12 bytes.
    std::uint32_t Send(const std::uint8_t* cdb, std::uint8_t direction, std::uint8_t* buffer, std::uint32_t length,
                       std::uint32_t timeoutSeconds);

    // 0; 1 no CDB or data without a buffer; 2 the letter names no volume (or a bad handle);
    // 3 a CDB over 16 bytes; 4 a direction other than 0-2; the OS error of a request that did
    // not complete; else the negated SCSI status (0xFFFFFFFE for CHECK CONDITION).
    // By letter, an INQUIRY that moved fewer bytes than asked is zero-filled to the length;
    // a TEST UNIT READY copies 18 sense bytes into buffer when one is given (it must hold 18).
    std::uint32_t SptdByLetter(char letter, const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t direction,
                               std::uint32_t length, std::uint8_t* buffer, std::uint32_t timeoutSeconds);
    std::uint32_t SptdByHandle(DeviceHandle handle, const std::uint8_t* cdb, std::uint8_t cdbLength,
                               std::uint8_t direction, std::uint32_t length, std::uint8_t* buffer,
                               std::uint32_t timeoutSeconds);
    // The buffered form: as SptdByLetter, at most 65,536 bytes (more gives 1).
    std::uint32_t SptByLetter(char letter, const std::uint8_t* cdb, std::uint8_t cdbLength, std::uint8_t direction,
                              std::uint32_t length, std::uint8_t* buffer, std::uint32_t timeoutSeconds);
};
