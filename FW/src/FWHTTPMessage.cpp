/*
 * Builds and reads HTTP/1.0 messages and tracks where an incoming one ends in a receive buffer.
 * FWHTTPMessage writes a request through FormatRequest, which fills default headers and the
 * request line before Format joins start line, headers and body. Reading goes step by step through
 * AddData, which fills tokens_, headers_ and cookies_ line by line and then appends body bytes.
 * FWHTTPReader owns one message and feeds it the buffer in Update until the header block is
 * complete, then derives messageEnd_ from status, method and Content-Length; the owner then asks
 * IsComplete or GetReceivedSize and reports taken bytes through Consume. Free functions resolve
 * the connect target, decode bodies and pick MIME types.
 */
#include "FWHTTPMessage.h"

#include <algorithm>

#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWMailMessage.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"
#include "FWURL.h"

namespace {

const char* const CRLF = "\r\n";
const char* const HTTP10 = "HTTP/1.0";
const char* const HeaderError = "HTTP header error";
const char* const ContentLengthError = "invalid Content-Length";
const char* const BodySizeName = "HTTP body";
const char* const HTTPDateFormat = "%a, %d %b %Y %H:%M:%S GMT";
const char* const DefaultPath = "/";
const char* const HTTPSScheme = "https";
const char* const LoopbackHost = "127.0.0.1";
const char* const HTTPSPort = "443";
const char* const HTTPPort = "80";
const char* const AddressName = "HTTP address";
const char* const Digits = "0123456789";
const char* const HTTPVersionPrefix = "HTTP/";
constexpr size_t HTTPVersionPrefixLength = 5;
constexpr size_t StatusDigits = 3;
const char* const UpperHexDigits = "0123456789ABCDEF";

// Blanks, control bytes and bytes beyond ASCII cannot stand in a request line.
bool IsUnsafeInRequestLine(unsigned char byte) {
    // Covers every byte up to and including the blank (0x20) and DEL onward, so tab, CR and LF all
    // count as unsafe.
    return byte <= ' ' || byte >= 0x7F;
}

// The request target with its unsafe bytes percent-encoded; the escapes it has stay.
std::string EncodeRequestTarget(const std::string& target) {
    std::string encoded;
    encoded.reserve(target.size());
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: a blank (0x20) becomes "%20" and byte 0xC3 becomes "%C3"; '%' itself is kept,
        // so existing escapes are not doubled.
        if (IsUnsafeInRequestLine(byte)) {
            encoded += '%';
            encoded += UpperHexDigits[byte >> 4];
            encoded += UpperHexDigits[byte & 0x0F];
        } else {
            encoded += c;
        }
    }
    return encoded;
}

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Joins a folded header line: each line break before a blank or tab goes, the blank stays.
std::string Unfold(const std::string& line) {
    std::string result;
    result.reserve(line.size());
    for (char c : line) {
        if (c != '\r' && c != '\n') {
            result += c;
        }
    }
    return result;
}

struct MimeType {
    const char* extension;
    const char* type;
};

const MimeType MimeTypes[] = {
    {".html", "text/html; charset=UTF-8"},
    {".htm", "text/html; charset=UTF-8"},
    {".css", "text/css; charset=UTF-8"},
    {".csv", "text/comma-separated-values; charset=UTF-8"},
    {".gif", "image/gif"},
    {".jpg", "image/jpeg"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".mp3", "audio/mpeg"},
};
const char* const DefaultMimeType = "text/plain; charset=UTF-8";

}  // namespace

// Cookies and the decode limit survive, so one message can be reused across requests and keep the
// cookies it received.
void FWHTTPMessage::Clear() {
    body_.clear();
    bad_ = false;
    headers_.clear();
    tokens_.clear();
    tooLong_ = false;
    headerComplete_ = 0;
    stepLimit_ = NoLimit;
}

