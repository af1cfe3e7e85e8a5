// Fixtures for tests that run service programs: a private manager root, home, configuration and
// state folder in a temporary tree, programs run with their output captured, and bounded waits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FWException.h"
#include "FWServiceController.h"
#include "FWServiceFiles.h"
#include "fw_temp_tree.h"

extern char** environ;

// Polls the condition every 20 ms until it holds or the time is up; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// What a program run to its end left: its exit code (-1 when it had to be killed) and its
// standard output and error together.
struct ProgramResult {
    int exitCode = -1;
    std::string output;
};

class ServiceProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.MakeDirectory("home");
        tree_.MakeDirectory("config");
        home_.emplace("HOME", tree_.Path("home"));
        config_.emplace("XDG_CONFIG_HOME", tree_.Path("config"));
        state_.emplace("XDG_STATE_HOME", tree_.Path("state"));
        root_.emplace("FW_SERVICE_ROOT", tree_.Path("services"));
        start_.emplace("FW_SERVICE_START", std::nullopt);
        serviceName_.emplace("FW_SERVICE_NAME", std::nullopt);
    }

    std::string ServiceDirectory(const std::string& name) const {
        return tree_.Path("services/") + name + "/";
    }

    // The state as the manager sees it.
    uint32_t State(const std::string& name) const {
        uint32_t state = 0;
        FWServiceStatus status;
        long pid = 0;
        EXPECT_EQ(FWServiceQueryState(ServiceDirectory(name), state, status, pid), 0);
        return state;
    }
    // The last report in the status file.
    FWServiceStatus Report(const std::string& name, long* pid = nullptr) const {
        FWServiceStatus status;
        long processId = 0;
        const std::string path = "services/" + name + "/status";
        std::string text = tree_.Exists(path) ? tree_.Read(path) : "";
        EXPECT_TRUE(FWServiceParseStatus(text, status, processId)) << text;
        if (pid != nullptr) {
            *pid = processId;
        }
        return status;
    }

    // Runs the program with the arguments and the test's environment plus extra, to its end or
    // until the time is up (then it is killed).
    static ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& extra = {},
                                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        ProgramResult result;
        pid_t pid = 0;
        int output = StartProgram(program, arguments, extra, pid);
        if (output < 0) {
            return result;
        }
        result.output = ReadUntilClosed(output, limit);
        result.exitCode = WaitForExit(pid, limit);
        return result;
    }

    // Starts the program; the returned descriptor reads its standard output and error.
    static int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& extra, pid_t& pid) {
        std::vector<std::string> argumentTexts = {program};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        std::vector<std::string> environmentTexts;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            environmentTexts.push_back(*variable);
        }
        for (const auto& entry : extra) {
            environmentTexts.push_back(entry.first + "=" + entry.second);
        }
        std::vector<char*> argv;
        for (std::string& text : argumentTexts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& text : environmentTexts) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe";
            return -1;
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(pipeFds[1], STDERR_FILENO);
            const int input = ::open("/dev/null", O_RDONLY);
            ::dup2(input, STDIN_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        return pipeFds[0];
    }

    static std::string ReadUntilClosed(int fd, std::chrono::milliseconds limit) {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            struct pollfd entry = {fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(count));
        }
        ::close(fd);
        return text;
    }

    // The exit code, or -1 after killing a process that did not end in time.
    static int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
        int status = 0;
        const bool ended = WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the program did not end in time";
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    TempTree tree_;

private:
    std::optional<ScopedEnvironment> home_;
    std::optional<ScopedEnvironment> config_;
    std::optional<ScopedEnvironment> state_;
    std::optional<ScopedEnvironment> root_;
    std::optional<ScopedEnvironment> start_;
    std::optional<ScopedEnvironment> serviceName_;
};
