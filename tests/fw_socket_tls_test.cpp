#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "FWException.h"
#include "FWSocket.h"
#include "fw_socket_fixtures.h"

using namespace socket_test;

namespace {

bool HandshakeDone(const FWBufferedSocket& socket) {
    return socket.GetState() == FWSocketState::Connected && socket.IsSecure() && !socket.IsTLSStepAwaiting();
}

// Polls until the condition holds; the text of the socket error that ended the wait, or kNoError.
template <class Condition>
std::string PollUntilOrError(FWBufferedSocket& socket, Condition condition) {
    bool held = false;
    const std::string raised = SocketErrorOf([&] { held = PollUntil(socket, condition); });
    return raised != kNoError || held ? raised : "<condition not met>";
}

// Held shut, it keeps a server from starting its side of the handshake, so the client stays in the
// middle of it for as long as the test needs, however busy the machine is.
class HandshakeGate {
public:
    void Open() { opened_.set_value(); }
    bool WaitOpen() const { return openedFuture_.wait_for(kPatience) == std::future_status::ready; }

private:
    std::promise<void> opened_;
    std::shared_future<void> openedFuture_ = opened_.get_future().share();
};

class SocketTLS : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TrustTestCA()) << "test certificates could not be made"; }
    const TestCertificates& certificates = TestCertificates::Shared();

    // The server's side of a handshake on fd, with the trusted (or the rogue) certificate.
    std::unique_ptr<TLSServerSession> ServerSession(int fd, bool rogue = false,
                                                    const std::string& tls12Ciphers = "") const {
        return std::make_unique<TLSServerSession>(
            fd, rogue ? certificates.RogueCertificate() : certificates.ServerCertificate(),
            rogue ? certificates.RogueKey() : certificates.ServerKey(), tls12Ciphers);
    }
    // Runs the script once the server has completed the handshake; a failed one ends the connection.
    // A gate, when given, holds the handshake until it opens.
    void ServeTLS(LoopbackServer& server, std::function<void(int fd, TLSServerSession& tls)> script,
                  bool rogue = false, const std::string& tls12Ciphers = "",
                  const HandshakeGate* gate = nullptr) {
        server.Serve([this, script, rogue, tls12Ciphers, gate](int fd) {
            const auto tls = ServerSession(fd, rogue, tls12Ciphers);
            if ((gate == nullptr || gate->WaitOpen()) && tls->Accept()) {
                script(fd, *tls);
            }
        });
    }
    // Answers "ping" with "pong", then waits for the client to close.
    void ServePingPong(LoopbackServer& server, bool rogue, const HandshakeGate* gate = nullptr) {
        ServeTLS(
            server,
            [](int fd, TLSServerSession& tls) {
                if (tls.ReadUntil("\r\n") == "ping\r\n") {
                    tls.Write("pong\r\n");
                }
                ReadCount(fd, 1);
            },
            rogue, "", gate);
    }
};

TEST_F(SocketTLS, ServerCertificateMustBeTrustedAndNameTheHost) {
    const struct {
        const char* host;
        bool rogue;
        bool accepted;
    } cases[] = {
        {"localhost", false, true},      {"127.0.0.1", false, true},  {"LOCALHOST", false, true},
        {"wrong.example", false, false}, {"127.0.0.2", false, false}, {"localhost", true, false},
        {"127.0.0.1", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.rogue ? ", unknown CA" : ", trusted CA"));
        HandshakeGate gate;  // outlives the server's thread, which waits on it
        LoopbackServer server;
        ServePingPong(server, c.rogue, &gate);
        FWBufferedSocket socket;
        StartConnect(socket, server.Port(), true, c.host);
        // The server answers no handshake before the gate opens: the client waits in its middle.
        ASSERT_EQ(
            PollUntilOrError(
                socket,
                [&] { return socket.GetState() == FWSocketState::Connected && socket.IsTLSStepAwaiting(); }),
            kNoError);
        EXPECT_EQ(socket.GetStateText("127.0.0.1"), "connected to 127.0.0.1 (setting up SSL...)");
        gate.Open();
        const std::string raised = PollUntilOrError(socket, [&] { return HandshakeDone(socket); });
        if (!c.accepted) {
            EXPECT_TRUE(StartsWith(raised, "(SSL_connect) ")) << raised;
            EXPECT_TRUE(EndsWith(raised, "certificate verify failed")) << raised;
            continue;
        }
        ASSERT_EQ(raised, kNoError);
        EXPECT_EQ(socket.GetStateText("127.0.0.1"), "connected to 127.0.0.1 (SSL)");
        EXPECT_NE(socket.GetCipherName(), "(empty)");
        socket.SendText("ping\r\n");
        EXPECT_EQ(PollUntilOrError(socket, [&] { return socket.PeekReceived() == "pong\r\n"; }), kNoError);
    }
}