std::string FWHTTPMessage::FormatRequest(const std::string& method, const std::string& address,
                                         bool keepAlive, const std::string& version, bool absoluteTarget) {
    FWCheckSingleLine(AddressName, address);
    std::string requestVersion = version;
    // HTTP/1.0 closes by default, so only keep-alive needs stating; other versions persist by
    // default, so only close does.
    if (version == HTTP10) {
        if (keepAlive) {
            SetHeader("Connection", "keep-alive");
        }
    } else if (!keepAlive) {
        SetHeader("Connection", "close");
    }
    FWURL url(address);
    // Checked before any header is set, so a host with blanks or control bytes raises before
    // reaching Host or the request line.
    FWHTTPCheckHost("HTTP host", url.GetHostPort());
    // A bodiless POST still states a zero length, since Format adds Content-Length only for a
    // non-empty body.
    if (body_.empty() && FWEqualsNoCase(method, "POST")) {
        SetHeader("Content-Length", "0");
    }
    bool hostLess = false;
    if (!HasHeader("Host")) {
        const std::string hostPort = url.GetHostPort();
        if (hostPort.empty()) {
            // With no host there is no Host header, which HTTP/1.1 requires, so the request falls
            // back to HTTP/1.0 below.
            hostLess = true;
        } else {
            SetHeader("Host", hostPort);
        }
    }
    const std::string userInfo = url.GetUserInfo();
    if (!HasHeader("Authorization") && !userInfo.empty()) {
        // Credentials from the address go only into this header; user and password are cleared
        // from the target below so they never reach the request line.
        SetHeader("Authorization", "Basic " + FWBase64Encode(userInfo));
    }
    if (!HasHeader("User-Agent")) {
        const FWRuntimeInfo runtime;
        SetHeader("User-Agent", runtime.GetValue("FileName") + " " + runtime.GetValue("FileVersion"));
    }
    if (!HasHeader("Cookie") && !cookies_.empty()) {
        SetHeader("Cookie", GetCookieHeader());
    }

    FWURL target = url;
    target.user.clear();
    target.password.clear();
    if (hostLess) {
        requestVersion = HTTP10;
    } else if (!absoluteTarget) {
        target.scheme.clear();
        target.host.clear();
        target.port.clear();
    }
    if (target.path.empty()) {
        target.path = DefaultPath;
    }
    tokens_ = {method, EncodeRequestTarget(target.ToString()), requestVersion};
    return Format();
}

std::string FWHTTPMessage::Format() {
    const int64_t now = FWTimeNowMs() / 1000;
    if (!HasHeader("Date")) {
        SetHeader("Date", FWHTTPDate(now));
    }
    if (!body_.empty()) {
        if (!HasHeader("Content-Length")) {
            SetHeader("Content-Length", std::to_string(body_.size()));
        }
        if (!HasHeader("Content-Type")) {
            SetHeader("Content-Type", FWHTTPMimeType(""));
        }
        if (!HasHeader("Last-Modified")) {
            SetHeader("Last-Modified", FWHTTPDate(now));
        }
    }
    std::string text;
    // Always three tokens: missing ones are written empty, so the start line keeps both blanks and
    // its CR LF.
    for (size_t i = 0; i < 3; ++i) {
        text += i < tokens_.size() ? tokens_[i] : std::string();
        text += i < 2 ? " " : CRLF;
    }
    // headers_ is ordered by case-insensitive name, so headers come out in that order, not in the
    // order they were set.
    for (const auto& header : headers_) {
        text += FWToCRLF(FWEnsureNewline(header.first + ": " + header.second));
    }
    text += CRLF;
    text += body_;
    return text;
}

