/*
 * Checks the engine's global definitions. These are the notification builders and their numeric
 * codes, the escaping of control bytes in names placed into notification text, the progress codes,
 * and the exception class used for each code. They also include the start values of the shared
 * globals, the statistics keys, two file-name patterns and the run report. Exception classes are
 * told apart by rethrowing a stored exception_ptr into one catch clause per class. The tests that
 * write the shared report and counters clear what they wrote before they end.
 */
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveGlobals.h"
#include "FWStringUtils.h"
#include "FWTestTimeZone.h"

namespace {

// 2015-03-01 12:00:00 UTC.
constexpr FWTime March1Noon = 1425211200;

// Pairs the expected enum value with a builder call and the exact text it must give. The number
// itself comes from a parallel array in the test.
struct BuilderCase {
    ArchiveNotificationCode code;
    std::function<FWNotification()> build;
    std::string text;
};

TEST(ArchiveCodes, BuildersGiveTheirCodeTheExactTextAndInfoSeverity) {
    using Code = ArchiveNotificationCode;
    const BuilderCase cases[] = {
        {Code::CantCreateBackupDirectory,
         [] { return ArchiveNotifyCantCreateBackupDirectory("/a/d/", "Permission denied"); },
         "Cannot create backup directory /a/d/ (Permission denied)"},
        {Code::CantAddBackup,
         [] { return ArchiveNotifyCantAddBackup("/a/f_1_2.vlf [source file: /s/f]", "No space"); },
         "Cannot add backup file /a/f_1_2.vlf [source file: /s/f] (No space)"},
        {Code::SharingViolation, [] { return ArchiveNotifySharingViolation("/s/f"); },
         "Cannot backup /s/f (file is in use and locked)"},
        {Code::CantAddVersion,
         [] { return ArchiveNotifyCantAddVersion("/s/f", "03/01/15 12:00:00", "03/08/15 18:30:10"); },
         "Cannot add backup of file /s/f (last modified 03/01/15 12:00:00).\n"
         "A newer version (last modified 03/08/15 18:30:10) has already been archived."},
        {Code::CantPurgeBackup, [] { return ArchiveNotifyCantPurgeBackup("/a/f_1_2.zip", "Busy"); },
         "Cannot purge backup file /a/f_1_2.zip (Busy)"},
        {Code::CantUpdateBackup, [] { return ArchiveNotifyCantUpdateBackup("/a/f_1_2.zip", "Busy"); },
         "Cannot update backup file /a/f_1_2.zip (Busy)"},
        {Code::CantCreateRestoreDirectory,
         [] { return ArchiveNotifyCantCreateRestoreDirectory("/r/", "Denied"); },
         "Cannot create restore directory /r/ (Denied)"},
        {Code::FileExists,
         [] { return ArchiveNotifyFileExists("/r/f", "03/08/15 18:30:10", "03/01/15 12:00:00"); },
         "File /r/f already exists.\nReplace the existing version (last modified 03/08/15 18:30:10)\n"
         "with the archived version (last modified 03/01/15 12:00:00)?"},
        {Code::CantRestore, [] { return ArchiveNotifyCantRestore("/r/f", "Interrupted"); },
         "Cannot restore /r/f (Interrupted)"},
        {Code::VerifyFailed, [] { return ArchiveNotifyVerifyFailed("/s/f"); }, "Verify failed: /s/f"},
        {Code::ImportBackupData, [] { return ArchiveNotifyImportBackupData("/a/"); },
         "directory /a/ already contains backup data.\nImport existing Archive Data and Settings?"},
        {Code::ContainsBackupData, [] { return ArchiveNotifyContainsBackupData("/a/"); },
         "directory /a/ already contains backup data."},
        {Code::DirectoryInTree, [] { return ArchiveNotifyDirectoryInTree("archive", "source"); },
         "archive directory is part of source directory tree"},
        {Code::CantAccess, [] { return ArchiveNotifyCantAccess("/s/", "No such file or directory"); },
         "Can't access '/s/' (No such file or directory)"},
        {Code::SameDirectory, [] { return ArchiveNotifySameDirectory(); },
         "archive directory same as source directory"},
        {Code::NotServiceOwner, [] { return ArchiveNotifyNotServiceOwner("backup"); },
         "Service is enabled for another account.\nPlease login using this account: backup."},
        {Code::RequireAdministrator, [] { return ArchiveNotifyRequireAdministrator(); },
         "Please run this program as administrator\nwhen the service is enabled."},
    };
    // The numbers follow the order of the cases. The jump from 1015 to 1020 shows that the codes
    // are not contiguous, so a new code cannot be assumed to take the next number.
    const int expectedCodes[] = {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                                 1010, 1011, 1012, 1013, 1014, 1015, 1020, 1021};
    // Guards the parallel arrays: without it, a case added without its code would index past the
    // end of expectedCodes.
    ASSERT_EQ(std::size(cases), std::size(expectedCodes));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const BuilderCase& c = cases[i];
        SCOPED_TRACE(expectedCodes[i]);
        const FWNotification n = c.build();
        // Both the enum value and the code inside the built notification are checked, which
        // catches a builder that uses the wrong enum.
        EXPECT_EQ(static_cast<int>(c.code), expectedCodes[i]);
        EXPECT_EQ(n.GetCode(), expectedCodes[i]);
        EXPECT_EQ(n.GetText(), c.text);
        EXPECT_EQ(n.GetSeverity(), FWNotificationSeverity::Info);
    }
}

