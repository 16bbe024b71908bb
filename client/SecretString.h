// Text that holds a secret (a proxy password, the pass phrase): every block it
// used is wiped when freed. Always NUL-terminated, so libcurl can take it.
#pragma once

#include <string_view>
#include <vector>

#include "platform/SecureBytes.h"

namespace coso {

class SecretString {
public:
    SecretString() : bytes_(1, '\0') {}
    explicit SecretString(std::string_view text) : bytes_(text.begin(), text.end()) { bytes_.push_back('\0'); }

    std::string_view View() const { return {bytes_.data(), bytes_.size() - 1}; }
    const char* CStr() const { return bytes_.data(); }
    bool Empty() const { return bytes_.size() == 1; }

    void Append(char c) { bytes_.back() = c; bytes_.push_back('\0'); }
    void Clear()
    {
        platform::SecureWipe(bytes_.data(), bytes_.size());
        bytes_.assign(1, '\0');
    }

    friend bool operator==(const SecretString& a, const SecretString& b) { return a.View() == b.View(); }

private:
    std::vector<char, platform::WipingAllocator<char>> bytes_;
};

}  // namespace coso
