// The process-wide socket set-up, error texts, addresses, host name and proxy.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <vector>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWLogStream.h"
#include "FWSocket.h"
#include "FWStringUtils.h"
#include "FWThread.h"
#include "FWURL.h"
#include "platform/FWPlatformSystem.h"

namespace {

const char* const CipherList =
    "ECDH+AESGCM:DH+AESGCM:ECDH+AES256:DH+AES256:ECDH+AES128:DH+AES:ECDH+3DES:DH+3DES:RSA+AESGCM:RSA+AES:"
    "RSA+3DES:!aNULL:!MD5:!DSS:!DES-CBC3-SHA";

// Sizes the buffer for FWSocketSSLErrorText, so a TLS error text keeps at most 511 characters plus
// the terminating null.
constexpr size_t SSLErrorTextSize = 512;
// The size of the buffer handed to FWPlatformGetHostName; FWGetHostName falls back to
// LocalHostName when the call fails or the name comes back empty.
constexpr size_t HostNameBufferSize = 80;
const char* const LocalHostName = "localhost";
// Filled by Resolve with the server text first and the resolver's reason second, giving for
// example "Cannot find the server mail, port 993 (reason)".
const char* const CannotFind = "Cannot find %s (%s)";
// These three pieces build FWSocketAddress::server_: ServerName plus the host, or LocalAddressName
// for an empty host, then PortName plus the service when one is given.
const char* const ServerName = "the server ";
const char* const LocalAddressName = "the local address";
const char* const PortName = ", port ";

// Searched in this order; the first one set names the proxy.
const char* const ProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};

// One entry of the table that maps a portable socket error code to its text.
struct ErrorText {
    int code;
    const char* text;
};

// Searched from the top by FWSocketErrorText(int); a code missing from the table gets NoErrorText.
const ErrorText SocketErrorTexts[] = {
    {FWSocketErrorInterrupted, "Interrupted system call"},
    {FWSocketErrorBadDescriptor, "WSAEBADF"},
    {FWSocketErrorAccess, "Permission denied"},
    {FWSocketErrorFault, "Bad address"},
    {FWSocketErrorInvalid, "Invalid argument"},
    {FWSocketErrorTooManyFiles, "Too many open files"},
    {FWSocketErrorWouldBlock, "Operation would block"},
    {FWSocketErrorInProgress, "Operation in progress"},
    {FWSocketErrorAlready, "Operation already in progress"},
    {FWSocketErrorNotSocket, "Operation on nonsocket"},
    {FWSocketErrorDestinationRequired, "Destination address required"},
    {FWSocketErrorMessageSize, "Message too long"},
    {FWSocketErrorProtocolType, "Protocol wrong type for socket"},
    {FWSocketErrorProtocolOption, "Bad protocol option"},
    {FWSocketErrorProtocolNotSupported, "Protocol not supported"},
    {FWSocketErrorSocketTypeNotSupported, "Socket type not supported"},
    {FWSocketErrorOperationNotSupported, "Operation not supported"},
    {FWSocketErrorProtocolFamily, "Protocol family not supported"},
    {FWSocketErrorAddressFamily, "Address family not supported by protocol family"},
    {FWSocketErrorAddressInUse, "Address already in use"},
    {FWSocketErrorAddressNotAvailable, "Address not available"},
    {FWSocketErrorNetworkDown, "Network is down"},
    {FWSocketErrorNetworkUnreachable, "Network is unreachable"},
    {FWSocketErrorNetworkReset, "Network dropped connection on reset"},
    {FWSocketErrorConnectionAborted, "Connection aborted"},
    {FWSocketErrorConnectionReset, "Connection reset by peer"},
    {FWSocketErrorNoBuffers, "No buffer space available"},
    {FWSocketErrorIsConnected, "Socket already connected"},
    {FWSocketErrorNotConnected, "Socket not connected"},
    {FWSocketErrorShutdown, "Cannot send after socket shutdown"},
    {FWSocketErrorTooManyReferences, "WSAETOOMANYREFS"},
    {FWSocketErrorTimedOut, "Connection timed out"},
    {FWSocketErrorConnectionRefused, "Connection refused"},
    {FWSocketErrorLoop, "WSAELOOP"},
    {FWSocketErrorNameTooLong, "WSAENAMETOOLONG"},
    {FWSocketErrorHostDown, "Host is down"},
    {FWSocketErrorHostUnreachable, "Host is unreachable"},
    {FWSocketErrorNotEmpty, "WSAENOTEMPTY"},
    {FWSocketErrorProcessLimit, "Too many processes"},
    {FWSocketErrorUsers, "WSAEUSERS"},
    {FWSocketErrorQuota, "WSAEDQUOT"},
    {FWSocketErrorStale, "WSAESTALE"},
    {FWSocketErrorRemote, "WSAEREMOTE"},
    {FWSocketErrorSystemNotReady, "Network subsystem unavailable"},
    {FWSocketErrorVersionNotSupported, "Winsock.dll version not supported"},
    {FWSocketErrorNotInitialised, "Network subsystem not initialised"},
    {FWSocketErrorDisconnected, "WSAEDISCON"},
    {FWSocketErrorServiceNotFound, "Authoritative answer: Service not found"},
    {FWSocketErrorHostNotFound, "Authoritative answer: Host not found"},
    {FWSocketErrorTryAgain, "Non-authoritative: Host not found or server down"},
    {FWSocketErrorNoRecovery, "Non recoverable error"},
    {FWSocketErrorNoData, "Valid name, no data record of requested type"},
};

