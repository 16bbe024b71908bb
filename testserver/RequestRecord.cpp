/*
 * Appends requests to a file as JSON lines, one writer at a time.
 */
#include "testserver/RequestRecord.h"

#include <nlohmann/json.hpp>

RequestRecord::RequestRecord(const std::string& file) : fileNamed_(!file.empty())
{
    if (!file.empty()) out_.open(file, std::ios::app | std::ios::binary);
}

void RequestRecord::Add(const HttpRequest& request)
{
    if (!out_.is_open()) return;
    nlohmann::json line = {
        {"method", request.method}, {"path", request.path}, {"headers", request.headers}, {"body", request.body}};
    std::lock_guard lock(mutex_);
    // Without the replace handler, bytes that are not UTF-8 would make dump throw. Line breaks
    // inside strings are escaped.
    out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    out_.flush();
}
