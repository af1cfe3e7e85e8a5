/*
 * Checks FWHTTPGet, and FWHTTPExchange once, against loopback servers from the socket fixtures.
 * Each test starts a server thread that reads the request head, writes fixed bytes and may then
 * wait. It then calls the client and checks either the raw response it returns, parsed with
 * FWHTTPMessage, or the text of what it throws. HTTPTestServer wraps the plain case and keeps the
 * request, handed back through Request only after the server thread is joined. TLS cases build a
 * TLSServerSession from the shared test certificates, which the fixture's SetUp makes trusted. The
 * cases cover request forming, where a response ends, the size limit, compressed bodies, cut,
 * malformed and silent peers, proxies, tunnels and the escaping of addresses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "FWException.h"
#include "FWHTTPClient.h"
#include "FWHTTPMessage.h"
#include "FWURL.h"
#include "fw_socket_fixtures.h"
#include "fw_zlib_fixture.h"

namespace {

using namespace socket_test;

// Short, so that the time-out tests end soon; loopback peers answer well within it.
constexpr uint32_t kShortTimeout = 300;

// Answers one request with fixed bytes, then closes, or keeps the connection until the client
// closes it (so that only the response's own framing can end the exchange).
class HTTPTestServer {
public:
    // Serve hands the lambda the accepted socket on the server's own thread, so response and
    // holdOpen are captured by value and request_ is read back only through Request, after the
    // join.
    explicit HTTPTestServer(const std::string& response, bool holdOpen = false) {
        server_.Serve([this, response, holdOpen](int fd) {
            // Reads the request head up to its blank line; the client's GET names no length, so no
            // body follows it.
            request_ = ReadUntil(fd, "\r\n\r\n");
            WriteAll(fd, response);
            // The second wait never sees a header end, so it lasts until the client closes; the
            // client cannot rely on a close and must stop at the response's own framing.
            if (holdOpen) {
                ReadUntil(fd, "\r\n\r\n");
            }
        });
    }

    // The path is appended as given, so it needs its leading slash; the port is that of the
    // listening server.
    std::string Address(const std::string& path = "/") const {
        return "http://" + std::string(kLoopback) + ":" + server_.PortText() + path;
    }
    // The join makes the request complete and ends the server thread's writes to request_ before
    // it is read.
    const std::string& Request() {
        server_.Join();
        return request_;
    }

private:
    // Declared before server_, so it exists before the serving thread starts and is destroyed
    // after server_.
    std::string request_;
    LoopbackServer server_;
};

// The response parsed as a message.
FWHTTPMessage Parsed(const std::string& response) {
    FWHTTPMessage message;
    // Parse returns false when it succeeds; a failure marks the test with the unparsed text but
    // still returns the message.
    EXPECT_FALSE(message.Parse(response)) << response;
    return message;
}

class HTTPClient : public ::testing::Test {
protected:
    // The https cases need the test CA trusted; a failing ASSERT in SetUp skips the test body.
    void SetUp() override { ASSERT_TRUE(TrustTestCA()) << "test certificates could not be made"; }
};

TEST_F(HTTPClient, StatusLineAndHeadersAreReadFromTheResponse) {
    HTTPTestServer server(
        "HTTP/1.0 200 Fine\r\n"
        "Server: test\r\n"
        "X-Folded: one\r\n"
        " two\r\n"
        "Set-Cookie: a=1; Path=/\r\n"
        "Set-Cookie: b=2\r\n"
        "\r\n"
        "the body");
    // The query, escape included, must reach the server unchanged in the request target, as the
    // request's tokens below show.
    const std::string response = FWHTTPGet(server.Address("/update?x=1&y=%20z"), "", FWHTTPResponseLimit);
    const FWHTTPMessage message = Parsed(response);
    EXPECT_EQ(message.GetStatus(), 200);
    EXPECT_EQ(message.GetReason(), "Fine");
    // Header lookups ignore case: the server sent Server.
    EXPECT_EQ(message.GetHeader("server"), "test");
    // The continuation line that starts with a blank is folded into its header, one blank between
    // the parts.
    EXPECT_EQ(message.GetHeader("X-Folded"), "one two");
    // Both Set-Cookie headers are joined with a semicolon and blank, each cut to its name=value,
    // so Path=/ is dropped.
    EXPECT_EQ(message.GetCookieHeader(), "a=1; b=2");
    EXPECT_EQ(message.GetBody(), "the body");

    const FWHTTPMessage request = Parsed(server.Request());
    EXPECT_EQ(request.GetTokens(), (std::vector<std::string>{"GET", "/update?x=1&y=%20z", "HTTP/1.0"}));
    // Host repeats the port, taken back out of the server address by FWURL.
    EXPECT_EQ(request.GetHeader("Host"), std::string(kLoopback) + ":" + FWURL(server.Address()).port);
    EXPECT_FALSE(request.GetHeader("User-Agent").empty());
    // A plain GET adds neither a Connection nor a Content-Length header.
    EXPECT_FALSE(request.HasHeader("Connection"));
    EXPECT_FALSE(request.HasHeader("Content-Length"));
}

TEST_F(HTTPClient, AnAddressWithoutAPathRequestsTheRoot) {
    HTTPTestServer server("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    // The address ends at the port, without a slash, yet the target must still be the root.
    FWHTTPGet("http://" + std::string(kLoopback) + ":" + FWURL(server.Address()).port, "",
              FWHTTPResponseLimit);
    EXPECT_TRUE(StartsWith(server.Request(), "GET / HTTP/1.0\r\n")) << server.Request();
}

TEST_F(HTTPClient, TheResponseEndsWhereItsFramingSays) {
    struct Case {
        const char* name;
        std::string response;
        bool holdOpen;
        std::string expected;
    };
    // Only the unframed case lets the server close; the others wait, so the client must stop by
    // framing: a length of 5 cuts hello world to hello, 204 and 304 end at the head even when the
    // 304 names a length of 9, and a length of 0 ends there too.
    const Case cases[] = {
        {"length with surplus bytes", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello world", true,
         "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
        {"end at close", "HTTP/1.0 200 OK\r\n\r\nall of it", false, "HTTP/1.0 200 OK\r\n\r\nall of it"},
        {"no content", "HTTP/1.0 204 No Content\r\n\r\n", true, "HTTP/1.0 204 No Content\r\n\r\n"},
        {"not modified", "HTTP/1.0 304 Not Modified\r\nContent-Length: 9\r\n\r\n", true,
         "HTTP/1.0 304 Not Modified\r\nContent-Length: 9\r\n\r\n"},
        {"empty body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true,
         "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, as each serves one connection.
        HTTPTestServer server(c.response, c.holdOpen);
        EXPECT_EQ(FWHTTPGet(server.Address(), "", FWHTTPResponseLimit), c.expected);
    }
}

TEST_F(HTTPClient, BodiesOverTheLimitAreRefused) {
    // One byte over the limit, sent both with a length and unframed; a body of exactly the limit
    // passes below, so the head does not count against it.
    const std::string big(FWHTTPResponseLimit + 1, 'b');
    {
        HTTPTestServer server("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(big.size()) +
                              "\r\n\r\n" + big);
        EXPECT_THROW(FWHTTPGet(server.Address(), "", FWHTTPResponseLimit), FWESizeExceeded);
    }
    {
        HTTPTestServer server("HTTP/1.0 200 OK\r\n\r\n" + big);
        EXPECT_THROW(FWHTTPGet(server.Address(), "", FWHTTPResponseLimit), FWESizeExceeded);
    }
    {
        const std::string most(FWHTTPResponseLimit, 'm');
        HTTPTestServer server("HTTP/1.0 200 OK\r\n\r\n" + most);
        EXPECT_EQ(Parsed(FWHTTPGet(server.Address(), "", FWHTTPResponseLimit)).GetBody(), most);
    }
}

TEST_F(HTTPClient, CompressedBodiesAreInflated) {
    const std::string text = "3.7:<p>" + std::string(5000, 'n') + "</p>";
    // Each pair gives a Content-Encoding name and the window bits Deflate uses for it; both must
    // read back as the plain text.
    for (const auto& coding : std::map<std::string, int>{{"gzip", GzipBits}, {"deflate", ZlibBits}}) {
        SCOPED_TRACE(coding.first);
        const std::string body = Deflate(text, coding.second);
        // Content-Length counts the compressed bytes, not the text.
        HTTPTestServer server("HTTP/1.0 200 OK\r\nContent-Encoding: " + coding.first +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(Parsed(FWHTTPGet(server.Address(), "", FWHTTPResponseLimit)).GetBody(), text);
    }
}

// Without holdOpen the server closes after writing: 9 of 100 announced body bytes, a head cut
// mid-line, and no bytes at all must each fail on the close rather than return what came.
TEST_F(HTTPClient, AResponseCutShortIsAnError) {
    for (const std::string response :
         {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this", "HTTP/1.0 200 OK\r\nContent-Le", ""}) {
        SCOPED_TRACE(response);
        HTTPTestServer server(response);
        EXPECT_EQ(SocketErrorOf([&] { FWHTTPGet(server.Address(), "", FWHTTPResponseLimit); }),
                  "(read) connection closed by peer");
    }
}

TEST_F(HTTPClient, MalformedResponsesAreProtocolErrors) {
    struct Case {
        std::string response;
        std::string text;
    };
    // A status line without a reason is a header error, and a length with a trailing letter is
    // refused instead of read as 12; holdOpen makes the error come from parsing, not from a close.
    const Case cases[] = {
        {"HTTP/1.0 200\r\n\r\n", "protocol error: HTTP header error"},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12x\r\n\r\n", "protocol error: invalid Content-Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        HTTPTestServer server(c.response, true);
        try {
            FWHTTPGet(server.Address(), "", FWHTTPResponseLimit);
            // Reached only when nothing was thrown; an exception of another type fails the test as
            // uncaught.
            ADD_FAILURE() << "accepted";
        } catch (const FWEProtocolError& e) {
            EXPECT_EQ(e.GetText(), c.text);
        }
    }
}

// The scheme in capitals must still select TLS, begun right after connect with no plain bytes
// first.
TEST_F(HTTPClient, HTTPSAddressesUseTLSFromTheStart) {
    LoopbackServer server;
    std::string request;
    server.Serve([&request](int fd) {
        const TestCertificates& certificates = TestCertificates::Shared();
        TLSServerSession session(fd, certificates.ServerCertificate(), certificates.ServerKey());
        // A failed handshake leaves request empty, which fails the check below.
        if (session.Accept()) {
            request = session.ReadUntil("\r\n\r\n");
            session.Write("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
        }
    });
    const std::string response = FWHTTPGet(
        "HTTPS://" + std::string(kLoopback) + ":" + server.PortText() + "/s", "", FWHTTPResponseLimit);
    EXPECT_EQ(Parsed(response).GetBody(), "secret");
    server.Join();
    EXPECT_TRUE(StartsWith(request, "GET /s HTTP/1.0\r\n")) << request;
}

TEST_F(HTTPClient, APlainRequestThroughAProxyNamesTheWholeAddress) {
    HTTPTestServer proxy("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const std::string proxyHostPort = std::string(kLoopback) + ":" + FWURL(proxy.Address()).port;
    const std::string response =
        FWHTTPGet("http://user:pw@origin.invalid:8080/p?q=1#frag", proxyHostPort, FWHTTPResponseLimit);
    EXPECT_EQ(Parsed(response).GetBody(), "ok");
    const FWHTTPMessage request = Parsed(proxy.Request());
    // Through a plain proxy the target is the absolute address, and Host names the origin with its
    // port.
    EXPECT_EQ(request.GetTokens(),
              (std::vector<std::string>{"GET", "http://origin.invalid:8080/p?q=1", "HTTP/1.0"}));
    EXPECT_EQ(request.GetHeader("Host"), "origin.invalid:8080");
}

TEST_F(HTTPClient, AnHTTPSRequestThroughAProxyTunnelsWithCONNECT) {
    LoopbackServer proxy;
    std::string connect;
    std::string request;
    // The proxy reads the CONNECT head, answers 200, then plays the origin over the same socket.
    proxy.Serve([&](int fd) {
        connect = ReadUntil(fd, "\r\n\r\n");
        WriteAll(fd, "HTTP/1.0 200 Connection established\r\n\r\n");
        // The tunnel's far end: TLS with the origin's certificate.
        const TestCertificates& certificates = TestCertificates::Shared();
        TLSServerSession session(fd, certificates.ServerCertificate(), certificates.ServerKey());
        if (session.Accept()) {
            request = session.ReadUntil("\r\n\r\n");
            session.Write("HTTP/1.0 200 OK\r\nContent-Length: 8\r\n\r\ntunnel'd");
        }
    });
    // localhost:8443 is only named in the CONNECT line and in Host; the connection itself goes to
    // the proxy.
    const std::string response = FWHTTPGet(
        "https://localhost:8443/u?v=1", std::string(kLoopback) + ":" + proxy.PortText(), FWHTTPResponseLimit);
    EXPECT_EQ(Parsed(response).GetBody(), "tunnel'd");
    proxy.Join();
    // The CONNECT head is exact: host:port, a matching Host, and nothing else.
    EXPECT_EQ(connect, "CONNECT localhost:8443 HTTP/1.0\r\nHost: localhost:8443\r\n\r\n");
    const FWHTTPMessage inner = Parsed(request);
    // Inside the tunnel the target takes the path form again.
    EXPECT_EQ(inner.GetTokens(), (std::vector<std::string>{"GET", "/u?v=1", "HTTP/1.0"}));
    EXPECT_EQ(inner.GetHeader("Host"), "localhost:8443");
}

TEST_F(HTTPClient, AProxyThatRefusesTheTunnelIsAProtocolError) {
    // holdOpen makes the client act on the 407 status itself; the error quotes its code and
    // reason.
    HTTPTestServer proxy("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", true);
    try {
        FWHTTPGet("https://localhost/", std::string(kLoopback) + ":" + FWURL(proxy.Address()).port,
                  FWHTTPResponseLimit);
        ADD_FAILURE() << "accepted";
    } catch (const FWEProtocolError& e) {
        EXPECT_EQ(e.GetText(), "protocol error: proxy CONNECT 407 Proxy Authentication Required");
    }
}

// HoldOpen accepts and then sends nothing; the fourth argument bounds each wait, and the error
// names the call that was waiting.
TEST_F(HTTPClient, SilentPeersTimeOut) {
    {
        // Accepted, but the TLS handshake never gets an answer.
        LoopbackServer server;
        server.HoldOpen();
        EXPECT_EQ(SocketErrorOf([&] {
                      FWHTTPGet("https://" + std::string(kLoopback) + ":" + server.PortText() + "/", "",
                                FWHTTPResponseLimit, kShortTimeout);
                  }),
                  "(SSL_connect) timed out waiting for peer");
    }
    {
        // The request is read, the response never comes.
        LoopbackServer server;
        server.HoldOpen();
        EXPECT_EQ(SocketErrorOf([&] {
                      FWHTTPGet("http://" + std::string(kLoopback) + ":" + server.PortText() + "/", "",
                                FWHTTPResponseLimit, kShortTimeout);
                  }),
                  "(select) timed out waiting for peer");
    }
}

// The fifth argument, 1000, bounds the whole exchange, while each single wait is bounded by
// kShortTimeout.
TEST_F(HTTPClient, APeerThatKeepsDrippingIsCutAtTheTimeLimit) {
    // Each byte comes well within the time-out, so only the limit of the whole exchange ends it.
    LoopbackServer server;
    // Atomic, as the server thread counts while the test thread reads it after the exchange.
    std::atomic<int> sent{0};
    server.Serve([&sent](int fd) {
        ReadUntil(fd, "\r\n\r\n");
        const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
        const auto end = Clock::now() + kPatience;
        // The first send is the head, then one byte at a time; a failing write, once the client
        // has closed, ends the loop before kPatience does.
        while (Clock::now() < end && WriteAll(fd, sent == 0 ? head : std::string("x"))) {
            ++sent;
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    const auto start = Clock::now();
    EXPECT_EQ(SocketErrorOf([&] {
                  FWHTTPGet("http://" + std::string(kLoopback) + ":" + server.PortText() + "/", "",
                            FWHTTPResponseLimit, kShortTimeout, 1000);
              }),
              "(exchange) time limit reached");
    // The client gave up well before the server would have stopped on its own.
    EXPECT_LT(Clock::now() - start, kPatience);
    // It was dripping when the limit came.
    EXPECT_GT(sent.load(), 5);
}

TEST_F(HTTPClient, TheTimeLimitAlsoBoundsATunnelThatNeverOpens) {
    LoopbackServer proxy;
    // The CONNECT answer never ends its head: an X every 50 ms keeps each wait short, so only the
    // exchange limit can stop the client.
    proxy.Serve([](int fd) {
        ReadUntil(fd, "\r\n\r\n");
        const auto end = Clock::now() + kPatience;
        while (Clock::now() < end && WriteAll(fd, "X")) {
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    EXPECT_EQ(SocketErrorOf([&] {
                  FWHTTPGet("https://localhost/", std::string(kLoopback) + ":" + proxy.PortText(),
                            FWHTTPResponseLimit, kShortTimeout, 1000);
              }),
              "(exchange) time limit reached");
}

// A TLS server that answers with the response and ends the stream with or without its close alert.
std::string TLSResponse(const std::string& response, bool closeAlert) {
    LoopbackServer server;
    server.Serve([&](int fd) {
        const TestCertificates& certificates = TestCertificates::Shared();
        TLSServerSession session(fd, certificates.ServerCertificate(), certificates.ServerKey());
        if (session.Accept()) {
            session.ReadUntil("\r\n\r\n");
            session.Write(response);
            if (closeAlert) {
                // Shutdown sends the close alert; without it the stream ends bare when the session
                // goes.
                session.Shutdown();
            }
        }
    });
    return FWHTTPGet("https://localhost:" + server.PortText() + "/", "", FWHTTPResponseLimit);
}

TEST_F(HTTPClient, ATLSBodyThatOnlyTheEndOfTheStreamEndsNeedsTheCloseAlert) {
    const std::string unframed = "HTTP/1.0 200 OK\r\n\r\n1.2.3\nNew version";
    // An unframed TLS body cut without its close alert cannot be told from a truncated one, so it
    // is an error; with the alert the whole body is kept.
    EXPECT_EQ(SocketErrorOf([&] { TLSResponse(unframed, false); }),
              "(read) TLS stream cut without close alert");
    EXPECT_EQ(Parsed(TLSResponse(unframed, true)).GetBody(), "1.2.3\nNew version");
    // A length marks the end itself.
    EXPECT_EQ(Parsed(TLSResponse("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n1.2.3", false)).GetBody(),
              "1.2.3");
}

TEST_F(HTTPClient, TargetsWithBlanksAreEncodedAndHostsWithBlanksRefused) {
    HTTPTestServer server("HTTP/1.0 204 No Content\r\n\r\n");
    // Each blank, tab and byte outside ASCII becomes a %XX escape in capitals: a blank %20, a tab
    // %09, the two bytes C3 A9 %C3%A9; slashes, ? and = stay as they are.
    FWHTTPGet(server.Address("/a b\tc/\xC3\xA9?q=x y"), "", FWHTTPResponseLimit);
    EXPECT_TRUE(StartsWith(server.Request(), "GET /a%20b%09c/%C3%A9?q=x%20y HTTP/1.0\r\n"))
        << server.Request();

    // Refused before a proxy hears anything: neither a CONNECT line nor an absolute target.
    LoopbackServer proxy;
    // Keeps this text if the proxy never reads a request.
    std::string heard = "(not connected)";
    proxy.Serve([&heard](int fd) { heard = ReadUntil(fd, "\r\n\r\n"); });
    const std::string proxyHostPort = std::string(kLoopback) + ":" + proxy.PortText();
    // A blank or tab in the host is refused with FWEValueOutOfRange for both schemes, with or
    // without a port.
    for (const char* address : {"https://a b.example/", "https://a\tb.example:443/", "http://a b/"}) {
        SCOPED_TRACE(address);
        EXPECT_THROW(FWHTTPGet(address, proxyHostPort, FWHTTPResponseLimit, kShortTimeout),
                     FWEValueOutOfRange);
    }
    // A tunnel is refused also when the request itself names no host.
    EXPECT_THROW(FWHTTPExchange("https://a b.example/", "GET / HTTP/1.0\r\n\r\n", proxyHostPort,
                                FWHTTPResponseLimit, kShortTimeout),
                 FWEValueOutOfRange);
    // End the proxy's wait with a request it may hear.
    EXPECT_THROW(FWHTTPGet("http://x/", proxyHostPort, FWHTTPResponseLimit, kShortTimeout), FWESocketError);
    proxy.Join();
    // The proxy reads one request only, so had any refused address reached it, heard would start
    // with that one instead.
    EXPECT_TRUE(StartsWith(heard, "GET http://x/ HTTP/1.0\r\n")) << heard;
}

TEST_F(HTTPClient, AProxyMayBeGivenWithItsScheme) {
    HTTPTestServer proxy("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const std::string port = FWURL(proxy.Address()).port;
    // The proxy's scheme and trailing slash are taken off, leaving the host and port it is reached
    // at.
    EXPECT_EQ(Parsed(FWHTTPGet("http://origin.invalid/p",
                               "http://" + std::string(kLoopback) + ":" + port + "/", FWHTTPResponseLimit))
                  .GetBody(),
              "ok");
    EXPECT_TRUE(StartsWith(proxy.Request(), "GET http://origin.invalid/p HTTP/1.0\r\n")) << proxy.Request();
}

TEST_F(HTTPClient, ConnectionFailuresRaiseSocketErrors) {
    // A failed name lookup and a refused connect give different texts; both name the host and the
    // port, 80 when the address gives none.
    EXPECT_EQ(SocketErrorOf([] { FWHTTPGet("http://nohost.invalid/", "", FWHTTPResponseLimit); }),
              "Cannot find the server nohost.invalid, port 80 (Name or service not known)");
    const RefusedPort refused;
    const std::string port = refused.Text();
    EXPECT_EQ(SocketErrorOf([&] { FWHTTPGet("http://localhost:" + port + "/", "", FWHTTPResponseLimit); }),
              "Cannot connect to the server localhost, port " + port + " (Connection refused)");
    // Through a proxy it is the proxy that is named.
    EXPECT_EQ(SocketErrorOf([&] {
                  FWHTTPGet("http://origin.invalid/", std::string(kLoopback) + ":" + port,
                            FWHTTPResponseLimit);
              }),
              "Cannot connect to the server " + std::string(kLoopback) + ", port " + port +
                  " (Connection refused)");
}

}  // namespace