// An empty argument prints as <unset> instead of vanishing, so the text keeps its shape; for
// example, an empty reason gives "(<unset>)" after the path.
TEST(ArchiveCodes, EmptyArgumentsPrintAsUnset) {
    EXPECT_EQ(ArchiveNotifyCantAccess("/s/", "").GetText(), "Can't access '/s/' (<unset>)");
    EXPECT_EQ(ArchiveNotifyCantAddVersion("", "", "").GetText(),
              "Cannot add backup of file <unset> (last modified <unset>).\n"
              "A newer version (last modified <unset>) has already been archived.");
    EXPECT_EQ(ArchiveNotifyNotServiceOwner("").GetText(),
              "Service is enabled for another account.\nPlease login using this account: <unset>.");
}

TEST(ArchiveCodes, ANameWithControlBytesStaysOnTheLineOfItsText) {
    const std::pair<FWNotification, std::string> cases[] = {
        {ArchiveNotifyCantAddBackup("/a/x\nrule execution successful", "No space"),
         "Cannot add backup file /a/x\\nrule execution successful (No space)"},
        {ArchiveNotifySharingViolation("/s/a\tb"), "Cannot backup /s/a\\tb (file is in use and locked)"},
        {ArchiveNotifyCantAddVersion("/s/\x01\xC3\xA9", "t1", "t2"),
         "Cannot add backup of file /s/\\x01\xC3\xA9 (last modified t1).\n"
         "A newer version (last modified t2) has already been archived."},
        {ArchiveNotifyCantRestore("/r/a\r\nb", "Interrupted"), "Cannot restore /r/a\\r\\nb (Interrupted)"},
        {ArchiveNotifyCantAccess("/s/\x7F/", "Denied"), "Can't access '/s/\\x7F/' (Denied)"},
        {ArchiveNotifyDirectoryInTree("/a/\n", "/s/\t"), "/a/\\n directory is part of /s/\\t directory tree"},
        // A reason that is a source path, a folder named by a restore note.
        {ArchiveNotifyVerifyFailed("/s/a\r\x1B[2K\xE2\x80\xA8"
                                   "b"),
         "Verify failed: /s/a\\r\\x1B[2K\\u2028b"},
        {ArchiveNotifyRestoredOwnerOnly("/r/d\n\xC2\x9B"
                                        "2K/"),
         "/r/d\\n\\u009B2K/ was not made by the restore and belongs to another account or gives more rights "
         "than its folder in the archive: the files restored below it keep only their owner's rights"},
    };
    for (const auto& [notification, text] : cases) {
        EXPECT_EQ(notification.GetText(), text);
    }
}

