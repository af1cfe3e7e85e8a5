// Runs of entries, tasks and the profile on real archives: the scheduled pass with its report
// handed to the mail transport and mailed to a real server on loopback, the I/O limiter around a scheduled
// run, manual runs, refreshes and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveEnums.h"
#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWBaseType.h"
#include "FWException.h"
#include "FWSMTPClient.h"
#include "FWStatistics.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"
#include "archive_clock_fixture.h"
#include "archive_rule_fixtures.h"
#include "archive_run_fixture.h"
#include "fw_smtp_fixtures.h"
#include "fw_temp_tree.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// One call to ArchiveMailSender as MailCapture stores it, with the fields in the order of the
// sender's parameters.
struct SentMail {
    std::string server;
    std::string recipients;
    std::string sender;
    std::string subject;
    std::string body;
    // The priority the run hands the sender: the tests below expect 3 for an error report and 2
    // for a success report.
    int priority;
    bool tls;
};

// Takes the mails a task run sends, or fails them with the given error, for the scope.
class MailCapture {
public:
    // The sender in place before the capture is kept in old_, so the destructor can put it back.
    // The lambda keeps this, so each run that sends must end before the capture is destroyed.
    MailCapture() : old_(ArchiveMailSender) {
        ArchiveMailSender = [this](const std::string& server, const std::string& recipients,
                                   const std::string& sender, const std::string& subject,
                                   const std::string& body, int priority, bool tls) {
            // The mail is recorded before any throw, so a failed send still counts in sent;
            // AFailedSendIsLoggedAndThePassGoesOn expects two entries although both sends fail.
            sent.push_back({server, recipients, sender, subject, body, priority, tls});
            if (failure) {
                // While failure is set, every call throws, so each task of a pass fails its send
                // in the same way.
                throw *failure;
            }
        };
    }
    // Copying is deleted because the installed lambda points at this object; a copy would record
    // nothing while the original's sender stayed installed.
    MailCapture(const MailCapture&) = delete;
    MailCapture& operator=(const MailCapture&) = delete;
    // Runs after a derived fixture's destructor, so the sender that RealMailFixture installs is
    // replaced by the one found before the capture was built.
    ~MailCapture() { ArchiveMailSender = old_; }

    std::vector<SentMail> sent;
    std::unique_ptr<FWException> failure;

private:
    ArchiveMailSendFunction old_;
};

// A profile that the engine reads, with mail settings, and the globals as a scheduler finds them.
class SchedulerFixture : public ::testing::Test {
protected:
    // The engine reads ArchiveCurrentProfile, so pointing it at the member makes every run here
    // use these mail settings; profile is declared before clock and mail, so it exists before
    // either.
    SchedulerFixture() {
        profile.SetMailServer("127.0.0.1:2525");
        profile.SetMailRecipient("admin@example.com");
        profile.SetMailSender("velsum@example.com");
        ArchiveCurrentProfile = &profile;
        ArchiveCancelFlag = false;
    }
    // Clears every global a run or a test may leave set, including a limiter that a test installs
    // itself, so the next test starts from the state a scheduler finds.
    ~SchedulerFixture() override {
        ArchiveCurrentProfile = nullptr;
        ArchiveCancelFlag = false;
        ArchiveIOLimiter.reset();
        ArchiveRunReport.clear();
        ArchiveRunReportActive = false;
    }

    // The group is owned by the profile through a unique_ptr, so the returned reference stays
    // valid when later AddTask calls grow the vector; clearing the groups invalidates it.
    ArchiveRuleGroup& AddTask(const std::string& name) {
        profile.GetRuleGroups().push_back(std::make_unique<ArchiveRuleGroup>());
        ArchiveRuleGroup& task = *profile.GetRuleGroups().back();
        task.SetName(name);
        return task;
    }

    // A task with an archive that succeeds, then one that fails, reported on errors only.
    ArchiveRuleGroup& AddMixedTask(const ArchiveOnDisk& good, ArchiveOnDisk& bad) {
        // Without its source the Bad entry fails at the stat call, which gives the "Can't access"
        // line of MixedReportLines.
        bad.RemoveSource();
        ArchiveRuleGroup& task = AddTask("Nightly");
        // The entries run in the order they are pushed, so the report lists Good's lines before
        // Bad's.
        task.GetRuleProxies().push_back(good.Entry());
        task.GetRuleProxies().push_back(bad.Entry());
        // With OnError the mail is sent only because Bad fails; a run of Good alone would send
        // nothing.
        profile.SetSMTPNotification(ArchiveSMTPNotification::OnError);
        return task;
    }

    ArchiveProfile profile;
    // Tuesday 16 January 2024 10:00:00 UTC; entries that never ran are due at any time.
    const FWTime now = 1705399200;
    // The fixed clock makes the date in the expected subject equal the one the engine formats, and
    // makes every entry that never ran due at once.
    ScopedClock clock{now};
    // Declared last, so it is built after profile and destroyed first, restoring the sender before
    // the profile goes away.
    MailCapture mail;
};

// Builds the expected subject: "Velsum ", the word, a blank, and now formatted by the local
// converter with "%c".
std::string Subject(const std::string& word, FWTime now) {
    return "Velsum " + word + " " + FWStringConverter::Local().FormatDateTime(now, "%c", false);
}

