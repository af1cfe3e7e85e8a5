#include "FWServiceRuntime.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "platform/FWPlatformAccount.h"
#include "platform/FWPlatformPrivate.h"
#include "platform/FWPlatformStream.h"
#include "platform/FWPlatformSystem.h"

struct FWServiceStatusRecord {
    std::string name;
};

namespace {

// A peer has this long to send its control once connected.
constexpr int PeerControlMilliseconds = 1000;

// The one dispatcher of the process. Its fields are guarded by lock; the status record's file is
// written under reportLock.
struct Dispatcher {
    std::mutex lock;
    bool active = false;
    bool mainEnded = false;
    std::string directory;
    FWServiceStatusRecord record;
    FWServiceControlHandler handler = nullptr;
    std::vector<uint32_t> waiting;
    FWPlatformWakeup wakeup;
    std::mutex reportLock;
};

Dispatcher& TheDispatcher() {
    static Dispatcher dispatcher;
    return dispatcher;
}

bool Fail(int error) {
    errno = error;
    return false;
}

// Whether the manager started this process as the named service: it says so in the environment
// and handed over the service's lock, which this process holds.
bool StartedByManager(const std::string& name, std::string& directory, int& lockFd) {
    if (FWPlatformGetEnvironment(FWServiceNameVariable) != name) {
        return false;
    }
    directory = FWFileAddSeparator(FWPlatformGetEnvironment(FWServiceDirectoryVariable));
    const std::string lockText = FWPlatformGetEnvironment(FWServiceLockVariable);
    char* end = nullptr;
    const long fd = std::strtol(lockText.c_str(), &end, 10);
    if (lockText.empty() || end == nullptr || *end != '\0' || fd < 0 || fd > 0x7FFFFFFF) {
        return false;
    }
    lockFd = static_cast<int>(fd);
    const std::string lockPath = directory + FWServiceLockFileName;
    bool same = false;
    bool locked = false;
    return FWPlatformCheckPrivateDirectory(FWFileRemoveSeparator(directory)) == 0 &&
           FWPlatformIsSameFile(lockFd, lockPath, same) == 0 && same &&
           FWPlatformIsFileLocked(lockPath, locked) == 0 && locked;
}

// Hands a control to the handler on the calling thread, or keeps it until one is registered.
void Deliver(Dispatcher& dispatcher, uint32_t control) {
    FWServiceControlHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(dispatcher.lock);
        if (dispatcher.handler == nullptr) {
            dispatcher.waiting.push_back(control);
            return;
        }
        handler = dispatcher.handler;
    }
    handler(control);
}

void DeliverWaiting(Dispatcher& dispatcher) {
    std::vector<uint32_t> controls;
    {
        std::lock_guard<std::mutex> guard(dispatcher.lock);
        if (dispatcher.handler == nullptr) {
            return;
        }
        controls.swap(dispatcher.waiting);
    }
    for (uint32_t control : controls) {
        Deliver(dispatcher, control);
    }
}

void ServePeer(Dispatcher& dispatcher, FWPlatformControlListener& listener) {
    FWPlatformFd peer;
    unsigned peerUserId = 0;
    if (listener.Accept(peer, peerUserId) != 0) {
        return;
    }
    uint32_t control = 0;
    const int error = FWPlatformReadServiceControl(peer.Get(), PeerControlMilliseconds, control);
    if (error != 0) {
        FWPlatformAnswerServiceControl(peer.Get(), error);
        return;
    }
    // Only the service's own user, and root, may control it.
    if (peerUserId != FWPlatformEffectiveUserId() && peerUserId != 0) {
        FWPlatformAnswerServiceControl(peer.Get(), EACCES);
        return;
    }
    Deliver(dispatcher, control);
    FWPlatformAnswerServiceControl(peer.Get(), 0);
}

void Serve(Dispatcher& dispatcher, FWPlatformStopSignals& signals, FWPlatformControlListener& listener) {
    const std::vector<int> fds = {signals.Fd(), listener.Fd(), dispatcher.wakeup.Fd()};
    for (;;) {
        size_t ready = fds.size();
        if (FWPlatformWaitReadable(fds, -1, ready) != 0) {
            continue;
        }
        if (ready == 0) {
            const FWPlatformStopSignal signal = signals.Read();
            if (signal == FWPlatformStopSignal::Interrupt) {
                Deliver(dispatcher, FWServiceControlStop);
            } else if (signal == FWPlatformStopSignal::Terminate) {
                Deliver(dispatcher, FWServiceControlShutdown);
            }
        } else if (ready == 1) {
            ServePeer(dispatcher, listener);
        } else if (ready == 2) {
            dispatcher.wakeup.Clear();
            DeliverWaiting(dispatcher);
            std::lock_guard<std::mutex> guard(dispatcher.lock);
            if (dispatcher.mainEnded) {
                return;
            }
        }
    }
}