TEST_F(SocketTLS, BlockingConnectCompletesTheHandshakeInTheCall) {
    for (const bool rightName : {true, false}) {
        SCOPED_TRACE(rightName ? "right name" : "wrong name");
        LoopbackServer server;
        ServePingPong(server, false);
        FWBufferedSocket socket;
        const std::string raised = SocketErrorOf(
            [&] { StartConnect(socket, server.Port(), true, rightName ? "localhost" : "other", true); });
        if (!rightName) {
            EXPECT_TRUE(StartsWith(raised, "(SSL_connect) ")) << raised;
            EXPECT_NE(socket.GetState(), FWSocketState::Connected);
            continue;
        }
        ASSERT_EQ(raised, kNoError);
        EXPECT_TRUE(HandshakeDone(socket));
        EXPECT_EQ(socket.GetStateText(""), "connected (SSL)");
        socket.SendText("ping\r\n");
        EXPECT_EQ(PollUntilOrError(socket, [&] { return socket.PeekReceived() == "pong\r\n"; }), kNoError);
    }
}

TEST_F(SocketTLS, TLS12UsesTheFixedCipherList) {
    const struct {
        const char* serverCiphers;
        bool accepted;
    } cases[] = {
        {"ALL", true},
        {"ECDHE-ECDSA-AES128-SHA256", true},
        {"ECDHE-ECDSA-CHACHA20-POLY1305", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverCiphers);
        LoopbackServer server;
        ServeTLS(
            server, [](int fd, TLSServerSession&) { ReadCount(fd, 1); }, false, c.serverCiphers);
        FWBufferedSocket socket;
        StartConnect(socket, server.Port(), true, "localhost");
        const std::string raised = PollUntilOrError(socket, [&] { return HandshakeDone(socket); });
        if (!c.accepted) {
            EXPECT_TRUE(StartsWith(raised, "(SSL_connect) ")) << raised;
            continue;
        }
        ASSERT_EQ(raised, kNoError);
        const std::string cipher = socket.GetCipherName();
        EXPECT_TRUE(StartsWith(cipher, "ECDHE-ECDSA-AES")) << cipher;
        if (std::string(c.serverCiphers) == "ALL") {
            EXPECT_EQ(cipher, "ECDHE-ECDSA-AES256-GCM-SHA384") << "the list's first choice";
        }
        socket.Close();
    }
}

