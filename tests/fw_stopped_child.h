// A child process that stops where its work says, for tests that need another process to hold
// something (a lock, a descriptor) while they look.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

// A child process stopped where its work calls stop, until the end of the scope or Finish: the
// parent learns whether the work got there, and the child then goes on to its end.
class StoppedChild {
public:
    // Tells the parent whether the work got where it meant to stop, and waits to be released.
    using Stop = std::function<void(bool reached)>;

    // work's result is the child's exit code.
    explicit StoppedChild(const std::function<int(const Stop& stop)>& work) {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Without the parent's ends the child would keep its own release pipe open forever.
            ::close(ready[0]);
            ::close(release[1]);
            const Stop stop = [&ready, &release](bool reached) {
                const char byte = reached ? 1 : 0;
                (void)!::write(ready[1], &byte, 1);
                char ignored = 0;
                // Returns when the parent closes its end, also when the parent dies.
                (void)!::read(release[0], &ignored, 1);
            };
            ::_exit(work(stop));
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        // Bounded: work that never gets so far ends the wait as not reached.
        struct pollfd waiting = {ready[0], POLLIN, 0};
        char reached = 0;
        reached_ = ::poll(&waiting, 1, kReadyMilliseconds) == 1 && ::read(ready[0], &reached, 1) == 1 &&
                   reached == 1;
        ::close(ready[0]);
    }
    StoppedChild(const StoppedChild&) = delete;
    StoppedChild& operator=(const StoppedChild&) = delete;
    ~StoppedChild() { Finish(); }

    bool Reached() const { return reached_; }
    pid_t Pid() const { return pid_; }
    // Releases the child and waits for its end: its exit code, -1 when it did not exit.
    int Finish() {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
        }
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exitCode_;
    }

private:
    static constexpr int kReadyMilliseconds = 60000;
    pid_t pid_ = -1;
    int release_ = -1;
    bool reached_ = false;
    int exitCode_ = -1;
};
