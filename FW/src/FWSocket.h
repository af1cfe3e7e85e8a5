// The network layer: the process-wide socket and TLS set-up, resolved addresses, and three socket
// classes, each a base of the next: FWSocketBase (one stream socket), FWConnectSocket (a client
// connection that can switch TLS on and off) and FWBufferedSocket (send and receive buffers, one
// polling pass at a time, events to subscribers).
//
// All work is synchronous and driven by the caller: put data into the send buffer and call Poll
// again and again on the owning thread; each pass waits up to its time-out and then moves at most
// one chunk in each direction. Nothing here starts a thread, and a socket never locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FWNotification.h"
#include "platform/FWPlatformSocket.h"

struct ssl_st;
struct ssl_ctx_st;

// The protocol number of TCP, the only protocol the clients ask for.
constexpr int FWSocketProtocolTCP = 6;

enum class FWSocketState : int32_t {
    Closed = 0,
    Created = 1,
    Connecting = 2,
    Connected = 3,
    PeerClosed = 4,
};

// Codes of the notifications a buffered socket publishes (empty text, severity Event).
enum class FWSocketEvent : int {
    Received = 0,
    Sent = 1,
    Connected = 2,
    Closed = 3,
};

// An ordered set of socket handles.
using FWSocketSet = std::set<int>;

// The process-wide set-up: SIGPIPE ignored, and the one TLS context of every TLS connection
// (client method, fixed cipher list, verification of the server against the system's trusted
// roots). Start-up never raises; failures go to the program log.
class FWSocketLibrary {
public:
    FWSocketLibrary();
    FWSocketLibrary(const FWSocketLibrary&) = delete;
    FWSocketLibrary& operator=(const FWSocketLibrary&) = delete;
    ~FWSocketLibrary();

    // Null when the context could not be made; TLS streams then fail with "SSL_new".
    ssl_ctx_st* GetContext() const { return context_; }
    // Trusts the CA certificates of a PEM file besides the system's roots, for every later
    // handshake. False when the file cannot be read or holds no certificate.
    bool AddTrustedCertificates(const std::string& pemFile);

private:
    ssl_ctx_st* context_ = nullptr;
};

// Builds the library on the first call and returns it; call it before the first socket, TLS or
// host-name work.
FWSocketLibrary& FWGetSocketLibrary();

// Waits up to the time-out for readiness; afterwards each set holds only its ready sockets and the
// result counts them. With three empty sets it sleeps the whole time-out and returns 0. A signal
// does not end the wait early. Raises FWESocketError("select", error text) on failure.
int FWSocketSelect(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error, uint32_t milliseconds);

// The local host name; "localhost" when it cannot be had.
std::string FWGetHostName();
// "host:port" of the proxy that the environment names (https_proxy, HTTPS_PROXY, http_proxy,
// HTTP_PROXY: the first one set); the empty text when none is.
std::string FWGetSystemProxy();

// The text of the calling thread's last socket error, and of a code (FWSocketErrorCode);
// "No error" for a code without a text.
std::string FWSocketErrorText();
std::string FWSocketErrorText(int code);
int FWSocketGetLastError();
// Makes code the calling thread's last socket error.
void FWSocketSetLastError(int code);
// Makes the code of a system error number the calling thread's last socket error.
void FWSocketSetLastSystemError(int errnoValue);
// The TLS library's text of its oldest queued error (at most 511 characters); empties the queue.
std::string FWSocketSSLErrorText();

[[noreturn]] void FWSocketRaisePeerClosed(const std::string& file, int line, const std::string& operation);
[[noreturn]] void FWSocketRaiseTimeout(const std::string& file, int line, const std::string& operation);

// A resolved socket address with the status of its resolution.
class FWSocketAddress {
public:
    // family 0 takes any family.
    FWSocketAddress(const std::string& host, const std::string& service, int protocol, int family);