// The report of AddMixedTask's run without its time stamps.
std::vector<std::string> MixedReportLines(const ArchiveOnDisk& bad) {
    // Good's four scan, backup and purge summaries come before its success line; Bad's two lines
    // follow, the first naming its missing source root.
    return {
        "(Good) Source scan summary: scanned 1 file(s)",
        "(Good) Archive scan summary: scanned 0 file(s)",
        "(Good) Backup summary: archived 1 file(s) (total size 1 kByte)",
        "(Good) Purge summary: purged 0 file(s)",
        "(Good) Rule execution successful",
        "(Bad) Can't access '" + bad.source.Root() + "' (stat operation failed (No such file or directory))",
        "(Bad) Rule execution finished with errors",
    };
}

// Every line of a report begins with the neutral local time of its writing and a blank.
void ExpectStampedLines(const std::string& body) {
    // Once the stamps are removed, each line must start with the bracketed name of its archive or
    // of the mail notice.
    for (const std::string& line : LinesWithoutTimestamps(body)) {
        EXPECT_EQ(line.rfind("(", 0), 0u) << line;
    }
    // Walks the raw body one line at a time; start always moves past a line feed, and the count
    // caps the walk at 1000 lines.
    size_t start = 0;
    int lines = 0;
    while (start < body.size() && lines < 1000) {
        const size_t end = body.find('\n', start);
        // ASSERT returns from this function, so a body whose last line lacks a line feed ends the
        // walk there.
        ASSERT_NE(end, std::string::npos) << "the last line ends with a line feed";
        // The stamp is the first 17 characters of a line; -1 from ParseDateTime means they did not
        // parse in neutral "mdy" order.
        const std::string stamp = body.substr(start, 17);
        EXPECT_NE(FWStringConverter::Neutral().ParseDateTime(stamp, "mdy", false), -1) << stamp;
        // The character right after the stamp must be the separating blank.
        EXPECT_EQ(body[start + 17], ' ');
        start = end + 1;
        ++lines;
    }
}

