#include "platform/FWPlatformShell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace {

const char* const OpenProgram = "xdg-open";
const char* const RunAsProgram = "pkexec";

int WaitFor(pid_t child, int& exitCode) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return 0;
}

}  // namespace

bool FWPlatformFindProgram(const std::string& program, std::string& path) {
    path.clear();
    if (program.find('/') != std::string::npos) {
        if (::access(program.c_str(), X_OK) == 0) {
            path = program;
        }
        return !path.empty();
    }
    const char* search = std::getenv("PATH");
    const std::string folders =
        search != nullptr && *search != '\0' ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

int FWPlatformSpawn(const std::string& program, const std::vector<std::string>& arguments, bool wait,
                    int& exitCode) {
    exitCode = 0;
    std::string path;
    if (!FWPlatformFindProgram(program, path)) {
        return ENOENT;
    }
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        return error;
    }
    if (wait) {
        return WaitFor(child, exitCode);
    }
    // Reaped in the background, so no zombie stays behind while the program runs on.
    std::thread([child] {
        int ignored = 0;
        WaitFor(child, ignored);
    }).detach();
    return 0;
}

int FWPlatformShellOpen(const std::string& file) {
    int exitCode = 0;
    return FWPlatformSpawn(OpenProgram, {file}, false, exitCode);
}

int FWPlatformShellRunAs(const std::string& program) {
    // pkexec asks on behalf of its parent, which therefore waits for it.
    int exitCode = 0;
    return FWPlatformSpawn(RunAsProgram, {program}, true, exitCode);
}

int FWPlatformMakeTempDirectory(const std::string& folder, const std::string& prefix, std::string& path) {
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        path.clear();
        return errno;
    }
    path = pattern;
    return 0;
}
