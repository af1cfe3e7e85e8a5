/*
 * Runs TCP client sockets in three layers, with optional TLS through OpenSSL. FWSocketBase holds
 * the descriptor and moves one chunk at a time, with transient errors counted as no progress.
 * FWConnectSocket adds a connect that is blocking or driven by select, a TLS handshake, shutdown
 * and reads that can each stall on either direction, and a deadline that limits the connect and
 * the TLS steps. FWBufferedSocket keeps a receive and a send buffer, publishes events on progress
 * and state changes, and holds any TLS switch until queued output has gone. Its Poll fills the
 * sets, waits, dispatches readable before writable, then checks the deadline.
 */
#include "FWSocket.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <vector>

#include "FWException.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformClock.h"

namespace {

// Indexed by the numeric value of FWSocketState in GetStateText; an index past the end reads as
// UnknownStateText.
const char* const StateTexts[] = {"closed", "created", "connecting", "connected", "disconnected"};
const char* const UnknownStateText = "unknown";
const char* const CannotConnect = "Cannot connect to %s (%s)";

// Failures of receive and send that only mean "nothing moved this time".
bool IsTransient(int errnoValue) {
    // Each of these results makes Receive and Send return 0 instead of raising, so the caller
    // simply tries again on the next readiness.
    switch (FWPlatformSocketErrorCode(errnoValue)) {
        case FWSocketErrorInterrupted:
        case FWSocketErrorWouldBlock:
        case FWSocketErrorInProgress:
        case FWSocketErrorNetworkDown:
            return true;
        default:
            return false;
    }
}

[[noreturn]] void RaiseSystem(const char* file, int line, const std::string& operation, int errnoValue) {
    // The code is stored first because FWSocketErrorText builds the message from the last stored
    // error.
    FWSocketSetLastSystemError(errnoValue);
    throw FWESocketError(file, line, operation, FWSocketErrorText());
}

[[noreturn]] void RaiseTLS(const char* file, int line, const std::string& operation) {
    throw FWESocketError(file, line, operation, FWSocketSSLErrorText());
}

#define FW_RAISE_SYSTEM(operation, errnoValue) RaiseSystem(__FILE__, __LINE__, operation, errnoValue)
#define FW_RAISE_TLS(operation) RaiseTLS(__FILE__, __LINE__, operation)

// Removes fd from the set; true when it was there.
bool Take(FWSocketSet& set, int fd) {
    // Removing the descriptor means one readiness is handled at most once per set, even when both
    // handlers look at the same set.
    return set.erase(fd) != 0;
}

// The certificate must name the host: a DNS name (also sent as SNI), or an IP address as an address.
bool SetPeerName(SSL* ssl, const std::string& host) {
    // For an IP literal the peer is checked as an address and no server name is sent.
    if (FWPlatformIsIPLiteral(host)) {
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    }
    // Wildcards must cover a whole label. The name goes both into SNI and into the certificate
    // check, and the result is true only when both calls succeed.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

}  // namespace

// ---- FWSocketBase ----

FWSocketBase::~FWSocketBase() {
    FWPlatformSocketClose(socket_);
}

void FWSocketBase::Close() {
    FWPlatformSocketClose(socket_);
    socket_ = -1;
    state_ = FWSocketState::Closed;
}

// The buffer grows by a full chunk so Receive can write in place, then shrinks to what came in.
// Example: 10 bytes held, chunk 4096, 300 received, so 310 remain. If Receive throws, the buffer
// goes back to its old size.
size_t FWSocketBase::Read(std::string& buffer) {
    const size_t start = buffer.size();
    buffer.resize(start + receiveChunkSize_);
    bool ended = false;
    size_t count = 0;
    try {
        count = Receive(&buffer[start], receiveChunkSize_, ended);
    } catch (...) {
        buffer.resize(start);
        throw;
    }
    buffer.resize(start + count);
    // A zero-byte end of stream marks the peer closed, and raises only when the peer-close flag is
    // set.
    if (ended) {
        SetState(FWSocketState::PeerClosed);
        if (peerCloseFlag_) {
            FWSocketRaisePeerClosed(__FILE__, __LINE__, "read");
        }
    }
    return count;
}

void FWSocketBase::HandleReadable(FWSocketSet& read, FWSocketSet&, FWSocketSet&, std::string& buffer) {
    if (Take(read, socket_)) {
        Read(buffer);
    }
}

void FWSocketBase::PrepareRead(FWSocketSet& read, FWSocketSet&, FWSocketSet&) {
    if (socket_ >= 0) {
        read.insert(socket_);
    }
}

// The offset moves forward only by what was actually sent. At end of stream it stays put and 0 is
// returned.
size_t FWSocketBase::Write(std::string& buffer, size_t& offset) {
    bool ended = false;
    const size_t count = Send(buffer, offset, ended);
    if (ended) {
        SetState(FWSocketState::PeerClosed);
        if (peerCloseFlag_) {
            FWSocketRaisePeerClosed(__FILE__, __LINE__, "write");
        }
        return 0;
    }
    offset += count;
    return count;
}

void FWSocketBase::HandleWritable(FWSocketSet&, FWSocketSet& write, FWSocketSet&, std::string& buffer,
                                  size_t& offset) {
    if (Take(write, socket_)) {
        Write(buffer, offset);
    }
}

void FWSocketBase::PrepareWrite(FWSocketSet&, FWSocketSet& write, FWSocketSet&) {
    if (socket_ >= 0) {
        write.insert(socket_);
    }
}

void FWSocketBase::SetState(FWSocketState state) {
    state_ = state;
}

size_t FWSocketBase::Receive(char* data, size_t size, bool& ended) {
    ended = false;
    // Reads never take more than one chunk, whatever size the caller passes.
    const size_t wanted = std::min<size_t>(size, receiveChunkSize_);
    size_t received = 0;
    const int result = FWPlatformSocketReceive(socket_, data, wanted, received);
    if (result != 0) {
        if (IsTransient(result)) {
            return 0;
        }
        FW_RAISE_SYSTEM("receive", result);
    }
    // Zero bytes count as end of stream only when bytes were asked for. A transient failure above
    // returns 0 with ended left false.
    ended = received == 0 && wanted > 0;
    return received;
}

size_t FWSocketBase::Send(const std::string& buffer, size_t offset, bool& ended) {
    ended = false;
    // Nothing remains past the offset, so nothing is sent.
    if (offset >= buffer.size()) {
        return 0;
    }
    const size_t count = std::min<size_t>(sendChunkSize_, buffer.size() - offset);
    size_t sent = 0;
    const int result = FWPlatformSocketSend(socket_, buffer.data() + offset, count, sent);
    if (result != 0) {
        if (IsTransient(result)) {
            return 0;
        }
        FW_RAISE_SYSTEM("send", result);
    }
    return sent;
}

void FWSocketBase::Create(int protocol, int family, bool blocking) {
    // A socket that is already open cannot be created again.
    if (socket_ >= 0) {
        FW_THROW(FWEOperationNotAvailable, "create");
    }
    FWGetSocketLibrary();
    int fd = -1;
    const int result = FWPlatformSocketOpen(family, protocol, fd);
    if (result != 0) {
        FW_RAISE_SYSTEM("socket", result);
    }
    socket_ = fd;
    SetState(FWSocketState::Created);
    // Blocking mode is applied only after the descriptor exists, since SetBlocking touches the
    // descriptor only when it is open.
    SetBlocking(blocking);
}

void FWSocketBase::SetBlocking(bool blocking) {
    if (socket_ >= 0) {
        const int result = FWPlatformSocketSetBlocking(socket_, false);
        if (result != 0) {
            FW_RAISE_SYSTEM("socket ioctl", result);
        }
    }
    blocking_ = blocking;
}

// ---- FWConnectSocket ----

FWConnectSocket::~FWConnectSocket() {
    SSL_free(ssl_);
}

void FWConnectSocket::Close() {
    SSL_free(ssl_);
    ssl_ = nullptr;
    tlsOn_ = false;
    awaitingRead_ = awaitingWrite_ = TLSStep::None;
    deadline_ = -1;
    cutWithoutClose_ = false;
    FWSocketBase::Close();
}

void FWConnectSocket::Connect(const FWSocketAddress& address) {
    // Kept so that a failure can later be worded with the server as the user named it.
    server_ = address.GetServerText();
    StartDeadline();
    const int result = FWPlatformSocketConnect(GetSocket(), address.GetData(), address.GetLength());
    if (result != 0) {
        const int code = FWPlatformSocketErrorCode(result);
        // These three codes mean the attempt is still running. Any other code ends the connect at
        // once with a cannot-connect notification.
        if (code != FWSocketErrorWouldBlock && code != FWSocketErrorInProgress &&
            code != FWSocketErrorInterrupted) {
            deadline_ = -1;
            FWSocketSetLastSystemError(result);
            RaiseCannotConnect(__FILE__, __LINE__);
        }
    }
    SetState(FWSocketState::Connecting);
    // In non-blocking mode the socket stays Connecting, and Poll later finishes the job through
    // CheckConnected.
    if (!IsBlocking()) {
        return;
    }
    if (result != 0) {
        // A blocking connect still in progress waits for writability until the deadline. A timeout
        // puts the state back to Created and reports timed out.
        const bool ready = WaitForSocket(false, true);
        deadline_ = -1;
        if (!ready) {
            SetState(FWSocketState::Created);
            FWSocketSetLastError(FWSocketErrorTimedOut);
            RaiseCannotConnect(__FILE__, __LINE__);
        }
        RaiseIfConnectFailed();
    }
    deadline_ = -1;
    // TLS that was requested before connecting starts its handshake here, so Connected is set only
    // once that handshake ends.
    if (tlsOn_) {
        ConnectTLS();
    }
    SetState(FWSocketState::Connected);
}

bool FWConnectSocket::CheckConnected(FWSocketSet&, FWSocketSet& write, FWSocketSet& error) {
    const int fd = GetSocket();
    const bool writable = Take(write, fd);
    const bool failed = Take(error, fd);
    // Neither set holds the descriptor, so the attempt is still running.
    if (!writable && !failed) {
        return false;
    }
    // Here a failed attempt also shows as writable: its outcome is in the pending error.
    RaiseIfConnectFailed();
    // Only the error set fired and no pending error was found, so the outcome is left to a later
    // poll.
    if (!writable) {
        return false;
    }
    deadline_ = -1;
    if (tlsOn_) {
        ConnectTLS();
    }
    SetState(FWSocketState::Connected);
    return true;
}

void FWConnectSocket::RaiseIfConnectFailed() {
    int pending = 0;
    const int read = FWPlatformSocketPendingError(GetSocket(), pending);
    // Either failure returns the socket to Created and drops the deadline before raising, so
    // another Connect may follow.
    if (read != 0 || pending != 0) {
        SetState(FWSocketState::Created);
        deadline_ = -1;
    }
    if (read != 0) {
        FW_RAISE_SYSTEM("getsockopt", read);
    }
    if (pending != 0) {
        FWSocketSetLastSystemError(pending);
        RaiseCannotConnect(__FILE__, __LINE__);
    }
}

// The severity is Info, not an error level.
FWNotification FWConnectSocket::CannotConnectMessage(const std::string& reason) const {
    // Said as the user knows the server, as a failed resolution is.
    return FWNotification(FWFormat(CannotConnect, server_.c_str(), reason.c_str()), FWCodeSocketError,
                          FWNotificationSeverity::Info);
}

void FWConnectSocket::RaiseCannotConnect(const char* file, int line) const {
    FWRaise(file, line, CannotConnectMessage(FWSocketErrorText()));
}

bool FWConnectSocket::WantsRead() const {
    return GetSocket() >= 0;
}

bool FWConnectSocket::WantsWrite() const {
    return GetSocket() >= 0;
}

bool FWConnectSocket::IsTLSStepAwaiting() const {
    return awaitingRead_ != TLSStep::None || awaitingWrite_ != TLSStep::None;
}

// Checks run in priority order. A running connect watches write and error, a TLS step waits on the
// direction it needs, and only otherwise does wanted put the descriptor in wantedSet. So a stalled
// TLS step overrides what the caller wants.
void FWConnectSocket::PrepareInterest(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error, bool wanted,
                                      FWSocketSet& wantedSet) {
    const int fd = GetSocket();
    if (fd < 0) {
        return;
    }
    if (GetState() == FWSocketState::Connecting) {
        write.insert(fd);
        error.insert(fd);
    } else if (awaitingWrite_ != TLSStep::None) {
        write.insert(fd);
    } else if (awaitingRead_ != TLSStep::None) {
        read.insert(fd);
    } else if (wanted) {
        wantedSet.insert(fd);
    }
}

void FWConnectSocket::PrepareRead(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error) {
    PrepareInterest(read, write, error, WantsRead(), read);
}

void FWConnectSocket::PrepareWrite(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error) {
    PrepareInterest(read, write, error, WantsWrite(), write);
}

// Replays the operation that stalled. Read and Write go through the virtual buffered paths, so the
// buffers and events stay in step.
void FWConnectSocket::ResumeStep(TLSStep step, std::string& buffer, size_t& offset) {
    switch (step) {
        case TLSStep::Connect:
            ConnectTLS();
            break;
        case TLSStep::Read:
            Read(buffer);
            break;
        case TLSStep::Write:
            Write(buffer, offset);
            break;
        case TLSStep::Shutdown:
            ShutdownTLS();
            break;
        case TLSStep::None:
            break;
    }
}

// One direction of the dispatch while TLS is on. A step that awaits the other direction resumes
// when the socket is ready for that; otherwise a plain read or write runs, or a step that awaits
// this direction resumes, except the opposite operation's step, which the other handler resumes.
void FWConnectSocket::HandleTLSReady(FWSocketSet& own, FWSocketSet& other, TLSStep ownAwaiting,
                                     TLSStep otherAwaiting, TLSStep plainStep, TLSStep oppositeStep,
                                     std::string& buffer, size_t& offset) {
    // Example: SSL_write wanted read, so awaitingRead_ is Write. HandleReadable skips it because
    // it is the opposite step. HandleWritable sees it as otherAwaiting, takes the descriptor from
    // the read set and calls Write with the real send offset.
    const int fd = GetSocket();
    if (otherAwaiting != TLSStep::None) {
        if (Take(other, fd)) {
            ResumeStep(otherAwaiting, buffer, offset);
        }
    } else if (ownAwaiting == TLSStep::None) {
        if (Take(own, fd)) {
            ResumeStep(plainStep, buffer, offset);
        }
    } else if (ownAwaiting != oppositeStep) {
        if (Take(own, fd)) {
            ResumeStep(ownAwaiting, buffer, offset);
        }
    }
}

void FWConnectSocket::HandleReadable(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error,
                                     std::string& buffer) {
    if (GetState() == FWSocketState::Connecting) {
        CheckConnected(read, write, error);
    } else if (!tlsOn_) {
        FWSocketBase::HandleReadable(read, write, error, buffer);
    } else {
        // No write step resumes here, so the offset is never used.
        size_t unusedOffset = 0;
        HandleTLSReady(read, write, awaitingRead_, awaitingWrite_, TLSStep::Read, TLSStep::Write, buffer,
                       unusedOffset);
    }
}

void FWConnectSocket::HandleWritable(FWSocketSet& read, FWSocketSet& write, FWSocketSet& error,
                                     std::string& buffer, size_t& offset) {
    if (GetState() == FWSocketState::Connecting) {
        CheckConnected(read, write, error);
    } else if (!tlsOn_) {
        FWSocketBase::HandleWritable(read, write, error, buffer, offset);
    } else {
        HandleTLSReady(write, read, awaitingWrite_, awaitingRead_, TLSStep::Write, TLSStep::Read, buffer,
                       offset);
    }
}

// The system error is captured before anything else can overwrite it, so the callers clear it just
// before each OpenSSL call.
FWConnectSocket::TLSOutcome FWConnectSocket::ClassifyTLS(int result, int& systemError) {
    systemError = FWPlatformSocketLastSystemError();
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_NONE:
            return TLSOutcome::Done;
        case SSL_ERROR_WANT_READ:
            return TLSOutcome::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return TLSOutcome::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return TLSOutcome::PeerEnded;
        case SSL_ERROR_SYSCALL:
            // SSL_ERROR_SYSCALL with a zero return or no system error means the connection just
            // ended. The error queue is cleared so that no stale reason leaks into a later TLS
            // error text.
            if (result == 0 || systemError == 0) {
                ERR_clear_error();
                return TLSOutcome::EndOfStream;
            }
            return TLSOutcome::SystemError;
        case SSL_ERROR_SSL:
            // The stream ended without a closing handshake: the same as a plain end of stream.
            if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
                ERR_clear_error();
                return TLSOutcome::EndOfStream;
            }
            return TLSOutcome::Failed;
        default:
            return TLSOutcome::Failed;
    }
}

