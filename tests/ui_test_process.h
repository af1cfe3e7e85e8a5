// A program of the GUI tests started as a child process: the given environment settings come
// before the inherited ones (so they win), and one of its output streams is read line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class wxTestProcess {
public:
    wxTestProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& extraEnvironment = {}, int outputFd = STDOUT_FILENO) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        std::vector<std::string> environment = extraEnvironment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::vector<std::string> argumentTexts = {program};
        argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : argumentTexts) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& text : environment) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], outputFd);
        const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        output_ = ends[0];
        if (error != 0) {
            ADD_FAILURE() << "cannot start " << program << ": " << error;
            pid_ = -1;
        }
    }
    wxTestProcess(const wxTestProcess&) = delete;
    wxTestProcess& operator=(const wxTestProcess&) = delete;
    ~wxTestProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) {
            ::close(output_);
        }
    }

    // The next line of output; nothing when the program ended or stayed silent for 20 seconds.
    std::optional<std::string> ReadLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (output_ < 0 || left.count() <= 0) {
                return std::nullopt;
            }
            pollfd ready = {output_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[512];
            const ssize_t got = ::read(output_, chunk, sizeof(chunk));
            if (got <= 0) {
                return std::nullopt;
            }
            buffered_.append(chunk, static_cast<size_t>(got));
        }
    }
    // Every line until the program closes its output.
    std::vector<std::string> ReadRest() {
        std::vector<std::string> lines;
        while (auto line = ReadLine()) {
            lines.push_back(*line);
        }
        return lines;
    }
    pid_t Pid() const { return pid_; }
    void Signal(int signalNumber) {
        if (pid_ > 0) {
            ::kill(pid_, signalNumber);
        }
    }
    // Sends the signal and waits until the program took it (no longer pending: its handler ran
    // or its default action began) or ended; false when it still waited after 20 seconds. A
    // program that stopped itself goes on then and takes it where it stopped.
    bool SignalTaken(int signalNumber) {
        Signal(signalNumber);
        Signal(SIGCONT);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (IsRunning() && IsPending(signalNumber)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Waits until the program stopped itself (SIGSTOP); false when it ended, or still ran after
    // 20 seconds.
    bool Stopped() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid_ > 0) {
            int status = 0;
            const pid_t changed = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
            if (changed == pid_ && WIFSTOPPED(status)) {
                return true;
            }
            if (changed == pid_) {
                status_ = status;
                pid_ = -1;
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // False once the program ended; Wait then gives how.
    bool IsRunning() {
        if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
        }
        return pid_ > 0;
    }
    // The wait status once the program ended within the limit (WIFSIGNALED for a crash); nothing
    // while it still runs then.
    std::optional<int> EndedWithin(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (IsRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }
    // The exit code; -1 when it did not end normally within 20 seconds (it is killed then).
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (IsRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

private:
    // Whether the signal waits to be delivered, to the process or to its main thread.
    bool IsPending(int signalNumber) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        const unsigned long long bit = 1ULL << (signalNumber - 1);
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
                if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                    return true;
                }
            }
        }
        return false;
    }

    pid_t pid_ = -1;
    int status_ = 0;
    int output_ = -1;
    std::string buffered_;
};
