// A small service program for the service tests, built on wxDaemonApplication. What its work
// does comes from the file $HOME/helper.mode:
//   run (or no file)  loop until a stop is asked for, then return 0
//   return            return 0 at once
//   fail              end the loop by an error: m_failed set, return 1
//   raise             raise an FWException
//   die               end the process without any report
//   stuck             ignore stop requests
//   end-at-once       under the manager: end before serving it, with a line on standard error
// A second word "wait" holds the work back until the file $HOME/helper.trigger exists.
// Every step is appended to $HOME/helper.events, one line each.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "FWException.h"
#include "wxDaemonApplication.h"

extern char** environ;

namespace {

// A helper that is left behind ends by itself after this long.
constexpr auto LongestRun = std::chrono::seconds(60);
constexpr auto LoopPause = std::chrono::milliseconds(20);

std::string HomePath(const char* name) {
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/" + name;
}

std::mutex eventLock;

void Event(const std::string& text) {
    std::lock_guard<std::mutex> guard(eventLock);
    std::ofstream events(HomePath("helper.events"), std::ios::app);
    events << text << "\n";
}

std::string ReadMode(bool& wait) {
    std::ifstream file(HomePath("helper.mode"));
    std::string mode;
    std::string option;
    file >> mode >> option;
    wait = option == "wait";
    return mode.empty() ? "run" : mode;
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

class HelperService : public wxDaemonApplication {
public:
    bool OnInit() override {
        if (!wxDaemonApplication::OnInit()) {
            return false;
        }
        Event("init mode=" + std::to_string(static_cast<int>(m_mode)) + " name=" + m_serviceName +
              " file=" + m_fileName);
        bool wait = false;
        if (m_mode == Service && ReadMode(wait) == "end-at-once") {
            std::fprintf(stderr, "helper output before the end\nhelper cannot begin\n\n");
            std::fflush(stderr);
            _exit(3);
        }
        return true;
    }

    int OnExit() override {
        Event("exit");
        return wxDaemonApplication::OnExit();
    }

    int OnServiceRun() override {
        bool wait = false;
        const std::string mode = ReadMode(wait);
        std::ostringstream start;
        start << "run mode=" << mode << " pid=" << getpid();
        Event(start.str());
        DescribeProcess();
        const auto end = std::chrono::steady_clock::now() + LongestRun;
        while (wait && !Exists(HomePath("helper.trigger")) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(LoopPause);
        }
        if (mode == "return") {
            m_failed = false;
            return 0;
        }
        if (mode == "fail") {
            m_failed = true;
            return 1;
        }
        if (mode == "raise") {
            FW_THROW(FWEOperationFailed, "helper", "raised on purpose");
        }
        if (mode == "die") {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            _exit(3);
        }
        while (std::chrono::steady_clock::now() < end) {
            if (cancel_ && mode != "stuck") {
                Event("cancel-seen");
                m_failed = false;
                return 0;
            }
            std::this_thread::sleep_for(LoopPause);
        }
        Event("gave-up");
        return 0;
    }

    void OnException(const FWException& exception) override {
        Event("exception " + exception.GetText());
        wxDaemonApplication::OnException(exception);
    }

    void OnStopRequest() override {
        Event("stop-request");
        cancel_ = true;
    }

private:
    // What the service manager gave the process: environment, directory, umask, output.
    void DescribeProcess() {
        for (char** variable = environ; *variable != nullptr; ++variable) {
            Event(std::string("env ") + *variable);
        }
        char directory[4096] = "";
        if (getcwd(directory, sizeof directory) != nullptr) {
            Event(std::string("cwd ") + directory);
        }
        const mode_t mask = umask(0);
        umask(mask);
        Event("umask " + std::to_string(mask));
        std::printf("helper standard output\n");
        std::fflush(stdout);
        std::fprintf(stderr, "helper standard error\n");
    }

    std::atomic<bool> cancel_{false};
};

}  // namespace

wxIMPLEMENT_APP_CONSOLE(HelperService);
