/*
 * Puts the POSIX socket calls behind the framework's names. Tables translate errno values and
 * getaddrinfo codes into the Windows-style codes of FWSocketErrorCode. The open, connect, send and
 * receive wrappers return errno values, and the poll wrapper resumes after signals against one
 * fixed deadline. Resolve checks the host and the service text before getaddrinfo and copies only
 * the first result. The address helpers read the family and port out of raw storage with memcpy.
 */
#include "platform/FWPlatformSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/FWPlatformError.h"

// Gets its values here from the system headers; the header only declares these constants.
const int FWPlatformSocketFamilyIPv4 = AF_INET;
const int FWPlatformSocketFamilyIPv6 = AF_INET6;

namespace {

struct CodePair {
    int from;
    int to;
};

// Several errno values share one code (EACCES and EPERM, EMFILE and ENFILE, ENOBUFS and ENOMEM).
// EWOULDBLOCK is handled before this table.
constexpr CodePair ErrnoCodes[] = {
    {EINTR, FWSocketErrorInterrupted},
    {EBADF, FWSocketErrorBadDescriptor},
    {EACCES, FWSocketErrorAccess},
    {EPERM, FWSocketErrorAccess},
    {EFAULT, FWSocketErrorFault},
    {EINVAL, FWSocketErrorInvalid},
    {EMFILE, FWSocketErrorTooManyFiles},
    {ENFILE, FWSocketErrorTooManyFiles},
    {EAGAIN, FWSocketErrorWouldBlock},
    {EINPROGRESS, FWSocketErrorInProgress},
    {EALREADY, FWSocketErrorAlready},
    {ENOTSOCK, FWSocketErrorNotSocket},
    {EDESTADDRREQ, FWSocketErrorDestinationRequired},
    {EMSGSIZE, FWSocketErrorMessageSize},
    {EPROTOTYPE, FWSocketErrorProtocolType},
    {ENOPROTOOPT, FWSocketErrorProtocolOption},
    {EPROTONOSUPPORT, FWSocketErrorProtocolNotSupported},
    {ESOCKTNOSUPPORT, FWSocketErrorSocketTypeNotSupported},
    {EOPNOTSUPP, FWSocketErrorOperationNotSupported},
    {EPFNOSUPPORT, FWSocketErrorProtocolFamily},
    {EAFNOSUPPORT, FWSocketErrorAddressFamily},
    {EADDRINUSE, FWSocketErrorAddressInUse},
    {EADDRNOTAVAIL, FWSocketErrorAddressNotAvailable},
    {ENETDOWN, FWSocketErrorNetworkDown},
    {ENETUNREACH, FWSocketErrorNetworkUnreachable},
    {ENETRESET, FWSocketErrorNetworkReset},
    {ECONNABORTED, FWSocketErrorConnectionAborted},
    {ECONNRESET, FWSocketErrorConnectionReset},
    // Our side never shuts down its sending half, so a broken pipe means the peer reset the connection.
    {EPIPE, FWSocketErrorConnectionReset},
    {ENOBUFS, FWSocketErrorNoBuffers},
    {ENOMEM, FWSocketErrorNoBuffers},
    {EISCONN, FWSocketErrorIsConnected},
    {ENOTCONN, FWSocketErrorNotConnected},
    {ESHUTDOWN, FWSocketErrorShutdown},
    {ETOOMANYREFS, FWSocketErrorTooManyReferences},
    {ETIMEDOUT, FWSocketErrorTimedOut},
    {ECONNREFUSED, FWSocketErrorConnectionRefused},
    {ELOOP, FWSocketErrorLoop},
    {ENAMETOOLONG, FWSocketErrorNameTooLong},
    {EHOSTDOWN, FWSocketErrorHostDown},
    {EHOSTUNREACH, FWSocketErrorHostUnreachable},
    {ENOTEMPTY, FWSocketErrorNotEmpty},
    {EUSERS, FWSocketErrorUsers},
    {EDQUOT, FWSocketErrorQuota},
    {ESTALE, FWSocketErrorStale},
    {EREMOTE, FWSocketErrorRemote},
};

// EAI_SYSTEM has no entry: callers send it through the errno table with the saved errno value.
constexpr CodePair ResolverCodes[] = {
    {EAI_NONAME, FWSocketErrorHostNotFound},  {EAI_AGAIN, FWSocketErrorTryAgain},
    {EAI_FAIL, FWSocketErrorNoRecovery},      {EAI_NODATA, FWSocketErrorNoData},
    {EAI_ADDRFAMILY, FWSocketErrorNoData},    {EAI_SERVICE, FWSocketErrorServiceNotFound},
    {EAI_FAMILY, FWSocketErrorAddressFamily}, {EAI_SOCKTYPE, FWSocketErrorSocketTypeNotSupported},
    {EAI_BADFLAGS, FWSocketErrorInvalid},     {EAI_OVERFLOW, FWSocketErrorInvalid},
    {EAI_MEMORY, FWSocketErrorNoBuffers},
};

// Scans the table in order and takes the first match; an unlisted value gives FWSocketErrorNone.
int Lookup(const CodePair* begin, const CodePair* end, int value) {
    const CodePair* found =
        std::find_if(begin, end, [value](const CodePair& pair) { return pair.from == value; });
    return found == end ? FWSocketErrorNone : found->to;
}

struct ServicePort {
    const char* name;
    const char* port;
};

// The services the programs name, so that they resolve where /etc/services is missing.
constexpr ServicePort WellKnownServices[] = {
    {"http", "80"}, {"https", "443"}, {"smtp", "25"}, {"smtps", "465"}, {"submission", "587"},
};

// "https" becomes "443". Any other text, the empty one included, is returned unchanged.
std::string ServiceOrPort(const std::string& service) {
    for (const ServicePort& known : WellKnownServices) {
        if (service == known.name) {
            return known.port;
        }
    }
    return service;
}

constexpr unsigned long HighestPort = 65535;
constexpr size_t MostPortDigits = 5;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The resolver reads a number with strtoul and keeps its low 16 bits, and takes white space and
// signs before it: only digits of a port go to it as a number.
bool IsNumericService(const std::string& service) {
    // An empty text is not numeric, so it never reaches stoul.
    return !service.empty() && std::all_of(service.begin(), service.end(), IsDigit);
}

bool IsServiceText(const std::string& service) {
    if (IsNumericService(service)) {
        // Leading zeros do not count, so "0000080" has 2 digits and passes. "000" counts 0 digits
        // and is port 0. The digit limit rejects a long number such as twenty nines before stoul
        // could overflow, and "65561" fails the range check.
        const size_t digits = service.size() - std::min(service.find_first_not_of('0'), service.size());
        return digits <= MostPortDigits && std::stoul(service) <= HighestPort;
    }
    // Callers pass only a non-empty service, so service[0] exists.
    return IsLetter(service[0]);
}

char LowerASCII(char c) {
    // Lowercases ASCII only, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names in the top-level domain "invalid" are never to be resolved (RFC 6761), so no query for
// them leaves the machine.
bool IsInvalidDomainName(std::string host) {
    // Works on a copy, so "Foo.INVALID." becomes "foo.invalid" and matches.
    std::transform(host.begin(), host.end(), host.begin(), LowerASCII);
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    const std::string domain = "invalid";
    // The suffix must be ".invalid" after at least one more character: "x.invalid" matches,
    // "notinvalid" does not.
    return host == domain ||
           (host.size() > domain.size() &&
            host.compare(host.size() - domain.size() - 1, std::string::npos, "." + domain) == 0);
}

// The time left, rounded up, so that a wait never ends before its deadline.
int PollTimeout(std::chrono::steady_clock::time_point deadline) {
    // Rounding up makes 0.3 ms left a 1 ms wait rather than 0. A deadline already passed gives 0,
    // so poll only looks.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

}  // namespace

int FWPlatformSocketErrorCode(int errnoValue) {
    // Checked before the table, so EWOULDBLOCK maps to WouldBlock whether or not it equals EAGAIN.
    if (errnoValue == EWOULDBLOCK) {
        return FWSocketErrorWouldBlock;
    }
    return Lookup(std::begin(ErrnoCodes), std::end(ErrnoCodes), errnoValue);
}

int FWPlatformResolverErrorCode(int resolverError, int systemError) {
    if (resolverError == EAI_SYSTEM) {
        return FWPlatformSocketErrorCode(systemError);
    }
    return Lookup(std::begin(ResolverCodes), std::end(ResolverCodes), resolverError);
}

std::string FWPlatformResolverErrorText(int resolverError, int systemError) {
    return resolverError == EAI_SYSTEM ? FWPlatformErrorText(systemError) : ::gai_strerror(resolverError);
}

int FWPlatformSocketLastSystemError() {
    return errno;
}

void FWPlatformSocketClearSystemError() {
    errno = 0;
}

int FWPlatformSocketOpen(int family, int protocol, int& fd) {
    // SOCK_CLOEXEC is set at creation, so no program started later inherits the socket.
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    return fd < 0 ? errno : 0;
}

void FWPlatformSocketClose(int fd) {
    // A negative fd, such as the -1 of a failed open, is ignored.
    if (fd >= 0) {
        ::close(fd);
    }
}

int FWPlatformSocketSetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    // Writes the flags only when the mode actually changes.
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) {
        return errno;
    }
    return 0;
}

