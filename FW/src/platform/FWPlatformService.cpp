/*
 * Service plumbing for Linux: whole-file locks, starting a detached program, reading the end of a
 * log, a Unix-socket control channel, stop signals, wakeups and polling. A control travels as one
 * decimal line from FWPlatformSendServiceControl to a listener that Open binds and Accept takes,
 * and FWPlatformReadServiceControl and FWPlatformAnswerServiceControl carry it and its answer.
 * FWPlatformLaunchDetached forks twice and learns through a close-on-exec pipe whether the
 * program's exec happened or which errno stopped it. FWPlatformStopSignals must be opened before
 * Read and closed to restore the thread's signal mask. Every function returns 0 or an errno value.
 */
#include "platform/FWPlatformService.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/FWPlatformShell.h"

namespace {

// Used for the lock file, the started program's output file and the listening socket: only the
// owning account may read or write.
constexpr mode_t PrivateFileMode = 0600;
// Upper bound of descriptors to mark close-on-exec where close_range is missing.
constexpr int DescriptorScanLimit = 65536;
// A control travels as its decimal code and a line end; the answer likewise.
constexpr size_t ControlLineLimit = 16;
// How many connections the kernel queues before Accept takes them.
constexpr int ListenBacklog = 8;
// Exit status of a forked child that failed; the starter learns the reason from the report pipe,
// not from this status.
constexpr int ExecFailedExitCode = 127;
// The folder that names each open descriptor of the process, links followed.
const char* const ProcessDescriptorFolder = "/proc/self/fd/";

// Never 0, so a failed call whose errno was cleared still reads as a failure.
int LastError() {
    return errno != 0 ? errno : EIO;
}

// Milliseconds left of a wait that began at start; -1 stays -1 (no time-out).
int Remaining(std::chrono::steady_clock::time_point start, int timeoutMilliseconds) {
    // Example: a timeout of 500 with 200 ms spent leaves 300; with 600 spent it gives 0, so poll
    // returns at once.
    if (timeoutMilliseconds < 0) {
        return -1;
    }
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    return spent >= timeoutMilliseconds ? 0 : static_cast<int>(timeoutMilliseconds - spent);
}

// Waits for one descriptor to become readable: 0, ETIMEDOUT, or the errno value.
int WaitReadable(int fd, std::chrono::steady_clock::time_point start, int timeoutMilliseconds) {
    // On EINTR the remaining time is taken again from start, so signals do not stretch the total
    // wait.
    for (;;) {
        struct pollfd entry = {fd, POLLIN, 0};
        const int result = ::poll(&entry, 1, Remaining(start, timeoutMilliseconds));
        if (result > 0) {
            return 0;
        }
        if (result == 0) {
            return ETIMEDOUT;
        }
        if (errno != EINTR) {
            return LastError();
        }
    }
}

// Reads one line ("123\n") of at most ControlLineLimit bytes into value.
int ReadNumberLine(int fd, int timeoutMilliseconds, long& value) {
    // One start for the whole line: the timeout bounds all bytes together, not each byte.
    const auto start = std::chrono::steady_clock::now();
    std::string line;
    while (line.size() < ControlLineLimit) {
        const int error = WaitReadable(fd, start, timeoutMilliseconds);
        if (error != 0) {
            return error;
        }
        char byte = 0;
        // One byte at a time, so nothing after the line end is taken from the descriptor.
        const ssize_t count = ::read(fd, &byte, 1);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return LastError();
        }
        // End of stream before the line end: the peer hung up mid-line.
        if (count == 0) {
            return EPROTO;
        }
        if (byte == '\n') {
            if (line.empty()) {
                return EPROTO;
            }
            char* end = nullptr;
            // errno is cleared so that an ERANGE from strtol can be told apart.
            errno = 0;
            value = std::strtol(line.c_str(), &end, 10);
            return errno == 0 && end != nullptr && *end == '\0' ? 0 : EPROTO;
        }
        // Only decimal digits are taken: a sign, a space or a carriage return makes the line
        // invalid.
        if (byte < '0' || byte > '9') {
            return EPROTO;
        }
        line += byte;
    }
    // Reached after 16 digits without a line end; at most 15 digits and '\n' are accepted.
    return EPROTO;
}