bool FWHTTPMessage::AddData(const std::string& text, size_t start, size_t& end, bool store, bool final) {
    // After the header block every byte from start is body; end jumps to the text's end and the
    // step counts as taken even when nothing was left.
    if (headerComplete_ != 0) {
        if (store) {
            body_.append(text, std::min(start, text.size()), std::string::npos);
        }
        end = std::max(start, text.size());
    } else {
        if (start >= text.size()) {
            end = start;
            return false;
        }
        // A line ends at a line feed that ends an empty line or is followed by a byte that is
        // neither a blank nor a tab; a line feed at the end of the text may still be folded.
        size_t lineEnd = std::string::npos;
        // Example: in "Host: a\r\n b\r\nX: 1\r\n" the feed at 8 is followed by a blank, so the
        // search goes on to the feed at 12, followed by 'X'; lineEnd becomes 13 and Unfold yields
        // "Host: a b".
        for (size_t lf = text.find('\n', start); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
            const bool emptyLine = lf == start || (lf == start + 1 && text[start] == '\r');
            if (emptyLine || (lf + 1 < text.size() && !IsBlankOrTab(text[lf + 1]))) {
                lineEnd = lf + 1;
                break;
            }
        }
        if (lineEnd == std::string::npos) {
            // Open input waits: end stays at start and false tells the caller nothing was taken.
            if (!final) {
                end = start;
                return false;
            }
            // Final input without a line end: the rest is taken as one last line and the message
            // is marked bad.
            bad_ = true;
            lineEnd = text.size();
        }
        end = lineEnd;
        const std::string line = FWChomp(text.substr(start, lineEnd - start));
        if (line.empty()) {
            // An empty line ends the header block; every later step reads body.
            headerComplete_ = 1;
        } else if (tokens_.empty()) {
            // Example: "HTTP/1.0 404 Not Found" gives "HTTP/1.0", "404" and "Not Found", the third
            // token taking the rest with its blanks; "GET /" gives two tokens and marks the
            // message bad.
            const size_t firstBlank = line.find(' ');
            const size_t secondBlank =
                firstBlank == std::string::npos ? firstBlank : line.find(' ', firstBlank + 1);
            tokens_.push_back(line.substr(0, firstBlank));
            if (firstBlank != std::string::npos) {
                const size_t length =
                    secondBlank == std::string::npos ? secondBlank : secondBlank - firstBlank - 1;
                tokens_.push_back(line.substr(firstBlank + 1, length));
            }
            if (secondBlank == std::string::npos) {
                bad_ = true;
            } else {
                tokens_.push_back(FWTrimRight(line.substr(secondBlank + 1)));
            }
        } else if (store) {
            // Without store, header lines are passed over but still count toward end.
            StoreHeaderLine(Unfold(line));
        }
    }
    // A step longer than the step limit marks the message too long and bad, yet the step is still
    // taken; NoLimit never triggers this.
    if (end - start > stepLimit_) {
        tooLong_ = true;
        bad_ = true;
    }
    return true;
}

void FWHTTPMessage::StoreHeaderLine(const std::string& line) {
    // A line without a colon is dropped without marking the message bad.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
        return;
    }
    const std::string name = FWTrim(line.substr(0, colon));
    const std::string value = FWTrim(line.substr(colon + 1));
    if (FWEqualsNoCase(name, "Set-Cookie")) {
        // Only name=value before the first ';' is kept, so attributes are dropped; a repeated
        // cookie or header name keeps its last value.
        const std::string pair = value.substr(0, value.find(';'));
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            cookies_[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
    } else if (!name.empty()) {
        headers_[name] = value;
    }
}

bool FWHTTPMessage::Parse(const std::string& text) {
    Clear();
    size_t position = 0;
    while (position < text.size()) {
        size_t end = position;
        // Every step is final, so an unterminated last line is taken as bad instead of waiting;
        // the loop stops once AddData takes nothing.
        if (!AddData(text, position, end, true, true)) {
            break;
        }
        position = end;
    }
    // Text ending before the empty line that closes the header block is bad.
    if (headerComplete_ == 0) {
        bad_ = true;
    }
    return bad_;
}

int32_t FWHTTPMessage::GetStatus() const {
    // Example: "200" gives 200; "20a", "2000" or a missing token give 0, which ReadHeader treats
    // as an error for a response.
    if (tokens_.size() < 2 || tokens_[1].size() != StatusDigits ||
        tokens_[1].find_first_not_of(Digits) != std::string::npos) {
        return 0;
    }
    return FWStringConverter::Neutral().ToLong(tokens_[1], 10);
}

std::string FWHTTPMessage::GetReason() const {
    return tokens_.size() < 3 ? std::string() : tokens_[2];
}

std::string FWHTTPMessage::GetHeader(const std::string& name) const {
    const auto found = headers_.find(name);
    return found == headers_.end() ? std::string() : found->second;
}

