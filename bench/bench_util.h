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

// Processor time so far (user and system) in milliseconds, of the process (every thread) or of
// the calling thread alone (RUSAGE_THREAD): less moved than the wall time by other work on a
// shared machine. The run's own thread, which takes every file in order, is where a caller's
// work per file shows.
inline long long CpuMs(int who = RUSAGE_SELF) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

inline std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}
