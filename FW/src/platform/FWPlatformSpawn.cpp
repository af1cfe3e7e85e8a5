/*
 * Starts another program with posix_spawnp, handing it an argument vector built from strings, the
 * caller's environment and standard input read from /dev/null, then reaps the child on a detached
 * thread. FWPlatformArgumentVector turns the strings into the null-terminated pointer array.
 * FWPlatformSpawn checks the arguments, prepares file actions held by FileActions and spawns the
 * program. FWPlatformShellOpen hands a single target to xdg-open through FWPlatformSpawn. Failures
 * come back as errno values in the return code.
 */
#include "platform/FWPlatformSpawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

// The caller's own environment, passed on to the child as it stands.
extern char** environ;

namespace {

const char* const kOpenProgram = "xdg-open";

// Owns the file actions of one spawn.
class FileActions {
public:
    // The result of init is kept so that the destructor destroys only actions that were
    // initialised (a result of 0).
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

}  // namespace

std::vector<char*> FWPlatformArgumentVector(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        // Each pointer points into the buffer of one string in texts, so changing or destroying
        // texts leaves the pointers dangling.
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    // The terminating null that exec and spawn require: {"xdg-open", "a"} becomes three entries,
    // the last null.
    pointers.push_back(nullptr);
    return pointers;
}

int FWPlatformSpawn(const std::vector<std::string>& arguments) {
    // An empty vector or an empty program name gives EINVAL before anything is spawned.
    if (arguments.empty() || arguments.front().empty()) {
        return EINVAL;
    }
    const std::vector<char*> argv = FWPlatformArgumentVector(arguments);
    FileActions actions;
    if (actions.Failed() != 0) {
        return actions.Failed();
    }
    // Every other descriptor of the framework is opened close-on-exec.
    if (const int failed = posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0)) {
        return failed;
    }
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so the return value is
    // passed on as it is. pid is filled here for the reaper thread.
    if (const int failed = posix_spawnp(&pid, argv[0], actions.Get(), nullptr, argv.data(), environ)) {
        return failed;
    }
    // Reaped where no caller waits for it, so no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        // Retries only on EINTR; any other failure ends the loop. The exit status is read and then
        // discarded.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

int FWPlatformShellOpen(const std::string& target) {
    // A result of 0 means only that xdg-open started, not that it opened the target.
    return FWPlatformSpawn({kOpenProgram, target});
}