    // The first address that host and service resolve to (either may be empty: an empty host is
    // the wildcard address). A failure raises nothing: the status holds FWESocketError
    // "Cannot find the server <host>, port <service> (<resolver's reason>)" (without a host "the
    // local address", without a service no port) and the result is false.
    bool Resolve(const std::string& host, const std::string& service, int protocol, int family);
    // The numeric host text; empty when not valid.
    std::string ToString() const;
    // "the server <host>, port <service>" as Resolve was given them, for the errors that name it.
    const std::string& GetServerText() const { return server_; }
    uint16_t GetFamily() const;
    uint16_t GetPort() const;
    // Raises the status as its exception class.
    [[noreturn]] void RaiseStatus(const std::string& file, int line) const;

    bool IsValid() const { return valid_; }
    const FWNotification& GetStatus() const { return status_; }
    const void* GetData() const { return storage_; }
    size_t GetLength() const { return length_; }

private:
    alignas(8) unsigned char storage_[FWPlatformSocketAddressSize] = {};
    size_t length_ = 0;
    FWNotification status_;
    std::string server_;
    bool valid_ = false;
};

// One stream socket. Not copyable; owns its handle.
class FWSocketBase {
public:
    static constexpr uint32_t DefaultChunkSize = 32000;

    FWSocketBase() = default;
    FWSocketBase(const FWSocketBase&) = delete;
    FWSocketBase& operator=(const FWSocketBase&) = delete;
    virtual ~FWSocketBase();

    // Closes the handle; state Closed, no event.
    virtual void Close();
    // One receive, appended to buffer. At the end of the stream: state PeerClosed and, with the
    // peer-close flag, FWESocketError("read", "connection closed by peer").
    virtual size_t Read(std::string& buffer);
    virtual void HandleReadable(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error,
                                std::string& buffer);
    virtual void PrepareRead(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error);
    // One send from offset, which advances by the count sent.
    virtual size_t Write(std::string& buffer, size_t& offset);
    virtual void HandleWritable(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error,
                                std::string& buffer, size_t& offset);
    virtual void PrepareWrite(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error);
    virtual void SetState(FWSocketState state);
    // One receive call of at most size bytes (and the receive chunk size); ended at the end of
    // the stream. Interruptions and "would block" give 0 bytes without an error.
    virtual size_t Receive(char* data, size_t size, bool& ended);
    // One send call of at most the send chunk size from offset.
    virtual size_t Send(const std::string& buffer, size_t offset, bool& ended);

    // A TCP stream socket of the family; state Created. Raises FWEOperationNotAvailable("create")
    // when the object has a socket already.
    void Create(int protocol, int family, bool blocking);
    // A blocking socket completes Connect and the TLS handshake or shutdown inside the call.
    // Underneath, the handle always stays non-blocking, so no call waits on a silent peer longer
    // than its time-out.
    void SetBlocking(bool blocking);
    bool IsBlocking() const { return blocking_; }

    int GetSocket() const { return socket_; }
    FWSocketState GetState() const { return state_; }
    // When set (the default), the end of the stream raises.
    void SetPeerCloseFlag(bool raise) { peerCloseFlag_ = raise; }
    bool GetPeerCloseFlag() const { return peerCloseFlag_; }
    // When set (the default), a polling pass with a non-zero time-out that finds nothing ready raises.
    void SetTimeoutFlag(bool raise) { timeoutFlag_ = raise; }
    bool GetTimeoutFlag() const { return timeoutFlag_; }
    void SetReceiveChunkSize(uint32_t size) { receiveChunkSize_ = size; }
    uint32_t GetReceiveChunkSize() const { return receiveChunkSize_; }
    void SetSendChunkSize(uint32_t size) { sendChunkSize_ = size; }
    uint32_t GetSendChunkSize() const { return sendChunkSize_; }

private:
    bool blocking_ = false;
    uint32_t receiveChunkSize_ = DefaultChunkSize;
    uint32_t sendChunkSize_ = DefaultChunkSize;
    int socket_ = -1;
    bool peerCloseFlag_ = true;
    bool timeoutFlag_ = true;
    FWSocketState state_ = FWSocketState::Closed;
};