void FWConnectSocket::CreateSSL() {
    FWSocketLibrary& library = FWGetSocketLibrary();
    ERR_clear_error();
    // BIO_NOCLOSE keeps OpenSSL from closing the descriptor, which FWSocketBase still owns and
    // closes.
    BIO* bio = BIO_new_socket(GetSocket(), BIO_NOCLOSE);
    if (bio == nullptr) {
        FW_RAISE_TLS("BIO_new_socket");
    }
    BIO_set_nbio(bio, 1);
    SSL* ssl = SSL_new(library.GetContext());
    if (ssl == nullptr) {
        BIO_free(bio);
        FW_RAISE_TLS("SSL_new");
    }
    // From here the SSL object owns the BIO, so each SSL_free below also frees it.
    SSL_set_bio(ssl, bio, bio);
    if (tlsHost_.empty()) {
        // Without a name to check, any certificate of a trusted CA would pass.
        SSL_free(ssl);
        FW_THROW(FWESocketError, "SSL_new", "no host name to verify the server against");
    }
    if (!SetPeerName(ssl, tlsHost_)) {
        SSL_free(ssl);
        FW_RAISE_TLS("SSL_new");
    }
    // Sets the client role, so SSL_connect can drive the handshake.
    SSL_set_connect_state(ssl);
    ssl_ = ssl;
    cutWithoutClose_ = false;
}

