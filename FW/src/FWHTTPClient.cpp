/*
 * Wraps a buffered socket so that its receive calls see only the message that FWHTTPReader has
 * bounded: each arrival reparses the header before the base class handles it, and each consume
 * reaches both the buffer and the reader so their counts stay in step. The client socket resolves
 * the target, opens a CONNECT tunnel through a proxy for TLS addresses and keeps every poll within
 * an end time. FWHTTPExchange drives one request on a blocking socket until the reader calls the
 * response complete, then takes it; FWHTTPGet formats the request it sends.
 */
#include "FWHTTPClient.h"

#include "FWException.h"
#include "FWMailMessage.h"
#include "FWStringUtils.h"
#include "FWURL.h"
#include "platform/FWPlatformClock.h"

namespace {

const char* const HTTPSScheme = "https";
const char* const HTTPSPort = "443";
const char* const LoopbackHost = "127.0.0.1";
const char* const HTTP10 = "HTTP/1.0";
const char* const ExchangeOperation = "exchange";
const char* const TunnelTargetName = "HTTP tunnel target";
const char* const TimeLimitReached = "time limit reached";
const char* const CutWithoutClose = "TLS stream cut without close alert";

// "host:port" of the address's own server, as a tunnel through a proxy names it.
std::string OriginHostPort(const FWURL& url) {
    FWURL origin;
    origin.host = url.host.empty() ? LoopbackHost : url.host;
    origin.port = url.port.empty() ? HTTPSPort : url.port;
    return origin.GetHostPort();
}

}  // namespace

void FWHTTPSocket::ParseHeader() {
    reader_.Update(GetReceiveBuffer(), IsConnectingOrConnected());
}

bool FWHTTPSocket::IsComplete() const {
    return reader_.IsComplete(GetReceiveBuffer().size(), GetState() == FWSocketState::PeerClosed);
}

void FWHTTPSocket::Close() {
    reader_.Reset();
    FWBufferedSocket::Close();
}

void FWHTTPSocket::ConsumeReceived(size_t count) {
    // Buffer and reader drop the same count; dropping it from only one would put the reader's
    // bounds out of step with the bytes left.
    FWBufferedSocket::ConsumeReceived(count);
    reader_.Consume(count);
}

void FWHTTPSocket::ClearReceived() {
    // Only the current message's bytes go; anything received past its end stays in the buffer.
    ConsumeReceived(GetReceivedSize());
}

size_t FWHTTPSocket::GetReceivedSize() const {
    return reader_.GetReceivedSize(GetReceiveBuffer().size(), IsConnectingOrConnected());
}

void FWHTTPSocket::OnReceived(size_t count) {
    ParseHeader();
    FWBufferedSocket::OnReceived(count);
}

std::string FWHTTPSocket::PeekReceived() const {
    return GetReceiveBuffer().substr(0, GetReceivedSize());
}

std::string FWHTTPSocket::TakeReceived() {
    // Copied before consuming, because consuming removes those bytes from the buffer.
    const std::string received = PeekReceived();
    ConsumeReceived(received.size());
    return received;
}

void FWHTTPClientSocket::Connect(const std::string& address, const std::string& proxy, bool blocking) {
    try {
        std::string host;
        std::string port;
        bool tls = false;
        FWHTTPResolveTarget(address, proxy, host, port, tls);
        // TLS never runs with the proxy itself: it is a tunnel to the address's own host.
        const FWURL url(address);
        // A plain "http" address through a proxy needs no tunnel: the proxy gets the whole address
        // as the request target instead.
        const bool tunnel = tls && !proxy.empty();
        if (tunnel) {
            // Refused before the proxy hears anything of it.
            FWHTTPCheckHost(TunnelTargetName, OriginHostPort(url));
        }
        const FWSocketAddress target(host, port, FWSocketProtocolTCP, 0);
        if (!target.IsValid()) {
            target.RaiseStatus(__FILE__, __LINE__);
        }
        Create(FWSocketProtocolTCP, target.GetFamily(), blocking);
        SetTLSHost(tunnel ? (url.host.empty() ? LoopbackHost : url.host) : host);
        // Through a tunnel the handshake waits until the proxy has accepted CONNECT; OpenTunnel
        // turns TLS on then.
        SetSecure(tls && !tunnel);
        FWConnectSocket::Connect(target);
        if (tunnel) {
            OpenTunnel(OriginHostPort(url));
        }
    } catch (const FWException&) {
        // Any failure, including a refused tunnel, closes the socket before the exception passes
        // on.
        Close();
        throw;
    }
}

