// Stream sockets, readiness waits, name resolution and the host name, behind the framework's own
// names. Functions return 0 or the errno value of the failure unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The error codes the socket layer reports, numbered as the Windows socket interface numbers them,
// so that every error text reads the same on each system.
enum FWSocketErrorCode : int {
    FWSocketErrorNone = 0,
    FWSocketErrorInterrupted = 10004,
    FWSocketErrorBadDescriptor = 10009,
    FWSocketErrorAccess = 10013,
    FWSocketErrorFault = 10014,
    FWSocketErrorInvalid = 10022,
    FWSocketErrorTooManyFiles = 10024,
    FWSocketErrorWouldBlock = 10035,
    FWSocketErrorInProgress = 10036,
    FWSocketErrorAlready = 10037,
    FWSocketErrorNotSocket = 10038,
    FWSocketErrorDestinationRequired = 10039,
    FWSocketErrorMessageSize = 10040,
    FWSocketErrorProtocolType = 10041,
    FWSocketErrorProtocolOption = 10042,
    FWSocketErrorProtocolNotSupported = 10043,
    FWSocketErrorSocketTypeNotSupported = 10044,
    FWSocketErrorOperationNotSupported = 10045,
    FWSocketErrorProtocolFamily = 10046,
    FWSocketErrorAddressFamily = 10047,
    FWSocketErrorAddressInUse = 10048,
    FWSocketErrorAddressNotAvailable = 10049,
    FWSocketErrorNetworkDown = 10050,
    FWSocketErrorNetworkUnreachable = 10051,
    FWSocketErrorNetworkReset = 10052,
    FWSocketErrorConnectionAborted = 10053,
    FWSocketErrorConnectionReset = 10054,
    FWSocketErrorNoBuffers = 10055,
    FWSocketErrorIsConnected = 10056,
    FWSocketErrorNotConnected = 10057,
    FWSocketErrorShutdown = 10058,
    FWSocketErrorTooManyReferences = 10059,
    FWSocketErrorTimedOut = 10060,
    FWSocketErrorConnectionRefused = 10061,
    FWSocketErrorLoop = 10062,
    FWSocketErrorNameTooLong = 10063,
    FWSocketErrorHostDown = 10064,
    FWSocketErrorHostUnreachable = 10065,
    FWSocketErrorNotEmpty = 10066,
    FWSocketErrorProcessLimit = 10067,
    FWSocketErrorUsers = 10068,
    FWSocketErrorQuota = 10069,
    FWSocketErrorStale = 10070,
    FWSocketErrorRemote = 10071,
    FWSocketErrorSystemNotReady = 10091,
    FWSocketErrorVersionNotSupported = 10092,
    FWSocketErrorNotInitialised = 10093,
    FWSocketErrorDisconnected = 10101,
    FWSocketErrorServiceNotFound = 10109,
    FWSocketErrorHostNotFound = 11001,
    FWSocketErrorTryAgain = 11002,
    FWSocketErrorNoRecovery = 11003,
    FWSocketErrorNoData = 11004,
};

// The code of an errno value; FWSocketErrorNone when it has no counterpart.
int FWPlatformSocketErrorCode(int errnoValue);
// The code of a resolver failure (systemError is the errno value that goes with a system failure).
int FWPlatformResolverErrorCode(int resolverError, int systemError);
// The resolver's own text of a failure ("Name or service not known"), the system's for a system
// failure.
std::string FWPlatformResolverErrorText(int resolverError, int systemError);
// The calling thread's errno value, for failures reported by a library on top of the socket, and
// its reset before such a call.
int FWPlatformSocketLastSystemError();
void FWPlatformSocketClearSystemError();

// Bytes of socket-address storage, enough for every family.
constexpr size_t FWPlatformSocketAddressSize = 128;
constexpr int FWPlatformSocketFamilyAny = 0;
extern const int FWPlatformSocketFamilyIPv4;
extern const int FWPlatformSocketFamilyIPv6;

// A stream socket, close-on-exec; fd is -1 on failure.
int FWPlatformSocketOpen(int family, int protocol, int& fd);
void FWPlatformSocketClose(int fd);
int FWPlatformSocketSetBlocking(int fd, bool blocking);
// 0 when connected at once; EINPROGRESS (or EINTR) while a non-blocking attempt goes on.
int FWPlatformSocketConnect(int fd, const void* address, size_t length);
// The error that ended a non-blocking connection attempt (SO_ERROR), 0 when it succeeded.
int FWPlatformSocketPendingError(int fd, int& pending);
// received 0 with result 0 means the end of the stream.
int FWPlatformSocketReceive(int fd, void* buffer, size_t size, size_t& received);
// Never raises SIGPIPE: a peer that has gone gives EPIPE or ECONNRESET.
int FWPlatformSocketSend(int fd, const void* data, size_t size, size_t& sent);

// One socket of a readiness wait: what is asked, and what was found.
struct FWPlatformPollItem {
    int fd = -1;
    bool read = false;
    bool write = false;
    bool error = false;
    bool readReady = false;
    bool writeReady = false;
    bool errorReady = false;
};
// Waits up to milliseconds (0: only looks; below 0: without a limit) for any asked readiness. A signal
// resumes the wait with the time left. ready counts the readiness flags found. A hang-up or an error of a
// socket counts as readable and writable, so the next receive or send reports it.
int FWPlatformSocketPoll(std::vector<FWPlatformPollItem>& items, int64_t milliseconds, int& ready);

// Resolves host and service (either may be empty) into address, the first result. Returns 0 or
// the resolver's error, with systemError set for a system failure. Well-known service names
// resolve without the services table, and names under "invalid" never reach a name server. A
// service is a port of decimal digits up to 65535 or a name that begins with a letter: anything
// else (" 80", "+80", "65561") fails as an unknown service rather than reach another port.
int FWPlatformResolve(const std::string& host, const std::string& service, int protocol, int family,
                      bool passive, bool numericHost, void* address, size_t& length, int& systemError);
bool FWPlatformIsIPv4Literal(const std::string& text);
bool FWPlatformIsIPLiteral(const std::string& text);
// The numeric host text of an address; 0 or the resolver's error.
int FWPlatformNumericHost(const void* address, size_t length, std::string& host);
uint16_t FWPlatformAddressFamily(const void* address);
// The port in host order; 0 for a family without ports.
uint16_t FWPlatformAddressPort(const void* address);

// The local host name, read into a buffer of bufferSize bytes.
int FWPlatformGetHostName(std::string& name, size_t bufferSize);
// A write to a peer that has gone then fails with EPIPE instead of ending the process.
void FWPlatformIgnoreBrokenPipe();
