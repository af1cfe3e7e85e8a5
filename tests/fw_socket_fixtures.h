// Fixtures for network tests, all on 127.0.0.1: a one-connection server thread that runs a script on
// the accepted socket, a TLS server session on such a socket, and certificates made at run time
// (a trusted CA, a CA nobody trusts, and a server certificate from each for "localhost" and
// 127.0.0.1). They use the system's and OpenSSL's own calls, independently of the code under test.
// Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "FWException.h"
#include "FWSocket.h"
#include "fw_temp_tree.h"

namespace socket_test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Upper bound for anything a test or a server waits on; reaching it means the behaviour is missing.
constexpr milliseconds kPatience(10000);
constexpr const char* kLoopback = "127.0.0.1";

inline void SetIoTimeout(int fd, milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads from a blocking socket until the text holds marker, the peer closes, or the time-out ends.
inline std::string ReadUntil(int fd, const std::string& marker) {
    std::string text;
    const auto end = Clock::now() + kPatience;
    char buffer[4096];
    while (text.find(marker) == std::string::npos && Clock::now() < end) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

// Reads one line, byte by byte, so that nothing behind it (a TLS handshake) is taken.
inline std::string ReadLine(int fd) {
    std::string line;
    const auto end = Clock::now() + kPatience;
    char c = 0;
    while ((line.empty() || line.back() != '\n') && Clock::now() < end && ::recv(fd, &c, 1, 0) == 1) {
        line += c;
    }
    return line;
}

// Reads exactly count bytes (fewer when the peer closes or the time-out ends).
inline std::string ReadCount(int fd, size_t count) {
    std::string text;
    const auto end = Clock::now() + kPatience;
    char buffer[4096];
    while (text.size() < count && Clock::now() < end) {
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - text.size()), 0);
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

inline bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t count = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (count <= 0) {
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

// A port where nothing listens, on 127.0.0.1 and (where the system has IPv6) on ::1, for as long
// as the object lives. Its sockets stay bound without listening: a connection is refused, and no
// test running beside it can take the port in the meantime.
class RefusedPort {
public:
    RefusedPort() {
        for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
            Close();
            v4_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in v4{};
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof v4;
            if (v4_ < 0 || ::bind(v4_, reinterpret_cast<sockaddr*>(&v4), sizeof v4) != 0 ||
                ::getsockname(v4_, reinterpret_cast<sockaddr*>(&v4), &length) != 0) {
                continue;
            }
            v6_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (v6_ < 0) {
                port_ = ntohs(v4.sin_port);
                break;
            }
            const int only = 1;
            ::setsockopt(v6_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            sockaddr_in6 v6{};
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            v6.sin6_port = v4.sin_port;
            if (::bind(v6_, reinterpret_cast<sockaddr*>(&v6), sizeof v6) == 0 || errno != EADDRINUSE) {
                port_ = ntohs(v4.sin_port);
            }
        }
        EXPECT_NE(port_, 0) << "no loopback port could be held";
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    ~RefusedPort() { Close(); }

    int Number() const { return port_; }
    std::string Text() const { return std::to_string(port_); }

private:
    void Close() {
        for (int* fd : {&v4_, &v6_}) {
            if (*fd >= 0) {
                ::close(*fd);
            }
            *fd = -1;
        }
    }

    int v4_ = -1;
    int v6_ = -1;
    int port_ = 0;
};

// A free port on the loopback address host ("127.0.0.1" or "::1") for a server of another process
// that binds with SO_REUSEADDR (Python's asyncio does). A closed connection leaves the port in
// TIME_WAIT for a minute: binds to port 0 beside it never get it, while such a server can take it.
inline int ReservedPort(const std::string& host) {
    const bool ipv6 = host.find(':') != std::string::npos;
    sockaddr_storage address{};
    socklen_t length = ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    address.ss_family = ipv6 ? AF_INET6 : AF_INET;
    if (ipv6) {
        reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr = in6addr_loopback;
    } else {
        reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    const int listener = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    int port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        const int client = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SetIoTimeout(client, kPatience);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // The server's side closes first, so it is the one left in TIME_WAIT.
            ::close(accepted);
            char byte = 0;
            ::recv(client, &byte, 1, 0);
            port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                              : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        }
        ::close(client);
    }
    ::close(listener);
    return port;
}

// Listens on 127.0.0.1 (an ephemeral port); Serve accepts one connection on a thread and runs the
// script with the connected, blocking socket, which is closed when the script returns.
class LoopbackServer {
public:
    explicit LoopbackServer(int backlog = 4) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, backlog), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() {
        stopping_ = true;
        Join();
        ::close(listener_);
    }

    int Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    int Listener() const { return listener_; }

    void Serve(std::function<void(int fd)> script) {
        thread_ = std::thread([this, script]() {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, static_cast<int>(kPatience.count())) != 1) {
                return;
            }
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            accepted_ = true;
            SetIoTimeout(fd, kPatience);
            script(fd);
            ::close(fd);
        });
    }
    // Accepts and holds the connection open without a word until the server ends.
    void HoldOpen() {
        Serve([this](int) {
            const auto end = Clock::now() + kPatience;
            while (!stopping_ && Clock::now() < end) {
                std::this_thread::sleep_for(milliseconds(5));
            }
        });
    }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Accepted() const { return accepted_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> accepted_{false};
    std::atomic<bool> stopping_{false};
};

// Resets the connection (instead of an orderly close), so that the peer's next send fails.
inline void ResetConnection(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// The certificates of the TLS tests, made once per process with the openssl command.
class TestCertificates {
public:
    static const TestCertificates& Shared() {
        static TestCertificates certificates;
        return certificates;
    }

    bool IsReady() const { return ready_; }
    // The trusted CA, to be added to the socket library.
    std::string CAFile() const { return tree_.Path("ca.pem"); }
    std::string ServerCertificate() const { return tree_.Path("server.pem"); }
    std::string ServerKey() const { return tree_.Path("server.key"); }
    // The same names, from a CA that nobody trusts.
    std::string RogueCertificate() const { return tree_.Path("rogue-server.pem"); }
    std::string RogueKey() const { return tree_.Path("rogue-server.key"); }

private:
    TestCertificates() {
        const std::string dir = tree_.Root();
        tree_.WriteFile("server.ext",
                        "basicConstraints=CA:FALSE\n"
                        "keyUsage=digitalSignature\n"
                        "extendedKeyUsage=serverAuth\n"
                        "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        ready_ = MakeCA(dir, "ca", "Velsum Test CA") && MakeServer(dir, "server", "ca") &&
                 MakeCA(dir, "rogue-ca", "Rogue Test CA") && MakeServer(dir, "rogue-server", "rogue-ca");
    }

    static bool Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }
    static std::string KeyOptions(const std::string& keyFile) {
        return " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + keyFile + "'";
    }
    static bool MakeCA(const std::string& dir, const std::string& name, const std::string& commonName) {
        return Run("openssl req -x509 -days 2" + KeyOptions(dir + name + ".key") + " -out '" + dir + name +
                   ".pem' -subj '/CN=" + commonName + "'");
    }
    static bool MakeServer(const std::string& dir, const std::string& name, const std::string& ca) {
        return Run("openssl req -new" + KeyOptions(dir + name + ".key") + " -out '" + dir + name +
                   ".csr' -subj '/CN=localhost'") &&
               Run("openssl x509 -req -days 2 -in '" + dir + name + ".csr' -CA '" + dir + ca +
                   ".pem' -CAkey '" + dir + ca + ".key' -set_serial 1 -extfile '" + dir +
                   "server.ext' -out '" + dir + name + ".pem'");
    }

    TempTree tree_;
    bool ready_ = false;
};

// The server side of a TLS connection on an accepted socket.
class TLSServerSession {
public:
    // tls12Ciphers, when given, limits the server to TLS 1.2 with these ciphers.
    TLSServerSession(int fd, const std::string& certificate, const std::string& key,
                     const std::string& tls12Ciphers = "") {
        context_ = SSL_CTX_new(TLS_server_method());
        if (!tls12Ciphers.empty()) {
            SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
            SSL_CTX_set_cipher_list(context_, tls12Ciphers.c_str());
        }
        SSL_CTX_use_certificate_file(context_, certificate.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context_, key.c_str(), SSL_FILETYPE_PEM);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd);
    }
    TLSServerSession(const TLSServerSession&) = delete;
    TLSServerSession& operator=(const TLSServerSession&) = delete;
    ~TLSServerSession() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        ERR_clear_error();
    }

    // Offers only this protocol version (TLS1_VERSION, ...), at the lowest security level, so that
    // a deprecated version is really offered.
    void OnlyVersion(int version) {
        SSL_set_min_proto_version(ssl_, version);
        SSL_set_max_proto_version(ssl_, version);
        SSL_set_cipher_list(ssl_, "DEFAULT:@SECLEVEL=0");
    }
    bool Accept() { return SSL_accept(ssl_) == 1; }
    // The version the handshake agreed on.
    int Version() const { return SSL_version(ssl_); }
    std::string ReadUntil(const std::string& marker) {
        std::string text;
        const auto end = Clock::now() + kPatience;
        char buffer[4096];
        while (text.find(marker) == std::string::npos && Clock::now() < end) {
            const int count = SSL_read(ssl_, buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(count));
        }
        return text;
    }
    bool Write(const std::string& text) {
        return SSL_write(ssl_, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
    }
    // Waits for the peer's closing message, then answers it; true once both were exchanged.
    bool AnswerShutdown() {
        char buffer[256];
        const int count = SSL_read(ssl_, buffer, sizeof buffer);
        return count == 0 && SSL_get_error(ssl_, count) == SSL_ERROR_ZERO_RETURN && SSL_shutdown(ssl_) == 1;
    }
    // Sends the closing message without waiting for the peer's.
    void Shutdown() { SSL_shutdown(ssl_); }

private:
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

// Trusts the test CA in the process's socket library (once is enough; the rogue CA stays unknown).
inline bool TrustTestCA() {
    static const bool trusted = [] {
        const TestCertificates& certificates = TestCertificates::Shared();
        return certificates.IsReady() && FWGetSocketLibrary().AddTrustedCertificates(certificates.CAFile());
    }();
    return trusted;
}

inline FWSocketAddress LoopbackAddress(int port) {
    return FWSocketAddress(kLoopback, std::to_string(port), FWSocketProtocolTCP, 0);
}

const char* const kNoError = "<no socket error>";

// The text of the FWESocketError that the call raises (its code checked); kNoError when none.
template <class Call>
std::string SocketErrorOf(Call call) {
    try {
        call();
    } catch (const FWESocketError& e) {
        EXPECT_EQ(e.GetCode(), FWCodeSocketError);
        return e.GetText();
    }
    return kNoError;
}

inline bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

inline bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Polls until the condition holds, for at most the patience; true when it held. A pass that finds
// nothing ready within its 50 ms is no failure here (a busy machine may be slow): the socket's
// time-out flag is cleared meanwhile. Other socket errors pass on.
template <class Condition>
bool PollUntil(FWBufferedSocket& socket, Condition condition) {
    struct FlagKeeper {
        FWBufferedSocket& socket;
        const bool flag = socket.GetTimeoutFlag();
        ~FlagKeeper() { socket.SetTimeoutFlag(flag); }
    } keeper{socket};
    socket.SetTimeoutFlag(false);
    const auto end = Clock::now() + kPatience;
    while (!condition()) {
        if (Clock::now() >= end) {
            return false;
        }
        socket.Poll(50);
    }
    return true;
}

// Sends "go\n" on a connected socket, which tells the peer to go away, then writes until a write
// raises; the text of that error.
inline std::string WriteUntilRaised(FWConnectSocket& socket) {
    std::string go = "go\n";
    size_t sent = 0;
    socket.Write(go, sent);
    EXPECT_EQ(sent, go.size());
    std::string raised = kNoError;
    const auto end = Clock::now() + kPatience;
    while (raised == kNoError && Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(10));
        std::string buffer(1000, 'd');
        size_t offset = 0;
        raised = SocketErrorOf([&] { socket.Write(buffer, offset); });
    }
    return raised;
}

// A buffered socket created (non-blocking unless asked) towards the loopback port, with the TLS
// wish and host set, and its connection attempt started.
inline void StartConnect(FWBufferedSocket& socket, int port, bool tls = false,
                         const std::string& tlsHost = "", bool blocking = false) {
    const FWSocketAddress address = LoopbackAddress(port);
    socket.Create(FWSocketProtocolTCP, address.GetFamily(), blocking);
    socket.SetTLSHost(tlsHost);
    socket.SetSecure(tls);
    socket.Connect(address);
}

}  // namespace socket_test
