// The loader's in-memory log: one line per failed library load or device-session
// step. It lives as long as the process; the program never shows, saves or clears it.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

class LoaderLog {
public:
    // Appends the line and a line feed.
    static void Append(std::string_view line);
    static std::string Text();
};

}  // namespace tolvane