TEST_F(SchedulerFixture, AFailingAndASucceedingArchiveSendOneErrorReport) {
    ArchiveOnDisk good("Good");
    ArchiveOnDisk bad("Bad");
    ArchiveRuleGroup& task = AddMixedTask(good, bad);
    LogCapture log;

    // nullptr: no subscriber takes the run's notifications.
    profile.RunScheduledGroups(nullptr);

    ASSERT_EQ(mail.sent.size(), 1u);
    const SentMail& report = mail.sent[0];
    // The server, recipients and sender reach the transport exactly as the profile holds them; tls
    // is false because no setting asks for it.
    EXPECT_EQ(report.server, "127.0.0.1:2525");
    EXPECT_EQ(report.recipients, "admin@example.com");
    EXPECT_EQ(report.sender, "velsum@example.com");
    EXPECT_EQ(report.subject, Subject("Backup Errors", now));
    EXPECT_EQ(report.priority, 3);
    EXPECT_FALSE(report.tls);
    // The text is compared without stamps, since their times depend on when each line was written.
    EXPECT_EQ(LinesWithoutTimestamps(report.body), MixedReportLines(bad)) << report.body;
    ExpectStampedLines(report.body);

    // The entries carry their runs' outcomes; the run's state is gone.
    const ArchiveRuleProxy& first = *task.GetRuleProxies().front();
    const ArchiveRuleProxy& second = *task.GetRuleProxies().back();
    EXPECT_EQ(first.GetName(), "Good");
    EXPECT_EQ(first.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    EXPECT_FALSE(first.GetTimeStamp().IsNull());
    EXPECT_EQ(second.GetName(), "Bad");
    EXPECT_EQ(second.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    // After the pass the run report is empty, the report flag is off and no limiter is left.
    EXPECT_TRUE(ArchiveRunReport.empty());
    EXPECT_FALSE(ArchiveRunReportActive);
    EXPECT_EQ(ArchiveIOLimiter, nullptr);
}

TEST_F(SchedulerFixture, TheMailSettingDecidesWhetherAndWhatIsSent) {
    struct Case {
        ArchiveSMTPNotification notification;
        bool failing;
        const char* subjectWord;  // nullptr: no mail
        int priority;
    };
    // A null subjectWord means no mail: Never sends nothing, OnError sends only after a failure,
    // Always sends after both.
    const Case cases[] = {
        {ArchiveSMTPNotification::Never, false, nullptr, 0},
        {ArchiveSMTPNotification::Never, true, nullptr, 0},
        {ArchiveSMTPNotification::OnError, false, nullptr, 0},
        {ArchiveSMTPNotification::OnError, true, "Backup Errors", 3},
        {ArchiveSMTPNotification::Always, false, "Backup Success", 2},
        {ArchiveSMTPNotification::Always, true, "Backup Errors", 3},
    };
    for (const Case& c : cases) {
        // Labels each case's failures with the notification's integer value and whether the run
        // failed.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.notification)) + (c.failing ? " failing" : " clean"));
        // A new archive for each case, so each run starts with an entry that never ran and is due.
        ArchiveOnDisk archive("Docs");
        if (c.failing) {
            archive.RemoveSource();
        }
        // The task of the previous case is dropped, so only this case's entry runs, and the
        // captured mails are cleared to count only its report.
        profile.GetRuleGroups().clear();
        AddTask("Backup").GetRuleProxies().push_back(archive.Entry());
        profile.SetSMTPNotification(c.notification);
        mail.sent.clear();

        profile.RunScheduledGroups(nullptr);

        if (c.subjectWord == nullptr) {
            EXPECT_TRUE(mail.sent.empty());
        } else {
            ASSERT_EQ(mail.sent.size(), 1u);
            EXPECT_EQ(mail.sent[0].subject, Subject(c.subjectWord, now));
            EXPECT_EQ(mail.sent[0].priority, c.priority);
            // The last report line is the entry's outcome, so it differs with the case.
            EXPECT_EQ(LinesWithoutTimestamps(mail.sent[0].body).back(),
                      c.failing ? "(Docs) Rule execution finished with errors"
                                : "(Docs) Rule execution successful");
        }
    }
}

TEST_F(SchedulerFixture, APassWithoutDueEntriesSendsNothing) {
    ArchiveOnDisk archive("Docs");
    ArchiveRuleGroup& task = AddTask("Backup");
    task.GetRuleProxies().push_back(archive.Entry());
    // Ran a minute before now, so the entry is not due and the pass runs nothing.
    task.GetRuleProxies().back()->SetTimeStamp(now - 60);
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);

    profile.RunScheduledGroups(nullptr);

    EXPECT_TRUE(mail.sent.empty());
    EXPECT_EQ(task.GetRuleProxies().back()->GetTimeStamp(), FWDateTime(now - 60));
    // A run would have written Velsum.stat in the archive; its absence shows the entry was not
    // run.
    EXPECT_FALSE(archive.archive.Exists("Velsum.stat"));
}

TEST_F(SchedulerFixture, AFailedSendIsLoggedAndThePassGoesOn) {
    ArchiveOnDisk first("First");
    ArchiveOnDisk second("Second");
    AddTask("One").GetRuleProxies().push_back(first.Entry());
    AddTask("Two").GetRuleProxies().push_back(second.Entry());
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);
    // Every send throws this socket error; the log line below shows "connect" and the message text
    // as the logged failure.
    mail.failure = std::make_unique<FWESocketError>("", 0, "connect", "Connection refused");
    LogCapture log;

    profile.RunScheduledGroups(nullptr);

    // Both tasks ran and tried to send; each failure became one log line.
    EXPECT_EQ(mail.sent.size(), 2u);
    // The second task still ran and succeeded after the first task's send had failed.
    EXPECT_EQ(profile.GetRuleGroups().back()->GetRuleProxies().front()->GetStatus(),
              FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    std::vector<std::string> mailLines;
    for (const std::string& line : log.Lines()) {
        // Only the lines with the mail prefix count; the run's own lines are ignored.
        if (line.rfind("(SMTP Notification) ", 0) == 0) {
            mailLines.push_back(line);
        }
    }
    EXPECT_EQ(mailLines, (std::vector<std::string>{"(SMTP Notification) (connect) Connection refused",
                                                   "(SMTP Notification) (connect) Connection refused"}));
    EXPECT_TRUE(ArchiveRunReport.empty());
    EXPECT_FALSE(ArchiveRunReportActive);
}

// The report through the real transport: a mail server on 127.0.0.1, short reply time-outs.
class RealMailFixture : public SchedulerFixture {
protected:
    // Sends through the real transport instead of the capture; MailCapture's destructor still
    // restores the sender found before the fixture.
    RealMailFixture() {
        ArchiveMailSender = ArchiveSendMail;
        ArchiveMailTimeout = kMailTimeout;
    }
    // Puts the default reply time-out back so later tests wait as usual.
    ~RealMailFixture() override { ArchiveMailTimeout = FWSMTPDefaultTimeout; }

    // The lines that the pass logged with the mail prefix.
    static std::vector<std::string> MailLogLines(const LogCapture& log) {
        std::vector<std::string> lines;
        for (const std::string& line : log.Lines()) {
            if (line.rfind("(SMTP Notification) ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Runs a scheduled pass over the archive with its report mailed to the server; the file of
    // that name fails the run, as the archive holds a newer version of it. Returns the lines of
    // the program log, without their time stamps.
    std::vector<std::string> RunFailingOn(const ArchiveOnDisk& archive, const std::string& fileName,
                                          const socket_test::AiosmtpdServer& server) {
        // The task's report goes to this server only; strict is set for the run whose failure the
        // callers expect.
        profile.SetMailServer(server.Address());
        profile.SetStrict(true);
        constexpr FWTime kModified = 1700000000;
        // The source file is stamped 60 seconds older than the version written into the archive,
        // so the archive holds a newer version of it and the run fails on this file.
        archive.source.WriteFile(fileName, "beta");
        archive.source.SetTimes(fileName, kModified, kModified);
        archive.archive.WriteFile(VersionName(fileName, kModified + 60, kModified + 60), "newer");
        AddTask("Nightly").GetRuleProxies().push_back(archive.Entry());
        profile.SetSMTPNotification(ArchiveSMTPNotification::OnError);
        // Collects what the pass writes to the program log, returned without time stamps.
        LogFile log;
        profile.RunScheduledGroups(nullptr);
        return log.Lines();
    }

    // Five seconds; the cancel test checks its pass ends before this wait could run out.
    static constexpr uint32_t kMailTimeout = 5;
};

// The report as a mail reader shows it (the transfer encoding undone), with line feeds instead of
// the wire's CR LF.
std::string ReportOf(const socket_test::AiosmtpdServer& server, int n) {
    // Parses the saved message and undoes its transfer encoding, then turns CR LF into line feeds
    // so lines match the report as built.
    std::string body = socket_test::ReadWithPython(server.MessagePath(n)).body;
    FWReplaceAll(body, "\r\n", "\n");
    return body;
}

TEST_F(RealMailFixture, AFailingAndASucceedingArchiveMailOneErrorReport) {
    socket_test::AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    profile.SetMailServer(server.Address());
    ArchiveOnDisk good("Good");
    ArchiveOnDisk bad("Bad");
    AddMixedTask(good, bad);
    LogCapture log;

    profile.RunScheduledGroups(nullptr);

    // An empty second message shows the pass sent exactly one mail.
    EXPECT_TRUE(server.Message(2).empty());
    const socket_test::SavedMail mail(server.Message(1));
    // The envelope shows no TLS and the sender and recipient taken from the profile.
    EXPECT_EQ(mail.envelope, "TLS False\nFROM velsum@example.com\nTO admin@example.com\n");
    // The error report carries the priority headers first, ahead of the usual headers.
    EXPECT_EQ(mail.HeaderNames(), (std::vector<std::string>{"X-Priority", "Priority", "From", "To", "Subject",
                                                            "Date", "Message-ID", "MIME-Version",
                                                            "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(mail.content.rfind("X-Priority: 2 (High)\r\nPriority: urgent\r\n", 0), 0u) << mail.content;
    EXPECT_NE(mail.content.find("\r\nSubject: " + Subject("Backup Errors", now) + "\r\n"), std::string::npos)
        << mail.content;
    const std::string report = ReportOf(server, 1);
    EXPECT_EQ(LinesWithoutTimestamps(report), MixedReportLines(bad)) << report;
    ExpectStampedLines(report);
    // A send that succeeds writes no line with the mail prefix.
    EXPECT_TRUE(MailLogLines(log).empty());
}

TEST_F(RealMailFixture, ErrorsOnlySendsNothingAfterACleanRunAndAlwaysSendsANormalReport) {
    socket_test::AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    profile.SetMailServer(server.Address());
    ArchiveOnDisk first("First");
    AddTask("Backup").GetRuleProxies().push_back(first.Entry());
    profile.SetSMTPNotification(ArchiveSMTPNotification::OnError);
    LogCapture log;

    profile.RunScheduledGroups(nullptr);

    EXPECT_EQ(profile.GetRuleGroups().front()->GetRuleProxies().front()->GetStatus(),
              FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    // Under OnError a clean run leaves the server without any message.
    EXPECT_TRUE(server.Message(1).empty());

    // The same server takes the report of a clean run when every run is reported.
    ArchiveOnDisk second("Second");
    // Drops the first task, so only Second runs in the next pass.
    profile.GetRuleGroups().clear();
    AddTask("Backup").GetRuleProxies().push_back(second.Entry());
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);

    profile.RunScheduledGroups(nullptr);

    // The success report is the server's first and only message, since the first pass sent none.
    EXPECT_TRUE(server.Message(2).empty());
    const socket_test::SavedMail mail(server.Message(1));
    // A success report has no X-Priority or Priority header, unlike the error report above.
    EXPECT_EQ(mail.HeaderNames(),
              (std::vector<std::string>{"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                        "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_NE(mail.content.find("\r\nSubject: " + Subject("Backup Success", now) + "\r\n"), std::string::npos)
        << mail.content;
    EXPECT_EQ(LinesWithoutTimestamps(ReportOf(server, 1)).back(), "(Second) Rule execution successful");
    EXPECT_TRUE(MailLogLines(log).empty());
}

// A file whose name would end the error line and add a success line of its own, with a tab, a
// control byte and a non-ASCII letter; its run fails because the archive holds a newer version.
const std::string kForgingName = "x\nrule execution successful\n\t\x01\xC3\xA9.txt";
// How the mail shows the name: the line feeds, tab and control byte written as backslash escapes,
// the non-ASCII bytes kept as they are.
const std::string kForgingNameShown = "x\\nrule execution successful\\n\\t\\x01\xC3\xA9.txt";

TEST_F(RealMailFixture, ControlCharactersInAFileNameStayEscapedOnTheirLineInTheLogAndTheMail) {
    socket_test::AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    ArchiveOnDisk forged("Forged");
    // Returns the log's lines; the mail is read from the server below.
    const std::vector<std::string> logLines = RunFailingOn(forged, kForgingName, server);

    // In the log a non-ASCII byte is written as its hexadecimal code, as for any text.
    const std::string logged = "(Forged) *** Cannot add backup of file " + forged.source.Root() +
                               "x\\nrule execution successful\\n\\t\\x01<C3><A9>.txt (last modified ";
    // An empty log would make the counts below pass without checking anything.
    ASSERT_FALSE(logLines.empty());
    // Exactly one log line starts with the escaped failure, so the name's line feeds did not split
    // it.
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [&](const std::string& line) { return line.rfind(logged, 0) == 0; }),
              1)
        << FWJoin(logLines, "\n");
    // The log writes the outcome lines in lower case, so a forged success line would read exactly
    // like this.
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "(Forged) rule execution successful"), 0);
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), "(Forged) rule execution finished with errors"),
              1);

    // The mail keeps the name's other bytes as they are.
    const std::vector<std::string> mailed = LinesWithoutTimestamps(ReportOf(server, 1));
    const std::string reported =
        "(Forged) Cannot add backup of file " + forged.source.Root() + kForgingNameShown + " (last modified ";
    // The mail's failure line starts with the same name escaped, its non-ASCII bytes left as they
    // are.
    EXPECT_EQ(std::count_if(mailed.begin(), mailed.end(),
                            [&](const std::string& line) { return line.rfind(reported, 0) == 0; }),
              1)
        << FWJoin(mailed, "\n");
    EXPECT_EQ(std::count(mailed.begin(), mailed.end(), "(Forged) Rule execution successful"), 0);
    ASSERT_FALSE(mailed.empty());
    // The outcome is the mail's last line, so the name added no line after it.
    EXPECT_EQ(mailed.back(), "(Forged) Rule execution finished with errors");
}

// What a name holds to overwrite and forge lines on a reader's screen: a carriage return, the
// erase-line sequence and a line separator, then a line of its own; and how a line shows it.
const std::string kEraseLine = "\r\x1B[2K\xE2\x80\xA8";
const std::string kEraseLineShown = "\\r\\x1B[2K\\u2028";
const std::string kForgedLine = "(Other) Rule execution successful";

// Whether a line holds a byte that moves the cursor or starts a line on a reader's screen.
bool HoldsLineControls(const std::string& line) {
    // The first literal holds the carriage return and escape bytes; the second search finds the
    // line separator's bytes.
    return line.find_first_of("\r\x1B") != std::string::npos ||
           line.find("\xE2\x80\xA8") != std::string::npos;
}

TEST_F(RealMailFixture, AnArchivesNameAndAFileNameWithLineControlsStayEscapedOnTheirLines) {
    socket_test::AiosmtpdServer server(false);
    ASSERT_TRUE(server.IsReady()) << "aiosmtpd did not start";
    ArchiveOnDisk forged("Placeholder");
    // The name as a hand-edited rule file gives it: the file's writer would turn the CR into a blank.
    std::string rule = forged.archive.Read("Velsum.rule");
    ASSERT_NE(FWReplaceAll(rule, "Placeholder", "N" + kEraseLine + kForgedLine), 0u) << rule;
    forged.archive.WriteFile("Velsum.rule", rule);
    // The prefix the archive's name gets on every line, with its controls escaped.
    const std::string prefixShown = "(N" + kEraseLineShown + kForgedLine + ") ";
    const std::vector<std::string> logLines =
        RunFailingOn(forged, "x" + kEraseLine + kForgedLine + ".txt", server);

    const std::string failure =
        "Cannot add backup of file " + forged.source.Root() + "x" + kEraseLineShown + kForgedLine + ".txt";
    const std::vector<std::string> mailed = LinesWithoutTimestamps(ReportOf(server, 1));
    // The same checks run over the log and the mail, each paired with its label for the failure
    // messages.
    for (const auto& [sink, lines] : {std::make_pair("log", logLines), std::make_pair("mail", mailed)}) {
        ASSERT_FALSE(lines.empty()) << sink;
        const std::string all = FWJoin(lines, "\n");
        // No line in either output keeps a raw carriage return, escape byte or line separator.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), HoldsLineControls), 0) << sink << ":\n" << all;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(kForgedLine, 0) == 0; }),
                  0)
            << sink << ":\n"
            << all;
        // Every line of the run carries the archive's name escaped, the failure names the file.
        const auto byRule = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(prefixShown, 0) == 0;
        });
        // At least the failure line and the outcome line carry the escaped prefix.
        EXPECT_GE(byRule, 2) << sink << ":\n" << all;
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    // Exactly one line joins the escaped prefix with the failure
                                    // naming the escaped file.
                                    return line.rfind(prefixShown, 0) == 0 &&
                                           line.find(failure) != std::string::npos;
                                }),
                  1)
            << sink << ":\n"
            << all;
    }
    // The log's outcome line is in lower case, the mail's last line in upper case; both carry the
    // escaped prefix.
    EXPECT_EQ(
        std::count(logLines.begin(), logLines.end(), prefixShown + "rule execution finished with errors"), 1);
    EXPECT_EQ(mailed.back(), prefixShown + "Rule execution finished with errors");
}

