/*
 * Tests the SMTP client in three layers. The first is tables for the pure helpers that measure
 * replies, read codes, find offered extensions, dot-stuff data and split the server text. The
 * second is dialogues with ScriptedSMTPServer, which plays a fixed script on one loopback
 * connection and records the commands, data and TLS use; these can be read only after that
 * connection has ended. The third is a real aiosmtpd server, used to check the delivered envelope,
 * header order, CR LF line ends, STARTTLS, IPv6, and a quoted-printable body read back through
 * Python's parser. Failures are checked by exception class, code, text, and the commands the
 * server saw.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWLogStream.h"
#include "FWSMTPClient.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "fw_smtp_fixtures.h"

namespace {

// A length of 0 means the reply is not complete yet. The second case is 15 + 14 + 10 = 39 bytes.
// The third case adds a following 221 reply but still measures 39, so only the first complete
// reply is taken. An empty line counts as final because it has no '-' continuation mark.
TEST(SMTPReply, ACompleteReplyEndsAtTheFirstLineWithoutAContinuationMark) {
    struct Case {
        std::string buffer;
        size_t length;
    };
    const Case cases[] = {
        {"220 localhost ready\r\n", 21},
        {"250-localhost\r\n250-8BITMIME\r\n250 HELP\r\n", 39},
        {"250-localhost\r\n250-8BITMIME\r\n250 HELP\r\n221 Bye\r\n", 39},
        // A reply code alone is a final line.
        {"250\r\n", 5},
        {"250-first\r\n250\r\n", 16},
        {"\r\n", 2},
        // Not complete yet.
        {"", 0},
        {"250 OK", 0},
        {"250-localhost\r\n250-8BITMIME\r\n", 0},
        {"250-localhost\r\n250 HE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        EXPECT_EQ(FWSMTPReplyLength(c.buffer), c.length);
    }
}

// Any text that does not start with a digit gives 0. This includes a leading space and the empty
// text.
TEST(SMTPReply, CodeIsTheLeadingNumber) {
    EXPECT_EQ(FWSMTPReplyCode("250 OK\r\n"), 250u);
    EXPECT_EQ(FWSMTPReplyCode("250-a\r\n250 b\r\n"), 250u);
    EXPECT_EQ(FWSMTPReplyCode("421\r\n"), 421u);
    EXPECT_EQ(FWSMTPReplyCode("hello\r\n"), 0u);
    EXPECT_EQ(FWSMTPReplyCode(" 250 OK\r\n"), 0u);
    EXPECT_EQ(FWSMTPReplyCode(""), 0u);
}

// Only lines after the first one count, whether they start with "250-" or "250 ". The keyword is
// the first word after the code and must match in full, in any case, so XSTARTTLS and STARTTLSX do
// not count, and neither does STARTTLS as a second word.
TEST(SMTPReply, AnExtensionIsOfferedByTheKeywordOfALineAfterTheFirstInAnyCase) {
    struct Case {
        std::string reply;
        bool offered;
    };
    const Case cases[] = {
        {"250-test.invalid\r\n250-STARTTLS\r\n250 HELP\r\n", true},
        // Keywords are not case-sensitive.
        {"250-test.invalid\r\n250-starttls\r\n250 HELP\r\n", true},
        {"250-test.invalid\r\n250-StartTLS\r\n250 HELP\r\n", true},
        {"250-test.invalid\r\n250-8BITMIME\r\n250 starttls\r\n", true},
        {"250-test.invalid\r\n250-STARTTLS with parameters\r\n250 HELP\r\n", true},
        {"250-test.invalid\r\n250 HELP\r\n", false},
        {"250 test.invalid\r\n", false},
        // The greeting line names the server, not an extension; other keywords only contain it.
        {"250-STARTTLS\r\n250 HELP\r\n", false},
        {"250-test.invalid STARTTLS\r\n250 HELP\r\n", false},
        {"250-test.invalid\r\n250-XSTARTTLS\r\n250 STARTTLSX\r\n", false},
        {"250-test.invalid\r\n250-HELP STARTTLS\r\n250 8BITMIME\r\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(FWSMTPOffers(c.reply, "STARTTLS"), c.offered);
    }
}

// Bare LF becomes CR LF, and a message that does not end in a line end gets one. Every line that
// starts with a dot gains one more dot, and dots elsewhere stay as they are. For example,
// "a\r\n..b\r\n.c" becomes "a\r\n...b\r\n..c\r\n.\r\n". The empty message gives only the end line,
// after a CR LF.
TEST(SMTPData, LinesBeginningWithADotAreStuffedAndTheEndLineFollows) {
    struct Case {
        std::string message;
        std::string data;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\r\nb", "a\r\nb\r\n.\r\n"},
        {"Ends with a sentence.\r\n", "Ends with a sentence.\r\n.\r\n"},
        {"a\r\n.\r\n", "a\r\n..\r\n.\r\n"},
        {".\r\n", "..\r\n.\r\n"},
        {"a\r\n..b\r\n.c", "a\r\n...b\r\n..c\r\n.\r\n"},
        {"a.b\r\n x.\r\n", "a.b\r\n x.\r\n.\r\n"},
        {"lf\n.only\n", "lf\r\n..only\r\n.\r\n"},
        {"", "\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(FWSMTPEncodeData(c.message), c.data);
    }
}

// ---- Dialogues with servers on 127.0.0.1 ----

using namespace socket_test;
using std::string_literals::operator""s;

// The server side of a mail connection: plain, and TLS once STARTTLS was answered.
class ServerChannel {
public:
    explicit ServerChannel(int fd) : fd_(fd) {}

    // Once StartTLS has run, every read and write goes through the TLS session, even if the
    // handshake failed; the script then stops.
    std::string Read(const std::string& marker) {
        return tls_ ? tls_->ReadUntil(marker) : ReadUntil(fd_, marker);
    }
    void Write(const std::string& text) {
        if (tls_) {
            tls_->Write(text);
        } else {
            WriteAll(fd_, text);
        }
    }
    bool StartTLS(const std::string& certificate, const std::string& key) {
        // The session is stored before Accept, so a failed handshake still replaces the plain
        // channel.
        tls_ = std::make_unique<TLSServerSession>(fd_, certificate, key);
        return tls_->Accept();
    }

private:
    int fd_;
    std::unique_ptr<TLSServerSession> tls_;
};

struct ScriptOptions {
    // Empty: the server never greets and waits for the client to go.
    std::string greeting = "220 test.invalid ESMTP ready\r\n";
    std::string heloReply = "250 test.invalid\r\n";
    std::string ehloReply = "250-test.invalid\r\n250-STARTTLS\r\n250 HELP\r\n";
    // Bare addresses, as they appear between the angle brackets of RCPT TO. Listed ones get a 550
    // reply.
    std::set<std::string> refusedRecipients;
    // If set, STARTTLS is answered with the rogue certificate and key. The client must refuse
    // these, as the untrusted-certificate case checks.
    bool rogueCertificate = false;
};

// A mail server that follows a script and records what the client sent.
class ScriptedSMTPServer {
public:
    explicit ScriptedSMTPServer(const ScriptOptions& options = ScriptOptions()) {
        // options is copied into the lambda because the server thread uses it after this
        // constructor has returned. The argument may be a temporary.
        server_.Serve([this, options](int fd) { Run(fd, options); });
    }

    std::string Address() const { return std::string(kLoopback) + ":" + server_.PortText(); }
    // The commands without their line ends, once the connection has ended.
    const std::vector<std::string>& Commands() {
        // Join comes first, so the server thread's writes to these members are finished before
        // they are read.
        server_.Join();
        return commands_;
    }
    const std::string& Data() {
        server_.Join();
        return data_;
    }
    bool UsedTLS() {
        server_.Join();
        return usedTLS_;
    }

private:
    // With an empty greeting, the script reads at most one line and then ends. Otherwise it
    // answers up to 100 commands and stops at an empty read, at QUIT, or at a failed TLS
    // handshake. The verb is the first four characters, so "STARTTLS" matches "STAR".
    void Run(int fd, const ScriptOptions& options) {
        ServerChannel channel(fd);
        if (options.greeting.empty()) {
            // The client waits for a greeting and sends nothing, so the tests expect no commands
            // to be recorded here.
            Record(channel.Read("\r\n"));
            return;
        }
        channel.Write(options.greeting);
        for (int count = 0; count < 100; ++count) {
            const std::string command = channel.Read("\r\n");
            if (command.empty()) {
                return;
            }
            Record(command);
            const std::string verb = command.substr(0, 4);
            if (verb == "HELO") {
                channel.Write(options.heloReply);
            } else if (verb == "EHLO") {
                channel.Write(options.ehloReply);
            } else if (verb == "STAR") {
                channel.Write("220 ready for TLS\r\n");
                const TestCertificates& certificates = TestCertificates::Shared();
                // After a successful handshake, later commands arrive encrypted, and the client
                // must greet again with EHLO, as the STARTTLS dialogues expect.
                if (!channel.StartTLS(
                        options.rogueCertificate ? certificates.RogueCertificate()
                                                 : certificates.ServerCertificate(),
                        options.rogueCertificate ? certificates.RogueKey() : certificates.ServerKey())) {
                    return;
                }
                usedTLS_ = true;
            } else if (verb == "MAIL") {
                channel.Write("250 sender ok\r\n");
            } else if (verb == "RCPT") {
                const std::string address = command.substr(9, command.find('>') - 9);
                channel.Write(options.refusedRecipients.count(address) != 0 ? "550 no such user\r\n"
                                                                            : "250 recipient ok\r\n");
            } else if (verb == "DATA") {
                channel.Write("354 end with a dot\r\n");
                // The data is kept as sent, still dot-stuffed, and with the end line. The plain
                // dialogue checks for "..", and the server accepts the data without looking at it.
                data_ = channel.Read("\r\n.\r\n");
                channel.Write("250 accepted\r\n");
            } else if (verb == "QUIT") {
                channel.Write("221 bye\r\n");
                return;
            } else {
                channel.Write("500 unknown command\r\n");
            }
        }
    }
    void Record(const std::string& command) {
        if (!command.empty()) {
            // Only the first line, without its CR LF, is kept. Empty reads, from a closed
            // connection, are never recorded.
            commands_.push_back(command.substr(0, command.find("\r\n")));
        }
    }

    std::vector<std::string> commands_;
    std::string data_;
    bool usedTLS_ = false;
    // Last, so that its thread ends before the members it writes go.
    LoopbackServer server_;
};

// The HELO or EHLO line the client is expected to send: the verb, a space, and this machine's name
// as FWGetHostName gives it.
std::string Hello(const std::string& verb) {
    FWGetSocketLibrary();
    return verb + " " + FWGetHostName();
}

class SMTPDialogue : public ::testing::Test {
protected:
    // Every dialogue needs the test CA to be trusted. ASSERT_TRUE in SetUp stops the test before
    // it runs.
    void SetUp() override { ASSERT_TRUE(TrustTestCA()) << "test certificates could not be made"; }
};

TEST_F(SMTPDialogue, PlainDialogueSendsOneRecipientCommandPerAddress) {
    ScriptedSMTPServer server;
    // The recipients are split on runs of spaces and tabs, ignoring those at the ends, which gives
    // three RCPT commands. Without TLS, the client greets with HELO.
    FWSendMail(server.Address(), " a@example.com   b@example.com\tc@example.com ", "backup@example.com",
               "Subject", "line\n.\nlast", FWMailPriorityNormal, false);
    EXPECT_EQ(
        server.Commands(),
        (std::vector<std::string>{Hello("HELO"), "MAIL FROM:<backup@example.com>", "RCPT TO:<a@example.com>",
                                  "RCPT TO:<b@example.com>", "RCPT TO:<c@example.com>", "DATA", "QUIT"}));
    const std::string data = server.Data();
    EXPECT_FALSE(server.UsedTLS());
    EXPECT_NE(data.find("\r\nSubject: Subject\r\n"), std::string::npos);
    // The body "line\n.\nlast" arrives with CR LF line ends, the lone dot doubled, a final line
    // end added, and then the end line.
    EXPECT_TRUE(EndsWith(data, "\r\n\r\nline\r\n..\r\nlast\r\n.\r\n")) << data;
}

TEST_F(SMTPDialogue, ExtendedGreetingSwitchesToTLSAndGreetsAgain) {
    ScriptedSMTPServer server;
    // With TLS requested, the order is EHLO, STARTTLS, then EHLO again before the mail commands.
    FWSendMail(server.Address(), "a@example.com b@example.com", "backup@example.com", "Subject", "body",
               FWMailPriorityNormal, true);
    EXPECT_EQ(
        server.Commands(),
        (std::vector<std::string>{Hello("EHLO"), "STARTTLS", Hello("EHLO"), "MAIL FROM:<backup@example.com>",
                                  "RCPT TO:<a@example.com>", "RCPT TO:<b@example.com>", "DATA", "QUIT"}));
    EXPECT_TRUE(server.UsedTLS());
}

TEST_F(SMTPDialogue, AServerThatOffersSTARTTLSInAnyCaseGetsTheMailOverTLS) {
    for (const char* offer : {"250-starttls\r\n", "250-StartTls\r\n"}) {
        SCOPED_TRACE(offer);
        ScriptOptions options;
        // The keyword appears only in lower or mixed case, yet the client must still switch to
        // TLS.
        options.ehloReply = "250-test.invalid\r\n"s + offer + "250 HELP\r\n";
        ScriptedSMTPServer server(options);
        FWSendMail(server.Address(), "a@example.com", "backup@example.com", "Subject", "body",
                   FWMailPriorityNormal, true);
        EXPECT_EQ(server.Commands(), (std::vector<std::string>{Hello("EHLO"), "STARTTLS", Hello("EHLO"),
                                                               "MAIL FROM:<backup@example.com>",
                                                               "RCPT TO:<a@example.com>", "DATA", "QUIT"}));
        EXPECT_TRUE(server.UsedTLS());
        EXPECT_TRUE(EndsWith(server.Data(), "\r\n\r\nbody\r\n.\r\n")) << server.Data();
    }
}

TEST_F(SMTPDialogue, AServerThatOffersNoSTARTTLSIsSaidToOfferNoneAndGetsQuit) {
    // The three replies offer no keyword at all, offer it only on the greeting line, and offer
    // only a longer word that contains it. In each case, the client quits right after EHLO and
    // raises FWEOperationNotAvailable naming the server.
    for (const char* reply : {"250-test.invalid\r\n250 HELP\r\n", "250 test.invalid STARTTLS\r\n",
                              "250-test.invalid\r\n250 XSTARTTLS\r\n"}) {
        SCOPED_TRACE(reply);
        ScriptOptions options;
        options.ehloReply = reply;
        ScriptedSMTPServer server(options);
        try {
            FWSendMail(server.Address(), "a@example.com", "backup@example.com", "s", "body",
                       FWMailPriorityNormal, true);
            ADD_FAILURE() << "sent";
        } catch (const FWEOperationNotAvailable& e) {
            EXPECT_EQ(e.GetText(), "The mail server " + server.Address() + " offers no STARTTLS");
        }
        EXPECT_EQ(server.Commands(), (std::vector<std::string>{Hello("EHLO"), "QUIT"}));
        EXPECT_FALSE(server.UsedTLS());
    }
}

TEST_F(SMTPDialogue, ReplyCodesAloneAreFinalReplies) {
    ScriptOptions options;
    // Bare codes with no text must still be read as complete replies, so the dialogue reaches
    // QUIT.
    options.greeting = "220\r\n";
    options.heloReply = "250\r\n";
    ScriptedSMTPServer server(options);
    FWSendMail(server.Address(), "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal, false);
    EXPECT_EQ(server.Commands().back(), "QUIT");
}

TEST_F(SMTPDialogue, TranscriptRecordsCommandsAndReplies) {
    ScriptedSMTPServer server;
    FWLogStream log;
    // A large tail limit, so that every transcript line below stays in log.m_tail.
    log.m_tailLimit = 100000;
    SendMailStateMachine machine;
    machine.SetServer(server.Address());
    machine.SetRecipients("a@example.com");
    machine.SetSender("b@example.com");
    machine.SetMessage("s", "body", FWMailPriorityNormal);
    machine.SetTranscriptLog(&log, "(mail) ");
    EXPECT_EQ(machine.Run(), FWMailPhase::Done);
    EXPECT_EQ(machine.GetState(), 104);
    // The transcript holds notes in brackets, the commands, and the replies without their CR LF.
    // The body is shown only as "[message]".
    for (const std::string& line :
         {"(mail) [remote host: " + server.Address() + "]", "(mail) [connecting to 127.0.0.1]"s,
          "(mail) " + Hello("HELO"), "(mail) 220 test.invalid ESMTP ready"s, "(mail) [message]"s,
          "(mail) 250 accepted"s, "(mail) 221 bye"s}) {
        EXPECT_NE(log.m_tail.find(line), std::string::npos) << line << "\n" << log.m_tail;
    }
}

// A dialogue that must fail. code and text are the expected exception code and the expected prefix
// of its text, and commands is everything the server should have recorded.
struct FailureCase {
    const char* name;
    ScriptOptions options;
    bool tls;
    std::string recipients;
    int code;
    std::string text;
    std::vector<std::string> commands;
};

TEST_F(SMTPDialogue, FailuresRaiseTheirClassAndTextAndQuitWhenTheServerStillListens) {
    ScriptOptions busy;
    busy.greeting = "421 test.invalid busy\r\n";
    ScriptOptions refusing;
    refusing.refusedRecipients = {"nobody@example.com"};
    ScriptOptions babbling;
    babbling.greeting = "hello there\r\n";
    ScriptOptions withoutTLS;
    withoutTLS.ehloReply = "250-test.invalid\r\n250 HELP\r\n";
    ScriptOptions rogue;
    rogue.rogueCertificate = true;
    const std::string mail = "MAIL FROM:<backup@example.com>";
    const FailureCase cases[] = {
        {"greeting 421",
         busy,
         false,
         "a@example.com",
         FWCodeProtocolError,
         "protocol error: 421 test.invalid busy\\r\\n",
         {"QUIT"}},
        {"recipient 550",
         refusing,
         false,
         "a@example.com nobody@example.com c@example.com",
         FWCodeProtocolError,
         "protocol error: 550 no such user\\r\\n",
         {Hello("HELO"), mail, "RCPT TO:<a@example.com>", "RCPT TO:<nobody@example.com>", "QUIT"}},
        {"reply without a code",
         babbling,
         false,
         "a@example.com",
         FWCodeProtocolError,
         "protocol error: hello there\\r\\n",
         {}},
        {"STARTTLS not offered",
         withoutTLS,
         true,
         "a@example.com",
         FWCodeOperationNotAvailable,
         "The mail server 127.0.0.1:",
         {Hello("EHLO"), "QUIT"}},
        {"untrusted certificate",
         rogue,
         true,
         "a@example.com",
         FWCodeSocketError,
         "(SSL_connect) ",
         {Hello("EHLO"), "STARTTLS"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSMTPServer server(c.options);
        try {
            FWSendMail(server.Address(), c.recipients, "backup@example.com", "s", "body",
                       FWMailPriorityNormal, c.tls);
            ADD_FAILURE() << "sent";
        } catch (const FWException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_TRUE(StartsWith(e.GetText(), c.text)) << e.GetText();
        }
        EXPECT_EQ(server.Commands(), c.commands);
        // No failing case may reach DATA, so the recorded data stays empty.
        EXPECT_TRUE(server.Data().empty());
    }
}

// A server that stays silent, before its greeting or after a command, is named with its port as
// a refused one is, and the connection ends without QUIT.
TEST_F(SMTPDialogue, AServerThatStaysSilentTimesOutNamedWithItsPortWithoutQuit) {
    ScriptOptions neverGreets;
    neverGreets.greeting.clear();
    ScriptOptions neverAnswersHello;
    // An empty HELO reply means the server writes nothing and then waits for the next command.
    neverAnswersHello.heloReply.clear();
    const struct {
        const char* name;
        ScriptOptions options;
        std::vector<std::string> commands;
    } cases[] = {
        {"never greets", neverGreets, {}},
        {"never answers HELO", neverAnswersHello, {Hello("HELO")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSMTPServer server(c.options);
        const std::string port = server.Address().substr(server.Address().rfind(':') + 1);
        try {
            FWSendMail(server.Address(), "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal,
                       false, 1);
            ADD_FAILURE() << "sent";
        } catch (const FWESocketError& e) {
            EXPECT_EQ(e.GetText(), "Cannot connect to the server " + std::string(kLoopback) + ", port " +
                                       port + " (no answer within 1 second)");
        }
        EXPECT_EQ(server.Commands(), c.commands);
    }
}

TEST_F(SMTPDialogue, UnknownHostFailsWithTheResolutionError) {
    try {
        // Without a port the service is "smtp". The .invalid domain never resolves, so the error
        // carries the resolver's message.
        FWSendMail("nohost.invalid", "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal,
                   false);
        ADD_FAILURE() << "sent";
    } catch (const FWESocketError& e) {
        EXPECT_EQ(e.GetText(),
                  "Cannot find the server nohost.invalid, port smtp (Name or service not known)");
    }
}

TEST_F(SMTPDialogue, NobodyListeningFailsWithTheConnectError) {
    const RefusedPort refused;
    const std::string port = refused.Text();
    const struct {
        std::string server;
        std::string expected;
    } cases[] = {
        {std::string(kLoopback) + ":" + port, "Cannot connect to the server " + std::string(kLoopback) +
                                                  ", port " + port + " (Connection refused)"},
        {":" + port, "Cannot connect to the server localhost, port " + port + " (Connection refused)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        try {
            FWSendMail(c.server, "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal, false);
            ADD_FAILURE() << "sent";
        } catch (const FWESocketError& e) {
            EXPECT_EQ(e.GetText(), c.expected);
        }
    }
}

// A CR or LF in any address raises FWEValueOutOfRange before any connection is made. The state
// machine's phase therefore stays NotStarted.
TEST_F(SMTPDialogue, LineBreaksInAddressesAreRefusedBeforeAnythingIsSent) {
    ScriptedSMTPServer server;
    SendMailStateMachine machine;
    machine.SetServer(server.Address());
    machine.SetRecipients("a@example.com");
    machine.SetSender("b@example.com");
    machine.SetMessage("s", "body", FWMailPriorityNormal);
    machine.SetRecipients("a@example.com\r\nRCPT TO:<x@example.com>");
    EXPECT_THROW(machine.Run(), FWEValueOutOfRange);
    EXPECT_EQ(machine.GetPhase(), FWMailPhase::NotStarted);
    EXPECT_THROW(FWSendMail(server.Address(), "a@example.com", "b@example.com\nRCPT TO:<x@example.com>", "s",
                            "body", FWMailPriorityNormal, false),
                 FWEValueOutOfRange);
    // Nothing connected: the server gives up after its patience, so end it with one mail.
    FWSendMail(server.Address(), "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal, false);
    // HELO, MAIL, one RCPT, DATA and QUIT: none of the injected RCPT lines reached the server.
    EXPECT_EQ(server.Commands().size(), 5u);
}

TEST_F(SMTPDialogue, RealServerReceivesTheTestMailIntact) {
    AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    // The lines starting with a dot are stuffed on the way out and unstuffed by the real server,
    // so they must arrive exactly as written.
    const std::string body = "Mail Server: 127.0.0.1\n.\n..two dots\n.x\nlast line";
    FWSendMail(server.Address(), "a@example.com b@example.com", "backup@example.com",
               "Velsum mail settings test", body, FWMailPriorityNormal, false);
    const SavedMail mail(server.Message(1));
    EXPECT_EQ(mail.envelope, "TLS False\nFROM backup@example.com\nTO a@example.com\nTO b@example.com\n");
    // The header names and their order are checked exactly. Without high priority, there are no
    // priority headers.
    EXPECT_EQ(mail.HeaderNames(),
              (std::vector<std::string>{"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                        "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_NE(mail.content.find("\r\nSubject: Velsum mail settings test\r\n"), std::string::npos);
    EXPECT_NE(mail.content.find("\r\nTo: a@example.com b@example.com\r\n"), std::string::npos);
    EXPECT_EQ(mail.Body(), "Mail Server: 127.0.0.1\r\n.\r\n..two dots\r\n.x\r\nlast line\r\n");
    // Every line break is CR LF.
    std::string bare = mail.content;
    // Once every CR LF pair has been removed, any CR or LF that is left was a bare one.
    FWReplaceAll(bare, "\r\n", "");
    EXPECT_EQ(bare.find_first_of("\r\n"), std::string::npos);
}

TEST_F(SMTPDialogue, RealServerReceivesTheTaskReportOverSTARTTLS) {
    AiosmtpdServer server(true);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    const std::string subject = FWRuntimeInfo().GetValue("ProductName") + " Backup Errors " +
                                FWStringConverter::Local().FormatDateTime(FWTimeNowMs() / 1000, "%c", false);
    // The subject must start with this fixed 21-character prefix, followed by the local date and
    // time.
    EXPECT_EQ(subject.substr(0, 21), "Velsum Backup Errors ");
    const std::string report = "01/02/25 10:00:00 (Documents) Backup failed\n.\n";
    FWSendMail(server.Address(), "admin@example.com", "velsum@example.com", subject, report,
               FWMailPriorityHigh, true);
    const SavedMail mail(server.Message(1));
    EXPECT_EQ(mail.envelope, "TLS True\nFROM velsum@example.com\nTO admin@example.com\n");
    // High priority adds X-Priority and Priority ahead of all other header lines.
    EXPECT_EQ(mail.HeaderNames(), (std::vector<std::string>{"X-Priority", "Priority", "From", "To", "Subject",
                                                            "Date", "Message-ID", "MIME-Version",
                                                            "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_TRUE(StartsWith(mail.content, "X-Priority: 2 (High)\r\nPriority: urgent\r\n"));
    EXPECT_NE(mail.content.find("\r\nSubject: " + subject + "\r\n"), std::string::npos);
    EXPECT_EQ(mail.Body(), "01/02/25 10:00:00 (Documents) Backup failed\r\n.\r\n");
}

// A report line far over the mail line limit: a deep path of UTF-8 names.
std::string LongPathReport() {
    std::string path = "/home/anna";
    while (path.size() < 5000) {
        path += "/Ordner-\xC3\xA4\xC3\xB6\xC3\xBC-\xE6\x96\x87\xE4\xBB\xB6 = 100% sicher";
    }
    path.resize(5000);
    // The cut may have split a character; end on whole ones.
    while ((static_cast<unsigned char>(path.back()) & 0xC0) == 0x80 ||
           static_cast<unsigned char>(path.back()) >= 0xC0) {
        path.pop_back();
    }
    path += "x.txt";
    // The lines after the path add a leading dot, a trailing space, a tab, and 3000 '=' signs, all
    // of which quoted-printable encoding must carry through unchanged.
    return "15.12.26 10:00:00 (Documents) Cannot open " + path + ": Permission denied\n" +
           ".leading dot\nTrailing blank \nTab\tinside\n" + std::string(3000, '=') + "\nlast line\n";
}

TEST_F(SMTPDialogue, RealServerTakesAReportWithLinesOverTheLimitAndAReaderGetsItBackExactly) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "STARTTLS" : "plain");
        AiosmtpdServer server(tls);
        ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
        const std::string report = LongPathReport();
        // The first line is longer than 5000 bytes, far over the 998-byte line limit for mail, so
        // the client has to encode the body.
        ASSERT_GT(report.find('\n'), 5000u);
        FWSendMail(server.Address(), "admin@example.com", "velsum@example.com", "Velsum Backup Errors",
                   report, FWMailPriorityHigh, tls);
        const SavedMail mail(server.Message(1));
        ASSERT_FALSE(mail.content.empty());
        EXPECT_NE(mail.content.find("\r\nContent-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
        EXPECT_NE(mail.content.find("\r\nContent-Transfer-Encoding: quoted-printable\r\n"),
                  std::string::npos);
        // Python's parser undoes the quoted-printable encoding. Its CR LF line ends are then
        // turned back into LF so the result can be compared with the original report.
        const ReaderView read = ReadWithPython(server.MessagePath(1));
        EXPECT_EQ(read.type, "text/plain");
        EXPECT_EQ(read.charset, "utf-8");
        std::string body = read.body;
        FWReplaceAll(body, "\r\n", "\n");
        EXPECT_EQ(body, report);
    }
}

TEST_F(SMTPDialogue, AMailServerAtAnIPv6AddressIsReached) {
    AiosmtpdServer server(false, "::1");
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start on ::1";
    // The IPv6 host comes back in brackets, and the client has to take them apart to reach [::1].
    EXPECT_TRUE(StartsWith(server.Address(), "[::1]:"));
    FWSendMail(server.Address(), "a@example.com", "b@example.com", "s", "over IPv6\n", FWMailPriorityNormal,
               false);
    EXPECT_EQ(SavedMail(server.Message(1)).Body(), "over IPv6\r\n");
}

TEST(SMTPServer, HostAndServiceOfTheServerText) {
    struct Case {
        std::string server;
        std::string host;
        std::string service;
    };
    // A bracketed host or a single colon splits off a port. A bare IPv6 address, with more than
    // one colon, is kept whole and gets the default service "smtp".
    const Case cases[] = {
        {"mail.example.com", "mail.example.com", "smtp"},
        {"mail.example.com:2525", "mail.example.com", "2525"},
        {"[::1]:2525", "::1", "2525"},
        {"[::1]", "::1", "smtp"},
        {"::1", "::1", "smtp"},
        {"2001:db8::25", "2001:db8::25", "smtp"},
        {"127.0.0.1:25", "127.0.0.1", "25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        std::string host;
        std::string service;
        FWSMTPSplitServer(c.server, host, service);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(service, c.service);
    }
}

TEST_F(SMTPDialogue, AServerThatRefusesAndClosesIsNamedInTheError) {
    const struct {
        const char* name;
        std::function<void(int fd)> script;
        const char* text;
    } cases[] = {
        {"refused greeting", [](int fd) { WriteAll(fd, "554 5.7.1 no service here\r\n"); },
         "protocol error: 554 5.7.1 no service here\\r\\n"},
        {"refused hello",
         [](int fd) {
             WriteAll(fd, "220 test.invalid ready\r\n");
             ReadUntil(fd, "\r\n");
             WriteAll(fd, "554 5.7.1 go away\r\n");
         },
         "protocol error: 554 5.7.1 go away\\r\\n"},
        {"refused with the hello unread",
         [](int fd) {
             // This script refuses 50 ms after the greeting without reading the HELO, so the close
             // can arrive while the client is still sending.
             WriteAll(fd, "220 test.invalid ready\r\n");
             std::this_thread::sleep_for(milliseconds(50));
             WriteAll(fd, "554 5.7.1 go away\r\n");
         },
         "protocol error: 554 5.7.1 go away\\r\\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The close races with the client's next command: the reason must hold either way.
        for (int attempt = 0; attempt < 6; ++attempt) {
            LoopbackServer server;
            server.Serve(c.script);
            try {
                FWSendMail(std::string(kLoopback) + ":" + server.PortText(), "a@example.com", "b@example.com",
                           "s", "body", FWMailPriorityNormal, false);
                ADD_FAILURE() << "sent";
            } catch (const FWException& e) {
                EXPECT_EQ(e.GetText(), c.text) << "attempt " << attempt;
            }
        }
    }
}

TEST_F(SMTPDialogue, AStopEndsTheWaitForASilentServerSoon) {
    ScriptOptions silent;
    silent.greeting.clear();
    ScriptedSMTPServer server(silent);
    std::atomic<bool> stop{false};
    // The stop is set 200 ms in, while the client is still waiting for a greeting that never
    // comes.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(milliseconds(200));
        stop = true;
    });
    const auto start = Clock::now();
    try {
        FWSendMail(server.Address(), "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal,
                   false, FWSMTPDefaultTimeout, &stop);
        ADD_FAILURE() << "sent";
    } catch (const FWEOperationFailed& e) {
        EXPECT_EQ(e.GetText(), "send mail operation failed (stop requested)");
    }
    stopper.join();
    // The call has to end on the stop, well within kPatience, and not by running until the default
    // timeout.
    EXPECT_LT(Clock::now() - start, kPatience);
}

TEST_F(SMTPDialogue, AStopStillLetsAServerThatAnswersTakeTheMail) {
    AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    // The stop is already set before sending, yet a server that answers still gets the whole mail.
    const std::atomic<bool> stop{true};
    FWSendMail(server.Address(), "a@example.com", "b@example.com", "s", "report of a stopped run\n",
               FWMailPriorityNormal, false, FWSMTPDefaultTimeout, &stop);
    EXPECT_EQ(SavedMail(server.Message(1)).Body(), "report of a stopped run\r\n");
}

TEST_F(SMTPDialogue, RealServerRequiresSTARTTLSWhenItHasACertificate) {
    AiosmtpdServer server(true);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    try {
        // The server has a certificate but the client sends in plain, so the MAIL command gets a
        // 530 reply.
        FWSendMail(server.Address(), "a@example.com", "b@example.com", "s", "body", FWMailPriorityNormal,
                   false);
        ADD_FAILURE() << "sent";
    } catch (const FWEProtocolError& e) {
        EXPECT_TRUE(StartsWith(e.GetText(), "protocol error: 530 ")) << e.GetText();
    }
    // No mail1.eml was saved, so the message reads as empty.
    EXPECT_TRUE(server.Message(1).empty());
}

}  // namespace
