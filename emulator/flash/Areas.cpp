/*
 * Reads, writes and clears ranges given in 512-byte sectors on stores whose blocks may be larger.
 * Each operation first resolves the area to a store or a refusal, then widens the byte range to
 * whole blocks and checks it against the store's size. Clearing is built on writing, one chunk at
 * a time.
 */
#include "emulator/flash/Areas.h"

#include <algorithm>

#include "emulator/flash/FlashFirmware.h"

namespace emulator::flash {
namespace {

constexpr std::uint64_t kSector = 512;

struct Target {
    LunStore* store = nullptr;
    std::optional<Outcome> refusal;
};

// Sets either a store or a refusal, so callers may dereference the refusal whenever the store is
// null. An area store takes precedence over a LUN of the same number and skips the write-protect
// check.
Target Resolve(FlashFirmware& f, Drive& drive, std::uint8_t area, bool write)
{
    if (LunStore* own = f.AreaStore(area)) return {own, std::nullopt};
    if (area >= drive.LunCount()) return {nullptr, InvalidField()};
    if (write && f.WriteProtected(area)) return {nullptr, WriteProtected()};
    return {&drive.Lun(area), std::nullopt};
}

// The store's blocks that hold `bytes` bytes from `offset`, or nothing when out of range.
struct Span {
    std::uint64_t first, count;
};
// Rounds the start down and the end up. With 4096-byte blocks, offset 4608 and 1024 bytes give
// first = 1 and end = 9727 / 4096 = 2, so one block.
std::optional<Span> Covering(const LunStore& store, std::uint64_t offset, std::uint64_t bytes)
{
    const std::uint64_t size = store.SectorSize();
    const std::uint64_t first = offset / size, end = (offset + bytes + size - 1) / size;
    if (!store.InRange(first, end - first)) return std::nullopt;
    return Span{first, end - first};
}

}  // namespace

Outcome ReadArea(FlashFirmware& f, Drive& drive, std::uint8_t area, std::uint64_t sector, std::span<std::uint8_t> out)
{
    const Target t = Resolve(f, drive, area, false);
    if (!t.store) return *t.refusal;
    const std::uint64_t offset = sector * kSector;
    const auto span = Covering(*t.store, offset, out.size());
    if (!span) return OutOfRange();
    Bytes blocks(span->count * t.store->SectorSize());
    if (!t.store->Read(span->first, blocks)) return MediumError();
    // Skips the bytes before the requested offset in the first block: for offset 4608 in block 1
    // that is 4608 - 4096 = 512.
    std::copy_n(blocks.begin() + static_cast<std::ptrdiff_t>(offset - span->first * t.store->SectorSize()), out.size(),
                out.begin());
    return Outcome::Done();
}

Outcome WriteArea(FlashFirmware& f, Drive& drive, std::uint8_t area, std::uint64_t sector,
                  std::span<const std::uint8_t> in)
{
    const Target t = Resolve(f, drive, area, true);
    if (!t.store) return *t.refusal;
    const std::uint64_t offset = sector * kSector;
    const auto span = Covering(*t.store, offset, in.size());
    if (!span) return OutOfRange();
    const std::uint64_t start = span->first * t.store->SectorSize();
    const std::uint64_t bytes = span->count * t.store->SectorSize();
    // Whole blocks go to the store as they came; only a partial block needs what it held.
    if (offset == start && bytes == in.size()) return t.store->Write(span->first, in) ? Outcome::Done() : MediumError();
    // Reading first preserves the neighbouring sectors that share the first or last block with the
    // new data.
    Bytes blocks(bytes);
    if (!t.store->Read(span->first, blocks)) return MediumError();
    std::copy(in.begin(), in.end(), blocks.begin() + static_cast<std::ptrdiff_t>(offset - start));
    return t.store->Write(span->first, blocks) ? Outcome::Done() : MediumError();
}

Outcome ClearArea(FlashFirmware& f, Drive& drive, std::uint8_t area, std::uint64_t sector, std::uint64_t count)
{
    constexpr std::uint64_t kChunk = 2048;  // sectors per write
    const Target t = Resolve(f, drive, area, true);
    if (!t.store) return *t.refusal;
    if (!Covering(*t.store, sector * kSector, count * kSector)) return OutOfRange();  // nothing cleared
    // One zero buffer serves all chunks; clearing 5000 sectors writes 2048, 2048 and 904.
    const Bytes zeros(std::min(count, kChunk) * kSector, 0);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(count - done, kChunk);
        const Outcome o = WriteArea(f, drive, area, sector + done, std::span(zeros).first(n * kSector));
        // A failure here leaves the earlier chunks already zeroed.
        if (!o.Ok()) return o;
        done += n;
    }
    return Outcome::Done();
}

}  // namespace emulator::flash
