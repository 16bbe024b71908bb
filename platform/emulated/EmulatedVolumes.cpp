/*
 * Takes volume locks in the emulator and asks it to reread partitions. Lock wraps the number from
 * the reply in an EmulatedVolumeLock, and the volume stays locked until that object is destroyed.
 */
#include "platform/emulated/EmulatedVolumes.h"

#include "platform/WinError.h"
#include "platform/emulated/WireFields.h"

namespace platform::emulated {
namespace {

class EmulatedVolumeLock final : public VolumeLock {
public:
    EmulatedVolumeLock(EmulatorConnection& connection, std::uint64_t lock) : connection_(connection), lock_(lock) {}
    // Runs through a plain reference, so the connection must outlive each lock.
    ~EmulatedVolumeLock() override { connection_.Call({{"op", "volume.unlock"}, {"lock", lock_}}); }

    // Does not give up the lock; the destructor still does that.
    int Dismount() override { return CodeOf(connection_.Call({{"op", "volume.dismount"}, {"lock", lock_}})); }

private:
    EmulatorConnection& connection_;
    const std::uint64_t lock_;
};

}  // namespace

std::unique_ptr<VolumeLock> EmulatedVolumes::Lock(const std::string& node, int* error)
{
    const Message reply = connection_.Call({{"op", "volume.lock"}, {"node", node}});
    int code = CodeOf(reply);
    const auto lock = UintField(reply, "lock", UINT64_MAX);
    // Without its number a lock could be neither dismounted nor released.
    if (code == 0 && !lock) code = kErrorGenFailure;
    if (code != 0) {
        if (error) *error = code;
        return nullptr;
    }
    return std::make_unique<EmulatedVolumeLock>(connection_, *lock);
}

int EmulatedVolumes::RereadPartitions(const std::string& blockNode)
{
    return CodeOf(connection_.Call({{"op", "volume.reread"}, {"node", blockNode}}));
}

}  // namespace platform::emulated