// Sends on a socket without SIGPIPE: a peer that hung up must not end the process.
int SendNumberLine(int fd, long value) {
    // Example: 42 becomes "42\n", three bytes.
    const std::string line = std::to_string(value) + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        // send may take part of the line; the loop sends the rest from the offset reached.
        const ssize_t count = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return LastError();
        }
        sent += static_cast<size_t>(count);
    }
    return 0;
}

// A Unix socket's address for a path of any length: the path itself where it fits, else its name
// reached through a descriptor of its directory (/proc/self/fd/N/name), which stays open as long
// as the address is used.
struct SocketAddress {
    struct sockaddr_un address;
    // Open only for the long form; closing it makes the /proc name lead nowhere, so it must
    // outlive every bind or connect through the address.
    FWPlatformFd directory;

    // The cast that bind and connect need.
    const struct sockaddr* Get() const { return reinterpret_cast<const struct sockaddr*>(&address); }
};

// Resets result on every call, so a failure leaves no descriptor of an earlier call open. Example:
// a 150-byte path ending in "/svc.sock" becomes "/proc/self/fd/5/svc.sock" when its directory
// opens as 5.
int MakeSocketAddress(const std::string& path, SocketAddress& result) {
    result.address = {};
    result.address.sun_family = AF_UNIX;
    result.directory = FWPlatformFd();
    if (path.empty()) {
        return EINVAL;
    }
    std::string reachable = path;
    // ">=" because the terminating NUL must also fit in sun_path.
    if (path.size() >= sizeof result.address.sun_path) {
        const size_t slash = path.rfind('/');
        // No slash, or one at the end, leaves no name to put after the directory.
        if (slash == std::string::npos || slash + 1 == path.size()) {
            return ENAMETOOLONG;
        }
        // A path like "/name" has the root as its directory.
        const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
        // O_PATH names the directory without needing read permission on it.
        FWPlatformFd fd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd.IsOpen()) {
            return LastError();
        }
        const std::string through = ProcessDescriptorFolder + std::to_string(fd.Get());
        // Without the process's descriptor folder no short name leads to the socket.
        if (::access(through.c_str(), X_OK) != 0) {
            return ENAMETOOLONG;
        }
        // substr keeps the slash, giving ".../fd/N/name".
        reachable = through + path.substr(slash);
        result.directory = std::move(fd);
    }
    // The short form still fails when the last name alone is too long.
    if (reachable.size() >= sizeof result.address.sun_path) {
        return ENAMETOOLONG;
    }
    // Copies the NUL as well.
    std::memcpy(result.address.sun_path, reachable.c_str(), reachable.size() + 1);
    return 0;
}

// In the forked children only async-signal-safe calls follow: report the failure to the starter
// and end.
[[noreturn]] void FailChild(int reportFd, int error) {
    // The errno value goes as raw bytes; the reader is the same program, so sizes match. Nothing
    // is left to do if the write fails.
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    ::_exit(ExecFailedExitCode);
}

// Marks every descriptor from 3 on close-on-exec.
void CloseInheritedDescriptors() {
    // Marked, not closed: the report pipe must stay open until exec, and close-on-exec closes it
    // exactly then.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    // Fallback where close_range fails; errors for descriptors that are not open are ignored.
    for (int fd = 3; fd < DescriptorScanLimit; ++fd) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// Runs in the grandchild. Signal masks and ignored signals survive exec, so the blocked SIGINT and
// SIGTERM of FWPlatformStopSignals are reset here, or the program could not be stopped by them.
[[noreturn]] void RunDetachedProgram(const FWPlatformLaunchRequest& request, char* const* arguments,
                                     char* const* environment, int reportFd) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    // Signals that cannot be changed (SIGKILL, SIGSTOP) just fail and are skipped.
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        ::sigaction(signalNumber, &defaultAction, nullptr);
    }
    ::umask(077);
    // Every failure below goes through the report pipe, so the starter returns that errno value.
    if (::chdir(request.workingDirectory.c_str()) != 0) {
        FailChild(reportFd, LastError());
    }
    // Input is empty; output is appended to, created 0600 when missing, and O_NOFOLLOW refuses a
    // link as its last name.
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = ::open(request.outputPath.c_str(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PrivateFileMode);
    if (input < 0 || output < 0) {
        FailChild(reportFd, LastError());
    }
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(output, STDERR_FILENO) < 0) {
        FailChild(reportFd, LastError());
    }
    // This also marks reportFd and the original input and output descriptors, so exec closes them
    // and the starter's read sees end of file.
    CloseInheritedDescriptors();
    // dup2 onto itself keeps close-on-exec: clear it on the three standard descriptors.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, request.keepFd}) {
        // request.keepFd, when not negative, is also kept open across exec.
        if (fd >= 0 && ::fcntl(fd, F_SETFD, 0) != 0) {
            FailChild(reportFd, LastError());
        }
    }
    ::execve(request.program.c_str(), arguments, environment);
    // execve returns only on failure.
    FailChild(reportFd, LastError());
}

}  // namespace

