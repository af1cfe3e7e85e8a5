// The HTTP/1.0 client: one request, the raw response back, synchronously on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FWHTTPMessage.h"
#include "FWSocket.h"

// Milliseconds that connecting, the TLS handshake and each wait for the peer may take.
constexpr uint32_t FWHTTPDefaultTimeout = 30000;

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
    // Resolves where to connect and connects, with TLS for "https". Through a proxy an "https"
    // address is reached by CONNECT, and TLS then runs with the address's own host. Each wait is
    // bounded by the connect time-out. On failure the socket is closed and the exception passes on.
    void Connect(const std::string& address, const std::string& proxy, bool blocking);

private:
    // Asks the connected proxy for a tunnel to target ("host:port").
    void OpenTunnel(const std::string& target);
};

// Connects, sends the request and waits until the response is complete. The response may have a
// body of at most limit bytes (FWESizeExceeded beyond); a peer that closes before the end raises
// FWESocketError("read", "connection closed by peer"), and timeout milliseconds without progress
// FWESocketError("select", "timed out waiting for peer").
std::string FWHTTPExchange(const std::string& address, const std::string& request, const std::string& proxy,
                           size_t limit, uint32_t timeout = FWHTTPDefaultTimeout);
// A "GET" of address with HTTP/1.0 without keep-alive, through proxy ("host:port") when not empty.
std::string FWHTTPGet(const std::string& address, const std::string& proxy, size_t limit,
                      uint32_t timeout = FWHTTPDefaultTimeout);
