#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FWException.h"
#include "FWSocket.h"
#include "fw_socket_fixtures.h"
#include "fw_temp_tree.h"

using namespace socket_test;

namespace {

constexpr int kReceived = static_cast<int>(FWSocketEvent::Received);
constexpr int kSent = static_cast<int>(FWSocketEvent::Sent);
constexpr int kConnected = static_cast<int>(FWSocketEvent::Connected);
constexpr int kClosed = static_cast<int>(FWSocketEvent::Closed);

class EventRecorder : public FWSubscriber {
public:
    void Notify(const FWNotification& notification, FWPublisher*) override {
        codes.push_back(notification.GetCode());
        EXPECT_EQ(notification.GetSeverity(), FWNotificationSeverity::Event);
        EXPECT_EQ(notification.GetText(), "");
    }
    int Count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;
};

// ---- error texts, names, addresses ----

TEST(SocketErrorText, GivesTheTextOfEachCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {10004, "Interrupted system call"},
        {10035, "Operation would block"},
        {10054, "Connection reset by peer"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10109, "Authoritative answer: Service not found"},
        {11001, "Authoritative answer: Host not found"},
        {11004, "Valid name, no data record of requested type"},
        {0, "No error"},
        {12345, "No error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWSocketErrorText(c.code), c.text) << c.code;
    }
}

TEST(SocketErrorText, FollowsTheThreadsLastError) {
    FWSocketSetLastError(FWSocketErrorConnectionRefused);
    EXPECT_EQ(FWSocketGetLastError(), 10061);
    EXPECT_EQ(FWSocketErrorText(), "Connection refused");
    std::thread other([] { EXPECT_EQ(FWSocketErrorText(), "No error"); });
    other.join();
    FWSocketSetLastError(FWSocketErrorNone);
}

TEST(SocketAddress, UnknownHostLeavesTheResolutionFailureInTheStatus) {
    FWSocketAddress address("nosuch.invalid", "smtp", FWSocketProtocolTCP, 0);
    EXPECT_FALSE(address.IsValid());
    EXPECT_EQ(address.ToString(), "");
    EXPECT_EQ(address.GetStatus().GetCode(), FWCodeSocketError);
    EXPECT_EQ(address.GetStatus().GetText(),
              "Cannot find the server nosuch.invalid, port smtp (Name or service not known)");
    EXPECT_EQ(SocketErrorOf([&] { address.RaiseStatus(__FILE__, __LINE__); }),
              "Cannot find the server nosuch.invalid, port smtp (Name or service not known)");
    // Without a port, and for the wildcard address.
    EXPECT_EQ(FWSocketAddress("nosuch.invalid", "", FWSocketProtocolTCP, 0).GetStatus().GetText(),
              "Cannot find the server nosuch.invalid (Name or service not known)");
    EXPECT_EQ(FWSocketAddress("", "no-such-service", FWSocketProtocolTCP, 0).GetStatus().GetText(),
              "Cannot find the local address, port no-such-service (Servname not supported for ai_socktype)");
}

TEST(SocketAddress, ResolvesNumericHostsServicesAndTheWildcard) {
    const struct {
        const char* host;
        const char* service;
        const char* text;
        int port;
    } cases[] = {
        {"127.0.0.1", "smtp", "127.0.0.1", 25},
        {"127.0.0.1", "submission", "127.0.0.1", 587},
        {"127.0.0.1", "https", "127.0.0.1", 443},
        {"127.0.0.1", "2525", "127.0.0.1", 2525},
        {"", "25", "0.0.0.0", 25},
    };
    for (const auto& c : cases) {
        FWSocketAddress address(c.host, c.service, FWSocketProtocolTCP, 0);
        ASSERT_TRUE(address.IsValid()) << c.host << ":" << c.service << " " << address.GetStatus().GetText();
        EXPECT_EQ(address.ToString(), c.text);
        EXPECT_EQ(address.GetPort(), c.port);
        EXPECT_EQ(address.GetFamily(), FWPlatformSocketFamilyIPv4);
        EXPECT_EQ(address.GetStatus().GetCode(), 0);
    }
}

TEST(SocketAddress, UnknownServiceIsReported) {
    FWSocketAddress address("127.0.0.1", "no-such-service", FWSocketProtocolTCP, 0);
    EXPECT_FALSE(address.IsValid());
    EXPECT_EQ(
        address.GetStatus().GetText(),
        "Cannot find the server 127.0.0.1, port no-such-service (Servname not supported for ai_socktype)");
}

TEST(SocketNames, HostNameIsNeverEmpty) {
    EXPECT_FALSE(FWGetHostName().empty());
}

TEST(SocketNames, SystemProxyComesFromTheEnvironment) {
    using Value = std::optional<std::string>;
    const struct {
        Value httpsLower, httpsUpper, httpLower, httpUpper;
        const char* proxy;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""},
        {std::nullopt, std::nullopt, std::nullopt, Value("http://proxy.example:3128/"), "proxy.example:3128"},
        {std::nullopt, std::nullopt, Value("cache.example:8080"), std::nullopt, "cache.example:8080"},
        {std::nullopt, Value("http://user:secret@secure.example:443"), Value("plain.example:80"),
         std::nullopt, "secure.example:443"},
        {Value("http://first.example:1"), Value("http://second.example:2"), std::nullopt, std::nullopt,
         "first.example:1"},
        {Value(""), std::nullopt, Value("http://[::1]:3128"), std::nullopt, "[::1]:3128"},
    };
    for (const auto& c : cases) {
        ScopedEnvironment a("https_proxy", c.httpsLower);
        ScopedEnvironment b("HTTPS_PROXY", c.httpsUpper);
        ScopedEnvironment d("http_proxy", c.httpLower);
        ScopedEnvironment e("HTTP_PROXY", c.httpUpper);
        EXPECT_EQ(FWGetSystemProxy(), c.proxy);
    }
}

