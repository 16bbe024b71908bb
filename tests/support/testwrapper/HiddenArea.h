// The test wrapper's hidden area: a store of the family's geometry, kept in memory or,
// when the scenario names one, in a file that every read and write goes to, like a
// drive shared by all wrappers on it (tests scan its bytes; it outlives the library).
// Disk family (3): 48 chunks of 256 bytes; a write erases the 16-chunk sectors it
// touches to 0xFF and rewrites them chunk by chunk, as that family's wrapper does.
// Flash families (6, 10, 11, 12): 32 pages of 512 bytes, written page by page. Unit
// writes are counted from the wrapper's creation so that one of them can fault.
#pragma once

#include <string>
#include <vector>

namespace testwrapper {

struct HiddenAreaOptions {
    enum class Fault { kFail, kTear, kDrop };

    bool enabled = false;
    std::string file;
    unsigned int faultAt = 0;  // the unit write (from 1) that faults; 0: none
    Fault fault = Fault::kFail;
    bool factoryLocked = false;
};

class HiddenArea {
public:
    // Throws for a controller type without a hidden area; makes a missing file erased.
    HiddenArea(int controllerType, HiddenAreaOptions options);

    // Status codes of the hidden-area slots: 0, or 15 (write) / 16 (read). Throw when
    // the file cannot be read or written or has the wrong size.
    int Write(const unsigned char* data, unsigned int count, unsigned int first);
    int Read(unsigned char* buffer, unsigned int count, unsigned int first);
    void Unlock() { locked_ = false; }

private:
    bool InRange(unsigned int count, unsigned int first) const;
    // Writes units [first, first + count) from image, one at a time, playing the fault.
    int Program(const unsigned char* image, unsigned int count, unsigned int first);
    void Fetch();  // the file may have been changed by another wrapper
    void Save() const;

    HiddenAreaOptions options_;
    unsigned int unitSize_;
    unsigned int unitCount_;
    unsigned int eraseUnits_;  // units per erase sector; 0 when writes need no erase
    std::vector<unsigned char> bytes_;
    unsigned int writes_ = 0;
    bool locked_;
};

}  // namespace testwrapper