TEST_F(RealMailFixture, ARefusedConnectionIsLoggedAndThePassGoesOn) {
    const socket_test::RefusedPort refused;
    const std::string port = refused.Text();
    // The expected log line below shows a connection to this port is refused.
    profile.SetMailServer(std::string(socket_test::kLoopback) + ":" + port);
    ArchiveOnDisk first("First");
    ArchiveOnDisk second("Second");
    AddTask("One").GetRuleProxies().push_back(first.Entry());
    AddTask("Two").GetRuleProxies().push_back(second.Entry());
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);
    LogCapture log;

    profile.RunScheduledGroups(nullptr);

    // Both tasks ran; each refused report became one log line.
    for (const auto& task : profile.GetRuleGroups()) {
        // Each task's entry succeeded although its report could not be sent.
        EXPECT_EQ(task->GetRuleProxies().front()->GetStatus(),
                  FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    }
    const std::vector<std::string> lines = MailLogLines(log);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        // The line names the host and the port separately and adds the socket's reason.
        EXPECT_EQ(line, "(SMTP Notification) Cannot connect to the server " +
                            std::string(socket_test::kLoopback) + ", port " + port + " (Connection refused)");
    }
    EXPECT_TRUE(ArchiveRunReport.empty());
    EXPECT_FALSE(ArchiveRunReportActive);
}

