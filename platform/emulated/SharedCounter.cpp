/*
 * Maps the first eight bytes of a file that another process writes, and unmaps them with the
 * object.
 */
#include "platform/emulated/SharedCounter.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace platform::emulated {
namespace {

constexpr std::size_t kMapped = sizeof(std::atomic<std::uint64_t>);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "shared between processes");

}  // namespace

std::unique_ptr<SharedCounter> SharedCounter::Map(const UniqueFd& file)
{
    struct stat st{};
    // Touching a mapped page that lies wholly past the file's end raises SIGBUS, so a short file
    // is refused first.
    if (!file || ::fstat(file.Get(), &st) != 0 || st.st_size < static_cast<off_t>(kMapped)) return nullptr;
    // The mapping outlives the descriptor, which the caller may close afterwards.
    void* page = ::mmap(nullptr, kMapped, PROT_READ, MAP_SHARED, file.Get(), 0);
    if (page == MAP_FAILED) return nullptr;
    return std::unique_ptr<SharedCounter>(new SharedCounter(static_cast<const std::atomic<std::uint64_t>*>(page)));
}

SharedCounter::~SharedCounter()
{
    ::munmap(const_cast<std::atomic<std::uint64_t>*>(value_), kMapped);
}

}  // namespace platform::emulated
