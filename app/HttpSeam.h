// One HTTP request for the application delegate (the background fetch's ping).
#pragma once

#include <functional>
#include <string>

#include "compat/Clock.h"

class HttpClient {
public:
    struct Reply {
        bool ok = false;     // a reply arrived (any status)
        std::string error;   // why not, when !ok
        int status = 0;
        std::string body;
    };
    virtual ~HttpClient() = default;
    // Starts a GET; `done` is called once, on any thread, when it ends however it ends.
    virtual void get(const std::string& url, compat::Nanos timeout, bool ignoreCachedData,
                     std::function<void(const Reply&)> done) = 0;
};
