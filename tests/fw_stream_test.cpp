/*
 * Tests FWFile and FWFileOpen against real files in a TempTree. Each test builds files, drives a
 * stream through open, read, write, seek, flush and close, and checks the return values and the
 * status the stream keeps, whose texts are built with CantOpen and Failed. Streams open lazily on
 * their first operation, so a failed open shows at that operation and the next operation tries
 * again. Cases that could block or that need to lose root run in child processes: RunUnprivileged
 * for permission checks, ResultWithin for reads of FIFOs and devices. /dev/full plays a disk that
 * takes opens but refuses every written byte.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWLogStream.h"
#include "FWParsedContext.h"
#include "FWStatistics.h"
#include "FWStream.h"
#include "fw_temp_tree.h"

namespace {

// Text a failed open leaves in the status or an exception; mode is the word the stream reports,
// and the cases below expect "write" for Append mode as well as for Write.
std::string CantOpen(const std::string& path, const std::string& mode, const std::string& reason) {
    return "Cannot open file " + path + " mode=" + mode + " (" + reason + ")";
}

// Text for a read or write that failed on an opened stream, e.g. Failed("write", "No space left on
// device") gives "write operation failed (No space left on device)".
std::string Failed(const std::string& operation, const std::string& reason) {
    return operation + " operation failed (" + reason + ")";
}

// Every status checked here carries Info severity, failures included, so the severity is asserted
// next to the code and the text.
void ExpectStatus(const FWStream& stream, int code, const std::string& text) {
    const FWNotification status = stream.GetStatus();
    EXPECT_EQ(status.GetCode(), code);
    EXPECT_EQ(status.GetText(), text);
    EXPECT_EQ(status.GetSeverity(), FWNotificationSeverity::Info);
}

// Code 0 with an empty text; since a later success does not reset an earlier failure, this holds
// only for streams that never failed.
void ExpectCleanStatus(const FWStream& stream) {
    ExpectStatus(stream, 0, "");
}

// A text of the given length whose bytes differ from chunk to chunk, so a misplaced chunk shows.
std::string Pattern(size_t length) {
    // Builds the text byte by byte so each position gets a letter from its own index.
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // i/7 makes runs of seven equal letters, so without the second term the text would repeat
        // every 7 * 26 = 182 bytes; i/100000 shifts each 100000-byte block by one letter, e.g. i =
        // 99999 gives 'l' but i = 100000 gives 'm' instead of 'l', so a chunk moved by a multiple
        // of 182 still shows.
        text[i] = static_cast<char>('a' + (i / 7 + i / 100000) % 26);
    }
    return text;
}

// Runs body in a child process without root's right to ignore permissions (as "nobody" when the
// tests run as root) and hands back the text it returned.
std::string RunUnprivileged(const std::function<std::string()>& body) {
    // The child writes its whole result once and exits; the parent reads until end of file.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        // The child keeps only the write end, so its exit is the one thing that closes the pipe.
        close(pipeEnds[0]);
        std::string result;
        // The group is dropped before the user, since after setuid to a non-root user the process
        // can no longer change its group; a failed drop comes back as a text instead of running
        // body with root's rights.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            result = "cannot drop root";
        } else {
            result = body();
        }
        // The exit code records a short write, but the parent never looks at it: a short result
        // just compares unequal in the test.
        const ssize_t written = write(pipeEnds[1], result.data(), result.size());
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    // Closing the parent's own write end is what lets read return 0 once the child exits; left
    // open, the loop would wait on it until the poll timeout.
    close(pipeEnds[1]);
    std::string result;
    if (child < 0) {
        close(pipeEnds[0]);
        return "fork failed";
    }
    // Bounded: the child ends at once; ten seconds without a byte or its end count as a hang.
    char buffer[4096];
    // At most 1000 reads of up to 4096 bytes, about 4 MB, each waiting up to ten seconds for data.
    for (int reads = 0; reads < 1000; ++reads) {
        struct pollfd ready = {pipeEnds[0], POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) {
            kill(child, SIGKILL);
            result = "child did not answer";
            break;
        }
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        // 0 is end of file after the child exited; a read error also ends the loop with what was
        // gathered so far.
        if (got <= 0) {
            break;
        }
        result.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    // Reaps the child, also one killed above, so no zombie process is left behind.
    waitpid(child, &status, 0);
    return result;
}

// Three modes, each with an existing and a missing path: construction alone must neither open,
// truncate nor create a file.
TEST(FileStream, ConstructionOpensNothingAndLeavesAnEmptyInfoStatus) {
    TempTree tree;
    tree.WriteFile("kept", "content");
    for (const FWFileMode mode : {FWFileMode::Append, FWFileMode::Write, FWFileMode::Read}) {
        SCOPED_TRACE(static_cast<int>(mode));
        FWFile file(tree.Path("kept"), mode, true);
        FWFile missing(tree.Path("missing"), mode, true);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.Tell(), 0);
        ExpectCleanStatus(file);
    }
    // Neither the Write-mode file truncated its file nor any mode created one.
    EXPECT_EQ(tree.Read("kept"), "content");
    EXPECT_FALSE(tree.Exists("missing"));
}

TEST(FileStream, OperationsOutsideTheModeOrWithoutPathAreNotAvailable) {
    TempTree tree;
    tree.WriteFile("f", "data");
    struct Case {
        const char* name;
        std::string path;
        FWFileMode mode;
        std::function<bool(FWFile&)> operation;
        const char* word;
    };
    std::string out;
    // All read cases share out; it is still empty at the end, which shows no refused read appended
    // anything.
    const auto read = [&](FWFile& f) { return f.Read(out, 10, -1); };
    const auto seek = [](FWFile& f) { return f.Seek(0, false); };
    const auto write = [](FWFile& f) { return f.Write("x"); };
    // The cases without a path show that an empty path is reported as an unavailable operation
    // (10006), not as a failed open.
    const Case cases[] = {
        {"read on Append", tree.Path("f"), FWFileMode::Append, read, "read"},
        {"read on Write", tree.Path("f"), FWFileMode::Write, read, "read"},
        {"seek on Append", tree.Path("f"), FWFileMode::Append, seek, "seek"},
        {"seek on Write", tree.Path("f"), FWFileMode::Write, seek, "seek"},
        {"write on Read", tree.Path("f"), FWFileMode::Read, write, "write"},
        {"read without path", "", FWFileMode::Read, read, "read"},
        {"seek without path", "", FWFileMode::Read, seek, "seek"},
        {"write without path", "", FWFileMode::Write, write, "write"},
        {"append without path", "", FWFileMode::Append, write, "write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FWFile file(c.path, c.mode, true);
        EXPECT_FALSE(c.operation(file));
        ExpectStatus(file, 10006, std::string("Operation ") + c.word + " not available");
        EXPECT_FALSE(file.IsOpen());
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(tree.Read("f"), "data");
}

// Write mode truncates at the open made by the first write, not at construction, and the reopen
// after Close truncates again: "onetwo", then "three".
TEST(FileStream, WriteModeTruncatesOnFirstWriteAndAgainAfterClose) {
    TempTree tree;
    tree.WriteFile("f", "old content");
    FWFile file(tree.Path("f"), FWFileMode::Write, true);
    EXPECT_TRUE(file.Write("one"));
    EXPECT_TRUE(file.Write("two"));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(tree.Read("f"), "onetwo");
    EXPECT_TRUE(file.Write("three"));
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(tree.Read("f"), "three");
    ExpectCleanStatus(file);
}

TEST(FileStream, AppendModeKeepsWhatTheFileHeld) {
    TempTree tree;
    tree.WriteFile("f", "old");
    {
        // Both streams exist before either writes; since opening is lazy, second opens after first
        // has closed and appends after "-first".
        FWFile first(tree.Path("f"), FWFileMode::Append, true);
        FWFile second(tree.Path("f"), FWFileMode::Append, true);
        EXPECT_TRUE(first.Write("-first"));
        EXPECT_TRUE(first.Close());
        EXPECT_TRUE(second.Write("-second"));
    }  // the destructor closes
    EXPECT_EQ(tree.Read("f"), "old-first-second");
}

TEST(FileStream, WritingAnEmptyTextCreatesAnEmptyFile) {
    TempTree tree;
    for (const FWFileMode mode : {FWFileMode::Write, FWFileMode::Append}) {
        const std::string name = mode == FWFileMode::Write ? "w" : "a";
        FWFile file(tree.Path(name), mode, true);
        // Writing an empty text still opens, and so creates, the file, leaving it with size 0.
        EXPECT_TRUE(file.Write(""));
        EXPECT_TRUE(file.IsOpen());
        EXPECT_TRUE(tree.Exists(name));
        EXPECT_TRUE(file.Close());
        EXPECT_EQ(tree.Read(name), "");
    }
}

TEST(FileStream, ReadAppendsUpToCountAndStopsAtTheEnd) {
    TempTree tree;
    tree.WriteFile("four", "abcd");
    FWFile file(tree.Path("four"), FWFileMode::Read, true);
    std::string out = "kept:";
    // Read appends to out instead of replacing it; count 10 on a 4-byte file gives 4 bytes and
    // success.
    EXPECT_TRUE(file.Read(out, 10, -1));
    EXPECT_EQ(out, "kept:abcd");
    EXPECT_EQ(file.Tell(), 4);
    // At the end: nothing more, and still no failure.
    EXPECT_TRUE(file.Read(out, 10, -1));
    EXPECT_EQ(out, "kept:abcd");

    struct Case {
        uint32_t count;
        int64_t position;
        std::string expected;
    };
    // Each case reads from an explicit position: {2, 1} gives "bc", count 0 gives nothing,
    // FWFileReadToEnd from 2 gives "cd", and position 10, past the 4-byte end, succeeds with
    // nothing.
    const Case cases[] = {
        {2, 1, "bc"}, {0, 0, ""}, {FWFileReadToEnd, 2, "cd"}, {1, 3, "d"}, {5, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        std::string part;
        EXPECT_TRUE(file.Read(part, c.count, c.position));
        EXPECT_EQ(part, c.expected);
    }
    ExpectCleanStatus(file);
}

TEST(FileStream, ReadSeesDataAppendedAfterItReachedTheEnd) {
    TempTree tree;
    tree.WriteFile("log", "first\n");
    FWFile reader(tree.Path("log"), FWFileMode::Read, true);
    std::string out;
    // The reader is at the end before the append; its next read must still pick up the new bytes,
    // so an end once reached is not final.
    EXPECT_TRUE(reader.Read(out, FWFileReadToEnd, -1));
    FWFile writer(tree.Path("log"), FWFileMode::Append, true);
    EXPECT_TRUE(writer.Write("second\n"));
    EXPECT_TRUE(writer.Close());
    EXPECT_TRUE(reader.Read(out, FWFileReadToEnd, -1));
    EXPECT_EQ(out, "first\nsecond\n");
}

TEST(FileStream, LargeFilesReadAndCopyInChunksUnchanged) {
    TempTree tree;
    // Two full chunks plus 12345 bytes makes the last chunk a partial one, so chunk boundaries and
    // the short tail are both exercised.
    const std::string content = Pattern(2 * FWFileChunkSize + 12345);
    tree.WriteFile("big", content);
    FWFile source(tree.Path("big"), FWFileMode::Read, true);
    EXPECT_EQ(source.ReadAll(true), content);

    // Rewinds source, which ReadAll left at its end, before the copy.
    EXPECT_TRUE(source.Seek(0, false));
    FWFile target(tree.Path("copy"), FWFileMode::Write, true);
    EXPECT_TRUE(target.WriteFrom(source));
    EXPECT_TRUE(target.Close());
    EXPECT_EQ(tree.Read("copy"), content);
    ExpectCleanStatus(source);
    ExpectCleanStatus(target);
}

TEST(FileStream, SeekMovesFromTheStartOrBeforeTheEnd) {
    TempTree tree;
    tree.WriteFile("f", "0123456789");
    FWFile file(tree.Path("f"), FWFileMode::Read, true);
    std::string out;
    // true counts back from the end: 10 - 3 = 7, so the following read gives "789".
    EXPECT_TRUE(file.Seek(3, true));
    EXPECT_EQ(file.Tell(), 7);
    EXPECT_TRUE(file.Read(out, 10, -1));
    EXPECT_EQ(out, "789");
    EXPECT_TRUE(file.Seek(2, false));
    EXPECT_EQ(file.Tell(), 2);
    out.clear();
    EXPECT_TRUE(file.Read(out, 3, -1));
    EXPECT_EQ(out, "234");
    ExpectCleanStatus(file);
}

TEST(FileStream, SeekBeforeTheStartFailsWithTheSizeMessageAndLeavesThePosition) {
    TempTree tree;
    tree.WriteFile("short", "0123456789");
    FWFile file(tree.Path("short"), FWFileMode::Read, true);
    std::string out;
    EXPECT_TRUE(file.Read(out, 4, -1));
    // From the end, 1024 lands at 10 - 1024, before the start; the failure leaves the position at
    // 4, so the next read gives "45".
    EXPECT_FALSE(file.Seek(1024, true));
    ExpectStatus(file, 10014, "Size exceeded (" + tree.Path("short") + ")");
    out.clear();
    EXPECT_TRUE(file.Read(out, 2, -1));
    EXPECT_EQ(out, "45");
    // A negative position counted from the start fails in the same way.
    EXPECT_FALSE(file.Seek(-1, false));
    ExpectStatus(file, 10014, "Size exceeded (" + tree.Path("short") + ")");
    // A Read whose position cannot be reached fails with the seek's status.
    EXPECT_FALSE(file.Read(out, 2, -5));
    ExpectStatus(file, 10014, "Size exceeded (" + tree.Path("short") + ")");
}

TEST(FileStream, FailedOpensNameThePathTheModeAndTheReason) {
    TempTree tree;
    tree.MakeDirectory("dir");
    struct Case {
        const char* name;
        std::string path;
        FWFileMode mode;
        std::string expected;
    };
    // Append reports its mode as "write"; control bytes in a path show escaped in the message, a
    // newline as backslash-n, while the open itself uses the raw path.
    const Case cases[] = {
        {"read a missing file", tree.Path("missing"), FWFileMode::Read,
         CantOpen(tree.Path("missing"), "read", "No such file or directory")},
        {"write in a missing directory", tree.Path("none/f"), FWFileMode::Write,
         CantOpen(tree.Path("none/f"), "write", "No such file or directory")},
        {"append in a missing directory", tree.Path("none/f"), FWFileMode::Append,
         CantOpen(tree.Path("none/f"), "write", "No such file or directory")},
        {"write a directory", tree.Path("dir"), FWFileMode::Write,
         CantOpen(tree.Path("dir"), "write", "Is a directory")},
        {"read a missing file whose name holds control bytes", tree.Path("a\nb\t\x01"), FWFileMode::Read,
         CantOpen(tree.Path("a\\nb\\t\\x01"), "read", "No such file or directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FWFile file(c.path, c.mode, true);
        std::string out;
        // Read mode fails at its read, the other modes at their write; either way it is the lazy
        // open that fails.
        const bool done = c.mode == FWFileMode::Read ? file.Read(out, 10, -1) : file.Write("x");
        EXPECT_FALSE(done);
        EXPECT_FALSE(file.IsOpen());
        ExpectStatus(file, 10012, c.expected);
    }
    // Seek opens for reading too and names the same mode.
    FWFile seeker(tree.Path("missing"), FWFileMode::Read, true);
    EXPECT_FALSE(seeker.Seek(0, true));
    ExpectStatus(seeker, 10012, CantOpen(tree.Path("missing"), "read", "No such file or directory"));
}

TEST(FileStream, AFailedOpenIsTriedAgainByTheNextOperation) {
    TempTree tree;
    FWFile file(tree.Path("later"), FWFileMode::Read, true);
    std::string out;
    // The first Read fails to open; once the file exists, the same stream opens it on the next
    // Read.
    EXPECT_FALSE(file.Read(out, 10, -1));
    tree.WriteFile("later", "now here");
    EXPECT_TRUE(file.Read(out, 10, -1));
    EXPECT_EQ(out, "now here");
    // The status keeps the last failure; a success does not clear it.
    ExpectStatus(file, 10012, CantOpen(tree.Path("later"), "read", "No such file or directory"));
}

TEST(FileStream, DeniedAccessReadsAsPermissionDenied) {
    TempTree tree;
    // A 0755 root lets the unprivileged child reach the file, so the only refusal comes from the
    // file's own permissions.
    ASSERT_EQ(chmod(tree.Root().c_str(), 0755), 0);
    tree.WriteFile("secret", "hidden", 0);
    const std::string path = tree.Path("secret");
    const std::string readText = RunUnprivileged([&] {
        FWFile file(path, FWFileMode::Read, true);
        std::string out;
        // Returns the content on success or the status text on failure, so an unexpected success
        // shows in the comparison.
        return file.Read(out, 10, -1) ? "read " + out : file.GetStatus().GetText();
    });
    EXPECT_EQ(readText, CantOpen(path, "read", "Permission denied"));
    const std::string writeText = RunUnprivileged([&] {
        FWFile file(path, FWFileMode::Write, true);
        return file.Write("x") ? std::string("written") : file.GetStatus().GetText();
    });
    EXPECT_EQ(writeText, CantOpen(path, "write", "Permission denied"));
    // The refused Write-mode attempt must not have truncated the file.
    EXPECT_EQ(tree.Read("secret"), "hidden");
}

// A stream opens the framework's and the archive's own files: a lock another process holds on one
// refuses nothing (only the copy of a source asks who holds a lock).
TEST(FileStream, AFileHeldUnderAnExclusiveLockOpensAllTheSame) {
    TempTree tree;
    tree.WriteFile("held", "precious");
    const int holder = open(tree.Path("held").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // flock locks are advisory: the stream's opens ignore them, and reading and rewriting both
    // succeed while the lock is held.
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    FWFile reader(tree.Path("held"), FWFileMode::Read, true);
    std::string out;
    EXPECT_TRUE(reader.Read(out, 100, -1));
    EXPECT_EQ(out, "precious");
    FWFile writer(tree.Path("held"), FWFileMode::Write, true);
    EXPECT_TRUE(writer.Write("rewritten"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(tree.Read("held"), "rewritten");
    close(holder);
}

// A FIFO (or a device) in a file's place is refused when it is opened for reading, at once: a
// read of one would wait for a writer that never comes. Each case runs in a child that an alarm
// ends, so a wait fails the test instead of hanging it.
TEST(FileStream, AFifoOrDeviceIsRefusedForReadingWithoutWaiting) {
    TempTree tree;
    tree.MakeFifo("pipe");
    // A named FIFO and a character device must both be refused with the same "not a regular file"
    // reason.
    for (const std::string& path : {tree.Path("pipe"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        const std::string expected = CantOpen(path, "read", "not a regular file");
        EXPECT_EQ(ResultWithin(10,
                               [&path] {
                                   // Runs inside ResultWithin, so a read that blocked would end in
                                   // the ten-second bound instead of hanging the run.
                                   FWFile file(path, FWFileMode::Read, true);
                                   std::string out;
                                   const bool read = file.Read(out, 10, -1);
                                   return (read ? "read " : "refused ") + file.GetStatus().GetText();
                               }),
                  "refused " + expected);
        // Not taken for a missing file either.
        EXPECT_EQ(ResultWithin(10,
                               [&path] {
                                   FWFile file(path, FWFileMode::Read, true);
                                   try {
                                       // ReadAll(false) lets a missing file pass as empty; a FIFO
                                       // must still raise FWECantOpen.
                                       return "read " + file.ReadAll(false);
                                   } catch (const FWECantOpen& e) {
                                       return e.GetText();
                                   }
                               }),
                  expected);
    }
}

// Settings, statistics and the program log read their files whole: a FIFO named like one of
// them fails the read (or, for the log, is moved aside like an unreadable log) instead of
// stopping the program.
TEST(FileStream, TheFrameworksFileReadersRefuseAFifo) {
    TempTree tree;
    // A FIFO under each name the readers below open, one of them holding a newline.
    for (const char* name : {"Velsum.cf", "Velsum\n.cf", "Velsum.stat", "Velsum.log"}) {
        tree.MakeFifo(name);
    }
    const std::string settings = tree.Path("Velsum.cf");
    // The failure names the file once, its line break escaped.
    const std::string oddSettings = tree.Path("Velsum\n.cf");
    const std::string statistics = tree.Path("Velsum.stat");
    const auto loadSettings = [](const std::string& path) {
        // A settings load reports a failed open as an FWException from Load, caught in the loop
        // below.
        FWParsedContext context(std::make_unique<FWIniParser>("2.1"));
        context.SetFile(path, false);
        FWObjectList objects;
        context.Load(objects);
    };
    const struct {
        const char* name;
        std::function<void()> read;
        std::string failure;
    } readers[] = {
        {"settings", [&] { loadSettings(settings); },
         "load operation failed (" + CantOpen(settings, "read", "not a regular file") + ")"},
        {"settings under a name with a line break", [&] { loadSettings(oddSettings); },
         "load operation failed (" + CantOpen(tree.Path("Velsum\\n.cf"), "read", "not a regular file") + ")"},
        {"statistics", [&statistics] { FWStatistics().Load(statistics); },
         CantOpen(statistics, "read", "not a regular file")},
    };
    // Each reader runs bounded, and the caught exception's text is compared with the expected
    // failure.
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(ResultWithin(10,
                               [&reader] {
                                   try {
                                       reader.read();
                                       return std::string("read");
                                   } catch (const FWException& e) {
                                       return e.GetText();
                                   }
                               }),
                  reader.failure);
    }

    // The log stream must not fail on the FIFO: the checks below expect it moved aside to
    // Velsum.log~ and a new regular file opened in its place.
    const std::string log = tree.Path("Velsum.log");
    EXPECT_EQ(ResultWithin(10,
                           [&log] {
                               FWLogStream stream;
                               stream.Open(log, false);
                               const bool open = stream.IsOpen();
                               stream.Write("line", "");
                               stream.Close();
                               return std::string(open ? "open" : "closed");
                           }),
              "open");
    // lstat, not stat, so the moved entry itself is shown to still be the FIFO.
    struct stat moved {};
    ASSERT_EQ(::lstat(tree.Path("Velsum.log~").c_str(), &moved), 0);
    EXPECT_TRUE(S_ISFIFO(moved.st_mode));
    // The written text shows up as " line\n" inside the new log; what precedes it is not checked.
    EXPECT_NE(tree.Read("Velsum.log").find(" line\n"), std::string::npos);
}

TEST(FileStream, ANewFileModeRefusesAnExistingFileOrLink) {
    TempTree tree;
    tree.WriteFile("existing", "precious");
    tree.MakeLink(tree.Path("existing"), "link");

    for (const char* name : {"existing", "link"}) {
        // Reset so that a stale EEXIST cannot pass the check.
        errno = 0;
        // "wxb" creates exclusively: an existing file and a symbolic link to it are both refused
        // with EEXIST, and the file behind the link stays untouched.
        EXPECT_EQ(FWFileOpen(tree.Path(name), "wxb", false), nullptr) << name;
        EXPECT_EQ(errno, EEXIST) << name;
    }
    EXPECT_EQ(tree.Read("existing"), "precious");

    FILE* created = FWFileOpen(tree.Path("new"), "wxb", false);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(std::fputs("fresh", created), 1);
    EXPECT_EQ(std::fclose(created), 0);
    EXPECT_EQ(tree.Read("new"), "fresh");
}

TEST(FileStream, AWriteThatCannotReachTheDiskFailsAtFlushOrClose) {
    // /dev/full takes the open and the buffered write, then refuses every byte.
    FWFile closed("/dev/full", FWFileMode::Write, true);
    EXPECT_TRUE(closed.Write("buffered"));
    EXPECT_FALSE(closed.Close());
    ExpectStatus(closed, 10013, Failed("write", "No space left on device"));
    EXPECT_FALSE(closed.IsOpen());

    FWFile flushed("/dev/full", FWFileMode::Append, true);
    EXPECT_TRUE(flushed.Write("buffered"));
    // Flush pushes the buffer whether or not its argument is true, and so meets the same refusal
    // both times.
    EXPECT_FALSE(flushed.Flush(false));
    ExpectStatus(flushed, 10013, Failed("write", "No space left on device"));

    FWFile synced("/dev/full", FWFileMode::Write, true);
    EXPECT_TRUE(synced.Write("buffered"));
    EXPECT_FALSE(synced.Flush(true));
    ExpectStatus(synced, 10013, Failed("write", "No space left on device"));

    // More than a buffer's worth fails in Write itself.
    FWFile large("/dev/full", FWFileMode::Write, true);
    EXPECT_FALSE(large.Write(Pattern(FWFileChunkSize)));
    ExpectStatus(large, 10013, Failed("write", "No space left on device"));
}

TEST(FileStream, WriteAllRaisesWhenTheDataDoesNotReachTheFile) {
    FWFile full("/dev/full", FWFileMode::Write, true);
    try {
        // WriteAll raises instead of returning false, with the same code a failed write leaves in
        // the status.
        full.WriteAll("text");
        ADD_FAILURE() << "WriteAll returned";
    } catch (const FWEOperationFailed& e) {
        EXPECT_EQ(e.GetText(), Failed("write", "No space left on device"));
        EXPECT_EQ(e.GetCode(), 10013);
    }

    TempTree tree;
    FWFile file(tree.Path("saved"), FWFileMode::Write, true);
    file.WriteAll("all of it");
    // Flushed already, before any Close.
    EXPECT_EQ(tree.Read("saved"), "all of it");
    // Nothing is left to flush, so flushing with true succeeds and the status stays clean.
    EXPECT_TRUE(file.Flush(true));
    ExpectCleanStatus(file);
}

TEST(FileStream, ReadAllRaisesTheOpenFailureOnlyWhenAsked) {
    TempTree tree;
    const std::string path = tree.Path("missing");
    // Without raise, a missing file reads as empty but still leaves the open failure in the
    // status.
    FWFile quiet(path, FWFileMode::Read, true);
    EXPECT_EQ(quiet.ReadAll(false), "");
    ExpectStatus(quiet, 10012, CantOpen(path, "read", "No such file or directory"));

    FWFile loud(path, FWFileMode::Read, true);
    try {
        loud.ReadAll(true);
        ADD_FAILURE() << "ReadAll returned";
    } catch (const FWECantOpen& e) {
        EXPECT_EQ(e.GetText(), CantOpen(path, "read", "No such file or directory"));
        EXPECT_EQ(e.GetCode(), 10012);
    }
}

TEST(FileStream, ReadAllRefusesAFileOverItsLimitWithOrWithoutRaise) {
    TempTree tree;
    tree.WriteFile("ten", "0123456789");
    const std::string path = tree.Path("ten");
    // Limits equal to and above the 10-byte size both succeed, so the limit is inclusive.
    for (const size_t limit : {size_t{10}, size_t{100}}) {
        FWFile file(path, FWFileMode::Read, true);
        EXPECT_EQ(file.ReadAll(true, limit), "0123456789");
    }
    // The default limit, on a sparse file one byte over it.
    tree.WriteFile("huge", "");
    // truncate extends the file to one byte over the limit without writing data, so the large case
    // costs no disk writes.
    ASSERT_EQ(::truncate(tree.Path("huge").c_str(), static_cast<off_t>(FWFileReadAllLimit + 1)), 0);
    const struct {
        std::string path;
        size_t limit;
        bool raise;
    } cases[] = {
        {path, 9, true},
        {path, 0, false},
        {tree.Path("huge"), FWFileReadAllLimit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        FWFile file(c.path, FWFileMode::Read, true);
        try {
            // The huge case calls the form without a limit, so the default limit itself is tested.
            if (c.limit == FWFileReadAllLimit) {
                file.ReadAll(c.raise);
            } else {
                file.ReadAll(c.raise, c.limit);
            }
            ADD_FAILURE() << "ReadAll returned";
        } catch (const FWESizeExceeded& e) {
            // The size refusal raises even when raise is false.
            EXPECT_EQ(e.GetText(), "Size exceeded (" + c.path + ")");
        }
        // Raising also leaves the same text in the status.
        ExpectStatus(file, FWCodeSizeExceeded, "Size exceeded (" + c.path + ")");
    }
}

TEST(FileStream, ReadAllWithoutRaiseLetsOnlyAMissingFilePass) {
    TempTree tree;
    tree.MakeDirectory("dir");
    // A dangling link fails its open with ENOENT like a missing file, yet ReadAll(false) raises
    // for it; only the plain missing path comes back empty.
    tree.MakeLink(tree.Path("gone"), "dangling");
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {tree.Path("dir"), Failed("read", "Is a directory")},
        {tree.Path("dangling"), CantOpen(tree.Path("dangling"), "read", "No such file or directory")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FWFile file(c.path, FWFileMode::Read, true);
        try {
            file.ReadAll(false);
            ADD_FAILURE() << "ReadAll returned";
        } catch (const FWException& e) {
            EXPECT_EQ(e.GetText(), c.text);
        }
    }
    FWFile missing(tree.Path("missing"), FWFileMode::Read, true);
    EXPECT_EQ(missing.ReadAll(false), "");
}

TEST(FileStream, AReadErrorIsAFailureNotAShortFile) {
    // A directory opens for reading here, and every read of it fails.
    TempTree tree;
    tree.MakeDirectory("dir");
    FWFile file(tree.Path("dir"), FWFileMode::Read, true);
    std::string out;
    // The open succeeds here, so the failure is the read's (10013 with the Failed text), not an
    // open failure (10012).
    EXPECT_FALSE(file.Read(out, 10, -1));
    ExpectStatus(file, 10013, Failed("read", "Is a directory"));
    try {
        file.ReadAll(true);
        ADD_FAILURE() << "ReadAll returned";
    } catch (const FWEOperationFailed& e) {
        EXPECT_EQ(e.GetText(), Failed("read", "Is a directory"));
    }
}

TEST(FileStream, WriteFromAnEmptySourceStillCreatesOrTruncatesTheTarget) {
    TempTree tree;
    tree.WriteFile("empty", "");
    tree.WriteFile("target", "old content");
    FWFile source(tree.Path("empty"), FWFileMode::Read, true);
    FWFile target(tree.Path("target"), FWFileMode::Write, true);
    // An empty source copies nothing, but the target is still opened, truncating "old content" to
    // an empty file.
    EXPECT_TRUE(target.WriteFrom(source));
    EXPECT_TRUE(target.Close());
    EXPECT_EQ(tree.Read("target"), "");

    FWFile again(tree.Path("empty"), FWFileMode::Read, true);
    FWFile created(tree.Path("created"), FWFileMode::Append, true);
    EXPECT_TRUE(created.WriteFrom(again));
    EXPECT_TRUE(created.Close());
    // Append mode also creates a target that did not exist.
    EXPECT_TRUE(tree.Exists("created"));
}

TEST(FileStream, WriteFromTakesOverTheStatusOfAFailingSource) {
    TempTree tree;
    FWFile source(tree.Path("missing"), FWFileMode::Read, true);
    FWFile target(tree.Path("target"), FWFileMode::Write, true);
    // The source's open failure is copied into the target's status, and the target is never
    // opened, so no file is created.
    EXPECT_FALSE(target.WriteFrom(source));
    ExpectStatus(target, 10012, CantOpen(tree.Path("missing"), "read", "No such file or directory"));
    EXPECT_FALSE(tree.Exists("target"));

    // A target that cannot be written keeps its own status.
    tree.WriteFile("source", "data");
    FWFile readable(tree.Path("source"), FWFileMode::Read, true);
    FWFile unwritable(tree.Path("none/target"), FWFileMode::Write, true);
    // Here the source is readable, so the failure and its status are the target's own.
    EXPECT_FALSE(unwritable.WriteFrom(readable));
    ExpectStatus(unwritable, 10012, CantOpen(tree.Path("none/target"), "write", "No such file or directory"));
}

TEST(FileOpen, StreamsAreNeverInheritedByChildProcesses) {
    TempTree tree;
    tree.WriteFile("f", "x");
    for (const bool inheritable : {true, false}) {
        // Both values of the last argument are checked, and each gives a descriptor with
        // FD_CLOEXEC set.
        FILE* stream = FWFileOpen(tree.Path("f"), "rb", inheritable);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0) << inheritable;
        fclose(stream);
    }
}

TEST(FileOpen, AFailedOpenLeavesItsReasonInErrno) {
    TempTree tree;
    errno = 0;
    EXPECT_EQ(FWFileOpen(tree.Path("missing"), "rb", true), nullptr);
    // errno was cleared before the call, so ENOENT can only come from the failed open.
    EXPECT_EQ(errno, ENOENT);
    // FWFileErrnoText takes no argument and works from errno as the failed open left it.
    EXPECT_EQ(FWFileErrnoText(), "No such file or directory");
}

}  // namespace