void FWConnectSocket::ConnectTLS() {
    if (ssl_ == nullptr) {
        // The deadline starts only with a new handshake. A resumed step keeps the deadline it
        // already has.
        CreateSSL();
        StartDeadline();
    }
    ConnectTLSStep();
    // In blocking mode the handshake loops, waiting for the needed direction each time, until it
    // finishes or WaitForStep raises a timeout. In non-blocking mode one step runs and Poll
    // resumes it later.
    while (IsBlocking() && IsTLSStepAwaiting()) {
        WaitForStep("SSL_connect");
        ConnectTLSStep();
    }
}

void FWConnectSocket::ConnectTLSStep() {
    // Old awaiting marks, OpenSSL errors and system errors are cleared first, so only this call's
    // outcome is classified.
    awaitingRead_ = awaitingWrite_ = TLSStep::None;
    ERR_clear_error();
    FWPlatformSocketClearSystemError();
    const int result = SSL_connect(ssl_);
    int systemError = 0;
    switch (ClassifyTLS(result, systemError)) {
        case TLSOutcome::Done:
            // A finished handshake ends the deadline. Otherwise a want sets the direction to
            // resume on.
            deadline_ = -1;
            break;
        case TLSOutcome::WantRead:
            awaitingRead_ = TLSStep::Connect;
            break;
        case TLSOutcome::WantWrite:
            awaitingWrite_ = TLSStep::Connect;
            break;
        case TLSOutcome::SystemError:
            FW_RAISE_SYSTEM("SSL_connect", systemError);
        case TLSOutcome::EndOfStream:
            FWSocketRaisePeerClosed(__FILE__, __LINE__, "SSL_connect");
        case TLSOutcome::PeerEnded:
        case TLSOutcome::Failed:
            FW_RAISE_TLS("SSL_connect");
    }
}

