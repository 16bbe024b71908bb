/*
 * Gathers lines from any thread into one string under a mutex; readers get a copy taken under the
 * same lock.
 */
#include "app/LoaderLog.h"

#include <mutex>

namespace tolvane {
namespace {

std::mutex g_mutex;
std::string g_text;

}  // namespace

void LoaderLog::Append(std::string_view line)
{
    std::lock_guard lock(g_mutex);
    g_text.append(line);
    g_text += '\n';
}

std::string LoaderLog::Text()
{
    std::lock_guard lock(g_mutex);
    return g_text;
}

}  // namespace tolvane
