/*
 * Google Test cases for the HTTP layer. FWHTTPMessage parses response text into tokens, headers,
 * cookies and a lazily decoded body, and formats requests and messages. FWHTTPReader is fed an
 * ever-growing buffer through the Feed helper and works out where the header and body end. Free
 * functions decode content codings, map file names to types, format dates, check hosts and resolve
 * where to connect. RequestLines and UserAgent build expected values so formatted requests can be
 * compared line by line, and failures are checked by exception type and text.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FWException.h"
#include "FWHTTPMessage.h"
#include "FWMailMessage.h"
#include "FWVersion.h"
#include "fw_zlib_fixture.h"

namespace {

using std::string_literals::operator""s;

// The request's lines without their "\r\n", up to the empty line.
std::vector<std::string> RequestLines(const std::string& request) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop stops at the first empty line (end == start) or when no "\r\n" is left, so the body
    // and any unterminated tail are never returned. For example, "A\r\nB\r\n\r\nbody" yields "A"
    // (start becomes 3), then "B" (start becomes 6), then finds "\r\n" at 6 and stops with {"A",
    // "B"}.
    for (size_t end = request.find("\r\n"); end != std::string::npos && end != start;
         end = request.find("\r\n", start)) {
        lines.push_back(request.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string UserAgent() {
    // Built from the version resource so the expected User-Agent tracks whatever FileName and
    // FileVersion hold.
    return FWGetVersion().GetValue("FileName") + " " + FWGetVersion().GetValue("FileVersion");
}

TEST(HTTPMessage, ResponseStatusLineAndHeadersAreRead) {
    FWHTTPMessage message;
    const std::string response =
        "HTTP/1.0 200 OK, all fine \r\n"
        "Content-Type: text/plain\r\n"
        "X-Folded: first part\r\n"
        "\tsecond part\r\n"
        "  third part\r\n"
        "content-length:  4 \r\n"
        "Set-Cookie: session=abc; Path=/\r\n"
        "Set-Cookie: theme=dark\r\n"
        "Set-Cookie: session=xyz; HttpOnly\r\n"
        "Set-Cookie: flag; Secure\r\n"
        "\r\n"
        "body";
    // Parse returns the bad flag, so false means the text was accepted.
    EXPECT_FALSE(message.Parse(response));
    // The reason keeps its inner blanks and comma as one token, and only its trailing blank is
    // dropped.
    EXPECT_EQ(message.GetTokens(), (std::vector<std::string>{"HTTP/1.0", "200", "OK, all fine"}));
    EXPECT_EQ(message.GetStatus(), 200);
    EXPECT_EQ(message.GetReason(), "OK, all fine");
    // Header lookup ignores case, and the value loses the blanks around "4".
    EXPECT_EQ(message.GetHeader("CONTENT-LENGTH"), "4");
    // Each continuation line is appended with its own leading tab or blanks kept.
    EXPECT_EQ(message.GetHeader("X-Folded"), "first part\tsecond part  third part");
    // Set-Cookie lines go to the cookie map, not the headers. A later cookie of the same name
    // replaces an earlier one, attributes after ';' are dropped, and "flag" without '=' is
    // skipped.
    EXPECT_FALSE(message.HasHeader("Set-Cookie"));
    EXPECT_EQ(message.GetCookies(),
              (std::map<std::string, std::string>{{"session", "xyz"}, {"theme", "dark"}}));
    // Cookies are joined in map (name) order with "; ".
    EXPECT_EQ(message.GetCookieHeader(), "session=xyz; theme=dark");
    EXPECT_EQ(message.GetBody(), "body");
}

// The status line needs a blank after the code even if the reason is empty. A missing empty line,
// a text cut off mid-header or an empty text is bad.
TEST(HTTPMessage, MalformedTextsSetTheBadFlag) {
    struct Case {
        std::string text;
        bool bad;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\n\r\n", false},
        {"HTTP/1.0 200 \r\n\r\n", false},
        {"HTTP/1.0 200\r\n\r\n", true},
        {"HTTP/1.0\r\n\r\n", true},
        {"HTTP/1.0 200 OK\r\nA: b\r\n", true},
        {"HTTP/1.0 200 OK\r\nA: b", true},
        {"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FWHTTPMessage message;
        EXPECT_EQ(message.Parse(c.text), c.bad);
    }
}

// The status line (17 bytes) fits the 50-byte step. The next step meets the 100-character header
// line, so that call still returns true but flags the message as too long, and too long also
// counts as bad.
TEST(HTTPMessage, AStepOverTheStepLimitMarksTheMessageTooLong) {
    FWHTTPMessage message;
    const std::string text = "HTTP/1.0 200 OK\r\nX-Long: " + std::string(100, 'x') + "\r\n\r\n";
    message.SetStepLimit(50);
    size_t position = 0;
    size_t end = 0;
    EXPECT_TRUE(message.AddData(text, position, end, true, false));
    EXPECT_FALSE(message.IsTooLong());
    position = end;
    EXPECT_TRUE(message.AddData(text, position, end, true, false));
    EXPECT_TRUE(message.IsTooLong());
    EXPECT_TRUE(message.IsBad());
}

// A header line cannot be finished until the first byte of the next line shows it is not a fold.
// The second call therefore returns false and leaves the position at 17, just after "HTTP/1.0 200
// OK\r\n".
TEST(HTTPMessage, AddDataWaitsForALineThatCouldStillBeFolded) {
    FWHTTPMessage message;
    const std::string text = "HTTP/1.0 200 OK\r\nA: b\r\n";
    size_t end = 0;
    EXPECT_TRUE(message.AddData(text, 0, end, true, false));
    EXPECT_EQ(end, 17u);
    size_t next = 0;
    EXPECT_FALSE(message.AddData(text, end, next, true, false));
    EXPECT_EQ(next, end);
    EXPECT_FALSE(message.IsHeaderComplete());
    const std::string more = text + " c\r\n\r\n";
    // The " c" continuation is joined to "b" with its blank, giving "b c".
    EXPECT_TRUE(message.AddData(more, end, next, true, false));
    EXPECT_EQ(message.GetHeader("A"), "b c");
    // The same variable serves as both start and end. This call consumes the empty line that
    // completes the header.
    EXPECT_TRUE(message.AddData(more, next, next, true, false));
    EXPECT_TRUE(message.IsHeaderComplete());
}

// Without the absolute flag the target is the path and query, with the fragment dropped and an
// empty path becoming "/". With it, scheme, host and port stay but user info and fragment go. Host
// carries the port only when one was written.
TEST(HTTPMessage, GetRequestNamesPathAndQueryWithHostAndUserAgent) {
    struct Case {
        std::string address;
        bool absolute;
        std::string startLine;
        std::string host;
    };
    const Case cases[] = {
        {"http://example.com/p/q?a=1&b=2#frag", false, "GET /p/q?a=1&b=2 HTTP/1.0", "example.com"},
        {"https://example.com:8443", false, "GET / HTTP/1.0", "example.com:8443"},
        {"http://example.com?x=1", false, "GET /?x=1 HTTP/1.0", "example.com"},
        {"http://user:pw@example.com:8080/p?q=1#f", true, "GET http://example.com:8080/p?q=1 HTTP/1.0",
         "example.com:8080"},
        {"http://example.com", true, "GET http://example.com/ HTTP/1.0", "example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FWHTTPMessage message;
        const std::vector<std::string> lines =
            RequestLines(message.FormatRequest("GET", c.address, false, "HTTP/1.0", c.absolute));
        // At least the start line, Date, Host and User-Agent, with User-Agent last.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], c.startLine);
        EXPECT_EQ(message.GetHeader("Host"), c.host);
        EXPECT_EQ(lines.back(), "User-Agent: " + UserAgent());
        EXPECT_FALSE(message.GetHeader("Date").empty());
    }
}

TEST(HTTPMessage, RequestHeadersFollowTheAddressAndVersion) {
    {
        // Without keep-alive HTTP/1.0 sends no "Connection" and a GET no "Content-Length".
        FWHTTPMessage message;
        const std::string request = message.FormatRequest("GET", "http://h/", false, "HTTP/1.0");
        const std::vector<std::string> lines = RequestLines(request);
        EXPECT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1].substr(0, 6), "Date: ");
        EXPECT_EQ(lines[2], "Host: h");
        EXPECT_EQ(lines[3], "User-Agent: " + UserAgent());
        EXPECT_EQ(request.find("Connection"), std::string::npos);
        EXPECT_EQ(request.find("Content-Length"), std::string::npos);
        EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
    }
    {
        FWHTTPMessage message;
        // With keep-alive the Connection header is sent, and user info becomes Basic authorization
        // over the base64 of "user:password".
        message.FormatRequest("GET", "http://user:secret@h/", true, "HTTP/1.0");
        EXPECT_EQ(message.GetHeader("Connection"), "keep-alive");
        EXPECT_EQ(message.GetHeader("Authorization"), "Basic " + FWBase64Encode("user:secret"));
    }
    {
        FWHTTPMessage message;
        // A lowercase method that is not GET still gets Content-Length 0. HTTP/1.1 without
        // keep-alive announces "close", and a user without a password is encoded alone.
        message.FormatRequest("post", "http://user@h/", false, "HTTP/1.1");
        EXPECT_EQ(message.GetHeader("Connection"), "close");
        EXPECT_EQ(message.GetHeader("Content-Length"), "0");
        EXPECT_EQ(message.GetHeader("Authorization"), "Basic " + FWBase64Encode("user"));
    }
    {
        // Without a host the target keeps the scheme and the version is HTTP/1.0.
        FWHTTPMessage message;
        const std::vector<std::string> lines =
            RequestLines(message.FormatRequest("GET", "/x?y", false, "HTTP/1.1"));
        EXPECT_EQ(lines[0], "GET /x?y HTTP/1.0");
        EXPECT_FALSE(message.HasHeader("Host"));
    }
    {
        FWHTTPMessage message;
        // Cookies from the parsed response survive Clear and come back as the Cookie header of the
        // next request.
        message.Parse("HTTP/1.0 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\n");
        message.Clear();
        message.FormatRequest("GET", "http://h/", false, "HTTP/1.0");
        EXPECT_EQ(message.GetHeader("Cookie"), "a=1; b=2");
    }
}

// A CR or LF in the address or in a header value throws FWEValueOutOfRange, and the refused header
// is not stored.
TEST(HTTPMessage, LineBreaksInTheAddressOrAHeaderAreRefused) {
    FWHTTPMessage message;
    EXPECT_THROW(message.FormatRequest("GET", "http://h/\r\nX-Injected: 1", false, "HTTP/1.0"),
                 FWEValueOutOfRange);
    EXPECT_THROW(message.SetHeader("X-Note", "a\nb"), FWEValueOutOfRange);
    EXPECT_FALSE(message.HasHeader("X-Note"));
}

// With no tokens set the start line is three empty tokens joined by blanks. A body adds
// Content-Length, a default UTF-8 text Content-Type, Date and Last-Modified, and the expected
// header order here is sorted by name.
TEST(HTTPMessage, FormatAddsLengthTypeAndDatesForABody) {
    FWHTTPMessage message;
    message.SetBody("hello");
    message.SetHeader("X-A", "1");
    const std::string text = message.Format();
    const std::vector<std::string> lines = RequestLines(text);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "  ");
    EXPECT_EQ(lines[1], "Content-Length: 5");
    EXPECT_EQ(lines[2], "Content-Type: text/plain; charset=UTF-8");
    EXPECT_EQ(lines[3].substr(0, 6), "Date: ");
    EXPECT_EQ(lines[4].substr(0, 15), "Last-Modified: ");
    EXPECT_EQ(lines[5], "X-A: 1");
    // The last 9 characters are the closing "\r\n\r\n" plus the 5 body bytes.
    EXPECT_EQ(text.substr(text.size() - 9), "\r\n\r\nhello");
}

// The same decoding is checked directly and through Parse plus GetBody. Coding names match
// case-sensitively, so "GZIP" and the unknown "br" both yield an empty body. "compress" takes the
// zlib-framed input.
TEST(HTTPMessage, BodiesAreDecodedByTheirContentCoding) {
    const std::string text = "Velsum update text, " + std::string(2000, 'v');
    struct Case {
        std::string coding;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"", text, text},
        {"identity", text, text},
        {"gzip", Deflate(text, GzipBits), text},
        {"deflate", Deflate(text, ZlibBits), text},
        {"compress", Deflate(text, ZlibBits), text},
        {"br", text, ""},
        {"GZIP", Deflate(text, GzipBits), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coding);
        EXPECT_EQ(FWHTTPDecodeBody(c.body, c.coding), c.expected);
        FWHTTPMessage message;
        message.Parse("HTTP/1.0 200 OK\r\nContent-Encoding: " + c.coding + "\r\n\r\n" + c.body);
        EXPECT_EQ(message.GetBody(), c.expected);
    }
}

TEST(HTTPMessage, InflatedBodiesAreCapped) {
    // One byte over FWHTTPDecodeLimit compresses to under 1000 bytes, yet inflating it throws.
    // Exactly the limit decodes in full.
    const std::string bomb = Deflate(std::string(FWHTTPDecodeLimit + 1, 'z'), GzipBits);
    EXPECT_LT(bomb.size(), 1000u);
    EXPECT_THROW(FWHTTPDecodeBody(bomb, "gzip"), FWESizeExceeded);
    EXPECT_EQ(FWHTTPDecodeBody(Deflate(std::string(FWHTTPDecodeLimit, 'z'), GzipBits), "gzip").size(),
              FWHTTPDecodeLimit);
    FWHTTPMessage message;
    message.Parse("HTTP/1.0 200 OK\r\nContent-Encoding: deflate\r\n\r\n" +
                  Deflate(std::string(2000, 'z'), ZlibBits));
    // The limit is set after Parse and still takes effect, so decoding happens no earlier than
    // GetBody.
    message.SetDecodeLimit(1000);
    EXPECT_THROW(message.GetBody(), FWESizeExceeded);
}

TEST(HTTPMessage, HelperTables) {
    // Method names match case-sensitively, so "get" is not on the no-body list.
    EXPECT_TRUE(FWHTTPMethodHasNoBody("GET"));
    EXPECT_TRUE(FWHTTPMethodHasNoBody("HEAD"));
    EXPECT_TRUE(FWHTTPMethodHasNoBody("TRACE"));
    EXPECT_FALSE(FWHTTPMethodHasNoBody("get"));
    EXPECT_FALSE(FWHTTPMethodHasNoBody("POST"));
    // The type comes from a lowercase extension after any directory. An uppercase extension, no
    // extension or an empty name fall back to UTF-8 plain text.
    const std::map<std::string, std::string> types = {
        {"index.html", "text/html; charset=UTF-8"},
        {"a.htm", "text/html; charset=UTF-8"},
        {"s.css", "text/css; charset=UTF-8"},
        {"t.csv", "text/comma-separated-values; charset=UTF-8"},
        {"i.gif", "image/gif"},
        {"p.jpg", "image/jpeg"},
        {"d.json", "application/json"},
        {"dir/i.png", "image/png"},
        {"m.mp3", "audio/mpeg"},
        {"x.JPG", "text/plain; charset=UTF-8"},
        {"noextension", "text/plain; charset=UTF-8"},
        {"", "text/plain; charset=UTF-8"},
    };
    for (const auto& type : types) {
        EXPECT_EQ(FWHTTPMimeType(type.first), type.second) << type.first;
    }
    // Seconds since the epoch are formatted as a GMT date in the HTTP header form.
    EXPECT_EQ(FWHTTPDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(FWHTTPDate(1717499109), "Tue, 04 Jun 2024 11:05:09 GMT");
}

// The status must be exactly three decimal digits after a single blank. A sign, hex, a fourth
// digit, trailing letters or a second blank give 0. A missing reason still yields 404 even though
// Parse marks that text bad.
TEST(HTTPMessage, TheStatusIsExactlyThreeDigits) {
    struct Case {
        std::string line;
        int32_t status;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK", 200}, {"HTTP/1.0 404", 404},   {"HTTP/1.0 +200x OK", 0},
        {"HTTP/1.0 +200 OK", 0},  {"HTTP/1.0 2000 OK", 0}, {"HTTP/1.0 20 OK", 0},
        {"HTTP/1.0 0x1F OK", 0},  {"HTTP/1.0 -200 OK", 0}, {"HTTP/1.0  200 OK", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FWHTTPMessage message;
        message.Parse(c.line + "\r\n\r\n");
        EXPECT_EQ(message.GetStatus(), c.status);
    }
}

// Blanks, tabs, DEL and non-ASCII bytes in the path or query are percent-encoded in uppercase hex,
// while an existing "%41" is left as it is.
TEST(HTTPMessage, RequestTargetsCarryNoBlanksAndHostsNone) {
    struct Case {
        std::string address;
        std::string target;
    };
    const Case cases[] = {
        {"http://h/a b", "/a%20b"},
        {"http://h/a\tb?q=1 2", "/a%09b?q=1%202"},
        {"http://h/%41\x7F\xC3\xA9", "/%41%7F%C3%A9"},
        {"http://h", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        FWHTTPMessage request;
        request.FormatRequest("GET", c.address, false, "HTTP/1.0");
        EXPECT_EQ(request.GetTokens()[1], c.target);
    }
    // A host with a blank, tab, control byte or a blank inside IPv6 brackets is refused rather
    // than encoded.
    for (const char* address : {"http://a b/", "http://a\tb/", "http://h\x01/", "http://[::1 ]/"}) {
        SCOPED_TRACE(address);
        FWHTTPMessage request;
        EXPECT_THROW(request.FormatRequest("GET", address, false, "HTTP/1.0"), FWEValueOutOfRange);
    }
    EXPECT_NO_THROW(FWHTTPCheckHost("host", "[::1]:8080"));
    // The error text starts with the label passed as the first argument.
    try {
        FWHTTPCheckHost("HTTP tunnel target", "a b:443");
        ADD_FAILURE() << "accepted";
    } catch (const FWEValueOutOfRange& e) {
        EXPECT_EQ(e.GetText(), "HTTP tunnel target may not take a value of a b:443");
    }
}

TEST(HTTPTarget, SchemeHostAndPortDecideWhereToConnect) {
    struct Case {
        std::string address;
        std::string proxy;
        std::string host;
        std::string port;
        bool tls;
    };
    const Case cases[] = {
        {"HTTPS://example.com/x", "", "example.com", "443", true},
        {"http://example.com/x", "", "example.com", "80", false},
        {"http://example.com:8080/x", "", "example.com", "8080", false},
        {"/x", "", "127.0.0.1", "80", false},
        {"https://example.com/x", "127.0.0.1:3128", "127.0.0.1", "3128", true},
        {"http://example.com/x", "proxy.example:8000", "proxy.example", "8000", false},
        // A proxy as typed with its scheme, or as an IPv6 address.
        {"http://example.com/x", "http://proxy.example:3128", "proxy.example", "3128", false},
        {"https://example.com/x", "http://proxy.example:3128/", "proxy.example", "3128", true},
        {"http://example.com/x", "[::1]:3128", "::1", "3128", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " " + c.proxy);
        std::string host;
        std::string port;
        bool tls = false;
        FWHTTPResolveTarget(c.address, c.proxy, host, port, tls);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(tls, c.tls);
    }
}

// Feeds the reader a growing buffer, as the socket does when bytes arrive.
struct Feed {
    // The reader under test. Any exception its Update throws reaches the test through Add.
    FWHTTPReader reader;
    // All bytes so far, never trimmed, so the reader sees the whole buffer again on each update.
    std::string buffer;

    // The open flag tells the reader whether the connection is still up, and false stands for a
    // closed socket.
    void Add(const std::string& bytes, bool open = true) {
        buffer += bytes;
        reader.Update(buffer, open);
    }
};

TEST(HTTPReader, ContentLengthEndsTheMessageAndSurplusBytesAreLeft) {
    Feed feed;
    feed.Add("HTTP/1.0 200 OK\r\nContent-Le");
    EXPECT_FALSE(feed.reader.IsHeaderComplete());
    // Until the header is complete, nothing counts as received.
    EXPECT_EQ(feed.reader.GetReceivedSize(feed.buffer.size(), true), 0u);
    feed.Add("ngth: 5\r\n\r\nhel");
    // 17 bytes of status line, 19 of "Content-Length: 5\r\n" and 2 of the empty line.
    EXPECT_EQ(feed.reader.GetHeaderLength(), 38u);
    EXPECT_EQ(feed.reader.GetContentLength(), 5);
    EXPECT_FALSE(feed.reader.IsComplete(feed.buffer.size(), false));
    feed.Add("lo and more");
    EXPECT_TRUE(feed.reader.IsComplete(feed.buffer.size(), false));
    // 38 header bytes plus 5 body bytes. The surplus " and more" lies beyond that and is left for
    // the next message.
    EXPECT_EQ(feed.reader.GetReceivedSize(feed.buffer.size(), true), 43u);
    feed.reader.Consume(43);
    // Consume moves the reader past the finished message, so its end resets to 0.
    EXPECT_EQ(feed.reader.GetMessageEnd(), 0u);
}

// These statuses override the stated length, and the message ends at the header.
TEST(HTTPReader, NoContentStatusesEndRightAfterTheHeader) {
    for (const std::string status : {"204 No Content", "205 Reset Content", "304 Not Modified"}) {
        SCOPED_TRACE(status);
        Feed feed;
        feed.Add("HTTP/1.0 " + status + "\r\nContent-Length: 10\r\n\r\n");
        EXPECT_EQ(feed.reader.GetContentLength(), 0);
        EXPECT_TRUE(feed.reader.IsComplete(feed.buffer.size(), false));
    }
}

TEST(HTTPReader, WithoutALengthTheBodyEndsWithTheConnection) {
    Feed feed;
    feed.Add("HTTP/1.0 200 OK\r\n\r\nsome body");
    // -1 means no length was given. The message is complete only once the connection is closed,
    // and then the whole buffer counts as received.
    EXPECT_EQ(feed.reader.GetContentLength(), -1);
    EXPECT_FALSE(feed.reader.IsComplete(feed.buffer.size(), false));
    EXPECT_TRUE(feed.reader.IsComplete(feed.buffer.size(), true));
    EXPECT_EQ(feed.reader.GetReceivedSize(feed.buffer.size(), false), feed.buffer.size());
}

// The default body limit allows exactly 128000 bytes. An overflowing number is a size error, not a
// protocol error, and a body without a length is counted as it arrives. SetBodyLimit lowers the
// cap.
TEST(HTTPReader, BodiesOverTheLimitAreRefused) {
    {
        Feed feed;
        EXPECT_THROW(feed.Add("HTTP/1.0 200 OK\r\nContent-Length: 128001\r\n\r\n"), FWESizeExceeded);
    }
    {
        Feed feed;
        feed.Add("HTTP/1.0 200 OK\r\nContent-Length: 128000\r\n\r\n");
        EXPECT_EQ(feed.reader.GetContentLength(), 128000);
    }
    {
        Feed feed;
        EXPECT_THROW(feed.Add("HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"),
                     FWESizeExceeded);
    }
    {
        Feed feed;
        feed.Add("HTTP/1.0 200 OK\r\n\r\n" + std::string(128000, 'b'));
        try {
            feed.Add("b");
            ADD_FAILURE() << "accepted";
        } catch (const FWESizeExceeded& e) {
            EXPECT_EQ(e.GetText(), "Size exceeded (HTTP body)");
        }
    }
    {
        Feed feed;
        feed.reader.SetBodyLimit(10);
        EXPECT_THROW(feed.Add("HTTP/1.0 200 OK\r\nContent-Length: 11\r\n\r\n"), FWESizeExceeded);
    }
}

TEST(HTTPReader, ContentLengthMustBeAPlainNumber) {
    // Only plain digits are accepted. A sign, hex, an empty value or an inner blank is refused,
    // while surrounding blanks and leading zeros are fine, so "007" gives 7.
    for (const std::string value : {"5abc", "-1", "0x10", "", "1 2", "+5"}) {
        SCOPED_TRACE(value);
        Feed feed;
        try {
            feed.Add("HTTP/1.0 200 OK\r\nContent-Length: " + value + "\r\n\r\n");
            ADD_FAILURE() << "accepted";
        } catch (const FWEProtocolError& e) {
            EXPECT_EQ(e.GetText(), "protocol error: invalid Content-Length");
        }
    }
    Feed feed;
    feed.Add("HTTP/1.0 200 OK\r\nContent-Length:  007 \r\n\r\n");
    EXPECT_EQ(feed.reader.GetContentLength(), 7);
}

TEST(HTTPReader, MalformedOrEndlessHeadersAreProtocolErrors) {
    {
        Feed feed;
        try {
            // Unlike Parse, which only marks it bad, the reader throws on a status line without a
            // reason.
            feed.Add("HTTP/1.0 200\r\nContent-Length: 0\r\n\r\n");
            ADD_FAILURE() << "accepted";
        } catch (const FWEProtocolError& e) {
            EXPECT_EQ(e.GetText(), "protocol error: HTTP header error");
        }
    }
    for (const char* statusLine : {"HTTP/1.0 +200x OK", "HTTP/1.0 2000 OK", "HTTP/1.1 20 OK"}) {
        SCOPED_TRACE(statusLine);
        Feed feed;
        EXPECT_THROW(feed.Add(std::string(statusLine) + "\r\nContent-Length: 0\r\n\r\n"), FWEProtocolError);
    }
    {
        Feed feed;
        // A header line that reaches FWHTTPHeaderLimit without ending is refused before its line
        // break arrives.
        EXPECT_THROW(feed.Add("HTTP/1.0 200 OK\r\nX: " + std::string(FWHTTPHeaderLimit, 'x')),
                     FWEProtocolError);
    }
    {
        Feed feed;
        std::string lines;
        // Many short lines whose total passes the limit are refused as well.
        while (lines.size() <= FWHTTPHeaderLimit) {
            lines += "X-Line: some value\r\n";
        }
        EXPECT_THROW(feed.Add("HTTP/1.0 200 OK\r\n" + lines + "\r\n"), FWEProtocolError);
    }
    {
        // Closed before the empty line: the header never completes.
        Feed feed;
        feed.Add("HTTP/1.0 200 OK\r\nA: b\r\n", false);
        EXPECT_FALSE(feed.reader.IsHeaderComplete());
        // Closing the connection does not complete a message whose header never ended, and no
        // exception is thrown.
        EXPECT_FALSE(feed.reader.IsComplete(feed.buffer.size(), true));
    }
}

}  // namespace