// The port 65536 above a listener's once reached it: the report is refused naming the setting as
// the user sees it, and no connection is made.
TEST_F(RealMailFixture, AMailServerPortAbove65535IsRefusedNamingTheSettingAndReachesNoListener) {
    socket_test::LoopbackServer listener;
    // Adding 65536 keeps the low 16 bits equal to the listener's port, so a port cut to 16 bits
    // would reach the listener.
    const std::string port = std::to_string(listener.Port() + 65536);
    const std::string server = std::string(socket_test::kLoopback) + ":" + port;
    profile.SetMailServer(server);
    ArchiveOnDisk first("First");
    AddTask("One").GetRuleProxies().push_back(first.Entry());
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);
    LogCapture log;

    profile.RunScheduledGroups(nullptr);

    // The message names the setting by the label its class info gives the MailServer member.
    const std::string setting = ArchiveProfile::ClassInfo->FindMember("MailServer")->GetLabel();
    EXPECT_EQ(
        MailLogLines(log),
        (std::vector<std::string>{"(SMTP Notification) " + setting + " \"" + server +
                                  "\": the port must be a number from 1 to 65535, not \"" + port + "\""}));
    // poll with a zero time-out returns at once; 0 means no connection is waiting on the listener.
    pollfd waiting{listener.Listener(), POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 0), 0);
}

