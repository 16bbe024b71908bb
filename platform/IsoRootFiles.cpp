/*
 * Lists or reads root folder entries of an ISO 9660 medium. List and Read each open the medium
 * afresh and hand a visitor to ForEachRootEntry, which cleans the names and skips the dot entries.
 * A visitor returns false to stop early, whereas false from the walk itself means the folder could
 * not be read. Handles from libiso9660 sit in unique_ptrs with their own deleters, so every return
 * path releases them.
 */
#include "platform/IsoRootFiles.h"

#include <cdio/iso9660.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/WinError.h"

namespace platform {
namespace {

struct IsoCloser {
    void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
using Iso = std::unique_ptr<iso9660_t, IsoCloser>;

struct StatFreer {
    void operator()(iso9660_stat_t* stat) const { iso9660_stat_free(stat); }
};
using Stat = std::unique_ptr<iso9660_stat_t, StatFreer>;

struct ListFreer {
    void operator()(CdioList_t* list) const { iso9660_filelist_free(list); }
};
using FileList = std::unique_ptr<CdioList_t, ListFreer>;

// "VERSION.INI;1" is "VERSION.INI"; a name without extension loses its final dot too.
std::string PlainName(std::string name)
{
    // The version goes first, since it hides the dot: "README.;1" becomes "README." and then
    // "README".
    if (const auto semicolon = name.rfind(';'); semicolon != std::string::npos) name.erase(semicolon);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    // The sizes must match before std::equal runs, as it takes no end for b. The casts keep
    // negative char values out of std::tolower, where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A root folder of many thousand entries; libiso9660 allocates whatever size the
// medium's record claims for the folder before it reads a byte of it.
constexpr std::uint32_t kMaxRootFolderBytes = 1u << 20;

// Calls visit(name, stat) for each root entry but "." and ".."; false when unreadable.
template <class Visit>
bool ForEachRootEntry(const Iso& iso, Visit visit)
{
    const Stat root(iso9660_ifs_stat(iso.get(), "/"));
    // Must come before the readdir call, which is where the claimed size would be allocated.
    if (!root || root->size > kMaxRootFolderBytes) return false;
    const FileList entries(iso9660_ifs_readdir(iso.get(), "/"));
    if (!entries) return false;
    CdioListNode_t* node = nullptr;
    _CDIO_LIST_FOREACH(node, entries.get())
    {
        const auto* stat = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
        const std::string name = PlainName(stat->filename);
        if (name.empty() || name == "." || name == "..") continue;
        // Stopping early still counts as a successful walk, so the visitor's own result stands.
        if (!visit(name, *stat)) break;
    }
    return true;
}

}  // namespace

int IsoRootFiles::List(std::vector<std::string>& names) const
{
    names.clear();
    const Iso iso(iso9660_open_ext(medium_.c_str(), ISO_EXTENSION_ALL));
    if (!iso) return kErrorGenFailure;
    const bool read = ForEachRootEntry(iso, [&](const std::string& name, const iso9660_stat_t&) {
        names.push_back(name);
        return true;
    });
    return read ? kErrorSuccess : kErrorGenFailure;
}

int IsoRootFiles::Read(const std::string& name, std::size_t maxBytes, std::vector<std::uint8_t>& out) const
{
    out.clear();
    const Iso iso(iso9660_open_ext(medium_.c_str(), ISO_EXTENSION_ALL));
    if (!iso) return kErrorGenFailure;
    // Stays in force when the walk ends without a match.
    int result = kErrorFileNotFound;
    const bool read = ForEachRootEntry(iso, [&](const std::string& entry, const iso9660_stat_t& stat) {
        // A folder of the same name is passed over and the walk goes on.
        if (stat.type != iso9660_stat_t::_STAT_FILE || !SameNoCase(entry, name)) return true;
        // Checked before the buffer is allocated, so maxBytes bounds the memory as well as the
        // result.
        if (stat.size > maxBytes) {
            result = kErrorInsufficientBuffer;
            return false;
        }
        // Reads go by whole blocks, so the size is rounded up. With 2048-byte blocks, 5000 bytes
        // take 3 blocks, or 6144 bytes, and the resize below trims them to 5000.
        const long blocks = static_cast<long>((stat.size + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(blocks) * ISO_BLOCKSIZE);
        // An empty file needs no blocks; it skips the read and succeeds with empty output.
        if (blocks > 0 && iso9660_iso_seek_read(iso.get(), data.data(), stat.lsn, blocks) !=
                              static_cast<long>(data.size())) {
            result = kErrorGenFailure;
            return false;
        }
        data.resize(stat.size);
        out = std::move(data);
        result = kErrorSuccess;
        return false;
    });
    return read ? result : kErrorGenFailure;
}

}  // namespace platform
