// Fixtures for the service tests with the helper service program (tests/fw_service_helper.cpp).
// Helpers that a test leaves running are killed at its end.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FWException.h"
#include "FWServiceController.h"
#include "FWServiceFiles.h"
#include "fw_service_process.h"

inline const char* HelperPath() {
    return FW_SERVICE_HELPER;
}

// The helper's service name: the product name followed by "Service".
inline const std::string& HelperServiceName() {
    static const std::string name = "VelsumService";
    return name;
}

class ServiceTest : public ServiceProcessTest {
protected:
    void TearDown() override {
        // A helper that is still alive would outlive the test's tree.
        for (long pid : HelperProcessIds()) {
            if (pid > 0) {
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
        }
        WaitUntil([this] { return State() == FWServiceStopped; }, std::chrono::seconds(5));
    }

    std::string ServiceDirectory() const { return ServiceProcessTest::ServiceDirectory(HelperServiceName()); }
    std::string AutostartPath() const {
        return tree_.Path("config/autostart/") + HelperServiceName() + ".desktop";
    }

    // The helper's work; with wait it holds back until Trigger.
    void SetMode(const std::string& mode, bool wait = false) const {
        tree_.WriteFile("home/helper.mode", mode + (wait ? " wait\n" : "\n"));
        if (tree_.Exists("home/helper.trigger")) {
            std::filesystem::remove(tree_.Path("home/helper.trigger"));
        }
    }
    void Trigger() const { tree_.WriteFile("home/helper.trigger", ""); }
    std::string Events() const {
        return tree_.Exists("home/helper.events") ? tree_.Read("home/helper.events") : "";
    }
    bool HasEvent(const std::string& text) const { return Events().find(text) != std::string::npos; }
    bool WaitForEvent(const std::string& text,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        return WaitUntil([&] { return HasEvent(text); }, limit);
    }

    uint32_t State() const { return ServiceProcessTest::State(HelperServiceName()); }
    FWServiceStatus Report(long* pid = nullptr) const {
        return ServiceProcessTest::Report(HelperServiceName(), pid);
    }

    // The ids of the helper processes that said they run.
    std::vector<long> HelperProcessIds() const {
        std::vector<long> pids;
        const std::string events = Events();
        for (size_t at = events.find(" pid="); at != std::string::npos; at = events.find(" pid=", at + 1)) {
            pids.push_back(std::strtol(events.c_str() + at + 5, nullptr, 10));
        }
        return pids;
    }
    long LastHelperProcessId() const {
        const std::vector<long> pids = HelperProcessIds();
        return pids.empty() ? 0 : pids.back();
    }

    void InstallHelper() const {
        FWServiceInstall(HelperServiceName(), "Velsum Service Helper", HelperPath(), "", "");
    }

    // Runs the helper (see ServiceProcessTest::RunProgram).
    static ProgramResult RunProgram(const std::vector<std::string>& arguments,
                                    const std::map<std::string, std::string>& extra = {},
                                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return ServiceProcessTest::RunProgram(HelperPath(), arguments, extra, limit);
    }
    static int StartProgram(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& extra, pid_t& pid) {
        return ServiceProcessTest::StartProgram(HelperPath(), arguments, extra, pid);
    }
};

// The FWECantControlService word of the call, or "" when it raised nothing.
inline std::string ServiceFailure(const std::function<void()>& call, std::string* text = nullptr) {
    try {
        call();
    } catch (const FWException& e) {
        if (text != nullptr) {
            *text = e.GetText();
        }
        const std::string message = e.GetText();
        const std::string prefix = "Cannot ";
        if (e.GetCode() != FWCodeCantControlService || message.compare(0, prefix.size(), prefix) != 0) {
            return "other: " + message;
        }
        return message.substr(prefix.size(), message.find(' ', prefix.size()) - prefix.size());
    }
    return "";
}
