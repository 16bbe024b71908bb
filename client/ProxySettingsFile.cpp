#include "client/ProxySettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "client/FileUtils.h"
#include "client/HexCoding.h"
#include "platform/RegularFile.h"

namespace {

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UniqueFd& operator=(UniqueFd&&) = delete;
    ~UniqueFd() { Close(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

const char* TypeName(int type)
{
    switch (type) {
    case ProxySettings::kSocks4: return "socks4";
    case ProxySettings::kSocks5: return "socks5";
    default: return "http";
    }
}

int TypeCode(const std::string& name)
{
    if (name == "socks4") return ProxySettings::kSocks4;
    if (name == "socks5") return ProxySettings::kSocks5;
    return ProxySettings::kHttp;
}

// Lines ended by LF or CR LF; a last line without an ending counts too.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool HasLineBreak(const std::string& value)
{
    return value.find_first_of("\r\n") != std::string::npos;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The OVDT1 folder, never through a link; with create, made (0700) when missing.
UniqueFd OpenFolder(const std::filesystem::path& configHome, bool create)
{
    const std::filesystem::path folder = configHome / ProxySettingsFile::kFolder;
    if (create) {
        if (coso::CreateDirectoryRecursive(configHome, false) != 0) return UniqueFd();
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return UniqueFd();
    }
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (create && dir && fchmod(dir.Get(), 0700) != 0) return UniqueFd();
    return dir;
}

}  // namespace

ProxySettingsFile::ProxySettingsFile(std::filesystem::path configHome, std::string_view passPhrase,
                                     RandomSource random)
    : configHome_(std::move(configHome)), cipher_(passPhrase), random_(std::move(random))
{
}

std::filesystem::path ProxySettingsFile::Path() const
{
    return configHome_.empty() ? std::filesystem::path() : configHome_ / kFolder / kFile;
}

ProxySettings ProxySettingsFile::Load() const
{
    ProxySettings settings;
    if (configHome_.empty()) return settings;
    const auto file = platform::RegularFile::Open(Path(), platform::RegularFile::Links::kRefuse, nullptr);
    const auto text = file ? file->Read(kMaxBytes, nullptr) : std::nullopt;
    if (!text) return settings;

    std::vector<std::string> lines = SplitLines(*text);
    lines.resize(6);
    settings.server = lines[1];
    settings.enabled = lines[0] == "true" && !settings.server.empty();
    settings.type = TypeCode(lines[2]);
    settings.user = lines[3];
    settings.password = cipher_.Decrypt(lines[4], lines[5]);
    return settings;
}

bool ProxySettingsFile::Save(const ProxySettings& settings) const
{
    if (configHome_.empty() || HasLineBreak(settings.server) || HasLineBreak(settings.user)) return false;
    ProxyPasswordCipher::Iv iv{};
    unsigned char tag[8];
    if (!random_(iv.data(), iv.size()) || !random_(tag, sizeof tag)) return false;
    const std::string text = std::string(settings.enabled ? "true" : "false") + "\r\n" + settings.server + "\r\n" +
                             TypeName(settings.type) + "\r\n" + settings.user + "\r\n" +
                             cipher_.Encrypt(settings.password.View(), iv) + "\r\n" +
                             coso::HexEncode(iv.data(), iv.size()) + "\r\n";

    const UniqueFd dir = OpenFolder(configHome_, true);
    if (!dir) return false;
    const std::string temporary = std::string(".") + kFile + "." + coso::HexEncode(tag, sizeof tag);
    UniqueFd out(openat(dir.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out) return false;
    bool written = WriteAll(out.Get(), text) && fsync(out.Get()) == 0;
    written = out.Close() && written;
    if (written && renameat(dir.Get(), temporary.c_str(), dir.Get(), kFile) == 0) return true;
    unlinkat(dir.Get(), temporary.c_str(), 0);
    return false;
}