// The progress codes start at 3000, clear of the notification codes in the 1000s.
TEST(ArchiveCodes, ProgressCodesAreNumberedFrom3000) {
    using Code = ArchiveProgressCode;
    const std::pair<Code, int> cases[] = {
        {Code::SourceScanStarted, 3000}, {Code::ArchiveScanStarted, 3001}, {Code::BackupStarted, 3002},
        {Code::PurgeStarted, 3003},      {Code::RestoreStarted, 3004},     {Code::Progress, 3005},
    };
    for (const auto& [code, number] : cases) {
        EXPECT_EQ(static_cast<int>(code), number);
    }
}

// FWException has no virtual functions, so only a catch clause tells the class of a thrown object.
template <class E>
bool CaughtAs(const std::exception_ptr& raised) {
    try {
        std::rethrow_exception(raised);
    } catch (const E&) {
        return true;
    } catch (...) {
        // The catch-all keeps any other exception from escaping, so one stored pointer can be
        // tried against every class in turn.
        return false;
    }
}

// The engine class that catches the exception, "FWException" when only the root does.
std::string ClassOf(const std::exception_ptr& raised) {
    // Every class is tried, not just up to the first match, and the names that match are joined.
    // An object caught by two listed classes therefore gives a joined name and fails the equality
    // check.
    const std::pair<const char*, bool (*)(const std::exception_ptr&)> classes[] = {
        {"FWECantCreateBackupDirectory", CaughtAs<FWECantCreateBackupDirectory>},
        {"FWECantAddBackup", CaughtAs<FWECantAddBackup>},
        {"FWESharingViolation", CaughtAs<FWESharingViolation>},
        {"FWECantAddVersion", CaughtAs<FWECantAddVersion>},
        {"FWECantPurgeBackup", CaughtAs<FWECantPurgeBackup>},
        {"FWECantUpdateBackup", CaughtAs<FWECantUpdateBackup>},
        {"FWECantCreateRestoreDirectory", CaughtAs<FWECantCreateRestoreDirectory>},
        {"FWEFileExists", CaughtAs<FWEFileExists>},
        {"FWECantRestore", CaughtAs<FWECantRestore>},
        {"FWEVerifyFailed", CaughtAs<FWEVerifyFailed>},
        {"FWEDirectoryNotExists", CaughtAs<FWEDirectoryNotExists>},
        {"FWENotServiceOwner", CaughtAs<FWENotServiceOwner>},
        {"FWERequireAdministrator", CaughtAs<FWERequireAdministrator>},
    };
    std::string name;
    for (const auto& [className, caught] : classes) {
        if (caught(raised)) {
            name += className;
        }
    }
    // FWException is tried only when no listed class caught the object, because the tests also
    // catch every listed class as FWException through RootOf.
    if (name.empty() && CaughtAs<FWException>(raised)) {
        name = "FWException";
    }
    return name;
}

// The exception as the root class catches it.
FWException RootOf(const std::exception_ptr& raised) {
    // The returned value is a copy sliced to the root class. Code, text, file and line are read
    // from it.
    try {
        std::rethrow_exception(raised);
    } catch (const FWException& e) {
        return e;
    }
}

// Every class is built with the same file and line, "classes/ArchiveFile.cpp" and 7, so the test
// can check that the constructor stores both.
template <class E>
std::exception_ptr Thrown(const FWNotification& notification) {
    return std::make_exception_ptr(E("classes/ArchiveFile.cpp", 7, notification));
}

struct ClassCase {
    std::exception_ptr raised;
    FWNotification notification;
    const char* className;
};

// The thrower is taken as a function pointer, so each table row picks its class by template
// argument.
ClassCase Case(std::exception_ptr (*thrower)(const FWNotification&), const FWNotification& notification,
               const char* className) {
    return {thrower(notification), notification, className};
}

