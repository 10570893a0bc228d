#pragma once

#include <string>

// An error value of the application's own: a domain, a code and a text for people.
struct KVError {
    static constexpr const char* koveDomain = "com.kove";

    std::string domain;
    long code = 0;
    std::string description;
};
