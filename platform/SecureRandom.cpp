/*
 * Calls getrandom until the buffer is full, since one call may deliver fewer bytes than asked.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/SecureBytes.h"

namespace platform {

bool SecureRandom(void* out, std::size_t n)
{
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = getrandom(bytes + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // Wipes from the start, so bytes from earlier rounds go too.
            SecureWipe(out, n);
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace platform