TEST(SocketLibrary, RefusesAMissingCAFile) {
    EXPECT_FALSE(FWGetSocketLibrary().AddTrustedCertificates("/nonexistent/ca.pem"));
    EXPECT_NE(FWGetSocketLibrary().GetContext(), nullptr);
}

// ---- plain connections ----

// The ports the tests use beside each other: a held one refuses connections and nobody else binds
// it; a reserved one is free only for a server that binds it with SO_REUSEADDR.
TEST(TestPorts, AHeldPortRefusesAndAReservedOneIsLeftToAReusingServer) {
    const auto bindTo = [](int port, bool reuse, bool listen) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        if (reuse) {
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                           (!listen || ::listen(fd, 1) == 0);
        ::close(fd);
        return bound;
    };
    {
        const RefusedPort held;
        ASSERT_NE(held.Number(), 0);
        EXPECT_FALSE(bindTo(held.Number(), false, false));
        EXPECT_FALSE(bindTo(held.Number(), true, true));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(held.Number()));
        EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(errno, ECONNREFUSED);
        ::close(fd);
    }
    const int reserved = ReservedPort(kLoopback);
    ASSERT_NE(reserved, 0);
    EXPECT_FALSE(bindTo(reserved, false, false));
    EXPECT_TRUE(bindTo(reserved, true, true));
}

TEST(SocketConnect, RefusedConnectionIsReportedWithItsText) {
    const RefusedPort refused;
    const int port = refused.Number();
    FWBufferedSocket socket;
    StartConnect(socket, port);
    EXPECT_EQ(socket.GetState(), FWSocketState::Connecting);
    EXPECT_EQ(socket.GetStateText(""), "connecting");
    EXPECT_EQ(socket.GetStateText("127.0.0.1"), "connecting to 127.0.0.1");
    const std::string text = SocketErrorOf([&] { PollUntil(socket, [] { return false; }); });
    EXPECT_EQ(text, "Cannot connect to the server " + std::string(kLoopback) + ", port " +
                        std::to_string(port) + " (Connection refused)");
    EXPECT_EQ(socket.GetState(), FWSocketState::Created);
    EXPECT_EQ(FWSocketGetLastError(), FWSocketErrorConnectionRefused);
}

