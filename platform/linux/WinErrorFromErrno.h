// The WinError code for the errno of a failed device call, one table for every
// system call of the Linux backend.
#pragma once

namespace platform {

// 0 stays 0; an errno the table does not name is a device failure (kErrorGenFailure).
int WinErrorFromErrno(int error);

}  // namespace platform