int FWPlatformSocketConnect(int fd, const void* address, size_t length) {
    return ::connect(fd, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) == 0 ? 0
                                                                                                     : errno;
}

int FWPlatformSocketPendingError(int fd, int& pending) {
    pending = 0;
    socklen_t size = sizeof pending;
    // Reading SO_ERROR also clears the pending error, so a second read gives 0.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) == 0 ? 0 : errno;
}

int FWPlatformSocketReceive(int fd, void* buffer, size_t size, size_t& received) {
    received = 0;
    const ssize_t count = ::recv(fd, buffer, size, 0);
    if (count < 0) {
        return errno;
    }
    received = static_cast<size_t>(count);
    return 0;
}

int FWPlatformSocketSend(int fd, const void* data, size_t size, size_t& sent) {
    sent = 0;
    // MSG_NOSIGNAL turns a write to a gone peer into EPIPE instead of SIGPIPE. sent may be less
    // than size, so callers send the rest.
    const ssize_t count = ::send(fd, data, size, MSG_NOSIGNAL);
    if (count < 0) {
        return errno;
    }
    sent = static_cast<size_t>(count);
    return 0;
}

int FWPlatformSocketPoll(std::vector<FWPlatformPollItem>& items, int64_t milliseconds, int& ready) {
    ready = 0;
    std::vector<pollfd> fds(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        FWPlatformPollItem& item = items[i];
        // The found flags are cleared first, so a time-out leaves all of them false.
        item.readReady = item.writeReady = item.errorReady = false;
        fds[i].fd = item.fd;
        fds[i].events = static_cast<short>((item.read ? POLLIN : 0) | (item.write ? POLLOUT : 0) |
                                           (item.error ? POLLPRI : 0));
    }
    const bool unlimited = milliseconds < 0;
    // The deadline is fixed once, so each retry after EINTR waits only for the time left.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(unlimited ? 0 : milliseconds);
    int count;
    // A signal is no reason to give up waiting: go on with the time left.
    while ((count = ::poll(fds.data(), fds.size(), unlimited ? -1 : PollTimeout(deadline))) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    // A time-out returns 0 with ready 0.
    if (count == 0) {
        return 0;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        FWPlatformPollItem& item = items[i];
        const short events = fds[i].revents;
        // An error or hang-up sets readReady and writeReady only where they were asked, so a reset
        // socket asked for both gives ready 2. errorReady does not take POLLHUP.
        const bool failed = (events & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        item.readReady = item.read && (failed || (events & POLLIN) != 0);
        item.writeReady = item.write && (failed || (events & POLLOUT) != 0);
        item.errorReady = item.error && (events & (POLLERR | POLLNVAL | POLLPRI)) != 0;
        ready += static_cast<int>(item.readReady) + static_cast<int>(item.writeReady) +
                 static_cast<int>(item.errorReady);
    }
    return 0;
}

int FWPlatformResolve(const std::string& host, const std::string& service, int protocol, int family,
                      bool passive, bool numericHost, void* address, size_t& length, int& systemError) {
    length = 0;
    systemError = 0;
    // An empty host skips the check and goes to getaddrinfo as null.
    if (!host.empty() && IsInvalidDomainName(host)) {
        return EAI_NONAME;
    }
    // A bad service fails here before any lookup, for example "+80" or " 80".
    if (!service.empty() && !IsServiceText(service)) {
        return EAI_SERVICE;
    }
    const std::string port = ServiceOrPort(service);
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = 0;
    hints.ai_protocol = protocol;
    // A port of digits gets AI_NUMERICSERV, so getaddrinfo reads it as a number and does not
    // search the services table.
    hints.ai_flags = (passive ? AI_PASSIVE : 0) | (numericHost ? AI_NUMERICHOST : 0) |
                     (IsNumericService(port) ? AI_NUMERICSERV : 0);
    addrinfo* results = nullptr;
    const int result = ::getaddrinfo(host.empty() ? nullptr : host.c_str(),
                                     port.empty() ? nullptr : port.c_str(), &hints, &results);
    if (result != 0) {
        // errno is saved right after the call, before freeaddrinfo or anything else can change it.
        systemError = result == EAI_SYSTEM ? errno : 0;
        return result;
    }
    // Only the first result is copied; one larger than the caller's storage gives EAI_FAIL.
    if (results == nullptr || results->ai_addrlen > FWPlatformSocketAddressSize) {
        ::freeaddrinfo(results);
        return EAI_FAIL;
    }
    std::memcpy(address, results->ai_addr, results->ai_addrlen);
    length = results->ai_addrlen;
    ::freeaddrinfo(results);
    return 0;
}

bool FWPlatformIsIPv4Literal(const std::string& text) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, text.c_str(), &parsed) == 1;
}