// A client stream connection that can switch TLS on (after connecting, or as a wish before) and off.
// Connection attempts and TLS handshakes are bounded by the connect time-out in both modes.
class FWConnectSocket : public FWSocketBase {
public:
    static constexpr uint32_t DefaultConnectTimeout = 30000;

    FWConnectSocket() = default;
    // Frees the TLS stream and closes the socket, without a state change or an event.
    ~FWConnectSocket() override;

    // Also frees the TLS stream (no closing handshake) and turns TLS off.
    void Close() override;
    void HandleReadable(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error,
                        std::string& buffer) override;
    void PrepareRead(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error) override;
    void HandleWritable(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error, std::string& buffer,
                        size_t& offset) override;
    void PrepareWrite(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error) override;
    size_t Receive(char* data, size_t size, bool& ended) override;
    size_t Send(const std::string& buffer, size_t offset, bool& ended) override;
    virtual bool WantsRead() const;
    virtual bool WantsWrite() const;
    // Before the connection is made: records the wish. Connected: on starts the handshake, off the
    // closing handshake.
    virtual void SetSecure(bool on);

    // Starts (non-blocking) or makes (blocking) the connection; with TLS on a blocking connect also
    // completes the handshake. A refused or timed-out attempt, here or later, names the address's
    // server (RaiseCannotConnect).
    void Connect(const FWSocketAddress& address);
    // "Cannot connect to the server <host>, port <service> (<reason>)", naming the server as the
    // address of the last Connect did: a failure of the connection is said alike wherever it shows.
    FWNotification CannotConnectMessage(const std::string& reason) const;
    // Completes a pending connection attempt once the socket is in the write or error set.
    bool CheckConnected(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error);
    void CreateSSL();
    void ConnectTLS();
    void ShutdownTLS();
    // The negotiated cipher while TLS is on; "(empty)" otherwise.
    std::string GetCipherName() const;
    // "connected to <peer>", with " (SSL)" while TLS is on and " (setting up SSL...)" while a
    // TLS step awaits the socket.
    std::string GetStateText(const std::string& peer) const;

    // The name (or IP address) the server's certificate must carry; also sent as SNI.
    void SetTLSHost(const std::string& host) { tlsHost_ = host; }
    const std::string& GetTLSHost() const { return tlsHost_; }
    bool IsSecure() const { return tlsOn_; }
    // The TLS stream ended without the peer's close alert: whatever marks its end only by the
    // end of the stream may have been cut short by a third party.
    bool IsCutWithoutClose() const { return cutWithoutClose_; }
    bool IsTLSStepAwaiting() const;
    // Milliseconds a connection attempt, and then a TLS handshake or shutdown, may take; 0: no limit.
    void SetConnectTimeout(uint32_t milliseconds) { connectTimeout_ = milliseconds; }
    uint32_t GetConnectTimeout() const { return connectTimeout_; }
    // Milliseconds (monotonic) by which every later connection attempt and TLS step must be
    // done, whatever the connect time-out leaves; -1: none.
    void SetEndTime(int64_t monotonicMilliseconds) { endTime_ = monotonicMilliseconds; }

protected:
    // Milliseconds until the running connection attempt or TLS step must be done; -1 when none runs.
    int64_t MillisecondsToDeadline() const;
    // Raises the time-out of the running attempt or step when its deadline has passed, or at once
    // when reached is set (a wait that was cut at the deadline found nothing).
    void CheckDeadline(bool reached);

private:
    enum class TLSStep { None, Connect, Read, Write, Shutdown };
    enum class TLSOutcome { Done, WantRead, WantWrite, SystemError, EndOfStream, PeerEnded, Failed };