TEST(SocketConnect, RefusedBlockingConnectRaisesInConnect) {
    const RefusedPort refused;
    const int port = refused.Number();
    FWBufferedSocket socket;
    EXPECT_EQ(SocketErrorOf([&] { StartConnect(socket, port, false, "", true); }),
              "Cannot connect to the server " + std::string(kLoopback) + ", port " + std::to_string(port) +
                  " (Connection refused)");
    EXPECT_EQ(socket.GetState(), FWSocketState::Created);
}

TEST(SocketConnect, CreateTwiceIsRefused) {
    FWBufferedSocket socket;
    EXPECT_EQ(socket.GetStateText(""), "closed");
    socket.Create(FWSocketProtocolTCP, FWPlatformSocketFamilyIPv4, false);
    EXPECT_EQ(socket.GetState(), FWSocketState::Created);
    EXPECT_EQ(socket.GetStateText("127.0.0.1"), "created");
    try {
        socket.Create(FWSocketProtocolTCP, FWPlatformSocketFamilyIPv4, false);
        ADD_FAILURE() << "no exception";
    } catch (const FWEOperationNotAvailable& e) {
        EXPECT_EQ(e.GetText(), "Operation create not available");
    }
    socket.Close();
    EXPECT_EQ(socket.GetState(), FWSocketState::Closed);
    EXPECT_EQ(socket.GetSocket(), -1);
}

TEST(SocketExchange, SendsAndReceivesWithEvents) {
    LoopbackServer server;
    server.Serve([](int fd) {
        const std::string request = ReadUntil(fd, "\r\n");
        EXPECT_EQ(request, "hello\r\n");
        WriteAll(fd, "echo " + request);
        ReadCount(fd, 1);  // until the client closes
    });
    FWBufferedSocket socket;
    EventRecorder events;
    events.SubscribeTo(&socket);
    StartConnect(socket, server.Port());
    socket.SendText("hello\r\n");
    ASSERT_TRUE(PollUntil(socket, [&] { return socket.GetReceivedSize() >= 12; }));
    EXPECT_EQ(socket.GetStateText("127.0.0.1"), "connected to 127.0.0.1");
    EXPECT_EQ(socket.GetCipherName(), "(empty)");
    EXPECT_EQ(socket.GetSendPending(), 0u);
    EXPECT_EQ(socket.PeekReceived(), "echo hello\r\n");
    EXPECT_EQ(events.Count(kConnected), 1);
    EXPECT_GE(events.Count(kSent), 1);
    EXPECT_GE(events.Count(kReceived), 1);
    EXPECT_EQ(events.codes.front(), kConnected);

    socket.ConsumeReceived(5);
    EXPECT_EQ(socket.PeekReceived(), "hello\r\n");
    try {
        socket.ConsumeReceived(8);
        ADD_FAILURE() << "no exception";
    } catch (const FWESizeExceeded& e) {
        EXPECT_EQ(e.GetText(), "Size exceeded (recv buffer size)");
    }
    socket.ConsumeReceived(7);
    EXPECT_EQ(socket.GetReceivedSize(), 0u);
    socket.SendText("x");
    socket.Close();
    EXPECT_EQ(socket.GetSendPending(), 0u);
    EXPECT_EQ(events.Count(kClosed), 0) << "Close publishes nothing";
}

