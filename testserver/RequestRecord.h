// Every request the server received, appended to a file as one JSON object per
// line: {"method", "path", "headers": [[name, value], ...], "body"}.
#pragma once

#include <fstream>
#include <mutex>
#include <string>

#include "testserver/HttpRequest.h"

class RequestRecord {
public:
    // An empty file name records nothing.
    explicit RequestRecord(const std::string& file);

    // False when a file was named but cannot be written.
    bool Usable() const { return fileNamed_ == out_.is_open(); }
    // Written and flushed before the request is answered.
    void Add(const HttpRequest& request);

private:
    std::mutex mutex_;
    bool fileNamed_;
    std::ofstream out_;
};
