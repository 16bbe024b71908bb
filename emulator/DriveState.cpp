#include "emulator/DriveState.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "emulator/Drive.h"

namespace emulator {
namespace {

// A LUN image's digest as of its file's size and change time, and of the writes its store
// made (a write through the store's mapping may leave the time as it was): a sweep asks
// for the state twice a run, and a CD-ROM image seldom changes.
struct KeptDigest {
    off_t size = 0;
    timespec changed{};
    std::uint64_t writes = 0;
    std::string digest;
};

std::optional<KeptDigest> Stamp(const LunStore& lun)
{
    struct stat st{};
    if (::stat(lun.File().c_str(), &st) != 0) return std::nullopt;
    return KeptDigest{st.st_size, st.st_mtim, lun.Writes(), {}};
}

// SHA-256 of the store's sectors, read piece by piece; those of a store that holds only
// holes (a hidden store or a disk never written, as a reset makes them) without reading
// it, kept by size.
std::string HashImage(const LunStore& lun)
{
    static std::map<std::uint64_t, std::string> zeros;  // requests run one at a time
    const bool empty = lun.HoldsNoData();
    const std::uint64_t bytes = lun.Sectors() * lun.SectorSize();
    if (empty) {
        if (const auto it = zeros.find(bytes); it != zeros.end()) return it->second;
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
    const std::uint64_t perPiece = std::max<std::uint64_t>(1, (1u << 20) / lun.SectorSize());
    std::vector<std::uint8_t> piece;
    for (std::uint64_t lba = 0; lba < lun.Sectors(); lba += perPiece) {
        piece.resize(std::min(perPiece, lun.Sectors() - lba) * lun.SectorSize());
        if (!lun.Read(lba, piece) || EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) != 1) return "";
    }
    std::uint8_t d[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), d, &length) != 1) return "";
    std::string digest = ToHex(std::span(d, length));
    if (empty) zeros[bytes] = digest;
    return digest;
}

}  // namespace

std::string LunDigest(const LunStore& lun)
{
    static std::map<std::filesystem::path, KeptDigest> kept;  // requests run one at a time
    const auto stamp = Stamp(lun);
    if (!stamp) return "";
    KeptDigest& k = kept[lun.File()];
    if (k.digest.empty() || k.size != stamp->size || k.changed.tv_sec != stamp->changed.tv_sec ||
        k.changed.tv_nsec != stamp->changed.tv_nsec || k.writes != stamp->writes) {
        k = *stamp;
        k.digest = HashImage(lun);
    }
    return k.digest;
}

nlohmann::json DriveState(Drive& drive)
{
    nlohmann::json state = {{"serial", drive.Serial()},
                            {"plugged", drive.Plugged()},
                            {"productId", drive.ProductId()},
                            {"hidAttached", drive.HidAttached()},
                            {"commands", drive.Commands()},
                            {"luns", nlohmann::json::array()},
                            {"areas", nlohmann::json::object()},
                            {"passwords", nlohmann::json::object()},
                            {"attempts", nlohmann::json::object()},
                            {"writeProtect", nlohmann::json::object()},
                            {"hidden", nlohmann::json::object()}};
    for (std::size_t i = 0; i < drive.LunCount(); ++i) {
        const bool cd = drive.LunConfig(i).scsiType == 5;
        nlohmann::json lun = {{"lun", i}, {"type", cd ? "cdrom" : "disk"}, {"sectors", drive.Lun(i).Sectors()}};
        if (cd) lun["digest"] = LunDigest(drive.Lun(i));
        state["luns"].push_back(std::move(lun));
    }
    drive.Model()->ReportState(drive, state);
    return state;
}

}  // namespace emulator
