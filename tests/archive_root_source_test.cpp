// Root backs up a folder that another account (the user nobody) owns, and that account changes a
// file at a chosen point of the run: the verify reads only the file the copy read, a FIFO put in
// a file's place never holds the run, a file that grows all the while is never copied beyond the
// size it had, and a link is followed only to the file the scan saw, nothing else ever opened.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "ArchiveSourceFolder.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const char* const kNotFollowed = "a symbolic link or a file stands in its path (not followed)";
const char* const kReplacedSinceCopied = "another file stands in its place since it was copied";
const char* const kChangedWhileCopied = "the file changed while it was being copied";
// Long enough for a run of a few small files, short enough for a run that hangs.
constexpr unsigned kRunSeconds = 30;

// What a run in a child process did: whether it succeeded, and the texts it published.
struct RunResult {
    bool ran = false;
    bool succeeded = false;
    std::string texts;
    std::string raw;
};

// Runs the archive of trees in a child process bounded in time, so that a run that blocks ends
// as "timed out" rather than holding the test.
RunResult RunBounded(const RunTrees& trees) {
    RunResult result;
    result.raw = ResultWithin(kRunSeconds, [&trees]() -> std::string {
        FreshRun run(trees);
        const bool succeeded = run.rule.Execute();
        std::string texts;
        for (const auto& item : run.recorder.received) {
            texts += item.text + "\n";
        }
        return std::string(succeeded ? "1" : "0") + "\n" + texts;
    });
    result.ran = !result.raw.empty() && (result.raw[0] == '0' || result.raw[0] == '1');
    result.succeeded = result.ran && result.raw[0] == '1';
    result.texts = result.ran ? result.raw.substr(2) : std::string();
    return result;
}

// True when a line of texts names path and holds reason.
bool Names(const std::string& texts, const std::string& path, const std::string& reason) {
    size_t start = 0;
    while (start < texts.size()) {
        const size_t end = texts.find('\n', start);
        const std::string line =
            texts.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find(path) != std::string::npos && line.find(reason) != std::string::npos) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// The versions of name (a file at the source's top) in the archive.
std::vector<std::string> VersionsOf(const TempTree& archive, const std::string& name) {
    std::vector<std::string> versions;
    for (const std::string& file : FilesBelow(archive.Root())) {
        if (file.rfind(name + "_", 0) == 0) {
            versions.push_back(file);
        }
    }
    return versions;
}

// The source's file name of a version path of a file at the archive's top.
std::string SourceNameOf(const std::string& versionPath) {
    const std::string name = FWFileGetNamePart(versionPath);
    return name.substr(0, name.rfind('_', name.rfind('_') - 1));
}

class RootSource : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's side needs root to become nobody";
        }
        ASSERT_EQ(::chmod(trees_.source.Root().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
        places_.MakeDirectory("own");
        GiveToNobody(places_.Path("own"));
        places_.MakeDirectory("rootonly");
        ASSERT_EQ(::chmod(places_.Path("rootonly").c_str(), 0700), 0);
    }

    void WriteRule(bool zipped, bool verify) {
        trees_.profile.SetVerify(verify);
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetZipped(zipped);
        rule.SaveRuleFile(false);
    }

    RunTrees trees_;
    // Beside the source: a folder of nobody's own, and one only root may enter.
    TempTree places_;
};

// Nobody guesses a secret of root's: each of its guesses, once copied, is turned into a link to
// root's file, or into a copy of the same text (another file). The verify reads the file the
// copy read and nothing in its place, so no guess keeps a version, the right one included.
struct GuessCase {
    const char* name;
    bool zipped;
    // Turned into a link to root's file, else into another file of the same text.
    bool link;
};

void PrintTo(const GuessCase& guessCase, std::ostream* out) {
    *out << guessCase.name;
}

class VerifiedGuesses : public RootSource, public ::testing::WithParamInterface<GuessCase> {};