// Creates the file 0600 when missing and takes a non-blocking write lock on all of it. The lock
// belongs to the open file description, so it lasts while fd or any duplicate of it, inherited
// ones too, stays open; fd is changed only on success.
int FWPlatformLockFile(const std::string& path, FWPlatformFd& fd) {
    FWPlatformFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PrivateFileMode));
    if (!file.IsOpen()) {
        return LastError();
    }
    // The open can land on 0, 1 or 2 when those were closed.
    if (file.Get() <= STDERR_FILENO) {
        // The started program gets its own 0, 1 and 2; the lock must not be one of them.
        FWPlatformFd moved(::fcntl(file.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!moved.IsOpen()) {
            return LastError();
        }
        file = std::move(moved);
    }
    // A zeroed flock covers the whole file (start 0, length 0); OFD locks also need l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(file.Get(), F_OFD_SETLK, &lock) != 0) {
        // Both EAGAIN and EACCES mean another holder has the lock.
        return errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : LastError();
    }
    fd = std::move(file);
    return 0;
}

// A missing file is not an error: locked stays false. The new description holds no lock, so a lock
// held through any other description, this process's included, reads as locked.
int FWPlatformIsFileLocked(const std::string& path, bool& locked) {
    locked = false;
    FWPlatformFd file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!file.IsOpen()) {
        return errno == ENOENT ? 0 : LastError();
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(file.Get(), F_OFD_GETLK, &lock) != 0) {
        return LastError();
    }
    // F_OFD_GETLK puts the conflicting lock's type in l_type, or F_UNLCK when there is none.
    locked = lock.l_type != F_UNLCK;
    return 0;
}

int FWPlatformSetCloseOnExec(int fd) {
    return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? 0 : LastError();
}

// The first child starts a new session and forks; the grandchild runs the program and is not a
// session leader. Returns 0 once exec happened, the child's errno value on failure, or ETIMEDOUT
// when neither is seen within waitMilliseconds, though the program may still start later.
int FWPlatformLaunchDetached(const FWPlatformLaunchRequest& request) {
    if (request.program.empty() || request.arguments.empty()) {
        return EINVAL;
    }
    // Everything the children need is made before fork: they may not allocate.
    const std::vector<char*> arguments = FWPlatformArgumentVector(request.arguments);
    const std::vector<char*> environment = FWPlatformArgumentVector(request.environment);
    int report[2] = {-1, -1};
    // O_CLOEXEC: the write end closes by itself at the program's exec.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return LastError();
    }
    // Both ends close on every return path.
    FWPlatformFd reportRead(report[0]);
    FWPlatformFd reportWrite(report[1]);

    const pid_t child = ::fork();
    if (child < 0) {
        return LastError();
    }
    if (child == 0) {
        if (::setsid() < 0) {
            FailChild(reportWrite.Get(), LastError());
        }
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            FailChild(reportWrite.Get(), LastError());
        }
        // The first child ends at once, so the starter's waitpid below returns soon.
        if (grandchild > 0) {
            ::_exit(0);
        }
        // The grandchild; it never returns.
        RunDetachedProgram(request, arguments.data(), environment.data(), reportWrite.Get());
    }

    // The starter's own write end must close, or end of file could never be seen.
    reportWrite.Close();
    int status = 0;
    // Reaps the first child so it leaves no zombie; its status is not used.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The report pipe closes at the program's exec, or carries the errno value of a failure.
    const auto start = std::chrono::steady_clock::now();
    int error = WaitReadable(reportRead.Get(), start, request.waitMilliseconds);
    if (error != 0) {
        return error;
    }
    int childError = 0;
    ssize_t count = 0;
    do {
        count = ::read(reportRead.Get(), &childError, sizeof childError);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        return LastError();
    }
    // Zero bytes means the pipe closed at exec (0); a whole nonzero int is the child's error;
    // anything else is EIO.
    return count == 0 ? 0 : (count == sizeof childError && childError != 0 ? childError : EIO);
}

