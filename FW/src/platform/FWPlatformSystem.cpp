/*
 * Answers questions about the system and the running program from the environment, /proc, sysfs,
 * uname and an os-release file. Every function reports failure as an empty text or false, never as
 * an error code. The file reader, the account lookup and the disk lookup of the platform layer do
 * the actual reading.
 */
#include "platform/FWPlatformSystem.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FWPlatformAccount.h"
#include "platform/FWPlatformDisk.h"
#include "platform/FWPlatformFile.h"

namespace {

// The target of a symbolic link; empty when it is none or cannot be read.
std::string ReadLink(const std::string& path) {
    // The buffer starts at 4096 bytes and doubles while the target might be cut off: 4096, 8192,
    // 16384, 32768 and 65536 are tried. After 65536 the size becomes 131072, the loop ends and the
    // result is empty.
    std::vector<char> buffer(4096);
    // Bounded: targets longer than 64 KiB are not paths we can use.
    while (buffer.size() <= 65536) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::string();
        }
        // readlink adds no terminating null and returns the number of bytes written. A length
        // equal to the buffer size may mean the target was cut off, so only a shorter length is
        // accepted.
        if (static_cast<size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::string();
}

}  // namespace

std::string FWPlatformGetEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An unset variable and an empty one both give an empty text.
    return value == nullptr ? std::string() : std::string(value);
}

std::string FWPlatformGetHomeDirectory() {
    const std::string home = FWPlatformGetEnvironment("HOME");
    // An empty HOME counts as unset and falls through to the password database.
    if (!home.empty()) {
        return home;
    }
    FWPlatformUser user;
    // The real user id is used, not the effective one.
    return FWPlatformFindUser(FWPlatformRealUserId(), user) == 0 ? user.home : std::string();
}

std::string FWPlatformGetExecutablePath() {
    return ReadLink("/proc/self/exe");
}

std::string FWPlatformReadMountTable() {
    std::string table;
    // A read failure gives the same empty text as an empty table.
    if (FWPlatformReadSmallFile("/proc/self/mountinfo", table) != 0) {
        return std::string();
    }
    return table;
}

bool FWPlatformIsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysfsRoot) {
    FWPlatformDisk disk;
    if (!FWPlatformDiskOfDevice(major, minor, disk, sysfsRoot)) {
        return false;
    }
    std::string flag;
    if (FWPlatformReadSmallFile(disk.sysfsDirectory + "/removable", flag) != 0) {
        return false;
    }
    // sysfs writes "1" or "0" followed by a newline, so only the first character is checked.
    return !flag.empty() && flag[0] == '1';
}

std::string FWPlatformGetDiskOfPath(const std::string& path) {
    FWPlatformDisk disk;
    return FWPlatformDiskOfPath(path, disk) ? disk.devicePath : std::string();
}

void FWPlatformKernel(std::string& name, std::string& release) {
    struct utsname info;
    // On failure both outputs are cleared, so callers never keep older values.
    if (uname(&info) != 0) {
        name.clear();
        release.clear();
        return;
    }
    name = info.sysname;
    release = info.release;
}

std::string FWPlatformOSReleaseName(const std::string& osReleasePath) {
    std::string content;
    if (FWPlatformReadSmallFile(osReleasePath, content) != 0) {
        return std::string();
    }
    std::istringstream in(content);
    const std::string key = "PRETTY_NAME=";
    std::string line;
    while (std::getline(in, line)) {
        // The key must begin the line: a commented line or one with leading spaces is skipped. The
        // first match wins.
        if (line.compare(0, key.size(), key) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        // Values may be quoted with double or single quotes.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            // The value "\"My OS\"" becomes My OS. Mismatched quotes are kept, and escapes inside
            // the value are not undone.
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::string();
}