void FWHTTPClientSocket::PollUntilEnd(uint32_t milliseconds) {
    if (endTime_ >= 0) {
        const int64_t left = endTime_ - FWPlatformMonotonicMs();
        if (left <= 0) {
            FW_THROW(FWESocketError, ExchangeOperation, TimeLimitReached);
        }
        // With 2500 ms left and milliseconds 30000, the poll waits 2500 ms with the timeout flag
        // off, so a silent peer does not raise; the next call raises "time limit reached". The
        // flag is restored on both paths.
        if (left < milliseconds) {
            // The pass that ends at the limit finds the limit reached, not the peer silent.
            const bool raises = GetTimeoutFlag();
            SetTimeoutFlag(false);
            try {
                Poll(static_cast<uint32_t>(left));
            } catch (const FWException&) {
                SetTimeoutFlag(raises);
                throw;
            }
            SetTimeoutFlag(raises);
            return;
        }
    }
    Poll(milliseconds);
}

void FWHTTPClientSocket::OpenTunnel(const std::string& target) {
    FWHTTPCheckHost(TunnelTargetName, target);
    SendText("CONNECT " + target + " " + HTTP10 + "\r\nHost: " + target + "\r\n\r\n");
    while (!GetReader().IsHeaderComplete()) {
        if (!IsConnectingOrConnected()) {
            FWSocketRaisePeerClosed(__FILE__, __LINE__, "CONNECT");
        }
        PollUntilEnd(GetConnectTimeout());
    }
    const FWHTTPMessage& answer = GetReader().GetMessage();
    const int32_t status = answer.GetStatus();
    // Only a 2xx answer opens the tunnel; FWTrim drops the trailing space when the reason is
    // empty.
    if (status < 200 || status > 299) {
        FW_THROW(FWEProtocolError,
                 FWTrim("proxy CONNECT " + std::to_string(status) + " " + answer.GetReason()));
    }
    // Only the answer's header leaves the buffer, so bytes the proxy already relayed stay; the
    // reset reader then parses the real response from the start.
    FWBufferedSocket::ConsumeReceived(GetReader().GetHeaderLength());
    ResetReader();
    SetSecure(true);
}

std::string FWHTTPExchange(const std::string& address, const std::string& request, const std::string& proxy,
                           size_t limit, uint32_t timeout, uint32_t timeLimit) {
    FWHTTPClientSocket socket;
    socket.SetPeerCloseFlag(false);
    socket.SetConnectTimeout(timeout);
    // A peer that sends a byte now and then would otherwise hold the exchange for ever.
    socket.SetEndTime(timeLimit == 0 ? -1 : FWPlatformMonotonicMs() + timeLimit);
    socket.SetBodyLimit(limit);
    // Reading goes on until the limits of header and body decide.
    socket.SetReceiveLimit(limit + FWHTTPHeaderLimit);
    socket.Connect(address, proxy, true);
    socket.SendText(request);
    while (socket.IsConnectingOrConnected() && !socket.IsComplete()) {
        socket.PollUntilEnd(timeout);
    }
    if (!socket.IsComplete()) {
        FWSocketRaisePeerClosed(__FILE__, __LINE__, "read");
    }
    // A negative length means only the end of the stream marks the body's end, so a cut stream
    // would look like a complete body.
    if (socket.GetReader().GetContentLength() < 0 && socket.IsCutWithoutClose()) {
        FW_THROW(FWESocketError, "read", CutWithoutClose);
    }
    return socket.TakeReceived();
}

std::string FWHTTPGet(const std::string& address, const std::string& proxy, size_t limit, uint32_t timeout,
                      uint32_t timeLimit) {
    FWHTTPMessage request;
    // A proxy is asked for the whole address, except for "https", which goes through a tunnel.
    const bool absoluteTarget = !proxy.empty() && !FWEqualsNoCase(FWURL(address).scheme, HTTPSScheme);
    return FWHTTPExchange(address, request.FormatRequest("GET", address, false, HTTP10, absoluteTarget),
                          proxy, limit, timeout, timeLimit);
}
