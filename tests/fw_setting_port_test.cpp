// The port of a server that a setting names (the mail server, an HTTP address, the proxy): 1 to
// 65535 in decimal digits, or an error naming the setting and its text before the resolver, which
// would take another port, sees it.
#include <poll.h>

#include <gtest/gtest.h>

#include <string>

#include "FWException.h"
#include "FWHTTPClient.h"
#include "FWHTTPMessage.h"
#include "FWSMTPClient.h"
#include "FWSocket.h"
#include "FWURL.h"
#include "fw_socket_fixtures.h"

namespace {

using namespace socket_test;

struct PortCase {
    const char* port;
    bool valid;
};

const PortCase PortCases[] = {
    // The resolver kept the low 16 bits: port 25, port 80 and port 34463.
    {"65561", false},
    {"65616", false},
    {"99999", false},
    {"0", false},
    // The resolver read a sign, white space before the number, or a service name.
    {"+80", false},
    {" 80", false},
    {"http", false},
    {"80 ", false},
    {"-1", false},
    {"0x50", false},
    {"1", true},
    {"65535", true},
    {"080", true},
};

std::string BadPortText(const std::string& setting, const std::string& text, const std::string& port) {
    return setting + " \"" + text + "\": the port must be a number from 1 to 65535, not \"" + port + "\"";
}

// The text of the FWEValueOutOfRange that call raises, or "" when it raises none.
template <class Call>
std::string RefusalOf(Call call) {
    try {
        call();
    } catch (const FWEValueOutOfRange& e) {
        return e.GetText();
    }
    return std::string();
}

TEST(SettingPort, APortIsOnlyDigitsOfAValueFrom1To65535) {
    for (const PortCase& c : PortCases) {
        EXPECT_EQ(FWURL::IsPort(c.port), c.valid) << "\"" << c.port << "\"";
    }
}

TEST(SettingPort, TheMailServerTakesOnlyAPortAndOtherwiseNamesTheSetting) {
    for (const PortCase& c : PortCases) {
        for (const char* host : {"127.0.0.1", "[::1]"}) {
            const std::string server = std::string(host) + ":" + c.port;
            SCOPED_TRACE(server);
            std::string foundHost;
            std::string service;
            const std::string refusal = RefusalOf([&] { FWSMTPSplitServer(server, foundHost, service); });
            if (c.valid) {
                EXPECT_EQ(refusal, "");
                EXPECT_EQ(service, c.port);
            } else {
                EXPECT_EQ(refusal, BadPortText("Mail Server", server, c.port));
            }
        }
    }
}

TEST(SettingPort, AnHTTPAddressAndTheProxyTakeOnlyAPortAndOtherwiseNameTheSetting) {
    for (const PortCase& c : PortCases) {
        const std::string address = std::string("http://example.com:") + c.port + "/x";
        const std::string proxy = std::string("http://proxy.example:") + c.port + "/";
        SCOPED_TRACE(c.port);
        std::string host;
        std::string port;
        bool tls = false;
        const std::string addressRefusal =
            RefusalOf([&] { FWHTTPResolveTarget(address, "", host, port, tls); });
        const std::string proxyRefusal =
            RefusalOf([&] { FWHTTPResolveTarget("https://example.com/x", proxy, host, port, tls); });
        if (c.valid) {
            EXPECT_EQ(addressRefusal, "");
            EXPECT_EQ(proxyRefusal, "");
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_EQ(addressRefusal, BadPortText("HTTP address", address, c.port));
            EXPECT_EQ(proxyRefusal, BadPortText("Use HTTP Proxy", proxy, c.port));
        }
    }
}

TEST(SettingPort, TheResolverRefusesAServiceThatIsNeitherAPortNorAName) {
    for (const char* service : {"65561", "99999", "+80", " 80", "80 ", "-1"}) {
        SCOPED_TRACE(service);
        const FWSocketAddress address(kLoopback, service, FWSocketProtocolTCP, 0);
        EXPECT_FALSE(address.IsValid());
        EXPECT_EQ(address.GetStatus().GetText(), std::string("Cannot find the server 127.0.0.1, port ") +
                                                     service + " (Servname not supported for ai_socktype)");
    }
    for (const char* service : {"65535", "http", "0"}) {
        SCOPED_TRACE(service);
        EXPECT_TRUE(FWSocketAddress(kLoopback, service, FWSocketProtocolTCP, 0).IsValid());
    }
}

// A port 65536 above the listener's would have reached it.
TEST(SettingPort, APortAbove65535NeverReachesTheListenerBelowIt) {
    LoopbackServer listener;
    const std::string wrapped = std::string(kLoopback) + ":" + std::to_string(listener.Port() + 65536);
    EXPECT_EQ(RefusalOf([&] {
                  FWSendMail(wrapped, "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal,
                             false, 1);
              }),
              BadPortText("Mail Server", wrapped, std::to_string(listener.Port() + 65536)));
    const std::string address = "http://" + wrapped + "/";
    EXPECT_EQ(RefusalOf([&] { FWHTTPGet(address, "", 1000, 1000, 2000); }),
              BadPortText("HTTP address", address, std::to_string(listener.Port() + 65536)));
    EXPECT_EQ(RefusalOf([&] { FWHTTPGet("http://example.invalid/", wrapped, 1000, 1000, 2000); }),
              BadPortText("Use HTTP Proxy", wrapped, std::to_string(listener.Port() + 65536)));
    // No connection waits to be accepted.
    pollfd waiting{listener.Listener(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0);
}

}  // namespace
