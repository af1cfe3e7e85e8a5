// Small helpers the benchmark tools share.
#pragma once

#include <sys/resource.h>

#include <string>

// Peak resident set of this process in KB.
inline long PeakRssKb() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}