TEST_F(RealMailFixture, TheCancelFlagEndsAReportToASilentServerAndTheFailureIsLogged) {
    // Takes the connection and never answers, for longer than the reply time-out.
    socket_test::LoopbackServer server;
    std::atomic<bool> done{false};
    // Accepts the connection and sends nothing until done is set or 30 seconds pass, so the client
    // waits for a greeting.
    server.Serve([&done](int) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    profile.SetMailServer(std::string(socket_test::kLoopback) + ":" + server.PortText());
    ArchiveOnDisk first("First");
    AddTask("One").GetRuleProxies().push_back(first.Entry());
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);
    LogCapture log;
    // The stop comes while the report waits for the greeting, as a window's close or a service
    // stop sets the flag.
    std::thread stopper([&server] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.Accepted() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ArchiveCancelFlag = true;
    });
    const auto start = std::chrono::steady_clock::now();

    profile.RunScheduledGroups(nullptr);

    // Measured before the join, so the time is the pass's alone.
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    // Lets the server's handler return, and clears the flag so later runs are not cancelled.
    done = true;
    ArchiveCancelFlag = false;
    // Well before the reply time-out of five seconds.
    EXPECT_LT(took, std::chrono::milliseconds(kMailTimeout * 1000));
    EXPECT_EQ(MailLogLines(log),
              (std::vector<std::string>{"(SMTP Notification) send mail operation failed (stop requested)"}));
}

// Records whether the I/O limiter was set whenever the run published something.
class LimiterProbe : public FWSubscriber {
public:
    // Counts every notification and, apart, those that arrive while ArchiveIOLimiter is set.
    void Notify(const FWNotification&, FWPublisher*) override {
        ++notifications;
        if (ArchiveIOLimiter != nullptr) {
            ++withLimiter;
        }
    }
    int notifications = 0;
    int withLimiter = 0;
};

TEST_F(SchedulerFixture, TheIOLimiterIsSetAroundAScheduledRunAboveTheThreshold) {
    struct Case {
        FWInteger limit;
        bool limited;
    };
    // A null limit and 131072 run without a limiter; 131073 and above run with one.
    const Case cases[] = {{FWInteger(), false},
                          {FWInteger(131072), false},
                          {FWInteger(131073), true},
                          {FWInteger(10000000), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit.ToString(FWStringConverter::Neutral()));
        ArchiveOnDisk archive("Docs");
        profile.GetRuleGroups().clear();
        ArchiveRuleGroup& task = AddTask("Backup");
        task.SetIOLimit(c.limit);
        task.GetRuleProxies().push_back(archive.Entry());
        // A limiter left from elsewhere never throttles a run that asks for none.
        ArchiveIOLimiter = std::make_unique<FWLimiter>(1, 1000);
        LimiterProbe probe;

        task.RunScheduled(&probe);

        EXPECT_GT(probe.notifications, 0);
        // Either every notification saw the limiter or none did.
        EXPECT_EQ(probe.withLimiter, c.limited ? probe.notifications : 0);
        EXPECT_EQ(ArchiveIOLimiter, nullptr);
    }

    // A manual run of the task never throttles.
    ArchiveOnDisk archive("Docs");
    profile.GetRuleGroups().clear();
    ArchiveRuleGroup& task = AddTask("Backup");
    // A limit far above 131072, still with no limiter during a manual run.
    task.SetIOLimit(1000000);
    task.GetRuleProxies().push_back(archive.Entry());
    LimiterProbe probe;
    EXPECT_TRUE(task.RunAllRules(&probe));
    EXPECT_GT(probe.notifications, 0);
    EXPECT_EQ(probe.withLimiter, 0);
}

TEST_F(SchedulerFixture, ADisabledTaskDoesNotRunOnScheduleButRunsOnRequest) {
    ArchiveOnDisk archive("Docs");
    ArchiveRuleGroup& task = AddTask("Backup");
    task.SetEnabled(false);
    task.GetRuleProxies().push_back(archive.Entry());
    profile.SetSMTPNotification(ArchiveSMTPNotification::Always);
    // Seeded text shows whether a pass that runs nothing leaves the report untouched.
    ArchiveRunReport = "left";

    profile.RunScheduledGroups(nullptr);
    // Refreshing the due entries finds no run in the rule file, so status and time stamp stay
    // empty.
    profile.RefreshDueRuleProxies();

    const ArchiveRuleProxy& entry = *task.GetRuleProxies().front();
    EXPECT_EQ(entry.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Unknown));
    EXPECT_TRUE(entry.GetTimeStamp().IsNull());
    EXPECT_EQ(ArchiveRunReport, "left");
    EXPECT_TRUE(mail.sent.empty());
    EXPECT_FALSE(archive.archive.Exists("Velsum.stat"));

    // The same disabled task runs when asked directly, and a manual run sends no mail even with
    // Always set.
    EXPECT_TRUE(task.RunAllRules(nullptr));
    EXPECT_EQ(entry.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    EXPECT_TRUE(mail.sent.empty());
}