TEST_P(VerifiedGuesses, KeepNoVersionOfAFilePutInTheirPlace) {
    const GuessCase& c = GetParam();
    constexpr int kGuesses = 4;
    const char* const kSecret = "PIN=4702";
    places_.WriteFile("rootonly/pin.txt", kSecret, 0600);
    for (int i = 0; i < kGuesses; ++i) {
        trees_.source.WriteFile("g470" + std::to_string(i) + ".txt", "PIN=470" + std::to_string(i));
    }
    GiveTreeToNobody(trees_.source.Root());
    ASSERT_EQ(::chmod(trees_.source.Root().c_str(), 0755), 0);
    WriteRule(c.zipped, true);
    const std::string source = trees_.source.Root();
    const std::string pin = places_.Path("rootonly/pin.txt");
    const std::string own = places_.Path("own/");
    const bool link = c.link;
    EachVersionWritten seam([&](const std::string& versionPath) {
        const std::string name = SourceNameOf(versionPath);
        const std::string swapped = RunInChild(true, [&]() -> std::string {
            const std::string path = source + name;
            if (link) {
                return ::unlink(path.c_str()) == 0 && ::symlink(pin.c_str(), path.c_str()) == 0
                           ? "swapped"
                           : "swap failed: " + FWGetErrnoText(errno);
            }
            // The same text in a new file of nobody's own, renamed over the copied one.
            const std::string other = own + name;
            FILE* file = std::fopen(other.c_str(), "w");
            const bool written = file != nullptr && std::fputs(kSecret, file) >= 0 && std::fclose(file) == 0;
            return written && ::rename(other.c_str(), path.c_str()) == 0
                       ? "swapped"
                       : "swap failed: " + FWGetErrnoText(errno);
        });
        EXPECT_EQ(swapped, "swapped") << name;
    });

    const RunResult result = RunBounded(trees_);

    ASSERT_TRUE(result.ran) << result.raw;
    EXPECT_FALSE(result.succeeded);
    for (int i = 0; i < kGuesses; ++i) {
        const std::string name = "g470" + std::to_string(i) + ".txt";
        EXPECT_EQ(VersionsOf(trees_.archive, name), std::vector<std::string>()) << name;
        EXPECT_TRUE(Names(result.texts, source + name, link ? kNotFollowed : kReplacedSinceCopied))
            << name << " in:\n"
            << result.texts;
    }
}

const GuessCase GuessCases[] = {
    {"PlainLink", false, true},
    {"ZippedLink", true, true},
    {"PlainAnotherFile", false, false},
    {"ZippedAnotherFile", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, VerifiedGuesses, ::testing::ValuesIn(GuessCases),
                         [](const ::testing::TestParamInfo<GuessCase>& info) { return info.param.name; });

// Nobody puts a FIFO in place of its file once the file is copied: the verify neither opens it
// for reading nor waits on it, the file fails and the run ends.
class FifoAfterTheCopy : public RootSource, public ::testing::WithParamInterface<bool> {};

TEST_P(FifoAfterTheCopy, NeverHoldsTheRun) {
    const bool zipped = GetParam();
    trees_.source.WriteFile("a.txt", "the user's own a");
    trees_.source.WriteFile("b.txt", "the user's own b");
    GiveTreeToNobody(trees_.source.Root());
    WriteRule(zipped, true);
    const std::string fifo = trees_.source.Path("a.txt");
    EachVersionWritten seam([&](const std::string& versionPath) {
        if (SourceNameOf(versionPath) != "a.txt") {
            return;
        }
        EXPECT_EQ(RunInChild(true,
                             [&]() -> std::string {
                                 return ::unlink(fifo.c_str()) == 0 && ::mkfifo(fifo.c_str(), 0644) == 0
                                            ? "swapped"
                                            : "swap failed: " + FWGetErrnoText(errno);
                             }),
                  "swapped");
    });

    const RunResult result = RunBounded(trees_);

    ASSERT_TRUE(result.ran) << result.raw;
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(Names(result.texts, "Verify failed: ", fifo)) << result.texts;
    EXPECT_EQ(VersionsOf(trees_.archive, "a.txt"), std::vector<std::string>());
    EXPECT_EQ(VersionsOf(trees_.archive, "b.txt").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, FifoAfterTheCopy, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Zipped" : "Plain");
                         });

// Nobody extends its file (sparse, no disk of its own) after every chunk the run reads of it,
// by twice a chunk: the copy reads no more than the size the file had when it was opened, takes
// the file for one that changed while it was copied, and after its few tries fails it. A copy
// that read to the end would never end: the test cancels the run after kChunkBound chunks.
constexpr int kChunkBound = 100;
constexpr off_t kGrowth = 2 * static_cast<off_t>(FWFileCopyChunkSize);

class GrowingFile : public RootSource, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override { ArchiveCopyChunkHook = nullptr; }

    static void Grow(const std::string& sourcePath, int64_t /*bytesRead*/) {
        if (sourcePath != path_) {
            return;
        }
        if (++chunks_ > kChunkBound) {
            ArchiveCancelFlag = true;
            return;
        }
        const std::string path = path_;
        const std::string grown = RunInChild(true, [&path]() -> std::string {
            struct stat status {};
            return ::stat(path.c_str(), &status) == 0 &&
                           ::truncate(path.c_str(), status.st_size + kGrowth) == 0
                       ? "grown"
                       : "growth failed: " + FWGetErrnoText(errno);
        });
        EXPECT_EQ(grown, "grown");
    }

    static inline std::string path_;
    static inline int chunks_ = 0;
};

