/*
 * Tests the update check of FWVersion: comparing versions, building the request address from the
 * program's version variables, reading an HTTP reply into a newer flag and a message, and full
 * exchanges with one-shot HTTP endpoints on the loopback address. TestVersion fixes the variables
 * the request reads, so the address and query can be compared exactly. Response and Reply build
 * raw HTTP/1.0 replies, Reply with a Content-Length for exchanges over sockets. UpdateEndpoint
 * answers one request on the server's thread and can hold its answer until Release, which lets the
 * last tests start a second check or a cancellation while the first still waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "FWException.h"
#include "FWHTTPMessage.h"
#include "FWURL.h"
#include "FWVersion.h"
#include "fw_socket_fixtures.h"

namespace {

// The version variables of a program with a known version, without the process-wide object.
class TestVersion : public FWVersion {
public:
    // Sets the four variables the tests read back: FileVersion is compared against each reply's
    // version and UpdateURL is the base address, while the other two appear percent-encoded in the
    // query.
    TestVersion(const std::string& fileVersion, const std::string& updateURL) {
        SetVariable("FileVersion", fileVersion);
        SetVariable("UpdateURL", updateURL);
        SetVariable("FileName", "Velsum File Repository");
        SetVariable("OSVersion", "Linux 6.1 (Debian 12)");
    }
};

// No Content-Length is given, so this is only fed to the parsing methods, where everything after
// the blank line is the body.
std::string Response(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\n\r\n" + body;
}

TEST(VersionCompare, ComponentsCompareAsNumbers) {
    struct Case {
        std::string a;
        std::string b;
        int expected;
    };
    // Components compare as numbers, so 3.10 exceeds 3.9 and 3.07 equals 3.7. Missing components
    // count as zero, so 3.7 equals 3.7.0. A component too long for any integer type must still
    // compare, a letter suffix ranks above none, and empty equals 0.
    const Case cases[] = {
        {"3.9", "3.10", -1},
        {"3.6.6.1", "3.7", -1},
        {"3.6.6.1", "3.10", -1},
        {"3.7", "3.6.6.1", 1},
        {"3.7", "3.7.0", 0},
        {"3.7", "3.7.0.1", -1},
        {"3.07", "3.7", 0},
        {"10.0", "9.99", 1},
        {"3.6.6.1", "3.6.6.1", 0},
        {"99999999999999999999999.1", "99999999999999999999998.9", 1},
        {"3.7b", "3.7", 1},
        {"3.7a", "3.7b", -1},
        {"", "0", 0},
        {"UNSET", "3.7", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(FWCompareVersions(c.a, c.b), c.expected);
        // Swapping the arguments must negate the result, and equal pairs give 0 both ways.
        EXPECT_EQ(FWCompareVersions(c.b, c.a), -c.expected);
    }
}

TEST(UpdateCheck, RequestAddressCarriesTheProgramFacts) {
    const TestVersion version("3.6.6.1", "sch://h/p");
    // Parameters are expected in alphabetical order, with spaces and parentheses percent-encoded
    // and daysrunning at 0.
    EXPECT_EQ(
        version.BuildUpdateURL(""),
        "sch://h/p?application=Velsum%20File%20Repository&daysrunning=0&os=Linux%206.1%20%28Debian%2012%29"
        "&version=3.6.6.1");
    // The argument is appended verbatim after the built query.
    EXPECT_EQ(version.BuildUpdateURL("&extra=1"), version.BuildUpdateURL("") + "&extra=1");
}

TEST(UpdateCheck, ParametersOfTheEndpointStayAndOnesOfTheSameNameAreReplaced) {
    // The endpoint's own version=0 is replaced by the program's version, its x=1 is kept, and the
    // #top fragment is dropped.
    const TestVersion version("3.6.6.1", "https://updates.example/check?version=0&x=1#top");
    const FWURL url(version.BuildUpdateURL(""));
    EXPECT_EQ(url.scheme, "https");
    EXPECT_EQ(url.host, "updates.example");
    EXPECT_EQ(url.path, "/check");
    EXPECT_TRUE(url.fragment.empty());
    std::map<std::string, std::string> query;
    url.GetQuery(query);
    EXPECT_EQ(query, (std::map<std::string, std::string>{{"application", "Velsum File Repository"},
                                                         {"daysrunning", "0"},
                                                         {"os", "Linux 6.1 (Debian 12)"},
                                                         {"version", "3.6.6.1"},
                                                         {"x", "1"}}));
}

TEST(UpdateCheck, DaysRunningCountsWholeDaysSinceStart) {
    // Uses the process-wide object, so the expected 0 holds only while less than a whole day has
    // passed since its start.
    const FWVersion& version = FWGetVersion();
    std::map<std::string, std::string> query;
    FWURL(version.BuildUpdateURL("")).GetQuery(query);
    EXPECT_EQ(query["daysrunning"], "0");
    EXPECT_EQ(query["version"], version.GetValue("FileVersion"));
    EXPECT_EQ(query["os"], version.GetValue("OSVersion"));
}

TEST(UpdateCheck, ReplyNamesANewerOrAnOlderVersion) {
    struct Case {
        std::string body;
        bool newer;
        std::string message;
    };
    const Case cases[] = {
        {"3.6.6.1:<p>Hi</p>", false, "<p>Hi</p>"},
        {"3.7:", true, ""},
        {"3.10:<b>New: faster</b>", true, "<b>New: faster</b>"},
        {"3.6.5:<p>old</p>", false, "<p>old</p>"},
        {" 3.6.6.2 :x", true, "x"},
    };
    TestVersion version("3.6.6.1", "http://127.0.0.1/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const FWUpdateReply reply = version.ReadUpdateReply(Response(c.body));
        EXPECT_EQ(reply.newer, c.newer);
        EXPECT_EQ(reply.message, c.message);
        // ReadUpdateReply only returns its result, while ParseUpdateReply also stores the message,
        // replacing "before" even with an empty text.
        version.SetUpdateMessage("before");
        EXPECT_EQ(version.ParseUpdateReply(Response(c.body)), c.newer);
        EXPECT_EQ(version.GetUpdateMessage(), c.message);
    }
}

TEST(UpdateCheck, FailedRepliesRaiseAndLeaveTheMessageEmpty) {
    struct Case {
        std::string response;
        std::string text;
    };
    // A body without a colon, an empty body, any non-200 status including a redirect, a 200 status
    // line without reason text, and an empty response all raise. Only a non-200 status puts its
    // status text into the error.
    const Case cases[] = {
        {Response("x"), "protocol error: update check failed"},
        {Response(""), "protocol error: update check failed"},
        {Response("3.7:<p>moved</p>", "300 Multiple Choices"), "protocol error: 300 Multiple Choices"},
        {Response("3.7:<p>gone</p>", "404 Not Found"), "protocol error: 404 Not Found"},
        {Response("3.7:x", "500 Internal Server Error"), "protocol error: 500 Internal Server Error"},
        {"HTTP/1.0 200\r\n\r\n3.7:x", "protocol error: update check failed"},
        {"", "protocol error: update check failed"},
    };
    TestVersion version("3.6.6.1", "http://127.0.0.1/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        version.SetUpdateMessage("before");
        try {
            version.ParseUpdateReply(c.response);
            ADD_FAILURE() << "accepted";
        } catch (const FWEProtocolError& e) {
            EXPECT_EQ(e.GetText(), c.text);
        }
        // The stored message is cleared on failure, not left as "before".
        EXPECT_EQ(version.GetUpdateMessage(), "");
    }
}

// ---- Checks against endpoints on 127.0.0.1 ----

using namespace socket_test;

// An update endpoint (or a proxy in front of one) for one request; it answers once released.
class UpdateEndpoint {
public:
    // The handler records the request headers, then waits up to kPatience for release before
    // writing, so an endpoint that is never released still answers and cannot hang the test.
    explicit UpdateEndpoint(const std::string& response, bool waitForRelease = false) {
        // Set before Serve starts the handler, so an endpoint that does not wait never blocks.
        released_ = !waitForRelease;
        server_.Serve([this, response](int fd) {
            request_ = ReadUntil(fd, "\r\n\r\n");
            requestSeen_ = true;
            const auto end = Clock::now() + kPatience;
            while (!released_ && Clock::now() < end) {
                std::this_thread::sleep_for(milliseconds(5));
            }
            WriteAll(fd, response);
        });
    }

    std::string HostPort() const { return std::string(kLoopback) + ":" + server_.PortText(); }
    // Polls every 5 ms up to kPatience; false means no request arrived in time.
    bool WaitForRequest() const {
        const auto end = Clock::now() + kPatience;
        while (!requestSeen_ && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        return requestSeen_;
    }
    void Release() { released_ = true; }
    // The request's target and its query parameters.
    std::string Target(std::map<std::string, std::string>& query) {
        // Joining first ensures the handler thread has finished writing request_, which is not
        // atomic, before it is read here.
        server_.Join();
        FWHTTPMessage message;
        message.Parse(request_);
        // The second token of the request line is the target; a request with fewer tokens gives an
        // empty target and no parameters.
        const std::string target = message.GetTokens().size() > 1 ? message.GetTokens()[1] : std::string();
        FWURL(target).GetQuery(query);
        return target;
    }

private:
    std::string request_;
    std::atomic<bool> requestSeen_{false};
    std::atomic<bool> released_{false};
    // Declared last, so it is destroyed before the fields its handler writes through the captured
    // this.
    LoopbackServer server_;
};

// Content-Length is the body size in bytes ("ok" gives 2), which tells the client over a socket
// where the body ends.
std::string Reply(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(UpdateCheckExchange, RequestCarriesTheFactsAndTheEndpointsOwnParameters) {
    UpdateEndpoint endpoint(Reply("3.7:<p>new</p>"));
    // The endpoint's channel=stable must survive and its version=0 must be replaced.
    TestVersion version("3.6.6.1", "http://" + endpoint.HostPort() + "/update?channel=stable&version=0");
    EXPECT_TRUE(version.CheckForUpdate("", ""));
    EXPECT_EQ(version.GetUpdateMessage(), "<p>new</p>");
    std::map<std::string, std::string> query;
    const std::string target = endpoint.Target(query);
    // rfind at position 0 returning 0 is a starts-with check.
    EXPECT_TRUE(target.rfind("/update?", 0) == 0) << target;
    EXPECT_EQ(query, (std::map<std::string, std::string>{{"application", "Velsum File Repository"},
                                                         {"channel", "stable"},
                                                         {"daysrunning", "0"},
                                                         {"os", "Linux 6.1 (Debian 12)"},
                                                         {"version", "3.6.6.1"}}));
}

TEST(UpdateCheckExchange, NewerAndOlderVersionsAndFailures) {
    struct Case {
        std::string response;
        bool newer;
        std::string message;
        std::string error;
    };
    // A 301 redirect is not followed but raises like any other non-200 status. On every failure
    // the stored "before" is expected to end up empty.
    const Case cases[] = {
        {Reply("3.10:<p>ten</p>"), true, "<p>ten</p>", ""},
        {Reply("3.6.5:<p>old</p>"), false, "<p>old</p>", ""},
        {Reply("3.6.6.1:"), false, "", ""},
        {Reply("no colon here"), false, "", "protocol error: update check failed"},
        {Reply("3.7:x", "404 Not Found"), false, "", "protocol error: 404 Not Found"},
        {Reply("3.7:x", "301 Moved Permanently"), false, "", "protocol error: 301 Moved Permanently"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response);
        UpdateEndpoint endpoint(c.response);
        TestVersion version("3.6.6.1", "http://" + endpoint.HostPort() + "/u");
        version.SetUpdateMessage("before");
        try {
            // If a case expecting no error throws, the catch compares the thrown text with the
            // empty expectation and fails.
            EXPECT_EQ(version.CheckForUpdate("", ""), c.newer);
            EXPECT_EQ(c.error, "");
        } catch (const FWEProtocolError& e) {
            EXPECT_EQ(e.GetText(), c.error);
        }
        EXPECT_EQ(version.GetUpdateMessage(), c.message);
    }
}

// A socket failure, unlike a protocol error, leaves the stored message as it was.
TEST(UpdateCheckExchange, ANetworkFailureKeepsTheStoredMessage) {
    const RefusedPort refused;
    TestVersion version("3.6.6.1", "http://" + std::string(kLoopback) + ":" + refused.Text() + "/u");
    version.SetUpdateMessage("from the last check");
    EXPECT_THROW(version.CheckForUpdate("", ""), FWESocketError);
    EXPECT_EQ(version.GetUpdateMessage(), "from the last check");
}

TEST(UpdateCheckExchange, TheTextCanBeHandedToTheCallerAlone) {
    UpdateEndpoint endpoint(Reply("3.7:<p>mine</p>"));
    TestVersion version("3.6.6.1", "http://" + endpoint.HostPort() + "/u");
    version.SetUpdateMessage("untouched");
    std::string message;
    // The cast selects the const overload, which hands the text back through the out-parameter and
    // must leave the stored message unchanged.
    EXPECT_TRUE(static_cast<const FWVersion&>(version).CheckForUpdate("", "", message));
    EXPECT_EQ(message, "<p>mine</p>");
    EXPECT_EQ(version.GetUpdateMessage(), "untouched");
}

TEST(UpdateCheckExchange, AReplacedCheckNeverOverwritesTheNewerText) {
    // Both checks ask the same endpoint address, each through a proxy of its own.
    UpdateEndpoint slow(Reply("3.8:<p>old check</p>"), true);
    UpdateEndpoint fast(Reply("3.9:<p>new check</p>"));
    // The .invalid host never resolves, so both checks reach their endpoint only through the proxy
    // named in the second argument.
    TestVersion version("3.6.6.1", "http://updates.invalid/check");
    bool slowResult = false;
    std::thread first([&] { slowResult = version.CheckForUpdate("", slow.HostPort()); });
    // Waiting for the slow request ensures the first check began before the second, making the
    // second the later one.
    ASSERT_TRUE(slow.WaitForRequest());
    EXPECT_TRUE(version.CheckForUpdate("", fast.HostPort()));
    EXPECT_EQ(version.GetUpdateMessage(), "<p>new check</p>");
    // The released slow check still reports a newer version, but its older text must not replace
    // the later check's.
    slow.Release();
    first.join();
    EXPECT_TRUE(slowResult);
    EXPECT_EQ(version.GetUpdateMessage(), "<p>new check</p>");
}

TEST(UpdateCheckExchange, ACancelledCheckStoresNothing) {
    UpdateEndpoint slow(Reply("3.8:<p>late</p>"), true);
    TestVersion version("3.6.6.1", "http://updates.invalid/check");
    version.SetUpdateMessage("shown");
    std::thread first([&] { version.CheckForUpdate("", slow.HostPort()); });
    ASSERT_TRUE(slow.WaitForRequest());
    // Cancelling after the request is sent but before the reply arrives; the late reply must then
    // store nothing.
    version.CancelUpdateChecks();
    slow.Release();
    first.join();
    EXPECT_EQ(version.GetUpdateMessage(), "shown");
}

}  // namespace