// Serves the controls while the main function runs on a thread of its own, until it has
// returned: 0, or the errno value when serving could not begin.
int Dispatch(Dispatcher& dispatcher, FWServiceMainFunction main) {
    // Before the main function's thread exists, so that it and every thread it makes leave the
    // stop signals to the dispatcher.
    FWPlatformStopSignals signals;
    FWPlatformControlListener listener;
    int error = signals.Open();
    if (error == 0) {
        error = dispatcher.wakeup.Open();
    }
    if (error == 0) {
        error = listener.Open(dispatcher.directory + FWServiceControlSocketName);
    }
    if (error != 0) {
        return error;
    }
    std::thread mainThread([&dispatcher, main] {
        main();
        {
            std::lock_guard<std::mutex> guard(dispatcher.lock);
            dispatcher.mainEnded = true;
        }
        dispatcher.wakeup.Signal();
    });
    Serve(dispatcher, signals, listener);
    mainThread.join();
    listener.Close();
    signals.Close();
    return 0;
}

}  // namespace

bool FWStartServiceCtrlDispatcher(const FWServiceTableEntry* table) {
    if (table == nullptr || table[0].name == nullptr || table[0].main == nullptr) {
        return Fail(EINVAL);
    }
    const std::string name = table[0].name;
    std::string directory;
    int lockFd = -1;
    if (!StartedByManager(name, directory, lockFd)) {
        return Fail(ENOTCONN);
    }
    Dispatcher& dispatcher = TheDispatcher();
    {
        std::lock_guard<std::mutex> guard(dispatcher.lock);
        if (dispatcher.active) {
            return Fail(EBUSY);
        }
        dispatcher.active = true;
        dispatcher.mainEnded = false;
        dispatcher.directory = directory;
        dispatcher.record.name = name;
        dispatcher.handler = nullptr;
        dispatcher.waiting.clear();
    }
    // Programs the service starts must not hold its lock after it has ended.
    FWPlatformSetCloseOnExec(lockFd);
    const int error = Dispatch(dispatcher, table[0].main);
    if (error != 0) {
        // The manager that waits for the start learns at once why the service cannot run.
        FWServiceStatus stopped;
        stopped.currentState = FWServiceStopped;
        stopped.win32ExitCode = static_cast<uint32_t>(error);
        FWServiceWriteFile(directory, FWServiceStatusFileName,
                           FWServiceFormatStatus(stopped, FWPlatformProcessId()));
    }
    {
        std::lock_guard<std::mutex> guard(dispatcher.lock);
        dispatcher.handler = nullptr;
        dispatcher.active = false;
    }
    // Set last: the clean-up above may change errno.
    return error == 0 || Fail(error);
}

FWServiceStatusHandle FWRegisterServiceCtrlHandler(const std::string& name, FWServiceControlHandler handler) {
    Dispatcher& dispatcher = TheDispatcher();
    {
        std::lock_guard<std::mutex> guard(dispatcher.lock);
        if (!dispatcher.active || name != dispatcher.record.name || handler == nullptr) {
            errno = ENOENT;
            return nullptr;
        }
        dispatcher.handler = handler;
    }
    // Controls that arrived before are handed over on the dispatcher's thread.
    dispatcher.wakeup.Signal();
    return &dispatcher.record;
}

bool FWSetServiceStatus(FWServiceStatusHandle handle, const FWServiceStatus& status) {
    Dispatcher& dispatcher = TheDispatcher();
    std::string directory;
    {
        std::lock_guard<std::mutex> guard(dispatcher.lock);
        if (!dispatcher.active || handle != &dispatcher.record) {
            return Fail(EINVAL);
        }
        directory = dispatcher.directory;
    }
    std::lock_guard<std::mutex> guard(dispatcher.reportLock);
    const int error = FWServiceWriteFile(directory, FWServiceStatusFileName,
                                         FWServiceFormatStatus(status, FWPlatformProcessId()));
    return error == 0 || Fail(error);
}

bool FWServiceIsAutostartRequest(const std::string& name) {
    return !name.empty() && FWPlatformGetEnvironment(FWServiceStartVariable) == name &&
           FWPlatformGetEnvironment(FWServiceNameVariable).empty();
}

FWStopSignalWatch::FWStopSignalWatch(std::function<void()> onStop) {
    int error = signals_.Open();
    if (error == 0) {
        error = wakeup_.Open();
    }
    if (error != 0) {
        signals_.Close();
        FW_THROW(FWEOperationFailed, "signal watch", FWGetWindowsErrorText(error));
    }
    thread_ = std::thread([this, onStop = std::move(onStop)] {
        const std::vector<int> fds = {signals_.Fd(), wakeup_.Fd()};
        for (;;) {
            size_t ready = fds.size();
            if (FWPlatformWaitReadable(fds, -1, ready) != 0 || ready == 1) {
                return;
            }
            if (ready == 0 && signals_.Read() != FWPlatformStopSignal::None) {
                onStop();
            }
        }
    });
}

FWStopSignalWatch::~FWStopSignalWatch() {
    wakeup_.Signal();
    thread_.join();
    signals_.Close();
}

void FWTerminateProcess(int exitCode) {
    FWPlatformExitProcess(exitCode);
}
