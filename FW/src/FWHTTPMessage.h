// HTTP/1.0 messages as data: writing a request, reading a message step by step, decoding its
// body; and FWHTTPReader, which finds where an incoming message ends in a receive buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "FWClassRegistry.h"

// The most bytes of a response the update check accepts, and the default of every limit below.
constexpr size_t FWHTTPResponseLimit = 128000;
// The longest header block (and header line) an incoming message may have.
constexpr size_t FWHTTPHeaderLimit = 128000;
// The most bytes a compressed body may inflate to, unless a message is given another cap.
constexpr size_t FWHTTPDecodeLimit = FWHTTPResponseLimit;

class FWHTTPMessage {
public:
    struct NameLessNoCase {
        bool operator()(const std::string& a, const std::string& b) const { return FWLessNoCase(a, b); }
    };
    using HeaderMap = std::map<std::string, std::string, NameLessNoCase>;
    using CookieMap = std::map<std::string, std::string>;
    static constexpr size_t NoLimit = std::numeric_limits<size_t>::max();

    FWHTTPMessage() { Clear(); }

    // Resets everything but the cookies; the step limit becomes NoLimit.
    void Clear();

    // The request text of method for address. Through a proxy a plain request names the whole
    // address (absoluteTarget); otherwise the target is the path (at least "/") and the query.
    // Blanks, control bytes and bytes beyond ASCII in the target are percent-encoded. An address
    // or header with a line break, or a host that FWHTTPCheckHost refuses, raises
    // FWEValueOutOfRange.
    std::string FormatRequest(const std::string& method, const std::string& address, bool keepAlive,
                              const std::string& version, bool absoluteTarget = false);
    // Start line, headers in name order (a missing "Date" added, and for a body its length,
    // type and time), an empty line and the body.
    std::string Format();

    // One reading step of text from start; end tells how far it read. True when it took
    // something. store keeps header lines and body; final says no more text will come.
    bool AddData(const std::string& text, size_t start, size_t& end, bool store, bool final);
    // Clear, then reads the whole text; returns the bad flag.
    bool Parse(const std::string& text);

    // The status code of a response; 0 when missing or not three digits.
    int32_t GetStatus() const;
    std::string GetReason() const;
    std::string GetHeader(const std::string& name) const;
    // Sets a header; a name or value with a line break raises FWEValueOutOfRange.
    void SetHeader(const std::string& name, const std::string& value);
    bool HasHeader(const std::string& name) const { return headers_.count(name) != 0; }
    // The body decoded by coding, or when that is empty by "Content-Encoding". A compressed body
    // that inflates beyond the decode limit raises FWESizeExceeded.
    std::string GetBody(const std::string& coding = std::string()) const;
    const std::string& GetRawBody() const { return body_; }
    void SetBody(const std::string& body) { body_ = body; }
    std::string GetCookieHeader() const;
    // The header is complete and the status is 204, 205 or 304, or the method sends no body.
    bool HasNoBody() const;

    bool IsBad() const { return bad_; }
    bool IsTooLong() const { return tooLong_; }
    bool IsHeaderComplete() const { return headerComplete_ != 0; }
    const std::vector<std::string>& GetTokens() const { return tokens_; }
    const HeaderMap& GetHeaders() const { return headers_; }
    const CookieMap& GetCookies() const { return cookies_; }
    void SetStepLimit(size_t limit) { stepLimit_ = limit; }
    size_t GetStepLimit() const { return stepLimit_; }
    void SetDecodeLimit(size_t limit) { decodeLimit_ = limit; }

private:
    // Stores one header line of a message being read.
    void StoreHeaderLine(const std::string& line);

    std::string body_;
    bool bad_ = false;
    CookieMap cookies_;
    std::vector<std::string> tokens_;
    HeaderMap headers_;
    bool tooLong_ = false;
    size_t stepLimit_ = NoLimit;
    int32_t headerComplete_ = 0;
    size_t decodeLimit_ = FWHTTPDecodeLimit;
};

// Where an incoming message ends in a receive buffer that holds it from its first byte on: the
// header block is read as bytes arrive, then the body length follows from the header.
class FWHTTPReader {
public:
    static constexpr size_t NoEnd = std::numeric_limits<size_t>::max();

    FWHTTPReader() { Reset(); }

    // Forgets the message; the limits stay.
    void Reset();
    // Reads what the buffer adds to the header block (open: more bytes may come) and checks the
    // limits. Raises FWEProtocolError "HTTP header error" for a malformed or too long header
    // block (a response's status not three digits among them), FWEProtocolError "invalid Content-Length" for a length that is not a plain decimal
    // number, and FWESizeExceeded ("HTTP body") for a body longer than the body limit.
    void Update(const std::string& buffer, bool open);
    // The message is all there: up to its end, or, without a known length, with the connection.
    bool IsComplete(size_t bufferSize, bool peerClosed) const;
    // Bytes of the message the buffer holds; 0 while the header is incomplete and open.
    size_t GetReceivedSize(size_t bufferSize, bool open) const;
    // The owner took count bytes from the front of the buffer.
    void Consume(size_t count);

    void SetBodyLimit(size_t limit) { bodyLimit_ = limit; }
    size_t GetBodyLimit() const { return bodyLimit_; }
    bool IsHeaderComplete() const { return headerLength_ != 0; }
    size_t GetHeaderLength() const { return headerLength_; }
    // -1 when the body ends with the connection.
    int64_t GetContentLength() const { return contentLength_; }
    size_t GetMessageEnd() const { return messageEnd_; }
    const FWHTTPMessage& GetMessage() const { return message_; }

private:
    void ReadHeader(const std::string& buffer, bool open);
    void SetBodyLength();

    size_t headerLength_ = 0;
    int64_t contentLength_ = 0;
    size_t consumed_ = 0;
    size_t messageEnd_ = 0;
    size_t parsePosition_ = 0;
    size_t bodyLimit_ = FWHTTPResponseLimit;
    FWHTTPMessage message_;
};

// The setting that holds the proxy, as its errors name it.
extern const char* const FWHTTPProxySetting;

// Where to connect for address: the proxy's host and port when there is one, else the
// address's; TLS for "https" (in any case) also through a proxy; "127.0.0.1" without a host, and
// port 443 or 80 without a port. A port that is not one (FWURL::IsPort) raises FWEValueOutOfRange
// naming "HTTP address" or FWHTTPProxySetting and the text.
void FWHTTPResolveTarget(const std::string& address, const std::string& proxy, std::string& host,
                         std::string& port, bool& tls);
// "", "identity": the body; "gzip": gzip data; "deflate", "compress": zlib data; any other coding
// gives the empty text. Inflating beyond limit bytes raises FWESizeExceeded.
std::string FWHTTPDecodeBody(const std::string& body, const std::string& coding,
                             size_t limit = FWHTTPDecodeLimit);
// Raises FWEValueOutOfRange naming what when a host (with its port) holds a blank, a tab, a
// control byte or a byte beyond ASCII: it would split or bend the request line or a header.
void FWHTTPCheckHost(const std::string& what, const std::string& hostPort);
bool FWHTTPMethodHasNoBody(const std::string& method);
// "Tue, 04 Jun 2024 11:05:09 GMT".
std::string FWHTTPDate(int64_t seconds);
std::string FWHTTPMimeType(const std::string& fileName);
