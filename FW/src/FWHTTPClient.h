// The HTTP/1.0 client: one request, the raw response back, synchronously on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FWHTTPMessage.h"
#include "FWSocket.h"

// Milliseconds that connecting, the TLS handshake and each wait for the peer may take.
constexpr uint32_t FWHTTPDefaultTimeout = 30000;
// Milliseconds the whole exchange (and so the update check) may take, however slowly the peer
// keeps sending.
constexpr uint32_t FWHTTPDefaultTimeLimit = 60000;

// A buffered socket that knows where the incoming message ends: its receive calls hand out that
// message only, and only once its header block is complete (or the peer has closed).
class FWHTTPSocket : public FWBufferedSocket {
public:
    FWHTTPSocket() = default;

    // Reads the header block as far as it has arrived and checks the limits (see FWHTTPReader).
    void ParseHeader();
    bool IsComplete() const;
    // The longest body accepted; FWHTTPResponseLimit unless set.
    void SetBodyLimit(size_t limit) { reader_.SetBodyLimit(limit); }
    const FWHTTPReader& GetReader() const { return reader_; }

    void Close() override;
    void ConsumeReceived(size_t count) override;
    void ClearReceived() override;
    size_t GetReceivedSize() const override;
    void OnReceived(size_t count) override;
    std::string PeekReceived() const override;
    std::string TakeReceived() override;

protected:
    // Forgets the incoming message, as after a proxy's answer to CONNECT.
    void ResetReader() { reader_.Reset(); }

private:
    FWHTTPReader reader_;
};

class FWHTTPClientSocket : public FWHTTPSocket {
public:
    // See FWConnectSocket::SetEndTime; also bounds PollUntilEnd.
    void SetEndTime(int64_t monotonicMilliseconds) {
        FWHTTPSocket::SetEndTime(monotonicMilliseconds);
        endTime_ = monotonicMilliseconds;
    }

    // Resolves where to connect and connects, with TLS for "https". Through a proxy an "https"
    // address is reached by CONNECT, and TLS then runs with the address's own host. Each wait is
    // bounded by the connect time-out, and all of them by the end time when one is set. On
    // failure the socket is closed and the exception passes on.
    void Connect(const std::string& address, const std::string& proxy, bool blocking);
    // One polling pass that waits no longer than the end time leaves; once it has passed, raises
    // FWESocketError("exchange", "time limit reached").
    void PollUntilEnd(uint32_t milliseconds);

private:
    // Asks the connected proxy for a tunnel to target ("host:port").
    void OpenTunnel(const std::string& target);

    int64_t endTime_ = -1;
};

// Connects, sends the request and waits until the response is complete. The response may have a
// body of at most limit bytes (FWESizeExceeded beyond); a peer that closes before the end raises
// FWESocketError("read", "connection closed by peer"), timeout milliseconds without progress
// FWESocketError("select", "timed out waiting for peer"), and an exchange that is not done within
// timeLimit milliseconds (0: no limit) FWESocketError("exchange", "time limit reached"). Over
// TLS a body whose end only the end of the stream marks must end with the peer's close alert,
// or FWESocketError("read", "TLS stream cut without close alert") is raised.
std::string FWHTTPExchange(const std::string& address, const std::string& request, const std::string& proxy,
                           size_t limit, uint32_t timeout = FWHTTPDefaultTimeout,
                           uint32_t timeLimit = FWHTTPDefaultTimeLimit);
// A "GET" of address with HTTP/1.0 without keep-alive, through proxy ("host:port", also with a
// scheme: "http://host:port") when not empty.
std::string FWHTTPGet(const std::string& address, const std::string& proxy, size_t limit,
                      uint32_t timeout = FWHTTPDefaultTimeout, uint32_t timeLimit = FWHTTPDefaultTimeLimit);
