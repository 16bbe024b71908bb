/*
 * Keeps an atomic counter at the start of a one-page memory file mapped shared. A constructor step
 * that fails leaves no file and no counter, and Bump then does nothing.
 */
#include "emulator/PlugCounter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace emulator {
namespace {

constexpr std::size_t kPage = 4096;

}  // namespace

PlugCounter::PlugCounter() : fd_(::memfd_create("vardex-plugs", MFD_CLOEXEC))
{
    // A new memory file is empty, and touching a mapping beyond its end raises SIGBUS, so it is
    // sized first.
    if (!fd_ || ::ftruncate(fd_.Get(), kPage) != 0) {
        fd_.Reset();
        return;
    }
    void* page = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.Get(), 0);
    if (page == MAP_FAILED) {
        fd_.Reset();
        return;
    }
    value_ = new (page) std::atomic<std::uint64_t>(0);
}

PlugCounter::~PlugCounter()
{
    if (value_) ::munmap(value_, kPage);
}

void PlugCounter::Bump()
{
    if (value_) value_->fetch_add(1, std::memory_order_release);
}

}  // namespace emulator
