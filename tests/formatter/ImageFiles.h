// Reading and filling image files in the formatter's tests.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace formattertest {

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file, std::uint64_t offset, std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The bytes the file's blocks hold on disk (a sparse file's holes hold none).
inline std::uint64_t HeldBytes(const std::filesystem::path& file)
{
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
}

// sectors sectors of the repeating byte from offset 0 on.
inline void FillPattern(const std::filesystem::path& file, std::uint64_t sectors, std::uint8_t pattern)
{
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    if (!out) out.open(file, std::ios::out | std::ios::binary);
    const std::vector<char> chunk(1 << 20, static_cast<char>(pattern));
    for (std::uint64_t left = sectors * 512; left > 0;) {
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size()));
        out.write(chunk.data(), n);
        left -= static_cast<std::uint64_t>(n);
    }
}

}  // namespace formattertest