void FWConnectSocket::ShutdownTLS() {
    // TLS never started, so switching off only clears the flag.
    if (ssl_ == nullptr) {
        tlsOn_ = false;
        return;
    }
    // A deadline that is already running, for example from a handshake, is kept as it is.
    if (deadline_ < 0) {
        StartDeadline();
    }
    ShutdownTLSStep();
    while (IsBlocking() && IsTLSStepAwaiting()) {
        WaitForStep("SSL_shutdown");
        ShutdownTLSStep();
    }
}

void FWConnectSocket::ShutdownTLSStep() {
    awaitingRead_ = awaitingWrite_ = TLSStep::None;
    ERR_clear_error();
    FWPlatformSocketClearSystemError();
    // A 0 means our close alert went out. The second call then tries to read the peer's alert in
    // the same step.
    int result = SSL_shutdown(ssl_);
    if (result == 0) {
        result = SSL_shutdown(ssl_);
    }
    if (result == 1) {
        // Both alerts are exchanged, so the SSL object is freed and the socket goes on in plain
        // text.
        SSL_free(ssl_);
        ssl_ = nullptr;
        tlsOn_ = false;
        deadline_ = -1;
        return;
    }
    if (result == 0) {
        // Our closing message went out; the peer's is still to come.
        awaitingRead_ = TLSStep::Shutdown;
        return;
    }
    int systemError = 0;
    switch (ClassifyTLS(result, systemError)) {
        case TLSOutcome::Done:
        // A negative result classified as Done is treated like want-read, so the shutdown waits
        // for the peer's alert.
        case TLSOutcome::WantRead:
            awaitingRead_ = TLSStep::Shutdown;
            break;
        case TLSOutcome::WantWrite:
            awaitingWrite_ = TLSStep::Shutdown;
            break;
        case TLSOutcome::SystemError:
            FW_RAISE_SYSTEM("SSL_shutdown", systemError);
        case TLSOutcome::EndOfStream:
        // The peer ended the stream during shutdown. The socket is marked closed and raises only
        // when the peer-close flag is set.
        case TLSOutcome::PeerEnded:
            deadline_ = -1;
            SetState(FWSocketState::PeerClosed);
            if (GetPeerCloseFlag()) {
                FWSocketRaisePeerClosed(__FILE__, __LINE__, "SSL_shutdown");
            }
            break;
        case TLSOutcome::Failed:
            FW_RAISE_TLS("SSL_shutdown");
    }
}