// Example: a 1000-byte file with from 100 and limit 300 gives bytes 700 to 999. A negative from
// counts as 0; from at or past the end gives empty text and 0. O_NONBLOCK keeps a FIFO from
// blocking the open before S_ISREG refuses it.
int FWPlatformReadFileTail(const std::string& path, int64_t from, size_t limit, std::string& text) {
    text.clear();
    FWPlatformFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) {
        return LastError();
    }
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) {
        return LastError();
    }
    if (!S_ISREG(status.st_mode)) {
        return EINVAL;
    }
    const int64_t size = static_cast<int64_t>(status.st_size);
    int64_t begin = from < 0 ? 0 : from;
    // When more than limit bytes follow from, the newest limit bytes are kept.
    if (size - begin > static_cast<int64_t>(limit)) {
        begin = size - static_cast<int64_t>(limit);
    }
    if (begin >= size) {
        return 0;
    }
    text.resize(static_cast<size_t>(size - begin));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::pread(file.Get(), &text[done], text.size() - done, begin + done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return LastError();
        }
        // The file shrank after fstat: the text is cut to what was read.
        if (count == 0) {
            break;
        }
        done += static_cast<size_t>(count);
    }
    text.resize(done);
    return 0;
}

// Only builds the address; any directory descriptor it opened closes on return.
int FWPlatformCheckSocketPath(const std::string& socketPath) {
    SocketAddress address;
    return MakeSocketAddress(socketPath, address);
}

int FWPlatformSendServiceControl(const std::string& socketPath, unsigned control, int timeoutMilliseconds,
                                 int& answer) {
    // answer stays 0 on every failure.
    answer = 0;
    SocketAddress address;
    int error = MakeSocketAddress(socketPath, address);
    if (error != 0) {
        return error;
    }
    FWPlatformFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.IsOpen()) {
        return LastError();
    }
    // A local stream connect does not wait for the server; only the answer may take time.
    if (::connect(socket.Get(), address.Get(), sizeof address.address) != 0) {
        return LastError();
    }
    error = SendNumberLine(socket.Get(), static_cast<long>(control));
    // A service that refused the peer may have answered and hung up already: read its answer.
    if (error != 0 && error != EPIPE && error != ECONNRESET) {
        return error;
    }
    long value = 0;
    // Only the answer is bounded by timeoutMilliseconds.
    error = ReadNumberLine(socket.Get(), timeoutMilliseconds, value);
    if (error != 0) {
        return error;
    }
    answer = static_cast<int>(value);
    return 0;
}

// lstat sees a link itself: only a socket already at the path is removed and replaced; anything
// else gives EEXIST. The socket is non-blocking, so Accept with nothing queued fails with EAGAIN
// instead of waiting.
int FWPlatformControlListener::Open(const std::string& socketPath) {
    Close();
    SocketAddress address;
    int error = MakeSocketAddress(socketPath, address);
    if (error != 0) {
        return error;
    }
    struct stat existing {};
    if (::lstat(socketPath.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            return EEXIST;
        }
        if (::unlink(socketPath.c_str()) != 0) {
            return LastError();
        }
    }
    FWPlatformFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.IsOpen()) {
        return LastError();
    }
    if (::bind(socket.Get(), address.Get(), sizeof address.address) != 0) {
        return LastError();
    }
    // Set before chmod and listen so that Close on their failure removes the bound socket file.
    path_ = socketPath;
    socket_ = std::move(socket);
    if (::chmod(socketPath.c_str(), PrivateFileMode) != 0 || ::listen(socket_.Get(), ListenBacklog) != 0) {
        error = LastError();
        Close();
        return error;
    }
    return 0;
}