void FWHTTPMessage::SetHeader(const std::string& name, const std::string& value) {
    FWCheckSingleLine("HTTP header name", name);
    FWCheckSingleLine(name, value);
    headers_[name] = value;
}

std::string FWHTTPMessage::GetBody(const std::string& coding) const {
    return FWHTTPDecodeBody(body_, coding.empty() ? GetHeader("Content-Encoding") : coding, decodeLimit_);
}

std::string FWHTTPMessage::GetCookieHeader() const {
    std::string text;
    for (const auto& cookie : cookies_) {
        if (!text.empty()) {
            text += "; ";
        }
        text += cookie.first + "=" + cookie.second;
    }
    return text;
}

bool FWHTTPMessage::HasNoBody() const {
    if (headerComplete_ == 0) {
        return false;
    }
    const int32_t status = GetStatus();
    return status == 204 || status == 205 || status == 304 ||
           (!tokens_.empty() && FWHTTPMethodHasNoBody(tokens_[0]));
}

void FWHTTPReader::Reset() {
    headerLength_ = 0;
    contentLength_ = 0;
    consumed_ = 0;
    messageEnd_ = 0;
    parsePosition_ = 0;
    message_.Clear();
    // While the header is read, a line over FWHTTPHeaderLimit marks the message bad, which
    // ReadHeader turns into an error.
    message_.SetStepLimit(FWHTTPHeaderLimit);
}

void FWHTTPReader::Update(const std::string& buffer, bool open) {
    if (headerLength_ == 0) {
        ReadHeader(buffer, open);
    }
    // Without a length the body ends with the connection; it may not outgrow the limit meanwhile.
    if (headerLength_ != 0 && messageEnd_ == NoEnd &&
        buffer.size() + consumed_ > headerLength_ + bodyLimit_) {
        // consumed_ adds back what Consume took from the buffer. Example: with a 200-byte header
        // and a body limit of 128000, a 128201-byte buffer with nothing consumed raises.
        FW_THROW(FWESizeExceeded, BodySizeName);
    }
}

void FWHTTPReader::ReadHeader(const std::string& buffer, bool open) {
    size_t end = parsePosition_;
    // Each taken step advances parsePosition_, so the next Update resumes where this one stopped;
    // once open is false the last partial line is taken as final.
    while (!message_.IsHeaderComplete() && message_.AddData(buffer, parsePosition_, end, true, !open)) {
        parsePosition_ = end;
    }
    if (!message_.IsHeaderComplete()) {
        // A header block that never ends would otherwise fill memory up to the receive limit.
        if (buffer.size() > FWHTTPHeaderLimit) {
            FW_THROW(FWEProtocolError, HeaderError);
        }
        return;
    }
    // A response must carry a status of three digits, or it could pass for another one.
    const std::vector<std::string>& tokens = message_.GetTokens();
    const bool response =
        !tokens.empty() && tokens[0].compare(0, HTTPVersionPrefixLength, HTTPVersionPrefix) == 0;
    if (message_.IsBad() || parsePosition_ > FWHTTPHeaderLimit || (response && message_.GetStatus() == 0)) {
        FW_THROW(FWEProtocolError, HeaderError);
    }
    // Positions are offsets from the message's first byte, so nothing may be consumed before the
    // header is known.
    FW_CHECK(consumed_ == 0);
    headerLength_ = parsePosition_;
    SetBodyLength();
}

void FWHTTPReader::SetBodyLength() {
    if (message_.HasNoBody()) {
        contentLength_ = 0;
        // messageEnd_ is an offset into the buffer; a bodiless message ends right after its
        // header.
        messageEnd_ = headerLength_;
        return;
    }
    if (!message_.HasHeader("Content-Length")) {
        // -1 with NoEnd means the body runs until the peer closes, bounded only by the check in
        // Update.
        contentLength_ = -1;
        messageEnd_ = NoEnd;
        return;
    }
    const std::string text = FWTrim(message_.GetHeader("Content-Length"));
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        FW_THROW(FWEProtocolError, ContentLengthError);
    }
    // Leading zeros are dropped; all zeros give "0".
    const size_t digits = text.find_first_not_of('0');
    const std::string significant = digits == std::string::npos ? "0" : text.substr(digits);
    const std::string limit = std::to_string(bodyLimit_);
    // Comparing digit strings keeps a huge value away from stoll. Example: with limit 128000,
    // "128001" has the same six digits and compares greater, so it raises; "128000" passes.
    if (significant.size() > limit.size() || (significant.size() == limit.size() && significant > limit)) {
        FW_THROW(FWESizeExceeded, BodySizeName);
    }
    contentLength_ = std::stoll(significant);
    // Example: a 250-byte header and Content-Length 100 give messageEnd_ 350.
    messageEnd_ = headerLength_ + static_cast<size_t>(contentLength_);
}