    void PrepareInterest(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error, bool wanted,
                         FWSocketSet& wantedSet);
    void HandleTLSReady(FWSocketSet& own, FWSocketSet& other, TLSStep ownAwaiting, TLSStep otherAwaiting,
                        TLSStep plainStep, TLSStep oppositeStep, std::string& buffer, size_t& offset);
    TLSOutcome ClassifyTLS(int result, int& systemError);
    void ResumeStep(TLSStep step, std::string& buffer, size_t& offset);
    // Reads the outcome of a connection attempt; a failure makes the state Created and raises
    // it (RaiseCannotConnect).
    void RaiseIfConnectFailed();
    // Raises the FWESocketError of CannotConnectMessage with the last socket error's text.
    [[noreturn]] void RaiseCannotConnect(const char* file, int line) const;
    // Waits up to the deadline (without one when none runs); true when the socket became ready.
    bool WaitForSocket(bool read, bool write);
    void StartDeadline();
    // Waits, on a blocking socket, for the readiness the running TLS step asks for.
    void WaitForStep(const char* operation);
    void ConnectTLSStep();
    void ShutdownTLSStep();

    bool tlsOn_ = false;
    ssl_st* ssl_ = nullptr;
    std::string tlsHost_;
    std::string server_;
    TLSStep awaitingRead_ = TLSStep::None;
    TLSStep awaitingWrite_ = TLSStep::None;
    uint32_t connectTimeout_ = DefaultConnectTimeout;
    int64_t deadline_ = -1;
    int64_t endTime_ = -1;
    bool cutWithoutClose_ = false;
};

// Send and receive buffers over a connection. Events go synchronously to the subscribers.
class FWBufferedSocket : public FWConnectSocket, public FWPublisher {
public:
    static constexpr size_t DefaultReceiveLimit = 128000;

    FWBufferedSocket() = default;
    ~FWBufferedSocket() override = default;

    // Also empties both buffers and drops a pending TLS switch.
    void Close() override;
    // Into the receive buffer, then OnReceived.
    size_t Read(std::string& buffer) override;
    // From the send buffer, then OnSent and, once the buffer has drained, a pending TLS switch.
    size_t Write(std::string& buffer, size_t& offset) override;
    // Also publishes Connected and (for PeerClosed) Closed.
    void SetState(FWSocketState state) override;
    // Connecting or Connected, no TLS switch pending, and the receive buffer below the receive
    // limit plus one chunk.
    bool WantsRead() const override;
    bool WantsWrite() const override;
    // Deferred until everything in the send buffer has been sent; meanwhile nothing is read.
    // Switching TLS on discards what plain text is left in the receive buffer.
    void SetSecure(bool on) override;

    // Raises FWESizeExceeded("recv buffer size") when count exceeds GetReceivedSize.
    virtual void ConsumeReceived(size_t count);
    virtual void ClearReceived();
    virtual size_t GetReceivedSize() const;
    virtual void OnConnected();
    virtual void OnClosed();
    virtual void OnReceived(size_t count);
    virtual void OnSent(size_t count);
    virtual std::string PeekReceived() const;
    virtual std::string TakeReceived();
    virtual void SendText(const std::string& text);

    // One polling pass: waits up to the time-out, then reads and writes at most one chunk each.
    // True when anything was ready. With the time-out flag set, a pass with a non-zero time-out
    // that finds nothing ready raises FWESocketError("select", "timed out waiting for peer").
    bool Poll(uint32_t milliseconds);
    bool IsConnectingOrConnected() const;

    void SetReceiveLimit(size_t limit) { receiveLimit_ = limit; }
    size_t GetReceiveLimit() const { return receiveLimit_; }
    // The whole receive buffer, for subclasses that read their own framing from it.
    const std::string& GetReceiveBuffer() const { return receiveBuffer_; }
    // Bytes queued and not yet sent.
    size_t GetSendPending() const { return sendBuffer_.size() - sendOffset_; }
    bool IsSecureWanted() const { return tlsWanted_; }

private:
    void ApplySecure();

    std::string receiveBuffer_;
    size_t receiveLimit_ = DefaultReceiveLimit;
    bool tlsWanted_ = false;
    std::string sendBuffer_;
    size_t sendOffset_ = 0;
};
