/*
 * Trims a text in place from both ends, though blanks at the end stay: " AB " keeps its last one.
 */
#include "families/disk/TrimString.h"

namespace disk {
namespace {

bool High(char c)
{
    // Where char is signed, a high byte would be negative without the cast.
    return static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

void TrimString(std::string& text)
{
    std::size_t front = 0;
    while (front < text.size() && (High(text[front]) || text[front] == ' ' || text[front] == '\t' ||
                                   text[front] == '\n' || text[front] == '\r')) {
        ++front;
    }
    text.erase(0, front);
    while (!text.empty() && High(text.back())) text.pop_back();
}

}  // namespace disk