// peerUserId is the account that made the connection; the accepted socket blocks, and
// ReadNumberLine polls before each read.
int FWPlatformControlListener::Accept(FWPlatformFd& peer, unsigned& peerUserId) {
    FWPlatformFd connection(::accept4(socket_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.IsOpen()) {
        return LastError();
    }
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(connection.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return LastError();
    }
    peerUserId = credentials.uid;
    peer = std::move(connection);
    return 0;
}

// Removes the path only when this listener has an open socket, so closing an unopened listener
// unlinks nothing.
void FWPlatformControlListener::Close() {
    if (socket_.IsOpen()) {
        socket_.Close();
        ::unlink(path_.c_str());
    }
    path_.clear();
}

// Values outside 0 to 65535 are refused, so control always fits 16 bits.
int FWPlatformReadServiceControl(int fd, int timeoutMilliseconds, unsigned& control) {
    long value = 0;
    const int error = ReadNumberLine(fd, timeoutMilliseconds, value);
    if (error != 0) {
        return error;
    }
    if (value < 0 || value > 0xFFFF) {
        return EPROTO;
    }
    control = static_cast<unsigned>(value);
    return 0;
}

// A negative answer is sent with a leading '-'.
int FWPlatformAnswerServiceControl(int fd, int answer) {
    return SendNumberLine(fd, answer);
}

// Blocks SIGINT and SIGTERM in the calling thread only, so they queue for the signalfd instead of
// ending the process; the previous mask is kept for Close.
int FWPlatformStopSignals::Open() {
    Close();
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t old;
    // pthread_sigmask returns its error number instead of setting errno.
    int error = ::pthread_sigmask(SIG_BLOCK, &stopSignals, &old);
    if (error != 0) {
        return error;
    }
    FWPlatformFd fd(::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd.IsOpen()) {
        // On failure the previous mask is restored at once.
        error = LastError();
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return error;
    }
    // The saved sigset_t is kept as raw bytes.
    oldMask_.assign(reinterpret_cast<const unsigned char*>(&old),
                    reinterpret_cast<const unsigned char*>(&old) + sizeof old);
    fd_ = std::move(fd);
    return 0;
}

// Returns None when nothing is pending (the non-blocking read fails) or the read is short; any
// other signal number is skipped.
FWPlatformStopSignal FWPlatformStopSignals::Read() {
    struct signalfd_siginfo info {};
    for (;;) {
        const ssize_t count = ::read(fd_.Get(), &info, sizeof info);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count != static_cast<ssize_t>(sizeof info)) {
            return FWPlatformStopSignal::None;
        }
        if (info.ssi_signo == SIGINT) {
            return FWPlatformStopSignal::Interrupt;
        }
        if (info.ssi_signo == SIGTERM) {
            return FWPlatformStopSignal::Terminate;
        }
    }
}

// Order matters: drain, close, discard pending signals, then unblock.
void FWPlatformStopSignals::Close() {
    if (!fd_.IsOpen()) {
        return;
    }
    // Pending stop signals are read and dropped.
    while (Read() != FWPlatformStopSignal::None) {
    }
    fd_.Close();
    sigset_t old;
    std::memcpy(&old, oldMask_.data(), sizeof old);
    // A signal that arrived after the last read still waits in the mask: drop it, so that
    // unblocking does not end the process with its default action.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    const struct timespec now = {0, 0};
    // A zero timeout never waits: each call takes one pending signal, and -1 ends the loop when
    // none is left.
    while (::sigtimedwait(&stopSignals, nullptr, &now) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    oldMask_.clear();
}

// A non-blocking counter: readable while it is above 0.
int FWPlatformWakeup::Open() {
    FWPlatformFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd.IsOpen()) {
        return LastError();
    }
    fd_ = std::move(fd);
    return 0;
}

// Adds 1; several Signal calls before a Clear make one readable state.
void FWPlatformWakeup::Signal() {
    const uint64_t one = 1;
    ssize_t ignored = ::write(fd_.Get(), &one, sizeof one);
    (void)ignored;
}

// One read resets the counter to 0; on 0 it fails with EAGAIN, which is ignored.
void FWPlatformWakeup::Clear() {
    uint64_t value = 0;
    ssize_t ignored = ::read(fd_.Get(), &value, sizeof value);
    (void)ignored;
}

// ready is the index of the first descriptor with any event, POLLHUP, POLLERR and POLLNVAL
// included; fds.size() means the time ran out. Example: fds {a, b} with only b readable gives 1.
int FWPlatformWaitReadable(const std::vector<int>& fds, int timeoutMilliseconds, size_t& ready) {
    std::vector<struct pollfd> entries;
    for (int fd : fds) {
        entries.push_back({fd, POLLIN, 0});
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int result = ::poll(entries.data(), entries.size(), Remaining(start, timeoutMilliseconds));
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return LastError();
        }
        ready = fds.size();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].revents != 0) {
                ready = i;
                break;
            }
        }
        return 0;
    }
}

long FWPlatformProcessId() {
    return static_cast<long>(::getpid());
}

// _exit skips stdio flushing, atexit handlers and static destructors, so all open streams are
// flushed first.
void FWPlatformExitProcess(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}