TEST(ArchiveExceptions, EachClassCarriesTheNotificationOfItsCode) {
    // FWEDirectoryNotExists carries the notification of the cant-access builder, so a class's name
    // does not always match its builder's name.
    const ClassCase cases[] = {
        Case(Thrown<FWECantCreateBackupDirectory>, ArchiveNotifyCantCreateBackupDirectory("/a/d/", "x"),
             "FWECantCreateBackupDirectory"),
        Case(Thrown<FWECantAddBackup>, ArchiveNotifyCantAddBackup("/a/v", "x"), "FWECantAddBackup"),
        Case(Thrown<FWESharingViolation>, ArchiveNotifySharingViolation("/s/f"), "FWESharingViolation"),
        Case(Thrown<FWECantAddVersion>, ArchiveNotifyCantAddVersion("f", "1", "2"), "FWECantAddVersion"),
        Case(Thrown<FWECantPurgeBackup>, ArchiveNotifyCantPurgeBackup("v", "x"), "FWECantPurgeBackup"),
        Case(Thrown<FWECantUpdateBackup>, ArchiveNotifyCantUpdateBackup("v", "x"), "FWECantUpdateBackup"),
        Case(Thrown<FWECantCreateRestoreDirectory>, ArchiveNotifyCantCreateRestoreDirectory("/r/", "x"),
             "FWECantCreateRestoreDirectory"),
        Case(Thrown<FWEFileExists>, ArchiveNotifyFileExists("/r/f", "1", "2"), "FWEFileExists"),
        Case(Thrown<FWECantRestore>, ArchiveNotifyCantRestore("/r/f", "x"), "FWECantRestore"),
        Case(Thrown<FWEVerifyFailed>, ArchiveNotifyVerifyFailed("/s/f"), "FWEVerifyFailed"),
        Case(Thrown<FWEDirectoryNotExists>, ArchiveNotifyCantAccess("/s/", ""), "FWEDirectoryNotExists"),
        Case(Thrown<FWENotServiceOwner>, ArchiveNotifyNotServiceOwner("u"), "FWENotServiceOwner"),
        Case(Thrown<FWERequireAdministrator>, ArchiveNotifyRequireAdministrator(), "FWERequireAdministrator"),
    };
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(ClassOf(c.raised), c.className);
        const FWException e = RootOf(c.raised);
        EXPECT_EQ(e.GetCode(), c.notification.GetCode());
        EXPECT_EQ(e.GetText(), c.notification.GetText());
        EXPECT_EQ(e.GetFile(), "classes/ArchiveFile.cpp");
        EXPECT_EQ(e.GetLine(), 7);
    }
}

// The two service classes also have constructors that take no notification and build their own.
// FWENotServiceOwner takes the account name, and FWERequireAdministrator takes nothing beyond file
// and line.
TEST(ArchiveExceptions, ServiceClassesBuildTheirOwnNotification) {
    const std::exception_ptr notOwner =
        std::make_exception_ptr(FWENotServiceOwner("service/x.cpp", 3, std::string("backup")));
    EXPECT_EQ(ClassOf(notOwner), "FWENotServiceOwner");
    EXPECT_EQ(RootOf(notOwner).GetCode(), 1020);
    EXPECT_EQ(RootOf(notOwner).GetText(),
              "Service is enabled for another account.\nPlease login using this account: backup.");
    EXPECT_EQ(RootOf(notOwner).GetNotification().GetSeverity(), FWNotificationSeverity::Info);

    const std::exception_ptr administrator =
        std::make_exception_ptr(FWERequireAdministrator("service/x.cpp", 4));
    EXPECT_EQ(ClassOf(administrator), "FWERequireAdministrator");
    EXPECT_EQ(RootOf(administrator).GetCode(), 1021);
    EXPECT_EQ(RootOf(administrator).GetText(),
              "Please run this program as administrator\nwhen the service is enabled.");
}

