// The devices a wrapper enumerated, in enumeration order; freed through Release.
#pragma once

#include <string>
#include <vector>

#include "frame/IDeviceWrapper.h"
#include "frame/UsbDev.h"

class DeviceList final : public IDeviceList {
public:
    DeviceList() = default;
    virtual ~DeviceList() = default;

    // Allocates an empty list for handing out; the receiver ends it with Release.
    static DeviceList* Create();

    void Release() noexcept override;
    IUsbDev* GetItem(unsigned int index) noexcept override;
    unsigned int GetCount() noexcept override;

    void Add(std::string letters);
    void Clear() noexcept;

private:
    std::vector<UsbDev> devices_;
};