TEST_F(SocketTLS, ServersOfDeprecatedVersionsAreRefused) {
    const struct {
        const char* name;
        int version;
        bool accepted;
    } cases[] = {
        {"TLS 1.0", TLS1_VERSION, false},
        {"TLS 1.1", TLS1_1_VERSION, false},
        {"TLS 1.2", TLS1_2_VERSION, true},
        {"TLS 1.3", TLS1_3_VERSION, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        int agreed = 0;
        server.Serve([&](int fd) {
            const auto tls = ServerSession(fd);
            tls->OnlyVersion(c.version);
            if (tls->Accept()) {
                agreed = tls->Version();
                ReadCount(fd, 1);
            }
        });
        FWBufferedSocket socket;
        StartConnect(socket, server.Port(), true, "localhost");
        const std::string raised = PollUntilOrError(socket, [&] { return HandshakeDone(socket); });
        socket.Close();
        server.Join();
        if (c.accepted) {
            EXPECT_EQ(raised, kNoError);
            EXPECT_EQ(agreed, c.version);
        } else {
            EXPECT_TRUE(StartsWith(raised, "(SSL_connect) ")) << raised;
            EXPECT_EQ(agreed, 0);
        }
    }
}

TEST_F(SocketTLS, AHostNameIsRequired) {
    LoopbackServer server;
    ServePingPong(server, false);
    FWBufferedSocket socket;
    StartConnect(socket, server.Port(), true, "");
    EXPECT_EQ(PollUntilOrError(socket, [&] { return HandshakeDone(socket); }),
              "(SSL_new) no host name to verify the server against");
}

TEST_F(SocketTLS, SwitchWaitsUntilTheSendBufferHasDrained) {
    LoopbackServer server;
    server.Serve([this](int fd) {
        EXPECT_EQ(ReadLine(fd), "STARTTLS\r\n");
        const auto tls = ServerSession(fd);
        ASSERT_TRUE(tls->Accept());
        EXPECT_EQ(tls->ReadUntil("\r\n"), "EHLO there\r\n");
        tls->Write("250 secure\r\n");
        ReadCount(fd, 1);
    });
    FWBufferedSocket socket;
    StartConnect(socket, server.Port(), false, "localhost");
    ASSERT_EQ(PollUntilOrError(socket, [&] { return socket.GetState() == FWSocketState::Connected; }),
              kNoError);

    socket.SendText("STARTTLS\r\n");
    socket.SetSecure(true);
    EXPECT_TRUE(socket.IsSecureWanted());
    EXPECT_FALSE(socket.IsSecure()) << "deferred while bytes wait to be sent";
    EXPECT_FALSE(socket.WantsRead()) << "nothing is read while the switch waits";
    EXPECT_TRUE(socket.WantsWrite());
    ASSERT_TRUE(socket.Poll(static_cast<uint32_t>(kPatience.count())));
    EXPECT_EQ(socket.GetSendPending(), 0u);
    EXPECT_TRUE(socket.IsSecure()) << "switched once the last byte went out";
    socket.SendText("EHLO there\r\n");
    ASSERT_EQ(PollUntilOrError(socket, [&] { return socket.PeekReceived() == "250 secure\r\n"; }), kNoError);
    EXPECT_EQ(socket.GetStateText("127.0.0.1"), "connected to 127.0.0.1 (SSL)");
}

TEST_F(SocketTLS, PlainTextLeftBeforeTheSwitchIsDiscarded) {
    LoopbackServer server;
    server.Serve([this](int fd) {
        EXPECT_EQ(ReadLine(fd), "STARTTLS\r\n");
        // A second reply slipped in before the handshake must never reach the client as TLS data.
        WriteAll(fd, "220 go ahead\r\n250 injected\r\n");
        const auto tls = ServerSession(fd);
        ASSERT_TRUE(tls->Accept());
        tls->Write("250 genuine\r\n");
        ReadCount(fd, 1);
    });
    FWBufferedSocket socket;
    StartConnect(socket, server.Port(), false, "localhost");
    socket.SendText("STARTTLS\r\n");
    ASSERT_EQ(PollUntilOrError(socket, [&] { return socket.GetReceivedSize() >= 28; }), kNoError);
    ASSERT_EQ(socket.PeekReceived(), "220 go ahead\r\n250 injected\r\n");
    socket.ConsumeReceived(14);
    socket.SetSecure(true);
    EXPECT_TRUE(socket.IsSecure());
    EXPECT_EQ(socket.GetReceivedSize(), 0u);
    ASSERT_EQ(PollUntilOrError(socket, [&] { return socket.GetReceivedSize() >= 13; }), kNoError);
    EXPECT_EQ(socket.PeekReceived(), "250 genuine\r\n");
}

TEST_F(SocketTLS, SwitchingOffClosesTLSAndGoesOnInPlainText) {
    LoopbackServer server;
    ServeTLS(server, [](int fd, TLSServerSession& tls) {
        EXPECT_TRUE(tls.AnswerShutdown());
        EXPECT_EQ(ReadUntil(fd, "\r\n"), "plain again\r\n");
        WriteAll(fd, "plain reply\r\n");
        ReadCount(fd, 1);
    });
    FWBufferedSocket socket;
    StartConnect(socket, server.Port(), true, "localhost");
    ASSERT_EQ(PollUntilOrError(socket, [&] { return HandshakeDone(socket); }), kNoError);
    socket.SetSecure(false);
    ASSERT_EQ(PollUntilOrError(socket, [&] { return !socket.IsSecure(); }), kNoError);
    EXPECT_EQ(socket.GetCipherName(), "(empty)");
    EXPECT_EQ(socket.GetStateText("127.0.0.1"), "connected to 127.0.0.1");
    socket.SendText("plain again\r\n");
    EXPECT_EQ(PollUntilOrError(socket, [&] { return socket.PeekReceived() == "plain reply\r\n"; }), kNoError);
}

TEST_F(SocketTLS, PeerCloseRaisesOnlyWithTheFlag) {
    const struct {
        bool closeNotify;
        bool flag;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.closeNotify ? "closing message" : "no closing message") +
                     (c.flag ? ", flag set" : ", flag cleared"));
        LoopbackServer server;
        const bool closeNotify = c.closeNotify;
        ServeTLS(server, [closeNotify](int, TLSServerSession& tls) {
            tls.Write("bye\r\n");
            if (closeNotify) {
                tls.Shutdown();
            }
        });
        FWBufferedSocket socket;
        socket.SetPeerCloseFlag(c.flag);
        socket.SetTimeoutFlag(false);
        StartConnect(socket, server.Port(), true, "localhost");
        const std::string raised =
            PollUntilOrError(socket, [&] { return socket.GetState() == FWSocketState::PeerClosed; });
        EXPECT_EQ(raised, c.flag ? "(read) connection closed by peer" : kNoError);
        EXPECT_EQ(socket.GetState(), FWSocketState::PeerClosed);
        EXPECT_EQ(socket.PeekReceived(), "bye\r\n");
    }
}