bool FWPlatformIsIPLiteral(const std::string& text) {
    in6_addr parsed{};
    return FWPlatformIsIPv4Literal(text) || ::inet_pton(AF_INET6, text.c_str(), &parsed) == 1;
}

int FWPlatformNumericHost(const void* address, size_t length, std::string& host) {
    // NI_NUMERICHOST gives the address text without a reverse lookup. On failure host is left
    // empty.
    char buffer[NI_MAXHOST] = "";
    const int result = ::getnameinfo(static_cast<const sockaddr*>(address), static_cast<socklen_t>(length),
                                     buffer, sizeof buffer, nullptr, 0, NI_NUMERICHOST);
    host = result == 0 ? buffer : "";
    return result;
}

uint16_t FWPlatformAddressFamily(const void* address) {
    sa_family_t family;
    // memcpy reads the family at its offset, so the storage need not be aligned as a sockaddr.
    std::memcpy(&family, static_cast<const char*>(address) + offsetof(sockaddr, sa_family), sizeof family);
    return family;
}

uint16_t FWPlatformAddressPort(const void* address) {
    in_port_t port = 0;
    // The port stays 0 for families without one, and ntohs(0) is 0.
    switch (FWPlatformAddressFamily(address)) {
        case AF_INET:
            std::memcpy(&port, static_cast<const char*>(address) + offsetof(sockaddr_in, sin_port),
                        sizeof port);
            break;
        case AF_INET6:
            std::memcpy(&port, static_cast<const char*>(address) + offsetof(sockaddr_in6, sin6_port),
                        sizeof port);
            break;
        default:
            break;
    }
    return ntohs(port);
}

int FWPlatformGetHostName(std::string& name, size_t bufferSize) {
    name.clear();
    // The buffer is zero-filled and one byte longer than gethostname may write, so the text always
    // ends in a null. A bufferSize of 0 gives EINVAL without a call.
    std::vector<char> buffer(bufferSize + 1, '\0');
    if (bufferSize == 0 || ::gethostname(buffer.data(), bufferSize - 1) != 0) {
        return bufferSize == 0 ? EINVAL : errno;
    }
    name = buffer.data();
    return 0;
}

void FWPlatformIgnoreBrokenPipe() {
    // Sets the disposition for the whole process, not just the calling thread.
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}
