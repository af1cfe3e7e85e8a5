// The system calls behind the service manager and the service runtime (their private folders are
// in FWPlatformPrivate.h): the lock a live service holds, starting a detached program, the control
// socket, the stop signals and the process itself. Functions return 0 or the errno value of the
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FWPlatformFile.h"

// Takes an exclusive lock on the file (created with mode 0600 when missing) that lasts as long as
// any copy of the descriptor, across fork and exec: the holder's death frees it. EWOULDBLOCK when
// someone else holds it. The descriptor is close-on-exec and never one of 0, 1 and 2.
int FWPlatformLockFile(const std::string& path, FWPlatformFd& fd);
// Whether someone holds that lock on the file. A missing file is not locked.
int FWPlatformIsFileLocked(const std::string& path, bool& locked);
// 0 or the errno value.
int FWPlatformSetCloseOnExec(int fd);

// Starts a program that outlives its starter: a new session, detached by a second fork, run by
// execve (no shell, no search path) with exactly the arguments and environment given, the
// working directory, standard input from /dev/null, standard output and error appended to
// outputPath, the signal mask and handlers reset and the umask 077. No descriptor of the starter
// reaches the program except keepFd. Returns once the program runs (0) or its start failed (the
// errno value, such as ENOENT for a missing program); ETIMEDOUT after waitMilliseconds.
struct FWPlatformLaunchRequest {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // "NAME=value"
    std::string workingDirectory;
    std::string outputPath;
    int keepFd = -1;
    int waitMilliseconds = 10000;
};
int FWPlatformLaunchDetached(const FWPlatformLaunchRequest& request);

// What the file holds after its first from bytes, at most its last limit bytes; a link is not
// followed, and only a regular file is read.
int FWPlatformReadFileTail(const std::string& path, int64_t from, size_t limit, std::string& text);

// Control sockets take paths of any length: one too long for a socket address is reached through
// its directory. 0 when a socket can be made and reached at the path (its directory must exist),
// ENAMETOOLONG when its length rules that out.
int FWPlatformCheckSocketPath(const std::string& socketPath);
// Sends one control code over the service's Unix socket and waits up to timeoutMilliseconds for
// its answer: 0 when the service took the control, else the errno value it answered with.
int FWPlatformSendServiceControl(const std::string& socketPath, unsigned control, int timeoutMilliseconds,
                                 int& answer);

// The listening end of the control socket, served by the service.
class FWPlatformControlListener {
public:
    FWPlatformControlListener() = default;
    FWPlatformControlListener(const FWPlatformControlListener&) = delete;
    FWPlatformControlListener& operator=(const FWPlatformControlListener&) = delete;
    ~FWPlatformControlListener() { Close(); }

    // Listens at the path with mode 0600; a socket left there by an earlier run is replaced, any
    // other kind of file is not (EEXIST).
    int Open(const std::string& socketPath);
    int Fd() const { return socket_.Get(); }
    // Accepts one waiting peer, with the user id it connected as.
    int Accept(FWPlatformFd& peer, unsigned& peerUserId);
    // Stops listening and removes the socket file.
    void Close();

private:
    FWPlatformFd socket_;
    std::string path_;
};
// One control code from a peer, waiting at most timeoutMilliseconds; EPROTO for a malformed one.
int FWPlatformReadServiceControl(int fd, int timeoutMilliseconds, unsigned& control);
int FWPlatformAnswerServiceControl(int fd, int answer);

// The two signals that ask a program to stop.
enum class FWPlatformStopSignal { None, Interrupt, Terminate };

// Receives SIGINT and SIGTERM through a descriptor instead of their default action. Open blocks
// both for the calling thread, so it must run before the program makes other threads; Close, on
// the same thread, drops pending ones and restores the mask.
class FWPlatformStopSignals {
public:
    FWPlatformStopSignals() = default;
    FWPlatformStopSignals(const FWPlatformStopSignals&) = delete;
    FWPlatformStopSignals& operator=(const FWPlatformStopSignals&) = delete;
    ~FWPlatformStopSignals() { Close(); }

    int Open();
    int Fd() const { return fd_.Get(); }
    // The next pending signal; None when there is none.
    FWPlatformStopSignal Read();
    void Close();

private:
    FWPlatformFd fd_;
    std::vector<unsigned char> oldMask_;
};

// A descriptor that becomes readable when another thread signals it.
class FWPlatformWakeup {
public:
    int Open();
    int Fd() const { return fd_.Get(); }
    void Signal();
    void Clear();

private:
    FWPlatformFd fd_;
};

// Waits until one of the descriptors can be read: ready is its index, or fds.size() after the
// time-out (-1: none).
int FWPlatformWaitReadable(const std::vector<int>& fds, int timeoutMilliseconds, size_t& ready);

long FWPlatformProcessId();
// Flushes the standard streams and ends the process at once with the code, skipping every
// clean-up of the program.
[[noreturn]] void FWPlatformExitProcess(int code);
