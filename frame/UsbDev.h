// One enumerated device: its drive letters in the family's order.
#pragma once

#include <string>

#include "frame/IDeviceWrapper.h"

class UsbDev final : public IUsbDev {
public:
    UsbDev() = default;
    explicit UsbDev(std::string letters) : letters_(std::move(letters)) {}
    virtual ~UsbDev() = default;

    // An index past the end reads as the character 0.
    const char& GetLetter(unsigned int index) noexcept override;
    unsigned int GetLetterCount() noexcept override;

private:
    std::string letters_;
};