TEST_F(SchedulerFixture, ATaskThatCanNeverBeDueLeavesTheReportAlone) {
    ArchiveOnDisk archive("Docs");
    ArchiveRuleGroup& task = AddTask("Backup");
    // With TimeOfDay mode and a scan-days value of 128, the scheduled run below leaves the report
    // and the time stamp alone.
    task.SetScanMode(ArchiveScanMode::TimeOfDay);
    task.SetScanDays(128);
    task.GetRuleProxies().push_back(archive.Entry());
    ArchiveRunReport = "left";

    task.RunScheduled(nullptr);

    EXPECT_EQ(ArchiveRunReport, "left");
    EXPECT_TRUE(task.GetRuleProxies().front()->GetTimeStamp().IsNull());
}

TEST_F(SchedulerFixture, RunAllRulesRunsEveryEntryAfterAFailureAndStopsAtTheCancelFlag) {
    ArchiveOnDisk bad("Bad");
    // The failing entry comes first, so the result shows the group carries on to the next entry.
    bad.RemoveSource();
    ArchiveOnDisk good("Good");
    ArchiveRuleGroup& task = AddTask("Backup");
    task.GetRuleProxies().push_back(bad.Entry());
    task.GetRuleProxies().push_back(good.Entry());

    // False because one entry failed, while the second entry still ran and succeeded.
    EXPECT_FALSE(task.RunAllRules(nullptr));
    EXPECT_EQ(task.GetRuleProxies().front()->GetStatus(),
              FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    EXPECT_EQ(task.GetRuleProxies().back()->GetStatus(),
              FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));

    ArchiveRuleGroup empty;
    // An empty group returns true.
    EXPECT_TRUE(empty.RunAllRules(nullptr));

    ArchiveOnDisk untouched("Untouched");
    ArchiveRuleGroup cancelled;
    cancelled.GetRuleProxies().push_back(untouched.Entry());
    // With the flag set, RunAllRules returns true without running its entry, and the scheduled
    // pass sends no mail.
    ArchiveCancelFlag = true;
    EXPECT_TRUE(cancelled.RunAllRules(nullptr));
    profile.RunScheduledGroups(nullptr);
    ArchiveCancelFlag = false;
    // A null time stamp and no Velsum.stat show the cancelled entry never ran.
    EXPECT_TRUE(cancelled.GetRuleProxies().front()->GetTimeStamp().IsNull());
    EXPECT_FALSE(untouched.archive.Exists("Velsum.stat"));
    EXPECT_TRUE(mail.sent.empty());
}