const char* const NoErrorText = "No error";

// The calling thread's last socket error: the portable code, and the system's errno value for a
// failure that has no portable code (its text then comes from the system).
struct LastError {
    // FWSocketSetLastSystemError and Resolve can leave code at FWSocketErrorNone with systemError
    // set, and then FWSocketErrorText takes the system's text for that errno.
    int code = FWSocketErrorNone;
    int systemError = 0;
};
// Each thread has its own copy, so an error set on one thread never changes the text another
// thread reads.
thread_local LastError lastError;

// Logs a socket-error notification carrying the TLS library's oldest queued error, which also
// empties that queue before the next start-up step.
void LogStartupFailure(const std::string& operation) {
    FWGlobalLog.WriteNotification(FWMessageSocketError(operation, FWSocketSSLErrorText()));
}

}  // namespace

// Set by the socket classes after a failed system call.
void FWSocketSetLastSystemError(int errnoValue) {
    // The platform maps errno to a portable code; when there is no mapping the code stays
    // FWSocketErrorNone and the errno is kept so its text can still be shown.
    lastError.code = FWPlatformSocketErrorCode(errnoValue);
    lastError.systemError = errnoValue;
}

// The steps run in a fixed order: signal handling, the version line in the log, error strings, the
// context, and then its settings. Each failure after the context is made is logged and start-up
// goes on with whatever setting is in effect.
FWSocketLibrary::FWSocketLibrary() {
    // A TLS stream writes through the socket's descriptor, where a peer that has gone would
    // otherwise end the process.
    FWPlatformIgnoreBrokenPipe();
    FWGlobalLog.WriteText(OpenSSL_version(OPENSSL_VERSION));

    // Loading the error strings first lets every later LogStartupFailure show readable TLS
    // reasons.
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    context_ = SSL_CTX_new(TLS_client_method());
    // Without a context the settings below are skipped and GetContext returns null from then on.
    if (context_ == nullptr) {
        LogStartupFailure("SSL context new");
        return;
    }
    // A rejected cipher list is only logged; the context stays in use with its own cipher list.
    if (SSL_CTX_set_cipher_list(context_, CipherList) != 1) {
        LogStartupFailure("SSL set cipher list");
    }
    // Nothing older than TLS 1.2 (TLS 1.0 and 1.1 are deprecated); the system's configuration may
    // ask for more. A minimum of 0 is the library's lowest version.
    if (SSL_CTX_get_min_proto_version(context_) < TLS1_2_VERSION &&
        SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1) {
        LogStartupFailure("SSL set protocol version");
    }
    // A send may be retried from a buffer that has grown and moved, and a write may end after one record.
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // With the callback left null, a server whose chain does not verify against the trusted roots
    // makes the handshake fail.
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    // Failing to load the system's roots is logged, but the context stays usable; roots from
    // AddTrustedCertificates can still be added later.
    if (SSL_CTX_set_default_verify_paths(context_) != 1) {
        LogStartupFailure("SSL trusted roots");
    }
}