size_t FWConnectSocket::Receive(char* data, size_t size, bool& ended) {
    // Without an SSL object, reads stay plain even while tlsOn_ is set and a handshake has not
    // begun.
    if (ssl_ == nullptr) {
        return FWSocketBase::Receive(data, size, ended);
    }
    ended = false;
    const size_t wanted = std::min<size_t>(size, GetReceiveChunkSize());
    awaitingRead_ = awaitingWrite_ = TLSStep::None;
    size_t total = 0;
    // A record may hold more than one read took; what the stream already holds is never
    // signalled by the socket, so take it now.
    do {
        ERR_clear_error();
        FWPlatformSocketClearSystemError();
        const int result = SSL_read(ssl_, data + total, static_cast<int>(wanted - total));
        int systemError = 0;
        const TLSOutcome outcome = ClassifyTLS(result, systemError);
        switch (outcome) {
            case TLSOutcome::Done:
                total += static_cast<size_t>(result);
                break;
            case TLSOutcome::WantRead:
                // No step is recorded here: with nothing awaiting, the socket stays in the read
                // set when reads are wanted, and the next readiness repeats the plain read.
                return total;
            case TLSOutcome::WantWrite:
                // The read is resumed from HandleWritable once the socket can take data.
                awaitingWrite_ = TLSStep::Read;
                return total;
            case TLSOutcome::SystemError:
                FW_RAISE_SYSTEM("SSL_read", systemError);
            case TLSOutcome::EndOfStream:
            case TLSOutcome::PeerEnded:
                // Only the close alert proves that the stream ended where the peer meant it to.
                cutWithoutClose_ = outcome == TLSOutcome::EndOfStream;
                // Bytes that were already taken are returned first, and end of stream is reported
                // only on a call that got nothing.
                ended = total == 0;
                return total;
            case TLSOutcome::Failed:
                FW_RAISE_TLS("SSL_read");
        }
    } while (total < wanted && SSL_pending(ssl_) > 0);
    return total;
}