// The engine's classes are chosen at their throw sites; FWRaise knows only the framework's codes.
TEST(ArchiveExceptions, RaiseGivesPlainFWExceptionForEveryEngineCode) {
    const std::vector<FWNotification> notifications = {
        ArchiveNotifyCantCreateBackupDirectory("d", "r"),
        ArchiveNotifyCantAddBackup("v", "r"),
        ArchiveNotifySharingViolation("s"),
        ArchiveNotifyCantAddVersion("f", "1", "2"),
        ArchiveNotifyCantPurgeBackup("v", "r"),
        ArchiveNotifyCantUpdateBackup("v", "r"),
        ArchiveNotifyCantCreateRestoreDirectory("d", "r"),
        ArchiveNotifyFileExists("t", "1", "2"),
        ArchiveNotifyCantRestore("t", "r"),
        ArchiveNotifyVerifyFailed("s"),
        ArchiveNotifyImportBackupData("a"),
        ArchiveNotifyContainsBackupData("a"),
        ArchiveNotifyDirectoryInTree("archive", "source"),
        ArchiveNotifyCantAccess("d", "r"),
        ArchiveNotifySameDirectory(),
        ArchiveNotifyNotServiceOwner("u"),
        ArchiveNotifyRequireAdministrator(),
    };
    // The size check catches a builder dropped from the list. Each of the 17 builders appears
    // once.
    ASSERT_EQ(notifications.size(), 17u);
    for (const FWNotification& n : notifications) {
        SCOPED_TRACE(n.GetCode());
        std::exception_ptr raised;
        try {
            // The exception is kept as an exception_ptr so that ClassOf and RootOf can rethrow it
            // as often as they need.
            FW_RAISE(n);
        } catch (...) {
            raised = std::current_exception();
        }
        EXPECT_EQ(ClassOf(raised), "FWException");
        EXPECT_EQ(RootOf(raised).GetCode(), n.GetCode());
        EXPECT_EQ(RootOf(raised).GetText(), n.GetText());
    }
}

// Only the later report and counters tests in this file write these globals, and each ends by
// clearing what it wrote.
TEST(ArchiveGlobals, StartValues) {
    EXPECT_FALSE(ArchiveCancelFlag.load());
    EXPECT_EQ(ArchiveYieldCallback, nullptr);
    EXPECT_EQ(ArchiveIOLimiter, nullptr);
    EXPECT_EQ(ArchiveCurrentProfile, nullptr);
    EXPECT_EQ(ArchiveCurrentPreferences, nullptr);
    EXPECT_EQ(ArchiveRunReport, "");
    EXPECT_FALSE(ArchiveRunReportActive);
    EXPECT_EQ(ArchiveRunCounters.GetCount(), 0);
    EXPECT_TRUE(ArchiveStatisticsLevelKeys.empty());
    EXPECT_TRUE(ArchiveStatisticsAmountKeys.empty());
}

TEST(ArchiveGlobals, StatisticsKeysInTheirFixedOrder) {
    // The keys are copied into a vector so that the whole sequence, order included, is compared in
    // one check.
    const std::vector<std::string> keys(std::begin(ArchiveStatisticsKeys), std::end(ArchiveStatisticsKeys));
    const std::vector<std::string> expected = {
        "Backup/Count",  "Backup/Read",  "Backup/Write",  "Purge/Count",   "Purge/Size",
        "Restore/Count", "Restore/Read", "Restore/Write", "Source/Count",  "Source/Size",
        "Archive/Count", "Archive/Size", "Verify/Count",  "Verify/Source", "Verify/Target",
    };
    EXPECT_EQ(keys, expected);
}

// Two additions of 3000000000 give 6000000000, which does not fit in 32 bits, so the counter must
// hold 64-bit values. Clear then leaves the shared counters empty for later tests.
TEST(ArchiveGlobals, RunCountersHold64BitSums) {
    ArchiveRunCounters.At("Archive/Size") += 3000000000;
    ArchiveRunCounters.At("Archive/Size") += 3000000000;
    EXPECT_EQ(ArchiveRunCounters.At("Archive/Size"), 6000000000);
    ArchiveRunCounters.Clear();
}

