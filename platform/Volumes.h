// Taking a volume away from the system for a raw write or a format, and giving it back.
#pragma once

#include <memory>
#include <string>

namespace platform {

// An exclusive hold on a volume (O_EXCL on the node); released with the object.
class VolumeLock {
public:
    virtual ~VolumeLock() = default;
    // Unmounts the volume's file system; refused (kErrorGenFailure) while it is in use, never lazy.
    virtual int Dismount() = 0;
};

class Volumes {
public:
    virtual ~Volumes() = default;
    // node: a Volume's node. Null with *error set (kErrorGenFailure when another opener holds it).
    virtual std::unique_ptr<VolumeLock> Lock(const std::string& node, int* error) = 0;
    // The same hold without write access, for a volume that opens only for reading (a
    // write-protected medium). A backend without access modes holds it as Lock does.
    virtual std::unique_ptr<VolumeLock> LockForReading(const std::string& node, int* error)
    {
        return Lock(node, error);
    }
    // Has the system read the partition table of a LUN's block node again.
    virtual int RereadPartitions(const std::string& blockNode) = 0;
};

}  // namespace platform