size_t FWConnectSocket::Send(const std::string& buffer, size_t offset, bool& ended) {
    if (ssl_ == nullptr) {
        return FWSocketBase::Send(buffer, offset, ended);
    }
    ended = false;
    if (offset >= buffer.size()) {
        return 0;
    }
    const size_t count = std::min<size_t>(GetSendChunkSize(), buffer.size() - offset);
    awaitingRead_ = awaitingWrite_ = TLSStep::None;
    ERR_clear_error();
    FWPlatformSocketClearSystemError();
    const int result = SSL_write(ssl_, buffer.data() + offset, static_cast<int>(count));
    int systemError = 0;
    switch (ClassifyTLS(result, systemError)) {
        case TLSOutcome::Done:
            return static_cast<size_t>(result);
        case TLSOutcome::WantRead:
            // The write is resumed from HandleReadable's other branch once the socket is readable.
            awaitingRead_ = TLSStep::Write;
            return 0;
        case TLSOutcome::WantWrite:
            // No mark is needed: WantsWrite keeps the socket in the write set while unsent data
            // remains.
            return 0;
        case TLSOutcome::SystemError:
            FW_RAISE_SYSTEM("SSL_write", systemError);
        case TLSOutcome::EndOfStream:
            // Write turns this into the PeerClosed state and returns 0 without moving the offset.
            ended = true;
            return 0;
        case TLSOutcome::PeerEnded:
        case TLSOutcome::Failed:
            FW_RAISE_TLS("SSL_write");
    }
    return 0;
}

void FWConnectSocket::SetSecure(bool on) {
    if (on == tlsOn_) {
        return;
    }
    // Before a connection only the flag changes. Connect then starts the handshake if the flag is
    // on.
    if (GetState() != FWSocketState::Connected) {
        tlsOn_ = on;
        return;
    }
    if (on) {
        tlsOn_ = true;
        ConnectTLS();
    } else {
        ShutdownTLS();
    }
}

std::string FWConnectSocket::GetCipherName() const {
    if (!tlsOn_ || ssl_ == nullptr) {
        return "(empty)";
    }
    return SSL_get_cipher_name(ssl_);
}

