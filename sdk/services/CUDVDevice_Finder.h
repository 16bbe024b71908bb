// The device object's second level: discovery of the family's devices by drive letter
// (pass-through) or by USB topology and HID interface, token ids for LUNs without a letter,
// the HID readiness checks, and CD-ROM image writes in aligned units.
#pragma once

#include <cstdint>

#include "sdk/services/CUDVDevice_Base.h"

class CUDVDevice_Finder : public CUDVDevice_Base {
public:
    // HID discovery lists devices at positions 0-6 only: from position 7 on a token id
    // can be a letter's code. Later devices are logged and left out.
    static constexpr std::uint32_t kHidPositions = 7;

    using CUDVDevice_Base::CUDVDevice_Base;
    ~CUDVDevice_Finder() override = default;

    // How a HID device whose letters check out is confirmed: by its "INFO" page, or by its
    // partition table (65 bytes) for a library whose controllers answer that instead. A
    // process-wide choice, set once when the library starts.
    enum class HidReadinessProbe : std::uint8_t { kInfoPage, kPartitionTable };
    static void SetHidReadinessProbe(HidReadinessProbe probe);
    static HidReadinessProbe GetHidReadinessProbe();

    // Tokens by drive letter when pass-through is allowed, else by HID interface (the
    // filter's vendor/product pairs). The number of devices.
    std::uint32_t DiscoverDevices(CDeviceToken* const* tokens, const DeviceFilter& filter);
    // Installs the pairs as the USB discovery filter, scans, and fills a token per device
    // (IDs, serial, path, header mode, location, letters); the object ends aimed at the
    // last device. The number of devices; 0 when the scan or a letter mapping fails.
    std::uint32_t EnumerateHidDevices(CDeviceToken* const* tokens, const std::uint32_t* vendorIds,
                                      const std::uint32_t* productIds, std::uint32_t pairCount);
    // 1 when every device found over HID has alphabetic letters and answers the readiness
    // probe over HID, else 0; *count the devices found (0 unless the target is HID).
    std::uint32_t EnumerateHidRecords(CDeviceToken* const* tokens, std::uint32_t* count);
    // True when the token's device answers over HID (a failed letter mapping counts as
    // ready); LUNs without letters get token ids of `position`.
    bool CheckHidDeviceReady(CDeviceToken* token, std::uint32_t position);
    // 0 when the token's LUNs were counted and given the ids of `position`; 1 when the count
    // failed or found none, the token left as it was.
    std::uint32_t AssignTokenIds(CDeviceToken* token, std::uint32_t position);
    // 0 with the letter's position among n letters (any case); 3 when absent, 1 bad arguments.
    static std::uint32_t FindLetterIndex(char letter, std::uint32_t* index, const char* letters, std::uint32_t n);

    // Operations on the single device of a USB scan. CheckSingleHidDeviceReady: 1 when the
    // first device has a letter among its first four and answers the readiness probe.
    std::uint32_t CheckSingleHidDeviceReady();
    std::uint32_t FindLetterOnHidDevice(char letter, std::uint32_t* index);
    std::uint32_t EnumerateHidLetterGroups(char* letters, std::uint32_t size, std::uint32_t* count,
                                           const std::uint32_t* vendorIds, const std::uint32_t* productIds,
                                           std::uint32_t pairCount);
    std::uint32_t ListDeviceRecordsAuto(std::uint8_t* block, const DeviceFilter& filter);
    int ListDriveLetterGroupsAuto(char* letters, std::uint32_t size, std::uint32_t* layoutCodes, std::uint8_t* flags,
                                  const DeviceFilter& filter);

    // count 512-byte sectors of the area from lba, in units of `unit` sectors: head and
    // tail by the FF 42 block write (Alt: the FF 05 01 FF sector write), whole units as
    // HID sector streams. HID-path targets only: 1 for another target or unit 0, before
    // any command. 0 or the first failing command's result.
    std::uint32_t WriteBlocksAligned(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                     const std::uint8_t* buffer, std::uint32_t unit) const;
    std::uint32_t WriteBlocksAlignedAlt(std::uint8_t area, std::uint32_t lba, std::uint32_t count,
                                        const std::uint8_t* buffer, std::uint32_t unit) const;

private:
    // The readiness probe on the current target: true when it answers.
    bool AnswersReadinessProbe() const;
};