TEST_F(SchedulerFixture, RunRuleHandsTheRunsNotificationsToTheSubscriberAndReportsItsOutcome) {
    ArchiveOnDisk archive("Docs");
    const std::unique_ptr<ArchiveRuleProxy> entry = archive.Entry();
    NotificationRecorder recorder;

    // The result is the run's outcome; the recorder collects the codes of the notifications handed
    // to it.
    EXPECT_TRUE(entry->RunRule(&recorder));

    const std::vector<int> codes = recorder.Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), 3000), codes.end());
    EXPECT_EQ(entry->GetName(), "Docs");
    EXPECT_EQ(entry->GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    // The entry's target directory is the archive's root.
    EXPECT_EQ(entry->GetTargetDirectory(), archive.archive.Root());

    // Without a subscriber, and failing: the result and the status agree.
    archive.RemoveSource();
    // Runs without a subscriber; the false result matches the Failure status.
    EXPECT_FALSE(entry->RunRule(nullptr));
    EXPECT_EQ(entry->GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
}

TEST_F(SchedulerFixture, RefreshTakesTheRuleFilesFactsAndKeepsThemWhenItCannotBeRead) {
    ArchiveOnDisk archive("Docs");
    const std::unique_ptr<ArchiveRuleProxy> entry = archive.Entry();
    ASSERT_TRUE(entry->RunRule(nullptr));
    const FWDateTime ranAt = entry->GetTimeStamp();

    // An entry that knows only the directory and a wrong name; Refresh(false) replaces name,
    // status and time stamp with the rule file's.
    ArchiveRuleProxy stale;
    stale.SetTargetDirectory(archive.archive.Root());
    stale.SetName("Old name");
    stale.Refresh(false);
    EXPECT_EQ(stale.GetName(), "Docs");
    EXPECT_EQ(stale.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    EXPECT_EQ(stale.GetTimeStamp(), ranAt);

    // The backup disk is not plugged in: the entry keeps its last run and its status.
    ArchiveRuleProxy unplugged;
    // A directory that does not exist, so nothing can be read and the set values stay.
    unplugged.SetTargetDirectory(archive.archive.Path("missing/"));
    unplugged.SetName("Docs");
    unplugged.SetStatus(ArchiveRuleStatus::Success);
    unplugged.SetTimeStamp(now - 7200);
    unplugged.Refresh(true);
    EXPECT_EQ(unplugged.GetName(), "Docs");
    EXPECT_EQ(unplugged.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
    EXPECT_EQ(unplugged.GetTimeStamp(), FWDateTime(now - 7200));
}

TEST_F(SchedulerFixture, RefreshDueRuleProxiesRefreshesOnlyTheDueEntries) {
    ArchiveOnDisk dueArchive("Due");
    ArchiveOnDisk laterArchive("Later");
    ArchiveRuleGroup& task = AddTask("Backup");
    task.GetRuleProxies().push_back(dueArchive.Entry());
    task.GetRuleProxies().push_back(laterArchive.Entry());
    ArchiveRuleProxy& due = *task.GetRuleProxies().front();
    ArchiveRuleProxy& later = *task.GetRuleProxies().back();
    // Ran two hours ago, so it is due; the other ran a minute ago and is not.
    due.SetTimeStamp(now - 7200);
    later.SetTimeStamp(now - 60);

    profile.RefreshDueRuleProxies();

    // The rule files hold no run yet: the due entry took that, the other kept its own facts.
    EXPECT_EQ(due.GetName(), "Due");
    EXPECT_EQ(due.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Unknown));
    EXPECT_TRUE(due.GetTimeStamp().IsNull());
    // The entry that is not due was never read, so its name is still null.
    EXPECT_TRUE(later.GetName().IsNull());
    EXPECT_EQ(later.GetTimeStamp(), FWDateTime(now - 60));

    // Refreshing everything takes the other one too.
    profile.RefreshRuleProxies();
    EXPECT_EQ(later.GetName(), "Later");
}

TEST_F(SchedulerFixture, StatisticsMergeUpwardsAndLeaveTheLowerTablesEmpty) {
    ArchiveOnDisk first("First");
    ArchiveOnDisk second("Second");
    ArchiveRuleGroup& one = AddTask("One");
    one.GetRuleProxies().push_back(first.Entry());
    ArchiveRuleGroup& two = AddTask("Two");
    two.GetRuleProxies().push_back(second.Entry());
    ASSERT_TRUE(one.RunAllRules(nullptr));
    ASSERT_TRUE(two.RunAllRules(nullptr));

    // An entry alone: the archive's table with its amount columns as amounts.
    ArchiveRuleProxy& entry = *one.GetRuleProxies().front();
    // Loaded for the entry alone, its Backup/Count column is an amount and Source/Count a level;
    // the table is cleared before the profile loads.
    entry.LoadStatistics();
    FWStatistics& table = entry.GetStatistics();
    ASSERT_GT(table.GetRowCount(), 0);
    EXPECT_EQ(table.GetColumnMode(table.GetColumn("Backup/Count")), FWStatisticsMode::Amount);
    EXPECT_EQ(table.GetColumnMode(table.GetColumn("Source/Count")), FWStatisticsMode::Level);
    table.Clear();

    // Loading the profile merges every entry's table upwards into the profile's, leaving the group
    // and entry tables empty.
    profile.LoadStatistics();
    FWStatistics& merged = profile.GetStatistics();
    EXPECT_EQ(merged.GetColumnMode(merged.GetColumn("Backup/Count")), FWStatisticsMode::Amount);
    int64_t backups = 0;
    for (const auto& row : merged.GetRows()) {
        // row.second is the row's index in the merged table.
        backups += merged.At(row.second, merged.GetColumn("Backup/Count"));
    }
    // One backup per archive gives 2 across the two tasks.
    EXPECT_EQ(backups, 2);
    EXPECT_EQ(one.GetStatistics().GetRowCount(), 0);
    EXPECT_EQ(two.GetStatistics().GetRowCount(), 0);
    EXPECT_EQ(entry.GetStatistics().GetRowCount(), 0);

    // A missing statistics file leaves the entry's table empty and raises nothing.
    ArchiveRuleProxy nowhere;
    nowhere.SetTargetDirectory(first.archive.Path("missing/"));
    // No statistics file under a directory that does not exist: an empty table and an empty error.
    nowhere.LoadStatistics();
    EXPECT_EQ(nowhere.GetStatistics().GetRowCount(), 0);
    EXPECT_EQ(nowhere.GetStatisticsError(), "");

    // One that is there and cannot be read says so, up to the profile.
    ArchiveRule rule;
    rule.SetTargetDirectory(second.archive.Root());
    const std::string path = rule.GetStatisticsFilePath();
    // A directory in place of the statistics file makes the file present but unreadable.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    profile.LoadStatistics();
    const std::string error = profile.GetStatisticsError();
    // The error starts with the file's path; task Two and the profile carry it, task One does not,
    // and the profile still holds rows from the other archive.
    EXPECT_EQ(error.rfind("The statistics file " + path + " could not be read: ", 0), 0u) << error;
    EXPECT_EQ(two.GetStatisticsError(), error);
    EXPECT_EQ(one.GetStatisticsError(), "");
    EXPECT_GT(profile.GetStatistics().GetRowCount(), 0);
}

TEST(ProfileTargets, ArchiveDirectoriesInPathOrderEachOnce) {
    ArchiveProfile profile;
    // "/a/Photos/" appears in both tasks; the result lists it once, sorted by path, with
    // "/a/photos/" kept apart.
    const char* const directories[][2] = {{"/b/Docs/", "/a/Photos/"}, {"/a/Photos/", "/a/photos/"}};
    for (const auto& pair : directories) {
        profile.GetRuleGroups().push_back(std::make_unique<ArchiveRuleGroup>());
        for (const char* directory : pair) {
            auto entry = std::make_unique<ArchiveRuleProxy>();
            entry->SetTargetDirectory(directory);
            profile.GetRuleGroups().back()->GetRuleProxies().push_back(std::move(entry));
        }
    }
    // Paths are case-sensitive here: "/a/photos/" is another directory.
    EXPECT_EQ(profile.GetTargetDirectories(),
              (std::vector<std::string>{"/a/Photos/", "/a/photos/", "/b/Docs/"}));
}

}  // namespace