std::string FWConnectSocket::GetStateText(const std::string& peer) const {
    const auto index = static_cast<size_t>(GetState());
    // Example: Connected to "host:443" with TLS done gives "connected to host:443 (SSL)".
    std::string text = index < std::size(StateTexts) ? StateTexts[index] : UnknownStateText;
    if ((GetState() == FWSocketState::Connecting || GetState() == FWSocketState::Connected) &&
        !peer.empty()) {
        text += " to " + peer;
    }
    if (tlsOn_) {
        text += IsTLSStepAwaiting() ? " (setting up SSL...)" : " (SSL)";
    }
    return text;
}

void FWConnectSocket::StartDeadline() {
    // A zero timeout means no limit of our own, and endTime_ caps the result when it is set.
    // Example: now 10000 and timeout 5000 give 15000, and endTime_ 12000 lowers that to 12000.
    deadline_ = connectTimeout_ == 0 ? -1 : FWPlatformMonotonicMs() + connectTimeout_;
    if (endTime_ >= 0 && (deadline_ < 0 || endTime_ < deadline_)) {
        deadline_ = endTime_;
    }
}

int64_t FWConnectSocket::MillisecondsToDeadline() const {
    if (deadline_ < 0) {
        return -1;
    }
    // Returns -1 for no deadline and never goes below 0, so a passed deadline polls without
    // waiting.
    return std::max<int64_t>(deadline_ - FWPlatformMonotonicMs(), 0);
}

bool FWConnectSocket::WaitForSocket(bool read, bool write) {
    FWPlatformPollItem item;
    item.fd = GetSocket();
    item.read = read;
    item.write = write;
    std::vector<FWPlatformPollItem> items{item};
    int ready = 0;
    const int result = FWPlatformSocketPoll(items, MillisecondsToDeadline(), ready);
    if (result != 0) {
        FW_RAISE_SYSTEM("select", result);
    }
    return ready > 0;
}

void FWConnectSocket::WaitForStep(const char* operation) {
    // Waits only for the directions the stalled step needs. A false result means the deadline
    // passed, which is raised as a timeout of the operation.
    if (!WaitForSocket(awaitingRead_ != TLSStep::None, awaitingWrite_ != TLSStep::None)) {
        deadline_ = -1;
        FWSocketRaiseTimeout(__FILE__, __LINE__, operation);
    }
}

// reached is true when the caller knows the deadline was hit. Otherwise the clock decides. The
// deadline is cleared before any raise, and the raise names whichever phase was running.
void FWConnectSocket::CheckDeadline(bool reached) {
    if (deadline_ < 0 || (!reached && FWPlatformMonotonicMs() < deadline_)) {
        return;
    }
    deadline_ = -1;
    if (GetState() == FWSocketState::Connecting) {
        SetState(FWSocketState::Created);
        FWSocketSetLastError(FWSocketErrorTimedOut);
        RaiseCannotConnect(__FILE__, __LINE__);
    }
    // With no TLS step running, a passed deadline just ends without an error.
    if (ssl_ == nullptr) {
        return;
    }
    if (awaitingRead_ == TLSStep::Shutdown || awaitingWrite_ == TLSStep::Shutdown) {
        FWSocketRaiseTimeout(__FILE__, __LINE__, "SSL_shutdown");
    }
    if (!SSL_is_init_finished(ssl_)) {
        FWSocketRaiseTimeout(__FILE__, __LINE__, "SSL_connect");
    }
}

// ---- FWBufferedSocket ----

void FWBufferedSocket::Close() {
    // The buffers are emptied and a pending TLS switch is dropped before the connection closes.
    receiveBuffer_.clear();
    sendBuffer_.clear();
    sendOffset_ = 0;
    tlsWanted_ = false;
    FWConnectSocket::Close();
}

size_t FWBufferedSocket::Read(std::string& buffer) {
    const size_t count = FWConnectSocket::Read(buffer);
    if (count > 0) {
        OnReceived(count);
    }
    return count;
}

size_t FWBufferedSocket::Write(std::string& buffer, size_t& offset) {
    const size_t count = FWConnectSocket::Write(buffer, offset);
    if (count > 0) {
        // Compacted only once more than half has gone, so appending and sending stay cheap.
        if (buffer.size() < 2 * offset) {
            buffer.erase(0, offset);
            offset = 0;
        }
        OnSent(count);
    }
    // A TLS switch that was held back is carried out once the send buffer is drained, even after a
    // write that sent nothing.
    if (tlsWanted_ != IsSecure() && sendOffset_ >= sendBuffer_.size()) {
        ApplySecure();
    }
    return count;
}

