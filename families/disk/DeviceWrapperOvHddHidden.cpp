// The hidden store: 48 chunks of 256 bytes in 3 erase sectors of 4096, mirrored per drive
// in a cache. A write rewrites whole sectors. The adapter moves its read and write
// addresses on by itself after every chunk, so a failed chunk is never just sent again:
// a read sets its address anew, a write erases its sector and rewrites all 16 chunks.
// A flip write only writes the chunks it is given into space its caller erased: a failed
// chunk there is reported, never mended by an erase. Every slot of the store runs under the
// drive's hidden-store lock: another process's addresses set between two of our commands
// would send our chunks astray.
#include <algorithm>
#include <cstring>

#include "families/disk/DeviceWrapperOvHdd.h"
#include "families/disk/StatusSteps.h"
#include "frame/StatusCodes.h"

namespace disk {
namespace {

// The divisions come out whole: 16 chunks make a sector, so chunk c lies in sector c / 16, and
// chunk 37 is in sector 2. The address arithmetic below relies on that.
constexpr unsigned kChunkSize = 256;
constexpr unsigned kSectorSize = 4096;
constexpr unsigned kChunks = kHiddenStoreSize / kChunkSize;
constexpr unsigned kSectors = kHiddenStoreSize / kSectorSize;
constexpr unsigned kChunksPerSector = kSectorSize / kChunkSize;

// first, count and their sum all within limit (the sum cannot wrap: both are small).
bool InRange(unsigned first, unsigned count, unsigned limit)
{
    // A count of 0 passes even with first equal to limit, so callers deal with empty requests
    // themselves. With a limit of 48, first 47 and count 2 fail because 49 exceeds it; first
    // 0xFFFFFFFF is turned down by its own test before the sum could wrap to a small number.
    return first <= limit && count <= limit && first + count <= limit;
}

}  // namespace

// Needs an active device and a chunk below kChunks, neither of which is tested here. Chunk 5 is
// read from offset 1280 of the store into offset 1280 of the cache.
udw::DWStatus DeviceWrapperOvHdd::ReadChunkInto(unsigned int chunk)
{
    std::uint8_t* at = m_activeDevice->hiddenCache.data() + chunk * kChunkSize;
    for (int attempt = 1; attempt <= OvHddMultithread::kTries; ++attempt) {
        const int offset = static_cast<int>(chunk * kChunkSize);
        // Set inside the loop because a failed read may have moved the address on. A refused
        // address ends the read at once; only a failed chunk read is tried again.
        if (m_sdk.Orv_setReadAddress(m_handleSession, offset) != 0) {
            return Failed(udw::kHiddenReadFailed, "DWOvHdd: InitializeHiddenCache: SetReadAddress failed");
        }
        if (m_sdk.Orv_readChunk(m_handleSession, at) == 0) return {};
        m_context->clock.SleepFor(OvHddMultithread::kPause);
    }
    return Failed(udw::kHiddenReadFailed, "DWOvHdd: InitializeHiddenCache: ReadChunk failed");
}

// Reads the whole store, chunk by chunk, and stops at the first chunk that can't be read. The
// cache counts as loaded only once the last chunk is in.
udw::DWStatus DeviceWrapperOvHdd::InitializeHiddenCache()
{
    if (m_activeDevice == nullptr) {
        return Failed(udw::kHiddenReadFailed, "DWOvHdd: InitializeHiddenCache: No active device");
    }
    m_activeDevice->hiddenCache.fill(0xF5);
    // Cleared before the first read, so that a load broken off halfway leaves a cache that the
    // next user loads again from chunk 0.
    m_activeDevice->cacheValid = false;
    for (unsigned chunk = 0; chunk < kChunks; ++chunk) {
        Status status = ReadChunkInto(chunk);
        if (!status.IsOk()) return status;
    }
    m_activeDevice->cacheValid = true;
    return {};
}

// Both ends are inclusive. It stops at the first sector that fails, and the sectors before it stay
// erased.
udw::DWStatus DeviceWrapperOvHdd::EraseChunks(unsigned int firstSector, unsigned int lastSector)
{
    for (unsigned sector = firstSector; sector <= lastSector && firstSector <= lastSector; ++sector) {
        const int result = m_sdk.Orv_eraseSector(m_handleSession, static_cast<int>(sector * kSectorSize));
        if (result != 0) return Failed(udw::kHiddenWriteFailed, "DWOvHdd: EraseChunks: EraseSector failed");
    }
    return {};
}

// Sends the chunk from the cache, so the caller must have put the new bytes there first. Without
// setAddress the chunk lands wherever the adapter stands, which is right only straight after a
// successful write of the chunk before it.
udw::DWStatus DeviceWrapperOvHdd::WriteChunk(unsigned int chunk, bool setAddress)
{
    if (setAddress) {
        const int result = m_sdk.Orv_setWriteAddress(m_handleSession, static_cast<int>(chunk * kChunkSize));
        if (result != 0) return Failed(udw::kHiddenWriteFailed, "DWOvHdd: WriteChunk: SetWriteAddress failed");
    }
    const int result = m_sdk.Orv_writeChunk(m_handleSession, m_activeDevice->hiddenCache.data() + chunk * kChunkSize);
    if (result != 0) return Failed(udw::kHiddenWriteFailed, "DWOvHdd: WriteChunk: WriteChunk failed");
    return {};
}

udw::DWStatus DeviceWrapperOvHdd::WriteChunks(unsigned int firstChunk, unsigned int lastChunk)
{
    Status status;
    // lastChunk is inclusive, and only the first chunk sets the address; the adapter's own advance
    // places the others. The first failure ends the run, as the address can't be relied on after
    // it.
    for (unsigned chunk = firstChunk; chunk <= lastChunk; ++chunk) {
        if (!MergeStep(status, WriteChunk(chunk, chunk == firstChunk))) return status;
    }
    return status;
}

// A try that works leaves no line of the tries before it; the last failure is the answer.
udw::DWStatus DeviceWrapperOvHdd::RewriteSector(unsigned int sector)
{
    Status status;
    for (int attempt = 1; attempt <= OvHddMultithread::kTries; ++attempt) {
        // The pause comes before the first try too, since this is called right after a chunk write
        // has failed.
        m_context->clock.SleepFor(OvHddMultithread::kPause);
        status = EraseChunks(sector, sector);
        // Without a successful erase no chunk is written; the next try begins with the erase
        // again.
        if (!status.IsOk()) continue;
        status = WriteChunks(sector * kChunksPerSector, (sector + 1) * kChunksPerSector - 1);
        if (status.IsOk()) return status;
    }
    return status;
}

// Expects the sectors to be erased already and the cache to hold their full content. A failed
// chunk that the rewrite mends leaves no trace in the status; only a rewrite that runs out of
// tries is returned.
udw::DWStatus DeviceWrapperOvHdd::WriteSectors(unsigned int firstSector, unsigned int lastSector)
{
    bool setAddress = true;
    for (unsigned chunk = firstSector * kChunksPerSector; chunk < (lastSector + 1) * kChunksPerSector; ++chunk) {
        if (WriteChunk(chunk, setAddress).IsOk()) {
            setAddress = false;
            continue;
        }
        // The adapter may have taken the chunk and moved on: start its sector over.
        const unsigned sector = chunk / kChunksPerSector;
        Status rewritten = RewriteSector(sector);
        if (!rewritten.IsOk()) return rewritten;
        // Moves to the last chunk of the rewritten sector, so that the loop's increment starts the
        // next one. If chunk 20 fails, sector 1 is rewritten as chunks 16 to 31, chunk becomes 31
        // and the loop goes on at 32, with its address set explicitly.
        chunk = (sector + 1) * kChunksPerSector - 1;
        setAddress = true;
    }
    return {};
}

// Its callers write or erase, so a failed load is answered with the write code and the caller's
// own line, although it was a read that failed.
udw::DWStatus DeviceWrapperOvHdd::LoadCacheIfNeeded(const char* line)
{
    if (m_activeDevice->cacheValid) return {};
    Status status;
    if (!MergeStep(status, InitializeHiddenCache()) || !m_activeDevice->cacheValid) {
        status.SetError(udw::kHiddenWriteFailed, line);
    }
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::UnderStoreLock(const char* slot, int code, const std::function<Status()>& operation)
{
    if (m_activeDevice == nullptr) return operation();  // which fails at once, sending nothing
    std::optional<platform::NamedMutex> held;
    // The serial is part of the lock's name, so work on one drive doesn't hold up another. held
    // stays in scope until the operation has returned.
    if (LockAdapter(m_context->locks, "adapter-hidden-store-" + m_activeDevice->serial, &held) != 0) {
        return Failed(code, std::string("DWOvHdd: ") + slot + ": the hidden store is in use by another process");
    }
    return operation();
}

// ---- slots ----

udw::DWStatus DeviceWrapperOvHdd::DoWriteHidden(const unsigned char* data, unsigned int count, unsigned int first)
{
    if (m_activeDevice == nullptr) return Failed(udw::kHiddenWriteFailed, "DWOvHdd: WriteHidden: No active device");
    if (count == 0) return {};
    if (!InRange(first, count, kChunks) || data == nullptr) {
        return Failed(udw::kHiddenWriteFailed, "DWOvHdd: WriteHidden: Out of range");
    }
    Status status;
    // The erase below takes whole sectors, so neighbouring chunks survive only through the cache.
    // It must be loaded before the new data is copied in and before anything is erased.
    if (!MergeStep(status, LoadCacheIfNeeded("DWOvHdd: WriteHidden: Failed to initialize cache"))) return status;
    std::memcpy(m_activeDevice->hiddenCache.data() + first * kChunkSize, data, count * kChunkSize);
    const unsigned firstSector = first * kChunkSize / kSectorSize;
    // Taken from the last byte written, hence the minus 1. First 15 and count 2 cover bytes 3840
    // to 4351, so sectors 0 and 1 are rewritten; first 0 and count 16 end at byte 4095 and leave
    // sector 1 alone.
    const unsigned lastSector = (first * kChunkSize + count * kChunkSize - 1) / kSectorSize;
    if (!MergeStep(status, EraseChunks(firstSector, lastSector))) return status;
    MergeStep(status, WriteSectors(firstSector, lastSector));
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoReadHidden(unsigned char* buffer, unsigned int count, unsigned int first)
{
    if (m_activeDevice == nullptr) return Failed(udw::kHiddenReadFailed, "DWOvHdd: ReadHidden: No active device");
    if (!InRange(first, count, kChunks) || (buffer == nullptr && count > 0)) {
        return Failed(udw::kHiddenReadFailed, "DWOvHdd: ReadHidden: Out of range");
    }
    // Drops even a valid cache, so the answer comes from the drive and not from an earlier load.
    // The whole store is read again however few chunks are asked for.
    m_activeDevice->cacheValid = false;
    Status status;
    if (!MergeStep(status, InitializeHiddenCache()) || !m_activeDevice->cacheValid) {
        status.SetError(udw::kHiddenReadFailed, "DWOvHdd: ReadHidden: Failed to initialize cache");
        return status;
    }
    if (count > 0) std::memcpy(buffer, m_activeDevice->hiddenCache.data() + first * kChunkSize, count * kChunkSize);
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoCleanHiddenPassword()
{
    if (m_activeDevice == nullptr)
        return Failed(udw::kHiddenWriteFailed, "DWOvHdd: CleanHiddenPassword: No active device");
    // The whole store is being erased, so its old content needn't be read first: the cache is
    // filled directly and marked valid.
    m_activeDevice->hiddenCache.fill(0xFF);
    m_activeDevice->cacheValid = true;
    return EraseChunks(0, kSectors - 1);
}

udw::DWStatus DeviceWrapperOvHdd::DoFlipEraseHidden(unsigned int sectorCount, unsigned int firstSector)
{
    if (sectorCount == 0) return {};
    if (m_activeDevice == nullptr) return Failed(udw::kHiddenWriteFailed, "DWOvHdd: FlipEraseHidden: No active device");
    if (!InRange(firstSector, sectorCount, kSectors)) {
        return Failed(udw::kHiddenWriteFailed, "DWOvHdd: EraseHidden: Out of range");
    }
    Status status;
    if (!MergeStep(status, LoadCacheIfNeeded("DWOvHdd: EraseHidden: Failed to initialize cache"))) return status;
    // The load above keeps the other sectors true in the cache; only the erased range becomes
    // 0xFF. First sector 1 with a count of 2 fills bytes 4096 to 12287.
    std::fill_n(m_activeDevice->hiddenCache.begin() + firstSector * kSectorSize, sectorCount * kSectorSize, 0xFF);
    MergeStep(status, EraseChunks(firstSector, firstSector + sectorCount - 1));
    return status;
}

udw::DWStatus DeviceWrapperOvHdd::DoFlipWriteHidden(const unsigned char* data, unsigned int chunkCount,
                                                    unsigned int firstChunk)
{
    // Zero has to leave here: the inclusive end below is firstChunk + chunkCount - 1, which for 0
    // and 0 would wrap to the largest unsigned value.
    if (chunkCount == 0) return {};
    if (m_activeDevice == nullptr) return Failed(udw::kHiddenWriteFailed, "DWOvHdd: FlipWriteHidden: No active device");
    if (!InRange(firstChunk, chunkCount, kChunks) || data == nullptr) {
        return Failed(udw::kHiddenWriteFailed, "DWOvHdd: WriteHidden: Out of range");
    }
    Status status;
    if (!MergeStep(status, LoadCacheIfNeeded("DWOvHdd: WriteHidden: Failed to initialize cache"))) return status;
    // The chunks are sent from the cache, not from data, so this copy must come before
    // WriteChunks.
    std::memcpy(m_activeDevice->hiddenCache.data() + firstChunk * kChunkSize, data, chunkCount * kChunkSize);
    MergeStep(status, WriteChunks(firstChunk, firstChunk + chunkCount - 1));
    return status;
}

IDWStatusPtr DeviceWrapperOvHdd::WriteHidden(const unsigned char* data, unsigned int count, unsigned int first) noexcept
{
    return Run([&] {
        return UnderStoreLock("WriteHidden", udw::kHiddenWriteFailed, [&] { return DoWriteHidden(data, count, first); });
    });
}

IDWStatusPtr DeviceWrapperOvHdd::ReadHidden(unsigned char* buffer, unsigned int count, unsigned int first) noexcept
{
    return Run([&] {
        return UnderStoreLock("ReadHidden", udw::kHiddenReadFailed, [&] { return DoReadHidden(buffer, count, first); });
    });
}

// The arguments are ignored: the whole store is erased whatever the caller passes.
IDWStatusPtr DeviceWrapperOvHdd::CleanHiddenPassword(unsigned int, unsigned int, bool) noexcept
{
    return Run([&] {
        return UnderStoreLock("CleanHiddenPassword", udw::kHiddenWriteFailed, [&] { return DoCleanHiddenPassword(); });
    });
}

IDWStatusPtr DeviceWrapperOvHdd::FlipEraseHidden(unsigned int sectorCount, unsigned int firstSector) noexcept
{
    return Run([&] {
        return UnderStoreLock("FlipEraseHidden", udw::kHiddenWriteFailed,
                              [&] { return DoFlipEraseHidden(sectorCount, firstSector); });
    });
}

IDWStatusPtr DeviceWrapperOvHdd::FlipWriteHidden(const unsigned char* data, unsigned int chunkCount,
                                                 unsigned int firstChunk) noexcept
{
    return Run([&] {
        return UnderStoreLock("FlipWriteHidden", udw::kHiddenWriteFailed,
                              [&] { return DoFlipWriteHidden(data, chunkCount, firstChunk); });
    });
}

}  // namespace disk
