// The service's side of the per-user service manager, shaped like the Windows service runtime:
// a dispatcher that serves controls while the service's main function runs on a thread of its
// own, a control handler registered by name, and status reports. Also the clean stop of a
// console program on SIGINT and SIGTERM, and the process's immediate end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "FWServiceFiles.h"
#include "platform/FWPlatformService.h"

using FWServiceMainFunction = void (*)();
using FWServiceControlHandler = void (*)(uint32_t control);

// A dispatch table: one entry, then one with a null name.
struct FWServiceTableEntry {
    const char* name;
    FWServiceMainFunction main;
};

struct FWServiceStatusRecord;
using FWServiceStatusHandle = FWServiceStatusRecord*;

// Connects the process to the manager that started it and serves the table's service: its main
// function runs on a new thread, while the calling thread hands every control to the registered
// handler: those of peers on the control socket that run as the service's user or as root
// (others are refused), SIGINT as stop and SIGTERM as shut-down. Controls that come before the
// handler is registered wait for it. Returns true once the main function has returned. False,
// with errno ENOTCONN, when the manager did not start this process as that service, and EBUSY
// while a dispatcher runs already.
bool FWStartServiceCtrlDispatcher(const FWServiceTableEntry* table);
// Registers the handler of the dispatcher's service; null with errno ENOENT for another name or
// when no dispatcher runs.
FWServiceStatusHandle FWRegisterServiceCtrlHandler(const std::string& name, FWServiceControlHandler handler);
// Stores the report where the manager reads it; false with errno set when that fails. Reports
// are written one at a time, in the order of the calls.
bool FWSetServiceStatus(FWServiceStatusHandle handle, const FWServiceStatus& status);

// True when the process was started to ask the manager to start the named service (the
// autostart entry written at install does that at login).
bool FWServiceIsAutostartRequest(const std::string& name);

// While it lives, SIGINT and SIGTERM do not end the process: each calls onStop on a thread of
// the watch's own. Made before the program starts other threads, destroyed on the same thread.
// Raises FWEOperationFailed "signal watch" when the signals cannot be caught.
class FWStopSignalWatch {
public:
    explicit FWStopSignalWatch(std::function<void()> onStop);
    FWStopSignalWatch(const FWStopSignalWatch&) = delete;
    FWStopSignalWatch& operator=(const FWStopSignalWatch&) = delete;
    ~FWStopSignalWatch();

private:
    FWPlatformStopSignals signals_;
    FWPlatformWakeup wakeup_;
    std::thread thread_;
};

// Ends the process at once with the exit code; nothing else of the program runs.
[[noreturn]] void FWTerminateProcess(int exitCode);