// The base state is set first, so event handlers see the new state.
void FWBufferedSocket::SetState(FWSocketState state) {
    FWConnectSocket::SetState(state);
    if (state == FWSocketState::Connected) {
        OnConnected();
    } else if (state == FWSocketState::PeerClosed) {
        OnClosed();
    }
}

bool FWBufferedSocket::IsConnectingOrConnected() const {
    return GetState() == FWSocketState::Connecting || GetState() == FWSocketState::Connected;
}

bool FWBufferedSocket::WantsRead() const {
    // Reading stops while a TLS switch is pending and once the buffer reaches the limit plus one
    // chunk. Each read adds at most one chunk, so the buffer stays below the limit plus two
    // chunks.
    return IsConnectingOrConnected() && tlsWanted_ == IsSecure() &&
           receiveBuffer_.size() < receiveLimit_ + GetReceiveChunkSize();
}

bool FWBufferedSocket::WantsWrite() const {
    return IsConnectingOrConnected() && sendOffset_ < sendBuffer_.size();
}

void FWBufferedSocket::SetSecure(bool on) {
    tlsWanted_ = on;
    // The switch waits until everything queued has been sent, so text queued before it goes out in
    // the mode it was queued in.
    if (on != IsSecure() && sendOffset_ >= sendBuffer_.size()) {
        ApplySecure();
    }
}

void FWBufferedSocket::ApplySecure() {
    if (tlsWanted_ && GetState() == FWSocketState::Connected) {
        // Plain text that came before the handshake must never pass for what the server says
        // over TLS.
        receiveBuffer_.clear();
    }
    FWConnectSocket::SetSecure(tlsWanted_);
}

void FWBufferedSocket::ConsumeReceived(size_t count) {
    // Asking to consume more than is held raises, and the buffer is left unchanged.
    if (count > GetReceivedSize()) {
        FW_THROW(FWESizeExceeded, "recv buffer size");
    }
    receiveBuffer_.erase(0, count);
}

void FWBufferedSocket::ClearReceived() {
    receiveBuffer_.clear();
}

size_t FWBufferedSocket::GetReceivedSize() const {
    return receiveBuffer_.size();
}

void FWBufferedSocket::OnConnected() {
    PublishCode(static_cast<int>(FWSocketEvent::Connected));
}

void FWBufferedSocket::OnClosed() {
    PublishCode(static_cast<int>(FWSocketEvent::Closed));
}

void FWBufferedSocket::OnReceived(size_t) {
    PublishCode(static_cast<int>(FWSocketEvent::Received));
}

void FWBufferedSocket::OnSent(size_t) {
    PublishCode(static_cast<int>(FWSocketEvent::Sent));
}

std::string FWBufferedSocket::PeekReceived() const {
    return receiveBuffer_;
}

std::string FWBufferedSocket::TakeReceived() {
    std::string taken;
    // The swap hands over the data and leaves the receive buffer empty.
    taken.swap(receiveBuffer_);
    return taken;
}

void FWBufferedSocket::SendText(const std::string& text) {
    sendBuffer_ += text;
}

bool FWBufferedSocket::Poll(uint32_t milliseconds) {
    FWSocketSet read;
    FWSocketSet write;
    FWSocketSet error;
    PrepareRead(read, write, error);
    // Both calls may add the same descriptor. The sets end up with read and write interest
    // together with any connect or TLS needs.
    PrepareWrite(read, write, error);
    FWGetSocketLibrary();
    // A running connection attempt or TLS step waits no longer than its own deadline.
    uint32_t wait = milliseconds;
    const int64_t toDeadline = MillisecondsToDeadline();
    // cut records that the wait was shortened to the deadline. A zero count then means the
    // deadline itself was reached.
    const bool cut = toDeadline >= 0 && toDeadline < wait;
    if (cut) {
        wait = static_cast<uint32_t>(toDeadline);
    }
    const int count = FWSocketSelect(read, write, error, wait);
    if (count == 0) {
        CheckDeadline(cut);
        // An empty wait raises a timeout only when the timeout flag is set and a real wait was
        // asked for. A zero-millisecond poll never raises.
        if (GetTimeoutFlag() && milliseconds != 0) {
            FWSocketRaiseTimeout(__FILE__, __LINE__, "select");
        }
    }
    // Readable runs before writable. Each handler takes the descriptor from the set it handles, so
    // a TLS step is resumed only once.
    HandleReadable(read, write, error, receiveBuffer_);
    HandleWritable(read, write, error, sendBuffer_, sendOffset_);
    // Catches a deadline that passed while the handlers ran.
    CheckDeadline(false);
    return count > 0;
}