FWSocketLibrary::~FWSocketLibrary() {
    // Runs at program exit, because the only instance is the function-local static in
    // FWGetSocketLibrary.
    SSL_CTX_free(context_);
}

bool FWSocketLibrary::AddTrustedCertificates(const std::string& pemFile) {
    // Clearing the queue before and after the load means a failed load leaves no error behind for
    // a later FWSocketSSLErrorText to report.
    ERR_clear_error();
    // A null context returns false without calling the TLS library at all.
    const bool loaded =
        context_ != nullptr && SSL_CTX_load_verify_locations(context_, pemFile.c_str(), nullptr) == 1;
    ERR_clear_error();
    return loaded;
}

FWSocketLibrary& FWGetSocketLibrary() {
    // Built on the first call; C++ makes initialising a local static safe even when threads race
    // to make it.
    static FWSocketLibrary library;
    return library;
}

int FWSocketSelect(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error, uint32_t milliseconds) {
    // With nothing to watch there is no handle to poll, so the call sleeps for the whole time-out
    // instead.
    if (read.empty() && write.empty() && error.empty()) {
        FWSleep(milliseconds);
        return 0;
    }
    std::vector<FWPlatformPollItem> items;
    // Returns the poll item for a handle and creates it on first use, so a handle that sits in
    // several sets is polled once. For example, read {5} and write {5, 7} give two items, and fd 5
    // has both read and write set.
    auto itemOf = [&items](int fd) -> FWPlatformPollItem& {
        auto found = std::find_if(items.begin(), items.end(),
                                  [fd](const FWPlatformPollItem& i) { return i.fd == fd; });
        if (found != items.end()) {
            return *found;
        }
        items.emplace_back();
        items.back().fd = fd;
        return items.back();
    };
    for (int fd : read) {
        itemOf(fd).read = true;
    }
    for (int fd : write) {
        itemOf(fd).write = true;
    }
    for (int fd : error) {
        itemOf(fd).error = true;
    }
    int ready = 0;
    const int result = FWPlatformSocketPoll(items, milliseconds, ready);
    // A non-zero result is a system error number; it becomes the thread's last error, and its text
    // goes into the raised error.
    if (result != 0) {
        FWSocketSetLastSystemError(result);
        FW_THROW(FWESocketError, "select", FWSocketErrorText());
    }
    // Each handle is removed from every set in which it was not reported ready, so the caller
    // finds only ready handles in each set.
    for (const FWPlatformPollItem& item : items) {
        if (!item.readReady) {
            read.erase(item.fd);
        }
        if (!item.writeReady) {
            write.erase(item.fd);
        }
        if (!item.errorReady) {
            error.erase(item.fd);
        }
    }
    return ready;
}

std::string FWGetHostName() {
    std::string name;
    if (FWPlatformGetHostName(name, HostNameBufferSize) != 0 || name.empty()) {
        return LocalHostName;
    }
    return name;
}

std::string FWGetSystemProxy() {
    // The variables are checked in table order. One that is set but empty counts as unset, and
    // only the host:port of the first non-empty value's URL is returned.
    for (const char* variable : ProxyVariables) {
        const std::string value = FWPlatformGetEnvironment(variable);
        if (!value.empty()) {
            return FWURL(value).GetHostPort();
        }
    }
    return std::string();
}

