/*
 * Exercises the log stream through its files on disk: how each written text becomes stamped,
 * prefixed and escaped lines, when Open and later writes rotate the log into its "~" copy by flag,
 * age, day or size, and what a closed or unopenable log does. Several tests open two streams on
 * one path, or share one stream between threads or forked processes, and check that a rotation by
 * one writer is followed by the others. A rotation hook records each rotation, so the dropped
 * copies, the final copy and the current log together can be checked to hold every line exactly
 * once. Expected lines are built from FormatTimestamp called right after each write, because the
 * stamp is that of the last write.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "FWFileSystem.h"
#include "FWLogStream.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "fw_temp_tree.h"

namespace {

// Whole days in seconds, used to date the lines LineOf makes into the past or the future.
constexpr int64_t SecondsPerDay = 86400;

// Splits at LF only, so a CR left in the file stays inside its line. A final LF adds no empty
// element, and a last line without LF gets the "<no line end>" marker, so a missing line end fails
// the comparison. For example "a\n\nb" gives {"a", "", "b<no line end>"}.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A log line as another day's program wrote it.
std::string LineOf(int64_t time, const std::string& text) {
    // The stamp comes first and the line ends with LF, so a file holding only this line has a
    // first line whose date the Open tests move by whole days.
    return FWStringConverter::Neutral().FormatDateTime(time, "%c", false) + " " + text + "\n";
}

int64_t Now() {
    // Truncated to whole seconds, the resolution of the stamp.
    return FWTimeNowMs() / 1000;
}

TEST(LogLine, EveryLineCarriesTheStampAndThePrefix) {
    TempTree tree;
    FWLogStream log;
    log.Open(tree.Path("Velsum.log"), false);
    // CR LF counts as one line end, so this gives two lines, not three, and each line repeats the
    // stamp and the prefix.
    log.Write("a\r\nb", "ERROR: ");
    const std::string stamp = log.FormatTimestamp();
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)"))) << stamp;
    EXPECT_EQ(tree.Read("Velsum.log"), stamp + " ERROR: a\n" + stamp + " ERROR: b\n");
    log.Close();
}

TEST(LogLine, TheStampIsTheNeutralDateTimeOfTheLastWrite) {
    TempTree tree;
    FWLogStream log;
    const int64_t before = Now();
    log.Open(tree.Path("Velsum.log"), false);
    log.WriteText("x");
    const int64_t after = Now();
    const std::string stamp = log.FormatTimestamp();
    bool matched = false;
    // The write may fall on either side of a second boundary, so each whole second from before to
    // after is tried until one formats to the stamp.
    for (int64_t t = before; t <= after && !matched; ++t) {
        matched = stamp == FWStringConverter::Neutral().FormatDateTime(t, "%m/%d/%y %H:%M:%S", false);
    }
    EXPECT_TRUE(matched) << stamp;
}

TEST(LogLine, TextIsSplitAtLineEndsAndUnprintableBytesAreEscaped) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;  // after the stamp and the blank
    };
    // Every byte outside the printable range from blank to tilde, including tab, NUL and each byte
    // of a multibyte UTF-8 sequence, becomes an uppercase two-digit hex group in angle brackets.
    // Empty text still gives one line that holds only the prefix.
    const Case cases[] = {
        {"plain", "hello", {"P: hello"}},
        {"one final LF adds no line", "a\nb\n", {"P: a", "P: b"}},
        {"two final LFs leave one empty line", "a\n\n", {"P: a", "P: "}},
        {"lone CR ends a line", "a\rb", {"P: a", "P: b"}},
        {"empty text", "", {"P: "}},
        {"tab", "tab\there", {"P: tab<09>here"}},
        {"UTF-8 bytes one group each", "caf\xC3\xA9", {"P: caf<C3><A9>"}},
        {"control, DEL and high bytes",
         std::string("\x01\x1F\x7F\x80\xFF", 5) + std::string(1, '\0'),
         {"P: <01><1F><7F><80><FF><00>"}},
        {"printable edges", " ~", {"P:  ~"}},
    };
    TempTree tree;
    FWLogStream log;
    log.Open(tree.Path("Velsum.log"), false);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        log.Write(c.text, "P: ");
        for (const std::string& line : c.lines) {
            // All lines of one Write share its stamp, so one FormatTimestamp after the write
            // serves every line of the case.
            expected.push_back(log.FormatTimestamp() + " " + line);
        }
    }
    log.Close();
    EXPECT_EQ(SplitLines(tree.Read("Velsum.log")), expected);
}

// An archive's name in the prefix, with a CR, an erase-line sequence and a line separator: every
// line keeps one prefix, its controls escaped and its other bytes as they are.
TEST(LogLine, APrefixStaysOneLineWhateverItHolds) {
    TempTree tree;
    FWLogStream log;
    log.Open(tree.Path("Velsum.log"), false);
    // The literal is split after that escape because c, a and f are hex digits and would otherwise
    // be read as part of the \x escape.
    log.Write("a\nb",
              "(N\r\x1B[2K\xE2\x80\xA8"
              "caf\xC3\xA9\n) ");
    const std::string head = log.FormatTimestamp() + " (N\\r\\x1B[2K\\u2028caf\xC3\xA9\\n) ";
    log.Close();
    EXPECT_EQ(SplitLines(tree.Read("Velsum.log")), (std::vector<std::string>{head + "a", head + "b"}));
}

TEST(LogLine, TheSeverityChoosesThePrefix) {
    struct Case {
        FWNotificationSeverity severity;
        std::string prefix;
    };
    // Info and Event carry no prefix, and a value outside the listed severities, here 9, gets none
    // either; the WriteText afterwards also writes without a prefix.
    const Case cases[] = {
        {FWNotificationSeverity::FatalError, "FATAL ERROR: "},
        {FWNotificationSeverity::Error, "ERROR: "},
        {FWNotificationSeverity::Warning, "WARNING: "},
        {FWNotificationSeverity::Info, ""},
        {FWNotificationSeverity::Debug, "DEBUG: "},
        {FWNotificationSeverity::Trace, "TRACE: "},
        {FWNotificationSeverity::Event, ""},
        {static_cast<FWNotificationSeverity>(9), ""},
    };
    TempTree tree;
    FWLogStream log;
    log.Open(tree.Path("Velsum.log"), false);
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        log.WriteNotification(FWNotification("text", 10013, c.severity));
        expected.push_back(log.FormatTimestamp() + " " + c.prefix + "text");
    }
    log.WriteText("plain");
    expected.push_back(log.FormatTimestamp() + " plain");
    log.Close();
    EXPECT_EQ(SplitLines(tree.Read("Velsum.log")), expected);
}

TEST(LogState, TheGlobalLogStartsClosedWithTheInitialLimits) {
    EXPECT_FALSE(FWGlobalLog.IsOpen());
    EXPECT_EQ(FWGlobalLog.GetPath(), "");
    // m_maxSize starts at 2147483647, the largest 32-bit signed value, while m_tailLimit and
    // m_maxDays start at 0, which the other tests show to mean off.
    EXPECT_FALSE(FWGlobalLog.m_detailed);
    EXPECT_EQ(FWGlobalLog.m_tailLimit, 0);
    EXPECT_EQ(FWGlobalLog.m_maxDays, 0);
    EXPECT_EQ(FWGlobalLog.m_maxSize, 2147483647);
    EXPECT_EQ(FWGlobalLog.m_tail, "");
}

TEST(LogState, AClosedLogWithoutTailWritesNothing) {
    TempTree tree;
    FWLogStream log;
    // Writes before Open and after Close are dropped, so the file keeps only "seen"; with
    // m_tailLimit at its initial 0 the tail gets nothing either.
    log.WriteText("never seen");
    log.Open(tree.Path("Velsum.log"), false);
    log.WriteText("seen");
    log.Close();
    log.WriteText("after close");
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(SplitLines(tree.Read("Velsum.log")).size(), 1u);
    EXPECT_EQ(log.m_tail, "");
}

TEST(LogState, AnUnopenableLogStaysClosedAndLosesLinesSilently) {
    TempTree tree;
    FWLogStream log;
    // The parent directory does not exist: Open leaves the stream closed and does not create it,
    // and the later WriteText neither throws nor creates it.
    log.Open(tree.Path("missing/Velsum.log"), false);
    EXPECT_FALSE(log.IsOpen());
    log.WriteText("lost");
    EXPECT_FALSE(tree.Exists("missing"));
}

TEST(LogTail, TheTailMirrorsLinesAndIsCutAtALineEndOnceTwiceItsLimit) {
    FWLogStream log;
    // A nonzero limit turns the tail on although the stream is never opened.
    log.m_tailLimit = 50;
    // Closed, but with the tail on: the lines still reach the tail.
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) {
        log.WriteText(FWFormat("line %05d", i));
        lines.push_back(log.FormatTimestamp() + FWFormat(" line %05d\n", i));
        // 29 bytes: 17 for the stamp, one blank, ten for the text and one LF. Three lines make 87,
        // under twice the limit of 50, so nothing is cut yet.
        ASSERT_EQ(lines.back().size(), 29u);
    }
    EXPECT_EQ(log.m_tail, lines[0] + lines[1] + lines[2]);
    EXPECT_TRUE(log.m_tailChanged);
    // 116 bytes exceed twice the limit: the tail restarts after the first line end at or after
    // byte 116 - 50 = 66, which ends the third line.
    log.m_tailChanged = false;
    log.WriteText("line 00003");
    lines.push_back(log.FormatTimestamp() + " line 00003\n");
    EXPECT_EQ(log.m_tail, lines[3]);
    EXPECT_TRUE(log.m_tailChanged);
}

TEST(LogOpen, OpeningAMissingLogRemovesTheOldCopyAndStartsEmpty) {
    TempTree tree;
    tree.WriteFile("Velsum.log~", "an old copy\n");
    FWLogStream log;
    // With no log at the path, Open removes the stale "~" copy and creates an empty file.
    log.Open(tree.Path("Velsum.log"), false);
    EXPECT_TRUE(log.IsOpen());
    EXPECT_FALSE(tree.Exists("Velsum.log~"));
    EXPECT_EQ(tree.Read("Velsum.log"), "");
    // Set after Open, so only the write below could rotate.
    log.m_maxDays = 1;
    log.WriteText("first");
    log.Close();
    // Started today: the day limit let the first line in without a rotation.
    EXPECT_EQ(SplitLines(tree.Read("Velsum.log")).size(), 1u);
    EXPECT_FALSE(tree.Exists("Velsum.log~"));
}

// The log names paths and mail addresses: in the data folder it is private, whatever the umask.
TEST(LogOpen, ALogInTheDataFolderIsPrivate) {
    TempTree tree;
    // XDG_CONFIG_HOME points into the temporary tree for the test's scope, before the data folder
    // is looked up and created.
    ScopedEnvironment config("XDG_CONFIG_HOME", tree.Path("config"));
    // Under umask 022 a plain new file gets 0644; the data-folder log and its lock file must still
    // come out 0600, while the same log elsewhere keeps 0644.
    const mode_t oldMask = ::umask(022);
    tree.MakeDirectory("elsewhere");
    std::filesystem::create_directories(FWFileGetDataFolder());
    for (const auto& c :
         {std::make_pair(FWFileGetDataFolder(), 0600u), std::make_pair(tree.Path("elsewhere/"), 0644u)}) {
        FWLogStream log;
        log.Open(c.first + "Velsum.log", false);
        log.WriteText("a line");
        log.Close();
        // The lock file beside the log must exist after Close and have the same mode as the log.
        for (const char* name : {"Velsum.log", "Velsum.log.lock"}) {
            struct stat made {};
            ASSERT_EQ(::stat((c.first + name).c_str(), &made), 0) << c.first << name;
            EXPECT_EQ(made.st_mode & 07777, c.second) << c.first << name;
        }
    }
    ::umask(oldMask);
}

TEST(LogOpen, OpeningWithRotateMovesTheLogOverTheOldCopy) {
    TempTree tree;
    const std::string current = LineOf(Now(), "current");
    tree.WriteFile("Velsum.log", current);
    tree.WriteFile("Velsum.log~", "older copy\n");
    FWLogStream log;
    // The current first line is from today and no limit is set, so only the rotate flag moves the
    // log over the older copy, whose content is lost.
    log.Open(tree.Path("Velsum.log"), true);
    EXPECT_EQ(tree.Read("Velsum.log~"), current);
    EXPECT_EQ(tree.Read("Velsum.log"), "");
    log.Close();
}

TEST(LogOpen, ALogWhoseFirstLineIsOldRotatesByTheDayLimit) {
    struct Case {
        int32_t maxDays;
        bool rotated;
    };
    // The first line is three local days old.
    const Case cases[] = {{0, false}, {1, true}, {3, true}, {10, false}, {-1, false}};
    // With the first line three days old, 0 and -1 disable the day limit, 1 and 3 rotate (an age
    // equal to the limit is enough) and 10 keeps the file. The limit is set before Open so that
    // Open applies it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxDays);
        TempTree tree;
        const std::string old = LineOf(Now() - 3 * SecondsPerDay, "three days ago");
        tree.WriteFile("Velsum.log", old);
        FWLogStream log;
        log.m_maxDays = c.maxDays;
        log.Open(tree.Path("Velsum.log"), false);
        EXPECT_EQ(tree.Exists("Velsum.log~"), c.rotated);
        EXPECT_EQ(tree.Read("Velsum.log"), c.rotated ? "" : old);
        log.Close();
    }
}

TEST(LogOpen, ALogDatedInTheFutureRotatesWithoutAnyLimit) {
    TempTree tree;
    const std::string future = LineOf(Now() + 2 * SecondsPerDay, "the day after tomorrow");
    tree.WriteFile("Velsum.log", future);
    FWLogStream log;
    // A first line dated two days ahead rotates even with m_maxDays at 0 and the initial size
    // limit.
    log.Open(tree.Path("Velsum.log"), false);
    EXPECT_EQ(tree.Read("Velsum.log~"), future);
    EXPECT_EQ(tree.Read("Velsum.log"), "");
    log.Close();
}

TEST(LogOpen, ALogAtItsSizeLimitRotatesOnOpen) {
    TempTree tree;
    const std::string content = LineOf(Now(), std::string(80, 's'));
    tree.WriteFile("Velsum.log", content);
    FWLogStream log;
    // A file exactly at m_maxSize rotates on Open, while a limit one byte higher keeps it, so the
    // test is size at or over the limit.
    log.m_maxSize = static_cast<int64_t>(content.size());
    log.Open(tree.Path("Velsum.log"), false);
    EXPECT_EQ(tree.Read("Velsum.log~"), content);
    log.Close();

    // The first Open emptied the log, so it is written afresh before the same stream is reopened.
    tree.WriteFile("Velsum.log", content);
    log.m_maxSize = static_cast<int64_t>(content.size()) + 1;
    log.Open(tree.Path("Velsum.log"), false);
    EXPECT_EQ(tree.Read("Velsum.log"), content);
    log.Close();
}

TEST(LogRotation, TheFirstWriteAtTheSizeLimitRotatesBeforeWriting) {
    TempTree tree;
    tree.WriteFile("Velsum.log~", "replaced copy\n");
    tree.WriteFile("Velsum.log", "");
    FWLogStream log;
    log.Open(tree.Path("Velsum.log"), false);
    log.m_maxSize = 100;
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {
        log.WriteText(FWFormat("line %05d", i));
        lines.push_back(log.FormatTimestamp() + FWFormat(" line %05d\n", i));
        ASSERT_EQ(lines.back().size(), 29u);
    }
    log.Close();
    // Four lines make 116 bytes: the fifth write found the limit reached and began a new file.
    EXPECT_EQ(tree.Read("Velsum.log~"), lines[0] + lines[1] + lines[2] + lines[3]);
    EXPECT_EQ(tree.Read("Velsum.log"), lines[4]);
}

TEST(LogRotation, TheFirstWriteOnANewDayRotatesByTheDayLimit) {
    TempTree tree;
    const std::string old = LineOf(Now() - SecondsPerDay - 60, "yesterday");
    tree.WriteFile("Velsum.log", old);
    FWLogStream log;
    // The programs set the limits after Open, so this Open keeps the file.
    log.Open(tree.Path("Velsum.log"), false);
    EXPECT_EQ(tree.Read("Velsum.log"), old);
    log.m_maxDays = 1;
    // The first write after the limit is set finds a first line from an earlier day and rotates;
    // the second finds a file begun today and does not.
    log.WriteText("today");
    const std::string today = log.FormatTimestamp() + " today\n";
    log.WriteText("still today");
    const std::string stillToday = log.FormatTimestamp() + " still today\n";
    log.Close();
    EXPECT_EQ(tree.Read("Velsum.log~"), old);
    EXPECT_EQ(tree.Read("Velsum.log"), today + stillToday);
}

TEST(LogRotation, TheSizeLimitCountsTheBytesOfEveryWriterOfTheFile) {
    TempTree tree;
    FWLogStream quiet;
    FWLogStream busy;
    quiet.Open(tree.Path("Velsum.log"), false);
    busy.Open(tree.Path("Velsum.log"), false);
    quiet.m_maxSize = 100;
    // busy keeps the initial size limit, so its four 29-byte writes never rotate; they bring the
    // file to 116 bytes, which quiet's limit of 100 catches on its first write.
    for (int i = 0; i < 4; ++i) {
        busy.WriteText(FWFormat("busy %05d", i));
    }
    // quiet wrote nothing itself, but the file holds 116 bytes.
    quiet.WriteText("quiet line");
    const std::string quietLine = quiet.FormatTimestamp() + " quiet line\n";
    EXPECT_EQ(SplitLines(tree.Read("Velsum.log~")).size(), 4u);
    EXPECT_EQ(tree.Read("Velsum.log"), quietLine);
    quiet.Close();
    busy.Close();
}

TEST(LogRotation, AnotherWriterContinuesInTheNewFileNotTheMovedOne) {
    TempTree tree;
    FWLogStream rotating;
    FWLogStream other;
    rotating.Open(tree.Path("Velsum.log"), false);
    other.Open(tree.Path("Velsum.log"), false);
    // With a limit of 1, any non-empty file makes this stream's next write rotate.
    rotating.m_maxSize = 1;
    other.WriteText("other 1");
    const std::string other1 = other.FormatTimestamp() + " other 1\n";
    rotating.WriteText("rotating");
    const std::string rotatingLine = rotating.FormatTimestamp() + " rotating\n";
    // other opened the file that rotatingLine's write moved to the copy, yet its next line is
    // expected in the new log after rotatingLine.
    other.WriteText("other 2");
    const std::string other2 = other.FormatTimestamp() + " other 2\n";
    EXPECT_EQ(tree.Read("Velsum.log~"), other1);
    EXPECT_EQ(tree.Read("Velsum.log"), rotatingLine + other2);

    // A log removed from under a writer is created again.
    ASSERT_EQ(unlink(tree.Path("Velsum.log").c_str()), 0);
    // The path is gone while other still wrote to it; this write must create the file again and
    // hold only its own line.
    other.WriteText("other 3");
    EXPECT_EQ(tree.Read("Velsum.log"), other.FormatTimestamp() + " other 3\n");
    rotating.Close();
    other.Close();
}

// Records each rotation of a shared log as it happens, under the log's lock: the lines of the
// "~" copy about to be replaced go to a file of dropped lines, and a journal keeps how many
// lines the replaced copy held and how many the moved log held. A moved log that gained a line
// afterwards would show as a copy holding more lines than its log held when it moved.
class RotationRecorder {
public:
    // Both record files sit beside the log but under other names, so Collect's reading of the log
    // and its copy never includes them.
    explicit RotationRecorder(const TempTree& tree)
        : dropped_(tree.Path("dropped")), journal_(tree.Path("journal")) {}

    // The hook captures this, so the recorder must outlive every stream given the hook. In the
    // forked writers each process has its own copy of the recorder, but all append to the same two
    // files. Lines are counted by LF in both the copy and the log.
    FWLogStream::RotationHook Hook() const {
        return [this](const std::string& path) {
            const std::string copy = ReadFile(path + "~");
            AppendFile(dropped_, copy);
            AppendFile(journal_, FWFormat("%zu %zu\n", CountLines(copy), CountLines(ReadFile(path))));
        };
    }

    // Checks the journal against the final copy and returns every line ever written, in order.
    std::vector<std::string> Collect(const TempTree& tree) const {
        std::vector<std::pair<size_t, size_t>> rotations;
        for (const std::string& entry : SplitLines(ReadFile(journal_))) {
            size_t dropped = 0;
            size_t moved = 0;
            EXPECT_EQ(sscanf(entry.c_str(), "%zu %zu", &dropped, &moved), 2) << entry;
            rotations.emplace_back(dropped, moved);
        }
        const std::string copy = ReadFile(tree.Path("Velsum.log~"));
        for (size_t i = 0; i < rotations.size(); ++i) {
            // Rotation i replaces the copy made by rotation i-1, so the lines it drops must equal
            // the lines that rotation moved; the first finds no copy and must record 0. Journal
            // entries "0 25", "25 25" pass; "0 25", "26 25" would mean a moved log gained a line.
            const size_t movedBefore = i == 0 ? 0 : rotations[i - 1].second;
            EXPECT_EQ(rotations[i].first, movedBefore) << "rotation " << i;
        }
        if (!rotations.empty()) {
            // The log moved by the last rotation is the copy still on disk, so it must hold that
            // count.
            EXPECT_EQ(CountLines(copy), rotations.back().second) << "final copy";
        }
        rotationCount_ = rotations.size();
        // Dropped copies first, then the final copy, then the current log: the order of rotation,
        // so each writer's lines come out in the order written.
        std::vector<std::string> lines = SplitLines(ReadFile(dropped_));
        for (const std::string& file : {copy, ReadFile(tree.Path("Velsum.log"))}) {
            const std::vector<std::string> more = SplitLines(file);
            lines.insert(lines.end(), more.begin(), more.end());
        }
        return lines;
    }
    size_t RotationCount() const { return rotationCount_; }

private:
    // A missing file reads as empty, which the first rotation and a never-written journal rely on.
    static std::string ReadFile(const std::string& path) {
        std::string content;
        if (FILE* in = fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t got;
            while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
                content.append(buffer, got);
            }
            fclose(in);
        }
        return content;
    }
    static void AppendFile(const std::string& path, const std::string& text) {
        if (FILE* out = fopen(path.c_str(), "ab")) {
            fwrite(text.data(), 1, text.size(), out);
            fclose(out);
        }
    }
    // Only LF counts, matching SplitLines, which gives one element per LF-terminated line.
    static size_t CountLines(const std::string& text) {
        size_t count = 0;
        for (const char c : text) {
            count += c == '\n' ? 1 : 0;
        }
        return count;
    }

    std::string dropped_;
    std::string journal_;
    // Mutable so the const Collect can record the count for RotationCount; it stays 0 until
    // Collect runs.
    mutable size_t rotationCount_ = 0;
};

constexpr int LinesPerWriter = 300;
// Each line is 61 bytes: 17 for the stamp, a blank, 42 for the text and an LF. 24 lines make 1464,
// so the 25th is written and the 26th write rotates a 1525-byte file, giving 24 rotations over two
// writers' 600 lines.
constexpr int64_t SmallLimit = 1500;
const char* const Padding = "-padding-to-make-the-line-longer-";

std::string WriterText(int writer, int line) {
    return FWFormat("W%d %05d %s", writer, line, Padding);
}

// Every line of every writer exactly once, whole, and in each writer's order.
void ExpectEveryLineOnceInOrder(const std::vector<std::string>& lines, int writers) {
    const std::regex shape(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d W(\d) (\d{5}) (.*))");
    std::vector<int> next(static_cast<size_t>(writers), 0);
    for (const std::string& line : lines) {
        std::smatch match;
        // The whole line must match and its tail must equal Padding exactly, so a line cut short
        // or joined to another is reported rather than counted.
        if (!std::regex_match(line, match, shape) || match[3] != Padding) {
            ADD_FAILURE() << "torn or foreign line: " << line;
            continue;
        }
        const int writer = std::stoi(match[1]);
        const int number = std::stoi(match[2]);
        // An ASSERT in this void helper only returns from it.
        ASSERT_LT(writer, writers) << line;
        // next holds each writer's expected number, so a skipped, repeated or reordered line
        // breaks the equality.
        EXPECT_EQ(number, next[static_cast<size_t>(writer)]) << "writer " << writer;
        next[static_cast<size_t>(writer)] = number + 1;
    }
    for (int writer = 0; writer < writers; ++writer) {
        EXPECT_EQ(next[static_cast<size_t>(writer)], LinesPerWriter) << "writer " << writer;
    }
    // Lines reported as torn or foreign above still count in the total, so it also differs.
    EXPECT_EQ(lines.size(), static_cast<size_t>(writers * LinesPerWriter));
}

void WriteNumberedLines(FWLogStream& log, int writer) {
    for (int line = 0; line < LinesPerWriter; ++line) {
        log.WriteText(WriterText(writer, line));
    }
}

TEST(LogSharing, TwoProcessesAppendingAndRotatingLoseNoLine) {
    TempTree tree;
    RotationRecorder recorder(tree);
    const std::string path = tree.Path("Velsum.log");
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    constexpr int Writers = 2;
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Each child closes its own copy of the write end; while any write end stays open,
            // read never sees end of file.
            close(start[1]);
            // Both wait for the parent to close the pipe, so their writes overlap.
            char ignored;
            // read returns 0 only at end of file, once every write end is closed, so started is
            // false if the read fails or data arrives.
            const bool started = read(start[0], &ignored, 1) == 0;
            FWLogStream log;
            // Set before Open so that Open's own rotation of the missing log is recorded.
            log.SetRotationHook(recorder.Hook());
            log.Open(path, false);
            // Set after Open, as the programs do, so it governs only the writes.
            log.m_maxSize = SmallLimit;
            WriteNumberedLines(log, writer);
            log.Close();
            // _exit ends the forked copy of the test process without running the exit handlers and
            // static destructors it inherited; status 1 marks a child whose barrier failed.
            _exit(started ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    // Closing the parent's write end releases both children together.
    close(start[1]);
    // Bounded wait: a minute at most, polled every 10 ms.
    std::map<pid_t, int> results;
    for (int poll = 0; poll < 6000 && results.size() < children.size(); ++poll) {
        for (const pid_t child : children) {
            int status = 0;
            if (results.count(child) == 0 && waitpid(child, &status, WNOHANG) == child) {
                results[child] = status;
            }
        }
        if (results.size() < children.size()) {
            usleep(10000);
        }
    }
    for (const pid_t child : children) {
        if (results.count(child) == 0) {
            // A child still running after the wait is killed and reaped so it does not outlive the
            // test.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            ADD_FAILURE() << "writer " << child << " did not end";
        } else {
            EXPECT_TRUE(WIFEXITED(results[child]) && WEXITSTATUS(results[child]) == 0);
        }
    }
    ExpectEveryLineOnceInOrder(recorder.Collect(tree), Writers);
    // The limit forced many rotations (the first Open's rotation of the missing log included).
    EXPECT_GT(recorder.RotationCount(), 10u);
}

TEST(LogSharing, ThreadsWritingOneLogNeverMixTheirLines) {
    TempTree tree;
    RotationRecorder recorder(tree);
    FWLogStream log;
    // One stream shared by four threads: its writes and rotations must come out as whole lines,
    // every line once, in each thread's order.
    log.SetRotationHook(recorder.Hook());
    log.Open(tree.Path("Velsum.log"), false);
    log.m_maxSize = SmallLimit;
    constexpr int Writers = 4;
    std::vector<std::thread> threads;
    for (int writer = 0; writer < Writers; ++writer) {
        threads.emplace_back([&log, writer] { WriteNumberedLines(log, writer); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    log.Close();
    ExpectEveryLineOnceInOrder(recorder.Collect(tree), Writers);
    EXPECT_GT(recorder.RotationCount(), 10u);
}

}  // namespace