TEST(SocketExchange, LargeTransfersMoveInChunksBothWays) {
    const std::string payload(200000, 'p');
    LoopbackServer server;
    server.Serve([&](int fd) {
        EXPECT_EQ(ReadCount(fd, payload.size()), payload);
        WriteAll(fd, payload);
    });
    FWBufferedSocket socket;
    socket.SetPeerCloseFlag(false);
    StartConnect(socket, server.Port());
    socket.SendText(payload);
    std::string received;
    ASSERT_TRUE(PollUntil(socket, [&] {
        received += socket.TakeReceived();
        return received.size() >= payload.size();
    }));
    EXPECT_EQ(received, payload);
}

TEST(SocketPeerClose, EndOfStreamRaisesOnlyWithThePeerCloseFlag) {
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag ? "flag set" : "flag cleared");
        LoopbackServer server;
        server.Serve([](int fd) { WriteAll(fd, "bye\r\n"); });
        FWBufferedSocket socket;
        EventRecorder events;
        events.SubscribeTo(&socket);
        socket.SetPeerCloseFlag(flag);
        socket.SetTimeoutFlag(false);
        StartConnect(socket, server.Port());
        std::string raised = kNoError;
        const auto end = Clock::now() + kPatience;
        while (socket.GetState() != FWSocketState::PeerClosed && Clock::now() < end) {
            raised = SocketErrorOf([&] { socket.Poll(50); });
        }
        const bool ended = socket.GetState() == FWSocketState::PeerClosed;
        ASSERT_TRUE(ended);
        EXPECT_EQ(raised, flag ? "(read) connection closed by peer" : kNoError);
        EXPECT_EQ(socket.PeekReceived(), "bye\r\n");
        EXPECT_EQ(socket.GetStateText("127.0.0.1"), "disconnected");
        EXPECT_EQ(events.Count(kClosed), 1);
        EXPECT_FALSE(socket.WantsRead());
    }
}

TEST(SocketPeerClose, WritingToAPeerThatHasGoneRaises) {
    LoopbackServer server;
    server.Serve([](int fd) {
        EXPECT_EQ(ReadCount(fd, 3), "go\n");
        ResetConnection(fd);
    });
    FWConnectSocket socket;
    const FWSocketAddress address = LoopbackAddress(server.Port());
    socket.Create(FWSocketProtocolTCP, address.GetFamily(), true);
    socket.Connect(address);
    EXPECT_EQ(WriteUntilRaised(socket), "(send) Connection reset by peer");
}

// ---- polling ----

TEST(SocketPoll, TimeOutRaisesOnlyWithTheFlagAndANonZeroTime) {
    LoopbackServer server;
    server.HoldOpen();
    FWBufferedSocket socket;
    StartConnect(socket, server.Port());
    ASSERT_TRUE(PollUntil(socket, [&] { return socket.GetState() == FWSocketState::Connected; }));

    EXPECT_EQ(SocketErrorOf([&] { socket.Poll(30); }), "(select) timed out waiting for peer");
    EXPECT_EQ(SocketErrorOf([&] { EXPECT_FALSE(socket.Poll(0)); }), kNoError);
    socket.SetTimeoutFlag(false);
    EXPECT_EQ(SocketErrorOf([&] { EXPECT_FALSE(socket.Poll(30)); }), kNoError);
}

TEST(SocketPoll, ASocketThatWantsNothingSleepsAndTimesOut) {
    FWBufferedSocket socket;
    EXPECT_EQ(SocketErrorOf([&] { socket.Poll(20); }), "(select) timed out waiting for peer");
    EXPECT_EQ(SocketErrorOf([&] { EXPECT_FALSE(socket.Poll(0)); }), kNoError);
    FWSocketSet read, write, error;
    EXPECT_EQ(FWSocketSelect(read, write, error, 10), 0);
}

std::atomic<int> signalsCaught{0};
void CountSignal(int) {
    ++signalsCaught;
}

