/*
 * Starts other programs through posix_spawnp from an argument vector, never through a shell. Both
 * FWPlatformSpawn forms build one word list and pass it to Spawn. Spawn sets up the file actions,
 * with standard input from /dev/null when it does not wait, and starts the program with the
 * caller's environment. It then either waits for the program through WaitFor or leaves a detached
 * thread to reap it. The shell verbs are thin calls to xdg-open and pkexec, next to a PATH search
 * and mkdtemp.
 */
#include "platform/FWPlatformShell.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

// posix_spawnp takes the environment explicitly, so the caller's own is passed through this
// global.
extern char** environ;

namespace {

const char* const kOpenProgram = "xdg-open";
const char* const kRunAsProgram = "pkexec";

// Owns the file actions of one spawn.
class FileActions {
public:
    // Keeps init's result, so that the destructor destroys only actions that were set up and Spawn
    // can return that result.
    FileActions() { failed_ = posix_spawn_file_actions_init(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() {
        if (failed_ == 0) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }
    int Failed() const { return failed_; }
    posix_spawn_file_actions_t* Get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    int failed_ = 0;
};

// Retries waitpid when a signal interrupts it. Any other failure is returned as its errno value.
int WaitFor(pid_t child, int& exitCode) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    // A child that called exit(3) gives 3; one killed by a signal gives -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return 0;
}

int Spawn(const std::vector<std::string>& arguments, bool wait, int& exitCode) {
    exitCode = 0;
    // An empty program name is rejected with EINVAL before any spawn is tried.
    if (arguments.empty() || arguments.front().empty()) {
        return EINVAL;
    }
    // The pointers point into arguments, which outlives the posix_spawnp call that reads them.
    const std::vector<char*> argv = FWPlatformArgumentVector(arguments);
    FileActions actions;
    if (actions.Failed() != 0) {
        return actions.Failed();
    }
    // A program left running must not read the caller's input; every other descriptor of the
    // framework is opened close-on-exec.
    if (!wait) {
        if (const int failed = posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0)) {
            return failed;
        }
    }
    pid_t child = 0;
    // posix_spawnp returns its error rather than setting errno. A name without "/" is searched
    // along PATH.
    if (const int failed = posix_spawnp(&child, argv[0], actions.Get(), nullptr, argv.data(), environ)) {
        return failed;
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

}  // namespace

// Adds one pointer per text plus the closing null, so three texts give four entries. const_cast
// only fits the char* type that exec takes.
std::vector<char*> FWPlatformArgumentVector(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

int FWPlatformSpawn(const std::vector<std::string>& arguments) {
    int exitCode = 0;
    return Spawn(arguments, false, exitCode);
}

int FWPlatformSpawn(const std::string& program, const std::vector<std::string>& arguments, bool wait,
                    int& exitCode) {
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    // The program's name becomes argv[0], ahead of the caller's arguments.
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return Spawn(words, wait, exitCode);
}

bool FWPlatformFindProgram(const std::string& program, std::string& path) {
    path.clear();
    // A name with "/" is only checked for execute permission, without a search.
    if (program.find('/') != std::string::npos) {
        if (::access(program.c_str(), X_OK) == 0) {
            path = program;
        }
        return !path.empty();
    }
    const char* search = std::getenv("PATH");
    // An unset or empty PATH falls back to this fixed list.
    const std::string folders =
        search != nullptr && *search != '\0' ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // "<=" visits the empty entry after a trailing colon. "a:" gives "a" then ".", and "a::b"
    // gives "a", "." and "b", since an empty entry means the current directory.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        struct stat info {};
        // Requires a regular file, so a searchable directory of the same name is skipped.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            return true;
        }
        // After the last entry, start becomes size + 1 and the loop ends.
        start = end + 1;
    }
    return false;
}

int FWPlatformShellOpen(const std::string& target) {
    return FWPlatformSpawn({kOpenProgram, target});
}

int FWPlatformShellRunAs(const std::string& program) {
    // pkexec asks on behalf of its parent, which therefore waits for it.
    int exitCode = 0;
    // The exit code is dropped: only a failure to start or to wait is returned.
    return FWPlatformSpawn(kRunAsProgram, {program}, true, exitCode);
}

int FWPlatformMakeTempDirectory(const std::string& folder, const std::string& prefix, std::string& path) {
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '/') {
        pattern += '/';
    }
    pattern += prefix + "XXXXXX";
    // mkdtemp replaces the six X's in place and creates the directory with mode 0700. Folder
    // "/tmp" and prefix "fw-" give "/tmp/fw-" plus six characters.
    if (::mkdtemp(pattern.data()) == nullptr) {
        path.clear();
        return errno;
    }
    path = pattern;
    return 0;
}
