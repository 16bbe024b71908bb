/*
 * Keeps the devices by value in a vector, so a pointer from GetItem may dangle after the next Add
 * or Clear, and does after Release.
 */
#include "frame/DeviceList.h"

DeviceList* DeviceList::Create()
{
    return new DeviceList;
}

void DeviceList::Release() noexcept
{
    delete this;
}

IUsbDev* DeviceList::GetItem(unsigned int index) noexcept
{
    return index < devices_.size() ? &devices_[index] : nullptr;
}

unsigned int DeviceList::GetCount() noexcept
{
    return static_cast<unsigned int>(devices_.size());
}

void DeviceList::Add(std::string letters)
{
    devices_.emplace_back(std::move(letters));
}

void DeviceList::Clear() noexcept
{
    devices_.clear();
}
