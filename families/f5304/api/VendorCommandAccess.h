// The one access test of the family's wrapper and SDK: may this process send vendor
// commands (the platform's test: root, or CAP_SYS_RAWIO with the pass-through node
// writable). Without it the drives are reached over their HID channel.
#pragma once

namespace f5304 {

// True when the platform allows vendor commands to every attached LUN of the vendor's
// drives; with none attached, to no node in particular (root alone passes). False when
// the process has no device platform.
bool MaySendVendorCommands();

}  // namespace f5304