TEST_P(GrowingFile, IsNeverCopiedBeyondItsSize) {
    const bool zipped = GetParam();
    trees_.source.WriteFile("grows.bin", Pattern(3 * FWFileCopyChunkSize, 5));
    trees_.source.WriteFile("stays.txt", "the user's own");
    GiveTreeToNobody(trees_.source.Root());
    WriteRule(zipped, false);
    path_ = trees_.source.Path("grows.bin");
    chunks_ = 0;
    ArchiveCopyChunkHook = &GrowingFile::Grow;

    const RunResult result = RunBounded(trees_);

    ASSERT_TRUE(result.ran) << result.raw;
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(Names(result.texts, path_, kChangedWhileCopied)) << result.texts;
    EXPECT_EQ(VersionsOf(trees_.archive, "grows.bin"), std::vector<std::string>());
    EXPECT_EQ(VersionsOf(trees_.archive, "stays.txt").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, GrowingFile, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Zipped" : "Plain");
                         });

// A link of nobody's to its own file at the scan, turned by nobody to something else before the
// copy: what it names then is looked at, never opened, and the file fails naming the link.
struct RepointCase {
    const char* name;
    // What the link names after the scan, in nobody's folder: a FIFO, else another file.
    bool fifo;
};

void PrintTo(const RepointCase& repointCase, std::ostream* out) {
    *out << repointCase.name;
}

class RepointedLink : public RootSource, public ::testing::WithParamInterface<RepointCase> {
protected:
    void TearDown() override { ArchiveSourceOpenHook = nullptr; }
    static inline std::function<void()> repoint_;
};

TEST_P(RepointedLink, IsNeverFollowedToWhatItNamesNow) {
    const RepointCase& c = GetParam();
    places_.WriteFile("own/file.txt", "nobody's own file");
    const std::string target = places_.Path(c.fifo ? "own/pipe" : "own/other.txt");
    if (c.fifo) {
        places_.MakeFifo("own/pipe");
    } else {
        places_.WriteFile("own/other.txt", "another of nobody's files");
    }
    GiveTreeToNobody(places_.Path("own"));
    trees_.source.MakeLink(places_.Path("own/file.txt"), "z.lnk");
    GiveTreeToNobody(trees_.source.Root());
    WriteRule(false, false);
    // Every open of what the link names now shows here; a look at it as a place does not.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, target.c_str(), IN_OPEN), 0);
    const std::string link = trees_.source.Path("z.lnk");
    repoint_ = [link, target]() {
        EXPECT_EQ(RunInChild(true,
                             [&]() -> std::string {
                                 return ::unlink(link.c_str()) == 0 &&
                                                ::symlink(target.c_str(), link.c_str()) == 0
                                            ? "repointed"
                                            : "repoint failed: " + FWGetErrnoText(errno);
                             }),
                  "repointed");
    };
    ArchiveSourceOpenHook = [](const std::string& relativePath) {
        if (relativePath == "z.lnk" && repoint_) {
            repoint_();
            repoint_ = nullptr;
        }
    };

    const RunResult result = RunBounded(trees_);

    char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    const int readError = errno;
    ::close(watch);
    ASSERT_TRUE(result.ran) << result.raw;
    EXPECT_TRUE(got < 0 && readError == EAGAIN) << "what the link names now was opened";
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(Names(result.texts, link, kNotFollowed)) << result.texts;
    EXPECT_EQ(VersionsOf(trees_.archive, "z.lnk"), std::vector<std::string>());
}

const RepointCase RepointCases[] = {
    {"ToAFifo", true},
    {"ToAnotherFile", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RepointedLink, ::testing::ValuesIn(RepointCases),
                         [](const ::testing::TestParamInfo<RepointCase>& info) { return info.param.name; });

}  // namespace