TEST_F(SocketTLS, WritingToAPeerThatHasGoneRaises) {
    LoopbackServer server;
    ServeTLS(server, [](int fd, TLSServerSession& tls) {
        EXPECT_EQ(tls.ReadUntil("\n"), "go\n");
        ResetConnection(fd);
    });
    FWConnectSocket socket;
    socket.SetTLSHost("localhost");
    const FWSocketAddress address = LoopbackAddress(server.Port());
    socket.Create(FWSocketProtocolTCP, address.GetFamily(), true);
    socket.SetSecure(true);
    socket.Connect(address);
    EXPECT_TRUE(socket.IsSecure());
    EXPECT_EQ(WriteUntilRaised(socket), "(SSL_write) Connection reset by peer");
}

TEST_F(SocketTLS, HandshakeEndsAtTheConnectTimeOut) {
    for (const bool blocking : {false, true}) {
        SCOPED_TRACE(blocking ? "blocking" : "non-blocking");
        LoopbackServer server;
        server.HoldOpen();
        FWBufferedSocket socket;
        socket.SetConnectTimeout(200);
        // Each pass may wait much longer than the time-out: the pass that reaches it ends early.
        const std::string raised = SocketErrorOf([&] {
            StartConnect(socket, server.Port(), true, "localhost", blocking);
            for (int pass = 0; pass < 10; ++pass) {
                socket.Poll(static_cast<uint32_t>(kPatience.count()));
            }
        });
        EXPECT_EQ(raised, "(SSL_connect) timed out waiting for peer");
    }
}

}  // namespace
