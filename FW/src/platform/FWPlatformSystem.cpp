#include "platform/FWPlatformSystem.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

void FWPlatformKernel(std::string& name, std::string& release) {
    struct utsname info;
    if (uname(&info) != 0) {
        name.clear();
        release.clear();
        return;
    }
    name = info.sysname;
    release = info.release;
}

std::string FWPlatformOSReleaseName(const std::string& osReleasePath) {
    std::ifstream in(osReleasePath);
    const std::string key = "PRETTY_NAME=";
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        // Values may be quoted with double or single quotes.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::string();
}

std::string FWPlatformModulePath() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(length));
}