// Each ? matches exactly one character, so the eight-character slot rejects the seven-digit name.
TEST(ArchiveGlobals, Version1MarkerPatternMatchesMarkerNamesOnly) {
    EXPECT_STREQ(ArchiveVersion1MarkerPattern, "Velsum_????????_?.vlm");
    EXPECT_TRUE(FWWildcardMatch(ArchiveVersion1MarkerPattern, "Velsum_46616000_1.vlm"));
    EXPECT_FALSE(FWWildcardMatch(ArchiveVersion1MarkerPattern, "Velsum_4661600_1.vlm"));
    EXPECT_FALSE(FWWildcardMatch(ArchiveVersion1MarkerPattern, "Velsum.rule"));
}

TEST(ArchiveGlobals, RuleFilePatternMatchesRuleFiles) {
    EXPECT_STREQ(ArchiveRuleFilePattern, "*.rule");
    EXPECT_TRUE(FWWildcardMatch(ArchiveRuleFilePattern, "Velsum.rule"));
    // The pattern must match up to the end of the name, so a copy with a trailing ~ does not
    // match.
    EXPECT_FALSE(FWWildcardMatch(ArchiveRuleFilePattern, "Velsum.rule~"));
    EXPECT_FALSE(FWWildcardMatch(ArchiveRuleFilePattern, "Velsum.stat"));
}

struct ReportCase {
    const char* text;
    const char* lines;
};

// In Berlin, noon UTC is 13:00 local time, which is why every line shows 13:00:00. Each line gets
// its own time and prefix. CR LF, a lone CR and LF all end a line, and a final line end adds no
// empty line, though a doubled one adds one. Empty text still gives one line. Only the first
// letter of the whole text is raised to upper case, and "***" stays as it is.
TEST(ArchiveReport, LinesCarryTheLocalTimeAndArchiveAndStartUpperCase) {
    const ScopedTimeZone zone(TestZoneBerlin);
    const ReportCase cases[] = {
        {"backup summary: archived 2 file(s)",
         "03/01/15 13:00:00 (Docs) Backup summary: archived 2 file(s)\n"},
        {"*** error\n", "03/01/15 13:00:00 (Docs) *** error\n"},
        {"first\r\nsecond\rthird\n",
         "03/01/15 13:00:00 (Docs) First\n03/01/15 13:00:00 (Docs) second\n03/01/15 13:00:00 (Docs) third\n"},
        {"two line feeds\n\n", "03/01/15 13:00:00 (Docs) Two line feeds\n03/01/15 13:00:00 (Docs) \n"},
        {"", "03/01/15 13:00:00 (Docs) \n"},
    };
    for (const ReportCase& c : cases) {
        EXPECT_EQ(ArchiveFormatReportLines("(Docs) ", c.text, March1Noon), c.lines) << c.text;
    }
}

// ArchiveAddToRunReport appends only while ArchiveRunReportActive is set. The flag is cleared
// again before the checks so that later tests start inactive.
TEST(ArchiveReport, AppendsOnlyWhileATaskRunCollects) {
    ArchiveRunReport.clear();
    ArchiveRunReportActive = false;
    ArchiveAddToRunReport("(Docs) ", "ignored");
    EXPECT_EQ(ArchiveRunReport, "");

    ArchiveRunReportActive = true;
    ArchiveAddToRunReport("(Docs) ", "rule execution successful");
    ArchiveAddToRunReport("(Mail) ", "purge summary: purged 0 file(s)");
    ArchiveRunReportActive = false;

    std::vector<std::string> lines;
    // The time at the start of each line depends on when the test runs, so it is cut off with
    // substr before comparing.
    FWSplit(ArchiveRunReport, lines, "\n");
    ASSERT_GE(lines.size(), 2u);
    // "mm/dd/yy hh:mm:ss " is 18 bytes.
    EXPECT_EQ(lines[0].substr(18), "(Docs) Rule execution successful");
    EXPECT_EQ(lines[1].substr(18), "(Mail) Purge summary: purged 0 file(s)");
    // The report ends with a line feed, so every appended entry is a complete line.
    EXPECT_EQ(ArchiveRunReport.back(), '\n');
    ArchiveRunReport.clear();
}

}  // namespace