bool FWHTTPReader::IsComplete(size_t bufferSize, bool peerClosed) const {
    if (headerLength_ == 0) {
        return false;
    }
    if (messageEnd_ == NoEnd) {
        return peerClosed;
    }
    return bufferSize >= messageEnd_;
}

size_t FWHTTPReader::GetReceivedSize(size_t bufferSize, bool open) const {
    if (headerLength_ == 0 && open) {
        return 0;
    }
    // Bytes past messageEnd_ belong to a following message and are not counted; with NoEnd the
    // whole buffer counts.
    return std::min(messageEnd_, bufferSize);
}

void FWHTTPReader::Consume(size_t count) {
    consumed_ += count;
    if (messageEnd_ != NoEnd) {
        // messageEnd_ is relative to the buffer's front, so taking bytes shifts it down, stopping
        // at 0; NoEnd stays.
        messageEnd_ -= std::min(messageEnd_, count);
    }
}

const char* const FWHTTPProxySetting = "Use HTTP Proxy";

void FWHTTPResolveTarget(const std::string& address, const std::string& proxy, std::string& host,
                         std::string& port, bool& tls) {
    FWURL url(address);
    // Checked before a proxy replaces host and port, so a bad port in the address raises even with
    // a proxy.
    url.CheckPort(AddressName, address);
    if (!proxy.empty()) {
        // "host:port" as well as "http://host:port/".
        const FWURL proxyURL(proxy);
        proxyURL.CheckPort(FWHTTPProxySetting, proxy);
        url.SetHostPort(proxyURL.GetHostPort());
    }
    // The scheme comes from the address, not the proxy, so an https address uses TLS through a
    // proxy too.
    tls = FWEqualsNoCase(url.scheme, HTTPSScheme);
    host = url.host.empty() ? LoopbackHost : url.host;
    port = !url.port.empty() ? url.port : tls ? HTTPSPort : HTTPPort;
}

std::string FWHTTPDecodeBody(const std::string& body, const std::string& coding, size_t limit) {
    // Codings are compared case-sensitively, so "GZIP" falls through to the empty text.
    if (coding.empty() || coding == "identity") {
        return body;
    }
    if (coding == "gzip") {
        return FWInflate(body, true, limit);
    }
    // "deflate" is the zlib format (RFC 9110); "compress" is read as the same.
    if (coding == "deflate" || coding == "compress") {
        return FWInflate(body, false, limit);
    }
    return std::string();
}

void FWHTTPCheckHost(const std::string& what, const std::string& hostPort) {
    FWCheckSingleLine(what, hostPort);
    for (char c : hostPort) {
        if (IsUnsafeInRequestLine(static_cast<unsigned char>(c))) {
            FW_THROW(FWEValueOutOfRange, what, FWEscapeNonPrintable(hostPort));
        }
    }
}

bool FWHTTPMethodHasNoBody(const std::string& method) {
    return method == "GET" || method == "HEAD" || method == "TRACE";
}

std::string FWHTTPDate(int64_t seconds) {
    return FWStringConverter::Neutral().FormatDateTime(seconds, HTTPDateFormat, true);
}

std::string FWHTTPMimeType(const std::string& fileName) {
    const std::string extension = FWFileGetExtension(fileName);
    for (const MimeType& entry : MimeTypes) {
        // The comparison is case-sensitive, so ".HTML" gets the default type.
        if (extension == entry.extension) {
            return entry.type;
        }
    }
    return DefaultMimeType;
}