std::string FWSocketErrorText(int code) {
    for (const ErrorText& entry : SocketErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return NoErrorText;
}

std::string FWSocketErrorText() {
    // The system's own text is used only when no portable code was found but a system errno was
    // kept.
    if (lastError.code == FWSocketErrorNone && lastError.systemError != 0) {
        return FWGetErrnoText(lastError.systemError);
    }
    return FWSocketErrorText(lastError.code);
}

int FWSocketGetLastError() {
    return lastError.code;
}

void FWSocketSetLastError(int code) {
    // Resetting systemError stops an earlier errno's text from showing under the new code.
    lastError.code = code;
    lastError.systemError = 0;
}

std::string FWSocketSSLErrorText() {
    char text[SSLErrorTextSize] = "";
    // Takes the oldest queued error, writes its text cut to fit the buffer, then clears whatever
    // is still queued.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return text;
}

void FWSocketRaisePeerClosed(const std::string& file, int line, const std::string& operation) {
    throw FWESocketError(file, line, operation, "connection closed by peer");
}

void FWSocketRaiseTimeout(const std::string& file, int line, const std::string& operation) {
    throw FWESocketError(file, line, operation, "timed out waiting for peer");
}

FWSocketAddress::FWSocketAddress(const std::string& host, const std::string& service, int protocol,
                                 int family) {
    Resolve(host, service, protocol, family);
}

bool FWSocketAddress::Resolve(const std::string& host, const std::string& service, int protocol, int family) {
    // Everything is reset first, so an object reused for a new Resolve never keeps an earlier
    // address, status or validity.
    std::fill(std::begin(storage_), std::end(storage_), 0);
    length_ = 0;
    valid_ = false;
    status_ = FWNotification();
    // For example, an empty host with service "80" gives "the local address, port 80", and host
    // "mail" with no service gives "the server mail".
    server_ = host.empty() ? LocalAddressName : ServerName + host;
    if (!service.empty()) {
        server_ += PortName + service;
    }
    const bool passive = host.empty();
    // An empty host asks for the wildcard address of a listening socket; with no family given,
    // IPv4 is chosen.
    if (passive && family == FWPlatformSocketFamilyAny) {
        family = FWPlatformSocketFamilyIPv4;
    }
    int systemError = 0;
    const int result = FWPlatformResolve(host, service, protocol, family, passive,
                                         FWPlatformIsIPv4Literal(host), storage_, length_, systemError);
    if (result != 0) {
        const int code = FWPlatformResolverErrorCode(result, systemError);
        lastError.code = code;
        // The system errno is kept only when the resolver's error has no portable code, in the
        // same way as FWSocketSetLastSystemError.
        lastError.systemError = code == FWSocketErrorNone ? systemError : 0;
        // Said as the user knows the server: its name and port, then the resolver's own words.
        const std::string reason = FWPlatformResolverErrorText(result, systemError);
        // The failure is stored as Info severity under FWCodeSocketError and nothing is raised;
        // RaiseStatus raises it when the caller decides to.
        status_ = FWNotification(FWFormat(CannotFind, server_.c_str(), reason.c_str()), FWCodeSocketError,
                                 FWNotificationSeverity::Info);
        return false;
    }
    valid_ = true;
    return true;
}

std::string FWSocketAddress::ToString() const {
    std::string host;
    // An invalid address, or one the platform cannot turn into numeric text, yields the empty
    // text.
    if (!valid_ || FWPlatformNumericHost(storage_, length_, host) != 0) {
        return std::string();
    }
    return host;
}

// The family and the port are read straight from the stored address without checking valid_.
uint16_t FWSocketAddress::GetFamily() const {
    return FWPlatformAddressFamily(storage_);
}

uint16_t FWSocketAddress::GetPort() const {
    return FWPlatformAddressPort(storage_);
}

void FWSocketAddress::RaiseStatus(const std::string& file, int line) const {
    // Raises the notification that the last Resolve stored.
    FWRaise(file, line, status_);
}