TEST(SocketPoll, ASignalDuringTheWaitIsNoTimeOut) {
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: poll sees EINTR
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    signalsCaught = 0;

    LoopbackServer server;
    server.Serve([](int fd) {
        // Data only after the client's wait has been interrupted.
        const auto end = Clock::now() + kPatience;
        while (signalsCaught == 0 && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        std::this_thread::sleep_for(milliseconds(100));
        WriteAll(fd, "late\r\n");
        ReadCount(fd, 1);
    });
    FWBufferedSocket socket;
    StartConnect(socket, server.Port());
    ASSERT_TRUE(PollUntil(socket, [&] { return socket.GetState() == FWSocketState::Connected; }));

    const pthread_t poller = ::pthread_self();
    std::thread interrupter([poller] {
        std::this_thread::sleep_for(milliseconds(100));
        ::pthread_kill(poller, SIGUSR1);
    });
    bool ready = false;
    const std::string raised =
        SocketErrorOf([&] { ready = socket.Poll(static_cast<uint32_t>(kPatience.count())); });
    interrupter.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(signalsCaught, 1);
    EXPECT_EQ(raised, kNoError);
    EXPECT_TRUE(ready);
    EXPECT_EQ(socket.PeekReceived(), "late\r\n");
    socket.Close();
}

TEST(SocketPoll, ReceiveLimitStopsReadingUntilDataIsConsumed) {
    const size_t total = 300000;
    LoopbackServer server;
    server.Serve([&](int fd) { WriteAll(fd, std::string(total, 'r')); });
    FWBufferedSocket socket;
    socket.SetReceiveLimit(1000);
    socket.SetPeerCloseFlag(false);
    StartConnect(socket, server.Port());
    ASSERT_TRUE(PollUntil(socket, [&] { return socket.GetState() == FWSocketState::Connected; }));
    socket.SetTimeoutFlag(false);
    ASSERT_TRUE(PollUntil(socket, [&] { return !socket.WantsRead(); }));
    const size_t limit = 1000 + FWSocketBase::DefaultChunkSize;
    EXPECT_GE(socket.GetReceivedSize(), limit);
    EXPECT_LT(socket.GetReceivedSize(), limit + FWSocketBase::DefaultChunkSize);
    const size_t held = socket.GetReceivedSize();
    socket.Poll(20);
    EXPECT_EQ(socket.GetReceivedSize(), held) << "nothing more is read";
    socket.SetTimeoutFlag(true);
    EXPECT_EQ(SocketErrorOf([&] { socket.Poll(20); }), "(select) timed out waiting for peer");

    size_t received = 0;
    ASSERT_TRUE(PollUntil(socket, [&] {
        received += socket.TakeReceived().size();
        return received == total;
    }));
}

// A listener whose queue is full, so that a connection attempt towards it gets no answer.
// Empty when the system answers every attempt anyway.
std::unique_ptr<LoopbackServer> SilentListener(std::vector<int>& fillers) {
    auto server = std::make_unique<LoopbackServer>(0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(server->Port()));
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers.push_back(fd);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, 300) == 0) {
            return server;
        }
    }
    return nullptr;
}

TEST(SocketConnect, ConnectionAttemptsEndAtTheConnectTimeOut) {
    std::vector<int> fillers;
    const auto server = SilentListener(fillers);
    if (!server) {
        GTEST_SKIP() << "every connection attempt is answered here";
    }
    for (const bool blocking : {false, true}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        FWBufferedSocket socket;
        socket.SetConnectTimeout(200);
        std::string raised = SocketErrorOf([&] {
            StartConnect(socket, server->Port(), false, "", blocking);
            socket.Poll(static_cast<uint32_t>(kPatience.count()));
        });
        // The same words whether the attempt waited in Connect or in Poll.
        EXPECT_EQ(raised, "Cannot connect to the server " + std::string(kLoopback) + ", port " +
                              std::to_string(server->Port()) + " (Connection timed out)");
        EXPECT_EQ(socket.GetState(), FWSocketState::Created);
    }
    for (int fd : fillers) {
        ::close(fd);
    }
}

}  // namespace
