/*
 * Exercises the file layer. It covers pure path texts and their ordering, status-reporting
 * operations inside a TempTree, chunked copies with progress callbacks and hole handling, folder
 * and environment queries, and operations bound to an open directory that refuse symbolic links.
 * Calls that report through an FWNotification reference usually start from Untouched, so an
 * unchanged text proves the call wrote no status; failure texts are built with Failed. ScopedUmask
 * puts the previous mask back at the end of its scope, and the other scoped helpers are used the
 * same way around the current directory, environment variables and time zone. Copy callbacks
 * receive the copied count, the total and the bytes read after each chunk, and a false return
 * stops the copy.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWTestTimeZone.h"
#include "fw_temp_tree.h"
#include "platform/FWPlatformFile.h"

namespace {

// A status that no file function writes, to see whether one was left alone.
FWNotification Untouched() {
    // Code 1 and the text "untouched" are what no file function is expected to write, so a changed
    // text after a call shows that the call set a status.
    return FWNotification("untouched", 1, FWNotificationSeverity::Info);
}

// Builds the text of an operation-failed notification. For example, Failed("delete", "Is a
// directory") gives "delete operation failed (Is a directory)".
std::string Failed(const std::string& operation, const std::string& reason) {
    return operation + " operation failed (" + reason + ")";
}

struct TextCase {
    const char* call;
    std::function<std::string()> run;
    std::string expected;
};

// Runs each case and labels a mismatch with its call text, so a failing row in a long table can be
// found.
void CheckTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.call;
    }
}

std::string Text(bool value) {
    return value ? "true" : "false";
}

TEST(FilePathTexts, SplitJoinAndTestPathsWithSlashOnly) {
    // Only '/' is a separator: backslashes, colons and drive letters are ordinary bytes, so
    // "C:\\a" is relative and "a\\" gains a '/'. The empty path counts as ending in a separator
    // and stays empty under AddSeparator. RemoveSeparator keeps the root's slash and drops only
    // one slash from "a//". GetRoot gives "/" for every input, relative or not.
    CheckTexts({
        {"IsAbsolute /a", [&] { return Text(FWFileIsAbsolutePath("/a")); }, "true"},
        {"IsAbsolute a", [&] { return Text(FWFileIsAbsolutePath("a")); }, "false"},
        {"IsAbsolute empty", [&] { return Text(FWFileIsAbsolutePath("")); }, "false"},
        {"IsAbsolute C:\\a", [&] { return Text(FWFileIsAbsolutePath("C:\\a")); }, "false"},
        {"IsAbsolute \\\\srv", [&] { return Text(FWFileIsAbsolutePath("\\\\srv\\share")); }, "false"},
        {"EndsWithSeparator empty", [&] { return Text(FWFileEndsWithSeparator("")); }, "true"},
        {"EndsWithSeparator /a/", [&] { return Text(FWFileEndsWithSeparator("/a/")); }, "true"},
        {"EndsWithSeparator a\\", [&] { return Text(FWFileEndsWithSeparator("a\\")); }, "false"},
        {"AddSeparator empty", [&] { return FWFileAddSeparator(""); }, ""},
        {"AddSeparator /a", [&] { return FWFileAddSeparator("/a"); }, "/a/"},
        {"AddSeparator /a/", [&] { return FWFileAddSeparator("/a/"); }, "/a/"},
        {"AddSeparator a\\", [&] { return FWFileAddSeparator("a\\"); }, "a\\/"},
        {"RemoveSeparator /", [&] { return FWFileRemoveSeparator("/"); }, "/"},
        {"RemoveSeparator /a/", [&] { return FWFileRemoveSeparator("/a/"); }, "/a"},
        {"RemoveSeparator a//", [&] { return FWFileRemoveSeparator("a//"); }, "a/"},
        {"RemoveSeparator empty", [&] { return FWFileRemoveSeparator(""); }, ""},
        {"DirectoryPart /a/b", [&] { return FWFileGetDirectoryPart("/a/b"); }, "/a/"},
        {"DirectoryPart /a/b/", [&] { return FWFileGetDirectoryPart("/a/b/"); }, "/a/b/"},
        {"DirectoryPart b", [&] { return FWFileGetDirectoryPart("b"); }, ""},
        {"DirectoryPart d\\x/n", [&] { return FWFileGetDirectoryPart("d\\x/n:1"); }, "d\\x/"},
        {"NamePart /a/b", [&] { return FWFileGetNamePart("/a/b"); }, "b"},
        {"NamePart /a/", [&] { return FWFileGetNamePart("/a/"); }, ""},
        {"NamePart b", [&] { return FWFileGetNamePart("b"); }, "b"},
        {"NamePart odd bytes", [&] { return FWFileGetNamePart("/x/a\\b:c*d?"); }, "a\\b:c*d?"},
        {"NamePart other separator", [&] { return FWFileGetNamePart("a\\b", "\\"); }, "b"},
        {"Extension .txt", [&] { return FWFileGetExtension("/a/b.txt"); }, ".txt"},
        {"Extension last dot", [&] { return FWFileGetExtension("/a/b.tar.gz"); }, ".gz"},
        {"Extension dot in directory", [&] { return FWFileGetExtension("/a.d/b"); }, ""},
        {"Extension hidden", [&] { return FWFileGetExtension("/a/.profile"); }, ".profile"},
        {"Extension trailing dot", [&] { return FWFileGetExtension("b."); }, "."},
        {"Parent /a/b/", [&] { return FWFileGetParentDirectory("/a/b/"); }, "/a/"},
        {"Parent /a/b", [&] { return FWFileGetParentDirectory("/a/b"); }, "/a/"},
        {"Parent /a", [&] { return FWFileGetParentDirectory("/a"); }, "/"},
        {"Parent /", [&] { return FWFileGetParentDirectory("/"); }, ""},
        {"Parent a", [&] { return FWFileGetParentDirectory("a"); }, ""},
        {"Parent a\\b", [&] { return FWFileGetParentDirectory("a\\b"); }, ""},
        {"Root /x/y", [&] { return FWFileGetRoot("/x/y"); }, "/"},
        {"Root relative", [&] { return FWFileGetRoot("x/y"); }, "/"},
        {"Root empty", [&] { return FWFileGetRootPath(""); }, "/"},
        {"Root C:\\x", [&] { return FWFileGetRoot("C:\\x"); }, "/"},
        {"IllegalCharacters", [&] { return FWFileIllegalCharacters(); }, "/?<>\\:*|\""},
    });
}

TEST(FilePathTexts, NormalizeResolvesDotsAndRefusesToClimbAboveTheRoot) {
    // A ".." that would climb above "/" makes the whole result empty. In "/a/../../b", "/a/.."
    // reaches "/" and the next ".." has nowhere to go. In a relative path an unmatched ".." is
    // kept, so "a/../../b" cancels "a" and leaves "../b". A trailing separator survives, and
    // "..\\" is an ordinary name.
    CheckTexts({
        {"/a/./b/../c", [&] { return FWFileNormalizePath("/a/./b/../c"); }, "/a/c"},
        {"/a//b/", [&] { return FWFileNormalizePath("/a//b/"); }, "/a/b/"},
        {"/a/./b/", [&] { return FWFileNormalizePath("/a/./b/"); }, "/a/b/"},
        {"/a/b/..", [&] { return FWFileNormalizePath("/a/b/.."); }, "/a"},
        {"/a/..", [&] { return FWFileNormalizePath("/a/../"); }, "/"},
        {"/..", [&] { return FWFileNormalizePath("/.."); }, ""},
        {"/a/../../b", [&] { return FWFileNormalizePath("/a/../../b"); }, ""},
        {"../../x", [&] { return FWFileNormalizePath("../../x"); }, "../../x"},
        {"a/../../b", [&] { return FWFileNormalizePath("a/../../b"); }, "../b"},
        {"backslash dots are names", [&] { return FWFileNormalizePath("/a\\..\\b/c"); }, "/a\\..\\b/c"},
        {"empty", [&] { return FWFileNormalizePath(""); }, ""},
    });
}

TEST(FilePathTexts, RelativeAndAbsoluteFormsFollowTheCurrentDirectory) {
    // The current directory becomes a fresh "cwd" below the tree. Expected results use its path
    // with the trailing slash that GetCurrentDirectory returns.
    TempTree tree;
    tree.MakeDirectory("cwd");
    ScopedCurrentDirectory inside(tree.Path("cwd"));
    const std::string cwd = tree.Path("cwd/");
    // GetRelativePath normalises the path first and compares bytes exactly, so "/a/b/x" against
    // base "/A/B/" shares only the root and climbs two levels. A path that is already relative
    // comes back normalised and unrelated to the base.
    CheckTexts({
        {"CurrentDirectory", [&] { return FWFileGetCurrentDirectory(); }, cwd},
        {"Absolute of relative", [&] { return FWFileGetAbsolutePath("x/./y"); }, cwd + "x/y"},
        {"Absolute of ..", [&] { return FWFileGetAbsolutePath("../z"); }, tree.Path("z")},
        {"Absolute of absolute", [&] { return FWFileGetAbsolutePath("/p/../q"); }, "/q"},
        {"UNC form is the absolute path", [&] { return FWFileGetUNCPath("w"); }, cwd + "w"},
        {"Relative sibling", [&] { return FWFileGetRelativePath("/A/C/f", "/A/B/"); }, "../C/f"},
        {"Relative inside", [&] { return FWFileGetRelativePath("/A/B/x", "/A/B/"); }, "x"},
        {"Relative deeper", [&] { return FWFileGetRelativePath("/A/B/C/D/f", "/A/B/"); }, "C/D/f"},
        {"Relative two up", [&] { return FWFileGetRelativePath("/A/f", "/A/B/C/"); }, "../../f"},
        {"Relative case counts", [&] { return FWFileGetRelativePath("/a/b/x", "/A/B/"); }, "../../a/b/x"},
        {"Relative normalises first", [&] { return FWFileGetRelativePath("/A/B/./y/../x", "/A/B/"); }, "x"},
        {"Relative of relative", [&] { return FWFileGetRelativePath("r/./x", "/A/"); }, "r/x"},
    });
}

TEST(FilePathTexts, LongPathAndDriveFunctionsAreIdentities) {
    // Paths of 300 bytes, absolute or relative, come back unchanged from FWFileLongPath, as short
    // ones do. FWFileIsOnDrive holds for absolute and relative paths alike.
    const std::string longAbsolute = "/" + std::string(299, 'x');
    const std::string longRelative = std::string(300, 'y');
    EXPECT_EQ(FWFileLongPath(longAbsolute), longAbsolute);
    EXPECT_EQ(FWFileLongPath(longRelative), longRelative);
    EXPECT_EQ(FWFileLongPath("/a/b"), "/a/b");
    EXPECT_TRUE(FWFileIsOnDrive("/mnt/anything"));
    EXPECT_TRUE(FWFileIsOnDrive("relative"));
    // Valid UTF-8 converts. An invalid byte makes the whole result empty, not a partial
    // conversion.
    EXPECT_EQ(FWFileToWide("a/\xC3\xA9"), u"a/\u00E9");
    EXPECT_EQ(FWFileToWide("bad \xFF"), u"");
}

TEST(FilePathOrder, ComparesBytesExactlyWithSubdirectoryContentsFirst) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Expected is the sign of a compared with b. Each row is also checked reversed, so the order
    // must be antisymmetric, and PathsEqual and PathLess must agree with it.
    const Case cases[] = {
        {"/x/a", "/x/a", 0},
        {"/x/a.txt", "/x/A.TXT", 1},     // 'a' > 'A': two files, not one
        {"/X/file", "/X/Sub/file2", 1},  // subdirectory contents first
        {"/X/", "/X/Sub/file2", -1},     // a directory before what it holds
        {"a/b", "a/b/c", 1},
        {"a/b/", "a/b/c", -1},
        {"a", "ab", -1},  // a prefix is smaller
        {"", "a/b", -1},
        {"a\\b", "a/b", 1},  // a backslash is an ordinary byte
        {"/d/\xC3\xA9", "/d/z", 1},
        {"/\xC3\xA9/x", "/z/x", 1},  // bytes compare unsigned in directories too
        {"d/ab", "d/a", 1},
        {"d/a/", "d/a", -1},  // the directory d/a/ sorts with subdirectory contents
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <=> " + c.b);
        EXPECT_EQ(FWFileComparePaths(c.a, c.b), c.expected);
        EXPECT_EQ(FWFileComparePaths(c.b, c.a), -c.expected);
        EXPECT_EQ(FWFilePathsEqual(c.a, c.b), c.expected == 0);
        EXPECT_EQ(FWFilePathLess(c.a, c.b), c.expected < 0);
    }
}

// The order written out plainly: directory parts (up to the last separator) byte by byte, then
// the deeper path first unless the shallower one is that directory itself, then the rest.
int ReferencePathOrder(const std::string& a, const std::string& b) {
    // Gives the index of the final '/', or 0 when there is none. A bare name and a path whose only
    // slash is at index 0 therefore both count as depth 0.
    const auto last = [](const std::string& text) {
        const size_t index = text.rfind('/');
        return index == std::string::npos ? size_t{0} : index;
    };
    // Reads bytes as unsigned and yields 0 past the end, so the loops below may run one place
    // beyond the longer text.
    const auto at = [](const std::string& text, size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    const size_t lastA = last(a);
    const size_t lastB = last(b);
    // Compares the shared directory prefix first. For "/X/file" (last slash at 2) against
    // "/X/Sub/file2" (last at 6), indices 0 and 1 agree, so the depth step below decides.
    for (size_t i = 0; i < std::min(lastA, lastB); ++i) {
        if (at(a, i) != at(b, i)) {
            return at(a, i) < at(b, i) ? -1 : 1;
        }
    }
    // At different depths the deeper path sorts first, unless the shallower one is itself a
    // directory (ends in '/' or is empty). In the example "/X/file" is shallower and no directory,
    // so aDeeper and shallowerIsDirectory are both false and a gets 1. For "/X/" the shallower one
    // is a directory and gets -1.
    if (lastA != lastB) {
        const bool aDeeper = lastA > lastB;
        const std::string& shallower = aDeeper ? b : a;
        const bool shallowerIsDirectory = shallower.empty() || shallower.back() == '/';  // "" is the root
        return (aDeeper == shallowerIsDirectory) ? 1 : -1;
    }
    // At the same depth the rest is compared from the last separator on, up to one place past the
    // longer text. There both read 0, so equal texts fall through to 0 and a prefix sorts first.
    for (size_t i = lastA; i <= std::max(a.size(), b.size()); ++i) {
        if (at(a, i) != at(b, i)) {
            return at(a, i) < at(b, i) ? -1 : 1;
        }
    }
    return 0;
}

TEST(FilePathOrder, AgreesWithThePlainOrderOnRandomPaths) {
    // Short paths over few bytes, so that shared prefixes, separators at every place and
    // prefixes of each other all occur; the generator is fixed, the run repeatable.
    const char alphabet[] = {'a', 'b', '/', 'A', '\xC3'};
    // The seed is fixed, so every run draws the same 50000 pairs. A failure prints the pair, which
    // is enough to reproduce it.
    uint32_t state = 12345;
    // Each draw is a linear congruential step. The low 8 bits, which repeat with the shortest
    // periods in such a generator, are dropped before reducing by bound.
    const auto next = [&state](uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    const auto randomPath = [&]() {
        std::string path;
        // Lengths run from 0 to 8, so empty paths are drawn too.
        for (uint32_t length = next(9); length > 0; --length) {
            path += alphabet[next(sizeof alphabet)];
        }
        return path;
    };
    for (int i = 0; i < 50000; ++i) {
        const std::string a = randomPath();
        // In one draw of four, b starts with a prefix of a of any length from 0 to a.size(). This
        // makes shared directory parts and paths that are prefixes of each other common.
        const std::string b = next(4) == 0
                                  ? a.substr(0, next(static_cast<uint32_t>(a.size()) + 1)) + randomPath()
                                  : randomPath();
        ASSERT_EQ(FWFileComparePaths(a, b), ReferencePathOrder(a, b))
            << "\"" << a << "\" <=> \"" << b << "\"";
    }
}

TEST(FilePathOrder, ATextEndsInZeros) {
    // Paths never hold a zero byte; the order still treats the end of a text as zeros.
    EXPECT_EQ(FWFileComparePaths(std::string("d/a\0", 4), "d/a"), 0);
    // After the zero, 'b' at index 4 meets the 0 read past the end of "d/a", so the first text is
    // greater. In the line before, the embedded zero equalled that same past-end 0.
    EXPECT_EQ(FWFileComparePaths(std::string("d/a\0b", 5), "d/a"), 1);
}

TEST(FilePathOrder, SortedSetsKeepNamesThatDifferOnlyInCase) {
    // In this order, uppercase bytes come before lowercase and a directory comes before its
    // contents. The contents of subdirectories come before top-level names: "file1" (depth 0, no
    // directory) sorts after "b/x" because the deeper path comes first. "a/..." and "A/Y" both
    // stay, since the order is byte-exact.
    const std::vector<std::string> paths = {"file1", "b/x", "a/", "a/y", "a/sub/z", "B/q", "A/Y"};
    std::set<std::string, decltype(&FWFilePathLess)> sorted(paths.begin(), paths.end(), &FWFilePathLess);
    const std::vector<std::string> expected = {"A/Y", "B/q", "a/", "a/sub/z", "a/y", "b/x", "file1"};
    EXPECT_EQ(std::vector<std::string>(sorted.begin(), sorted.end()), expected);
}

TEST(FilePathOrder, InTreeIsAByteExactPrefixOfTheAbsolutePaths) {
    // The candidate is normalised before the prefix test, so "/a/x/../y" is in "/a/" and "/a/../b"
    // is not. Case must match byte for byte, and a tree is not inside one of its own
    // subdirectories.
    EXPECT_TRUE(FWFileIsInTree("/a/", "/a/b"));
    EXPECT_TRUE(FWFileIsInTree("/a/", "/a/x/../y"));
    EXPECT_TRUE(FWFileIsInTree("/a/", "/a/"));
    EXPECT_FALSE(FWFileIsInTree("/a/", "/A/b"));
    EXPECT_FALSE(FWFileIsInTree("/a/b/", "/a/"));
    EXPECT_FALSE(FWFileIsInTree("/a/", "/a/../b"));
}

TEST(FilePathOrder, RealPathResolvesLinksAndKeepsTheTrailingSeparator) {
    TempTree tree;
    tree.MakeDirectory("home/sub");
    tree.MakeLink(tree.Path("home"), "link");
    // Links resolve to the real directory, and a trailing '/' on the input is kept on the output.
    // Any missing component gives an empty result, and so does the empty path.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {tree.Path("link/"), tree.Path("home/")},
        {tree.Path("link"), tree.Path("home")},
        {tree.Path("link/sub/../sub/"), tree.Path("home/sub/")},
        {tree.Path("home/./sub"), tree.Path("home/sub")},
        {"/", "/"},
        {tree.Path("missing/"), ""},
        {tree.Path("link/missing"), ""},
        {"", ""},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(FWFileRealPath(item.path), item.expected) << item.path;
    }
}

// Each test gets a fresh TempTree and a status preset to Untouched, so a success can be checked to
// have left the status alone.
class FileStatus : public ::testing::Test {
protected:
    TempTree tree;
    FWNotification status = Untouched();
};

TEST_F(FileStatus, DeleteRemovesFilesAndCanIgnoreMissingOnes) {
    tree.WriteFile("f", "data");
    tree.MakeDirectory("d");
    EXPECT_TRUE(FWFileDelete(status, tree.Path("f"), false));
    EXPECT_FALSE(tree.Exists("f"));
    EXPECT_TRUE(FWFileDelete(status, tree.Path("f"), true));
    tree.WriteFile("g", "data");
    // With missing files ignored, a path below a regular file also counts as missing. The call
    // succeeds and the status stays untouched.
    EXPECT_TRUE(FWFileDelete(status, tree.Path("g/below"), true));  // a file where a directory should be
    EXPECT_EQ(status.GetText(), "untouched");

    // A failure overwrites the status with FWCodeOperationFailed and Info severity. Ignoring
    // missing files does not cover a directory, or a trailing slash on a file, which fail with "Is
    // a directory" and "Not a directory".
    EXPECT_FALSE(FWFileDelete(status, tree.Path("f"), false));
    EXPECT_EQ(status.GetText(), Failed("delete", "No such file or directory"));
    EXPECT_EQ(status.GetCode(), FWCodeOperationFailed);
    EXPECT_EQ(status.GetSeverity(), FWNotificationSeverity::Info);
    EXPECT_FALSE(FWFileDelete(status, tree.Path("d"), true));
    EXPECT_EQ(status.GetText(), Failed("delete", "Is a directory"));
    EXPECT_FALSE(FWFileDelete(status, tree.Path("g/"), true));  // g is there, as a file
    EXPECT_EQ(status.GetText(), Failed("delete", "Not a directory"));
    EXPECT_TRUE(tree.Exists("g"));
}

TEST_F(FileStatus, RenameReplacesTheTargetAndReportsAMissingSource) {
    tree.WriteFile("from", "new");
    // The target is read-only, yet the rename replaces it, because renaming needs write access to
    // the directory, not to the file.
    tree.WriteFile("to", "old", 0444);
    EXPECT_TRUE(FWFileRename(status, tree.Path("from"), tree.Path("to")));
    EXPECT_EQ(tree.Read("to"), "new");
    EXPECT_FALSE(tree.Exists("from"));
    EXPECT_EQ(status.GetText(), "untouched");
    EXPECT_FALSE(FWFileRename(status, tree.Path("from"), tree.Path("to")));
    EXPECT_EQ(status.GetText(), Failed("rename", "No such file or directory"));
}

TEST_F(FileStatus, CopyReplacesTheTargetKeepingModeAndModificationTime) {
    // Access and modification times are set apart so the check can tell which one the copy
    // carries. The longer read-only target shows that the copy replaces and truncates it.
    tree.WriteFile("source", "content", 0640);
    tree.SetTimes("source", 1500000000, 1400000000);
    tree.WriteFile("target", "previous content that is longer", 0444);
    EXPECT_TRUE(FWFileCopy(status, tree.Path("source"), tree.Path("target")));
    EXPECT_EQ(status.GetText(), "untouched");
    EXPECT_EQ(tree.Read("target"), "content");
    EXPECT_EQ(tree.Mode("target"), 0640u);
    EXPECT_EQ(tree.ModificationTime("target"), 1400000000);
    EXPECT_EQ(tree.List(""), "source,target");  // no temporary left behind
}

TEST_F(FileStatus, CopyFailsWithAReasonForMissingSourcesDirectoriesAndTargets) {
    tree.MakeDirectory("dir");
    struct Case {
        std::string from;
        std::string text;
        int code;
    };
    // A missing source fails at "stat" and a directory fails at "copy". A directory path with a
    // trailing slash is denied with FWCodeOperationDenied instead. In no case is a target left
    // behind.
    const Case cases[] = {
        {tree.Path("missing"), Failed("stat", "No such file or directory"), FWCodeOperationFailed},
        {tree.Path("dir"), Failed("copy", "Is a directory"), FWCodeOperationFailed},
        {tree.Path("dir/"), "test file denied (is directory path)", FWCodeOperationDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        FWNotification result = Untouched();
        EXPECT_FALSE(FWFileCopy(result, c.from, tree.Path("copy")));
        EXPECT_EQ(result.GetText(), c.text);
        EXPECT_EQ(result.GetCode(), c.code);
        EXPECT_FALSE(tree.Exists("copy"));
    }
    tree.WriteFile("source", "x");
    // A target inside a missing directory fails under "copy" with ENOENT's text.
    EXPECT_FALSE(FWFileCopy(status, tree.Path("source"), tree.Path("none/copy")));
    EXPECT_EQ(status.GetText(), Failed("copy", "No such file or directory"));
}

TEST_F(FileStatus, ReadOnlyClearsAllWriteBitsAndClearingItAddsTheOwners) {
    tree.WriteFile("f", "x", 0664);
    // Setting read-only clears write for owner, group and others (0664 to 0444). Clearing it gives
    // back only the owner's write bit (0444 to 0644), and execute bits are kept (0755 to 0555). A
    // missing file fails while its attributes are read.
    EXPECT_TRUE(FWFileSetReadOnly(status, tree.Path("f"), true));
    EXPECT_EQ(tree.Mode("f"), 0444u);
    EXPECT_TRUE(FWFileSetReadOnly(status, tree.Path("f"), false));
    EXPECT_EQ(tree.Mode("f"), 0644u);
    tree.WriteFile("x", "x", 0755);
    EXPECT_TRUE(FWFileSetReadOnly(status, tree.Path("x"), true));
    EXPECT_EQ(tree.Mode("x"), 0555u);
    EXPECT_EQ(status.GetText(), "untouched");
    EXPECT_FALSE(FWFileSetReadOnly(status, tree.Path("missing"), true));
    EXPECT_EQ(status.GetText(), Failed("get attr", "No such file or directory"));
}

TEST_F(FileStatus, SetTimeWritesUtcTimesAndRefusesABrokenType) {
    tree.WriteFile("f", "x", 0444);
    // GMT stores the given value as both access and modification time, even on a read-only file.
    // Auto stores it unchanged on this path too.
    EXPECT_TRUE(FWFileSetTime(status, tree.Path("f"), 1234567890, FWFileTimeType::GMT));
    EXPECT_EQ(tree.ModificationTime("f"), 1234567890);
    EXPECT_EQ(tree.Stat("f").st_atime, 1234567890);
    EXPECT_TRUE(FWFileSetTime(status, tree.Path("f"), 1300000000, FWFileTimeType::Auto));
    EXPECT_EQ(tree.ModificationTime("f"), 1300000000);
    EXPECT_EQ(status.GetText(), "untouched");

    // A Broken type is refused and changes nothing: the time and the read-only mode stay as the
    // earlier calls left them.
    EXPECT_FALSE(FWFileSetTime(status, tree.Path("f"), 1400000000, FWFileTimeType::Broken));
    EXPECT_EQ(status.GetText(), Failed("set time", "invalid time type"));
    EXPECT_EQ(tree.ModificationTime("f"), 1300000000);
    EXPECT_EQ(tree.Mode("f"), 0444u);
    EXPECT_FALSE(FWFileSetTime(status, tree.Path("missing"), 1400000000, FWFileTimeType::GMT));
    EXPECT_EQ(status.GetText(), Failed("get attr", "No such file or directory"));
}

TEST_F(FileStatus, SetTimeOfAnOpenFileTakesTheVolumesTimeType) {
    tree.WriteFile("f", "x");
    FWPlatformFd fd;
    // The descriptor overload sets times through an open file. With Auto it uses the volume's time
    // type, which the block below forces to Local.
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("f"), FWPlatformOpenMode::Append, false, fd), 0);
    EXPECT_TRUE(FWFileSetTime(status, fd.Get(), tree.Path("f"), 1234567890, FWFileTimeType::Auto));
    EXPECT_EQ(tree.ModificationTime("f"), 1234567890);
    EXPECT_EQ(status.GetText(), "untouched");
    {
        // Under the override, Auto behaves as Local. The stored value is the wall-clock reading
        // (UTC plus the summer offset of 7200 s) less the zone's offset now, so the expected value
        // depends on the day the test runs.
        ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        FWFileSetVolumeTimeTypeOverride(FWFileTimeType::Local);
        const int64_t summer = 1625140800;  // 14:00 wall clock
        EXPECT_TRUE(FWFileSetTime(status, fd.Get(), tree.Path("f"), summer, FWFileTimeType::Auto));
        // Reset to Auto at once, so the remaining calls and later tests see the volume's own type.
        FWFileSetVolumeTimeTypeOverride(FWFileTimeType::Auto);
        EXPECT_EQ(tree.ModificationTime("f"), summer + 7200 - LocalOffsetAt(::time(nullptr)));
    }
    EXPECT_FALSE(FWFileSetTime(status, fd.Get(), tree.Path("f"), 1400000000, FWFileTimeType::Broken));
    EXPECT_EQ(status.GetText(), Failed("set time", "invalid time type"));
    // An invalid descriptor fails under "set time" with EBADF's text.
    EXPECT_FALSE(FWFileSetTime(status, -1, tree.Path("f"), 1400000000, FWFileTimeType::GMT));
    EXPECT_EQ(status.GetText(), Failed("set time", "Bad file descriptor"));
}

TEST_F(FileStatus, LocalTimesStoreWallClockConvertedWithTodaysOffset) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const int64_t summer = 1625140800;  // 2021-07-01 12:00:00 UTC, 14:00 wall clock
    const int64_t offsetNow = LocalOffsetAt(::time(nullptr));
    tree.WriteFile("f", "x");
    EXPECT_TRUE(FWFileSetTime(status, tree.Path("f"), summer, FWFileTimeType::Local));
    EXPECT_EQ(tree.ModificationTime("f"), summer + 7200 - offsetNow);
    FWFileStat stat;
    // Reading back with Local adds today's offset again, so the round trip gives exactly summer
    // and reports Local.
    ASSERT_TRUE(FWFileGetStat(status, tree.Path("f"), stat, FWFileTimeType::Local));
    EXPECT_EQ(stat.modificationTime, summer);
    EXPECT_EQ(stat.timeType, FWFileTimeType::Local);
}

TEST_F(FileStatus, LocalTimesBefore1970AreRefused) {
    ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    tree.WriteFile("f", "x");
    tree.SetTimes("f", 1234567890, 1234567890);
    FWNotification result = Untouched();
    // -5 lies before the range Local accepts. The call fails with EINVAL and the earlier times
    // stay.
    EXPECT_FALSE(FWFileSetTime(result, tree.Path("f"), -5, FWFileTimeType::Local));
    EXPECT_EQ(result.GetText(), Failed("set time", "Invalid argument"));
    EXPECT_EQ(tree.ModificationTime("f"), 1234567890);
    EXPECT_EQ(tree.Stat("f").st_atime, 1234567890);
}

// West of UTC the first hours of 1970 read negative on the wall clock, and east of it the last
// supported hours read past the range: readings all the same.
TEST_F(FileStatus, LocalTimesAtTheEndsOfTheRangeAreStoredAsTheirWallClockReading) {
    // West of UTC, 3600 less five hours is -14400. East of it, FWTimeMax - 1 plus an hour lies
    // past FWTimeMax. Both are stored as those readings less today's offset, not refused.
    const struct {
        const char* zone;
        int64_t time;
        int64_t wall;
    } cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", 3600, 3600 - 5 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", FWTimeMax - 1, FWTimeMax - 1 + 3600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        tree.WriteFile("f", "x");
        const int64_t offsetNow = LocalOffsetAt(::time(nullptr));
        EXPECT_TRUE(FWFileSetTime(status, tree.Path("f"), c.time, FWFileTimeType::Local));
        EXPECT_EQ(tree.ModificationTime("f"), c.wall - offsetNow);
    }
}

TEST_F(FileStatus, GetStatDescribesFilesDirectoriesAndLinkedFiles) {
    tree.WriteFile("f", "12345", 0444);
    tree.SetTimes("f", 1500000000, 1400000000);
    tree.MakeDirectory("d");
    tree.MakeLink(tree.Path("f"), "link");

    FWFileStat stat;
    // Auto on an ordinary path reports GMT as the time type.
    ASSERT_TRUE(FWFileGetStat(status, tree.Path("f"), stat, FWFileTimeType::Auto));
    EXPECT_TRUE(stat.isFile);
    EXPECT_TRUE(stat.readOnly);
    EXPECT_EQ(stat.size, 5);
    EXPECT_EQ(stat.modificationTime, 1400000000);
    EXPECT_EQ(stat.accessTime, 1500000000);
    EXPECT_EQ(stat.timeType, FWFileTimeType::GMT);

    // A directory path succeeds even with a Broken time type. It reports no file, size 0 and
    // modification time -1.
    ASSERT_TRUE(FWFileGetStat(status, tree.Path("d/"), stat, FWFileTimeType::Broken));
    EXPECT_FALSE(stat.isFile);
    EXPECT_EQ(stat.size, 0);
    EXPECT_EQ(stat.modificationTime, -1);

    // A link is followed, so its size and time are the target's.
    ASSERT_TRUE(FWFileGetStat(status, tree.Path("link"), stat, FWFileTimeType::GMT));
    EXPECT_EQ(stat.size, 5);
    EXPECT_EQ(stat.modificationTime, 1400000000);
    EXPECT_EQ(FWFileGetSize(status, tree.Path("f")), 5);
    EXPECT_EQ(status.GetText(), "untouched");

    // On failure GetStat writes the stat error. The status is reset so that the GetSize check sees
    // its own text; GetSize returns -1.
    EXPECT_FALSE(FWFileGetStat(status, tree.Path("missing"), stat, FWFileTimeType::GMT));
    EXPECT_EQ(status.GetText(), Failed("stat", "No such file or directory"));
    status = Untouched();
    EXPECT_EQ(FWFileGetSize(status, tree.Path("missing")), -1);
    EXPECT_EQ(status.GetText(), Failed("stat", "No such file or directory"));
}

TEST_F(FileStatus, ExistenceTestsTellFilesFromDirectories) {
    tree.WriteFile("f", "x");
    tree.MakeDirectory("d");
    struct Case {
        const char* what;
        std::function<bool(FWNotification&)> test;
        bool result;
        std::string text;
    };
    // FileExists denies a directory path (trailing slash or empty) with a denial text, but reports
    // a plain directory as no file and leaves the status alone. DirectoryExists accepts "", "/"
    // and a trailing slash. Only a missing path writes a stat failure.
    const std::vector<Case> cases = {
        {"file exists", [&](FWNotification& s) { return FWFileExists(s, tree.Path("f")); }, true,
         "untouched"},
        {"directory is no file", [&](FWNotification& s) { return FWFileExists(s, tree.Path("d")); }, false,
         "untouched"},
        {"directory path is no file", [&](FWNotification& s) { return FWFileExists(s, tree.Path("d/")); },
         false, "test file denied (is directory path)"},
        {"empty path is no file", [&](FWNotification& s) { return FWFileExists(s, ""); }, false,
         "test file denied (is directory path)"},
        {"missing file", [&](FWNotification& s) { return FWFileExists(s, tree.Path("m")); }, false,
         Failed("stat", "No such file or directory")},
        {"directory exists", [&](FWNotification& s) { return FWFileDirectoryExists(s, tree.Path("d")); },
         true, "untouched"},
        {"directory with separator",
         [&](FWNotification& s) { return FWFileDirectoryExists(s, tree.Path("d/")); }, true, "untouched"},
        {"root", [&](FWNotification& s) { return FWFileDirectoryExists(s, "/"); }, true, "untouched"},
        {"empty path", [&](FWNotification& s) { return FWFileDirectoryExists(s, ""); }, true, "untouched"},
        {"file is no directory", [&](FWNotification& s) { return FWFileDirectoryExists(s, tree.Path("f")); },
         false, "untouched"},
        {"missing directory", [&](FWNotification& s) { return FWFileDirectoryExists(s, tree.Path("m")); },
         false, Failed("stat", "No such file or directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from its own Untouched status, so texts do not carry over between rows.
        FWNotification result = Untouched();
        EXPECT_EQ(c.test(result), c.result);
        EXPECT_EQ(result.GetText(), c.text);
    }
}

TEST_F(FileStatus, MakeDirectoryWithParentsCreatesEveryMissingLevel) {
    tree.MakeDirectory("a");
    // Creates b and c below the existing a, one level at a time.
    EXPECT_TRUE(FWFileMakeDirectory(status, tree.Path("a/b/c"), true));
    EXPECT_EQ(tree.List("a"), "b");
    EXPECT_EQ(tree.List("a/b"), "c");
    // The existence tests on the way leave their failures behind.
    EXPECT_EQ(status.GetText(), Failed("stat", "No such file or directory"));

    // A second run on the existing path, now with a trailing slash, succeeds without writing the
    // status.
    FWNotification again = Untouched();
    EXPECT_TRUE(FWFileMakeDirectory(again, tree.Path("a/b/c/"), true));
    EXPECT_EQ(again.GetText(), "untouched");
}

TEST_F(FileStatus, MakeDirectoryWithParentsWorksOnRelativePaths) {
    ScopedCurrentDirectory inside(tree.Root());
    // A relative path is made against the current directory, here the tree's root, and may end in
    // a slash.
    EXPECT_TRUE(FWFileMakeDirectory(status, "r/s/t/", true));
    EXPECT_EQ(tree.List("r/s"), "t");
}

TEST_F(FileStatus, MakeDirectoryNamesTheDirectoryThatFailed) {
    tree.MakeDirectory("d");
    tree.WriteFile("f", "x");
    struct Case {
        std::string path;
        bool withParents;
        std::string text;
    };
    // Without parents, the call fails on an existing directory and on a missing parent. With
    // parents, the failure names the level that is a file, "f/", with a trailing slash added.
    const Case cases[] = {
        {tree.Path("d"), false, Failed("mkdir: " + tree.Path("d"), "File exists")},
        {tree.Path("m/n"), false, Failed("mkdir: " + tree.Path("m/n"), "No such file or directory")},
        {tree.Path("f/x"), true, Failed("mkdir: " + tree.Path("f/"), "File exists")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FWNotification result = Untouched();
        EXPECT_FALSE(FWFileMakeDirectory(result, c.path, c.withParents));
        EXPECT_EQ(result.GetText(), c.text);
    }
}

TEST_F(FileStatus, MakeDirectoryBelowARootCreatesEveryMissingLevel) {
    tree.MakeDirectory("root/a");
    // The root itself may be reached through a link.
    tree.MakeLink(tree.Path("root"), "root-link");
    // The root may be given with or without a trailing slash and through a link, and the relative
    // part may end in a slash. An empty relative part succeeds and makes nothing.
    EXPECT_TRUE(FWFileMakeDirectoryBelow(status, tree.Path("root-link"), "a/b/c/"));
    EXPECT_TRUE(FWFileMakeDirectoryBelow(status, tree.Path("root/"), "a/b/c"));
    EXPECT_TRUE(FWFileMakeDirectoryBelow(status, tree.Path("root/"), ""));
    EXPECT_EQ(status.GetText(), "untouched");
    EXPECT_EQ(tree.List("root/a"), "b");
    EXPECT_EQ(tree.List("root/a/b"), "c");
    {
        ScopedCurrentDirectory inside(tree.Path("root"));
        // An empty root means the current directory, here root, so "r/s/" lands below it.
        EXPECT_TRUE(FWFileMakeDirectoryBelow(status, "", "r/s/"));
    }
    EXPECT_EQ(tree.List("root/r"), "s");
}

// Nothing is made through a link below the root: a directory there that is a link to another
// place fails, and the other place stays as it was.
TEST_F(FileStatus, MakeDirectoryBelowARootNeverFollowsALink) {
    tree.MakeDirectory("root/a");
    tree.MakeDirectory("elsewhere");
    tree.MakeLink(tree.Path("elsewhere"), "root/a/linked");
    tree.MakeLink("../../elsewhere", "root/a/relative");
    tree.WriteFile("root/a/file", "x");
    struct Case {
        std::string relative;
        std::string text;
    };
    // A link below the root fails with ELOOP's text, relative or absolute. A file on the way fails
    // with EEXIST, and a ".." component is refused with EINVAL; each failure names the path up to
    // the failing level. A default FWNotification has empty text, so the successful row expects
    // "".
    const Case cases[] = {
        {"a/linked/b/", Failed("mkdir: " + tree.Path("root/a/linked/"), "Too many levels of symbolic links")},
        {"a/relative/",
         Failed("mkdir: " + tree.Path("root/a/relative/"), "Too many levels of symbolic links")},
        {"a/file/b/", Failed("mkdir: " + tree.Path("root/a/file/"), "File exists")},
        {"a/../b/", Failed("mkdir: " + tree.Path("root/a/../"), "Invalid argument")},
        {"a/b/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        FWNotification result;
        EXPECT_EQ(FWFileMakeDirectoryBelow(result, tree.Path("root"), c.relative), c.text.empty());
        EXPECT_EQ(result.GetText(), c.text);
    }
    // Nothing appeared in elsewhere, and root/a gained only b.
    EXPECT_EQ(tree.List("elsewhere"), "");
    EXPECT_EQ(tree.List("root/a"), "b,file,linked,relative");

    FWNotification missing;
    // A missing root fails naming the root itself with a trailing slash, and the root is not
    // created.
    EXPECT_FALSE(FWFileMakeDirectoryBelow(missing, tree.Path("gone"), "a/"));
    EXPECT_EQ(missing.GetText(), Failed("mkdir: " + tree.Path("gone/"), "No such file or directory"));
    EXPECT_FALSE(tree.Exists("gone"));
}

TEST_F(FileStatus, RemoveDirectoryRemovesOnlyEmptyDirectoriesUnlessRecursive) {
    tree.MakeDirectory("d/sub");
    // Without recursion, a non-empty directory fails with ENOTEMPTY. An empty one is removed with
    // or without a trailing slash and with either value of the last argument.
    EXPECT_FALSE(FWFileRemoveDirectory(status, tree.Path("d"), false, false));
    EXPECT_EQ(status.GetText(), Failed("rmdir", "Directory not empty"));
    status = Untouched();
    EXPECT_TRUE(FWFileRemoveDirectory(status, tree.Path("d/sub/"), false, false));
    EXPECT_TRUE(FWFileRemoveDirectory(status, tree.Path("d/sub"), false, true));
    EXPECT_EQ(status.GetText(), "untouched");
    // Removing it again fails with ENOENT. A file given as a directory fails with ENOTDIR, even
    // with recursion.
    EXPECT_FALSE(FWFileRemoveDirectory(status, tree.Path("d/sub"), false, false));
    EXPECT_EQ(status.GetText(), Failed("rmdir", "No such file or directory"));
    tree.WriteFile("f", "x");
    EXPECT_FALSE(FWFileRemoveDirectory(status, tree.Path("f"), true, true));
    EXPECT_EQ(status.GetText(), Failed("rmdir", "Not a directory"));
}

TEST_F(FileStatus, RecursiveRemovalNeverFollowsALinkOutOfTheTree) {
    tree.MakeDirectory("outside/inner");
    tree.WriteFile("outside/keep", "keep");
    tree.WriteFile("outside/inner/keep", "keep");
    tree.MakeDirectory("victim/a/b");
    // Inside lie a read-only file, a FIFO, links to a directory, to a file and to nothing, and
    // entries below directories set to 0555.
    tree.WriteFile("victim/a/b/file", "x", 0444);
    tree.WriteFile("victim/top", "x");
    tree.MakeFifo("victim/a/pipe");
    tree.MakeLink(tree.Path("outside"), "victim/dirlink");
    tree.MakeLink(tree.Path("outside/keep"), "victim/a/filelink");
    tree.MakeLink(tree.Path("nowhere"), "victim/dangling");
    tree.MakeDirectory("victim/locked/inner");
    tree.WriteFile("victim/locked/inner/f", "x");
    ASSERT_EQ(::chmod(tree.Path("victim/locked/inner").c_str(), 0555), 0);
    ASSERT_EQ(::chmod(tree.Path("victim/locked").c_str(), 0555), 0);

    // Success leaves the status untouched. The links go as links, so outside keeps its
    // subdirectory and both files.
    EXPECT_TRUE(FWFileRemoveDirectory(status, tree.Path("victim/"), true, false));
    EXPECT_EQ(status.GetText(), "untouched");
    EXPECT_FALSE(tree.Exists("victim"));
    EXPECT_EQ(tree.List("outside"), "inner,keep");
    EXPECT_EQ(tree.Read("outside/inner/keep"), "keep");
}

TEST_F(FileStatus, RecursiveRemovalRefusesTreesNestedTooDeep) {
    // Each case builds a chain of "d" directories below "deep" with a file at the bottom.
    // FWFileMaxRemovalDepth levels are removed; one more is refused and deep remains.
    // std::filesystem clears the rest before the next case.
    const struct {
        int levels;
        bool removed;
    } cases[] = {
        {FWFileMaxRemovalDepth, true},
        {FWFileMaxRemovalDepth + 1, false},
        {300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        std::string bottom = "deep";
        for (int level = 0; level < c.levels; ++level) {
            bottom += "/d";
        }
        tree.MakeDirectory(bottom);
        tree.WriteFile(bottom + "/f", "x");
        FWNotification result = Untouched();
        EXPECT_EQ(FWFileRemoveDirectory(result, tree.Path("deep"), true, false), c.removed);
        EXPECT_EQ(result.GetText(), c.removed ? "untouched" : Failed("rmdir", "directory tree too deep"));
        EXPECT_EQ(tree.Exists("deep"), !c.removed);
        std::filesystem::remove_all(tree.Path("deep"));
    }
}

TEST_F(FileStatus, RecursiveRemovalOfALinkToADirectoryLeavesTheTargetAlone) {
    tree.MakeDirectory("target");
    tree.WriteFile("target/keep", "keep");
    tree.MakeLink(tree.Path("target"), "link");
    // The link itself is the argument and is no directory, so the call fails with ENOTDIR and the
    // target keeps its contents.
    EXPECT_FALSE(FWFileRemoveDirectory(status, tree.Path("link"), true, false));
    EXPECT_EQ(status.GetText(), Failed("rmdir", "Not a directory"));
    EXPECT_EQ(tree.List("target"), "keep");
}

TEST_F(FileStatus, RecursiveRemovalOfTheEmptyPathTouchesNothing) {
    tree.WriteFile("keep", "keep");
    ScopedCurrentDirectory inside(tree.Root());
    // With the tree's root as the current directory, an empty path is not taken as that directory.
    // Removal fails with ENOENT and keep stays.
    EXPECT_FALSE(FWFileRemoveDirectory(status, "", true, false));
    EXPECT_EQ(status.GetText(), Failed("rmdir", "No such file or directory"));
    EXPECT_EQ(tree.List(""), "keep");
}

TEST_F(FileStatus, RaiseStatusThrowsTheClassOfItsCode) {
    // The failed delete fills status. FW_RAISE_STATUS then throws the class that belongs to its
    // code, with the same text and code.
    FWFileDelete(status, tree.Path("missing"), false);
    try {
        FW_RAISE_STATUS(status);
        FAIL() << "no exception";
    } catch (const FWEOperationFailed& e) {
        EXPECT_EQ(e.GetText(), Failed("delete", "No such file or directory"));
        EXPECT_EQ(e.GetCode(), FWCodeOperationFailed);
    }
    // "/dir/" is a directory path, so FileExists writes a denial and the raise throws
    // FWEOperationDenied.
    FWFileExists(status, "/dir/");
    EXPECT_THROW(FW_RAISE_STATUS(status), FWEOperationDenied);
}

// Sets the process's umask for the scope.
class ScopedUmask {
public:
    // umask returns the previous mask, which the destructor puts back.
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// The error_code overload returns an empty path on failure, so a missing name or a name that is no
// link reads as "".
std::string LinkText(const std::string& path) {
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

TEST_F(FileStatus, AnAtomicWriteKeepsTheReplacedFilesModeWhateverTheUmask) {
    // With mask 077 a new file gets no group or other bits, yet each replaced file keeps its mode,
    // 0666 and 0755 included.
    const ScopedUmask mask(077);
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"shared.cf", 0666}, {"group.cf", 0664}, {"script.sh", 0755}, {"private.cf", 0600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.WriteFile(c.name, "old", c.mode);
        FWFileWriteAtomically(tree.Path(c.name), "new");
        EXPECT_EQ(tree.Read(c.name), "new");
        EXPECT_EQ(tree.Mode(c.name), c.mode);
    }
    // A new file takes the umask, as any new file does.
    FWFileWriteAtomically(tree.Path("fresh.cf"), "first");
    // 0666 less umask 077 gives 0600.
    EXPECT_EQ(tree.Mode("fresh.cf"), 0600u);
    // Only the written files remain; no temporary name is left beside them.
    EXPECT_EQ(tree.List(""), "fresh.cf,group.cf,private.cf,script.sh,shared.cf");
}

// The program's own files in its data folder are the user's alone, whatever the umask; files
// elsewhere take the umask as any new file does.
TEST_F(FileStatus, NewFilesInTheDataFolderArePrivate) {
    const ScopedUmask mask(022);
    // Points the data folder into the tree through XDG_CONFIG_HOME, which the prefix check below
    // confirms.
    const ScopedEnvironment config("XDG_CONFIG_HOME", tree.Path("config"));
    const std::string folder = FWFileGetDataFolder();
    ASSERT_EQ(folder.rfind(tree.Path("config/"), 0), 0u) << folder;
    tree.MakeDirectory("elsewhere");
    FWNotification status;
    ASSERT_TRUE(FWFileMakePrivateDirectory(status, folder + "restore/"));
    // With umask 022, a file outside the data folder gets 0644, while files in it and in its
    // subfolder restore/ get 0600.
    const std::pair<std::string, mode_t> cases[] = {
        {folder + "Velsum.cf", 0600},
        {folder + "restore/Velsum.ini", 0600},
        {tree.Path("elsewhere/Velsum.cf"), 0644},
        {tree.Path("Velsum.cf"), 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        FWFileWriteAtomically(c.first, "first");
        struct stat made {};
        ASSERT_EQ(::stat(c.first.c_str(), &made), 0);
        // Only permission and special bits are compared, since st_mode also carries the file type.
        EXPECT_EQ(made.st_mode & 07777, c.second);
    }
}

// Directories made below a root after a model tree: group and others get no more rights than
// the model gives them, a new directory as an existing one; the owner keeps every right, nothing
// is widened, and no mode comes through a link.
TEST_F(FileStatus, MakeDirectoryBelowARootGivesNoMoreRightsThanItsModel) {
    const ScopedUmask mask(022);
    const struct {
        const char* path;
        mode_t mode;
    } models[] = {{"model/private", 0700},  {"model/private/keys", 0750}, {"model/shared", 0755},
                  {"model/readonly", 0500}, {"model/wide", 0777},         {"model/sticky", 01777},
                  {"model/narrow", 0700},   {"model/kept", 0755},         {"model/setgid", 0750},
                  {"model/elsewhere", 0700}};
    // chmod gives each model its exact mode whatever the umask.
    for (const auto& m : models) {
        tree.MakeDirectory(m.path);
        ASSERT_EQ(::chmod(tree.Path(m.path).c_str(), m.mode), 0);
    }
    tree.MakeLink(tree.Path("model/elsewhere"), "model/link");
    tree.WriteFile("model/file", "no directory");
    // Directories that exist already: wider than their models, narrower, and one with set-gid.
    const struct {
        const char* path;
        mode_t mode;
    } existing[] = {{"root/narrow", 0777}, {"root/kept", 0700}, {"root/setgid", 02775}};
    for (const auto& e : existing) {
        tree.MakeDirectory(e.path);
        ASSERT_EQ(::chmod(tree.Path(e.path).c_str(), e.mode), 0);
    }
    // Worked cases: readonly 0500 gives 0700, as the owner keeps every right. wide 0777 under
    // umask 022 gives 0755, and sticky 01777 gives 0755. The existing narrow 0777 is cut to its
    // model's 0700, while kept 0700 is not widened. setgid 02775 keeps its set-gid bit, but group
    // and others fall to the model's 0750.
    const struct {
        const char* relative;
        std::vector<std::pair<const char*, mode_t>> expected;
    } cases[] = {
        {"private/keys/", {{"root/private", 0700}, {"root/private/keys", 0750}}},
        {"shared/", {{"root/shared", 0755}}},
        {"readonly/", {{"root/readonly", 0700}}},
        // The umask narrows further; special bits never come along.
        {"wide/", {{"root/wide", 0755}}},
        {"sticky/", {{"root/sticky", 0755}}},
        {"narrow/", {{"root/narrow", 0700}}},
        {"kept/", {{"root/kept", 0700}}},
        {"setgid/", {{"root/setgid", 02750}}},
        // A link or a file in the model gives nothing, nor what lies below it: the owner's alone.
        {"link/below/", {{"root/link", 0700}, {"root/link/below", 0700}}},
        {"file/below/", {{"root/file", 0700}, {"root/file/below", 0700}}},
        {"missing/", {{"root/missing", 0700}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        // All cases share status, which is checked once after the loop.
        EXPECT_TRUE(FWFileMakeDirectoryBelow(status, tree.Path("root/"), c.relative, tree.Path("model/")));
        for (const auto& [path, mode] : c.expected) {
            EXPECT_EQ(tree.Mode(path), mode) << path;
        }
    }
    EXPECT_EQ(status.GetText(), "untouched");
    // The directory behind the model's link keeps its mode.
    EXPECT_EQ(tree.Mode("model/elsewhere"), 0700u);

    // Without a model a directory made is its owner's alone, whatever the umask.
    const ScopedUmask open(0);
    EXPECT_TRUE(FWFileMakeDirectoryBelow(status, tree.Path("root/"), "unmodelled/below/"));
    // Umask 0 would allow 0777, yet both levels get 0700.
    EXPECT_EQ(tree.Mode("root/unmodelled"), 0700u);
    EXPECT_EQ(tree.Mode("root/unmodelled/below"), 0700u);
}

TEST_F(FileStatus, APrivateDirectoryIsTheUsersAloneWhateverTheUmask) {
    const ScopedUmask mask(022);
    FWNotification status;
    // With umask 022 the missing parent is made 0755 and the private folder 0700.
    ASSERT_TRUE(FWFileMakePrivateDirectory(status, tree.Path("config/Velsum/")));
    // Its ancestors are made as any directory is.
    EXPECT_EQ(tree.Mode("config"), 0755u);
    EXPECT_EQ(tree.Mode("config/Velsum"), 0700u);
    // One that an older version made open is closed.
    ASSERT_EQ(::chmod(tree.Path("config/Velsum").c_str(), 0755), 0);
    // Given without a trailing slash, the existing 0755 folder is narrowed to 0700.
    ASSERT_TRUE(FWFileMakePrivateDirectory(status, tree.Path("config/Velsum")));
    EXPECT_EQ(tree.Mode("config/Velsum"), 0700u);
    tree.WriteFile("config/file", "a file where the folder belongs");
    // A file in the way fails with ENOTDIR. The expected reason comes from FWGetWindowsErrorText
    // for that errno.
    EXPECT_FALSE(FWFileMakePrivateDirectory(status, tree.Path("config/file/")));
    EXPECT_EQ(status.GetText(), "mkdir: " + tree.Path("config/file/") + " operation failed (" +
                                    FWGetWindowsErrorText(ENOTDIR) + ")");
}

TEST_F(FileStatus, AnAtomicWriteThroughALinkSavesTheFileItNamesAndKeepsTheLink) {
    tree.MakeDirectory("dotfiles");
    tree.WriteFile("dotfiles/Velsum.cf", "old", 0664);
    // The four links are relative, absolute, a link to a link, and a dangling one whose file does
    // not exist yet.
    const struct {
        const char* link;
        std::string target;   // as the link holds it
        const char* written;  // where the text must arrive, relative to the tree
    } cases[] = {
        {"relative.cf", "dotfiles/Velsum.cf", "dotfiles/Velsum.cf"},
        {"absolute.cf", tree.Path("dotfiles/Velsum.cf"), "dotfiles/Velsum.cf"},
        {"chained.cf", "relative.cf", "dotfiles/Velsum.cf"},
        {"dangling.cf", "dotfiles/new.cf", "dotfiles/new.cf"},
    };
    for (const auto& c : cases) {
        tree.MakeLink(c.target, c.link);
    }
    // Numbers each saved text so that every save can be told apart at the shared target.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string text = "saved " + std::to_string(++round);
        FWFileWriteAtomically(tree.Path(c.link), text);
        // The link keeps its exact content, and the text lands at the file it resolves to. The
        // dangling link's save creates new.cf.
        EXPECT_EQ(LinkText(tree.Path(c.link)), c.target);
        EXPECT_EQ(tree.Read(c.written), text);
    }
    // The real file keeps 0664 after three saves through links, and dotfiles holds only the two
    // files.
    EXPECT_EQ(tree.Mode("dotfiles/Velsum.cf"), 0664u);
    EXPECT_EQ(tree.List("dotfiles"), "Velsum.cf,new.cf");

    // Links that lead round in a circle name no file: the save fails and leaves them as they were.
    tree.MakeLink("loop-b.cf", "loop-a.cf");
    tree.MakeLink("loop-a.cf", "loop-b.cf");
    // ELOOP raises FWECantOpen, naming the link and mode write.
    try {
        FWFileWriteAtomically(tree.Path("loop-a.cf"), "lost");
        ADD_FAILURE() << "no exception";
    } catch (const FWECantOpen& e) {
        EXPECT_EQ(e.GetText(), "Cannot open file " + tree.Path("loop-a.cf") +
                                   " mode=write (Too many levels of symbolic links)");
    }
    EXPECT_EQ(LinkText(tree.Path("loop-a.cf")), "loop-b.cf");
    EXPECT_EQ(LinkText(tree.Path("loop-b.cf")), "loop-a.cf");
}

class FileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // 250001 bytes make two full chunks and a partial one. Mode 0640 and modification time
        // 1400000000 let ExpectCompleteCopy check that both are carried over.
        tree.WriteFile("source", std::string(250001, 'q'), 0640);
        tree.SetTimes("source", 1500000000, 1400000000);
    }
    // Progress after every chunk, and the copy whole with the source's mode and time.
    void ExpectCompleteCopy() const {
        // After chunks of 100000 bytes, the copied counts are 100000, 200000 and 250001, each with
        // total 250001.
        const std::vector<std::pair<int64_t, int64_t>> expected = {
            {100000, 250001}, {200000, 250001}, {250001, 250001}};
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(tree.Read("copy"), tree.Read("source"));
        EXPECT_EQ(tree.Mode("copy"), 0640u);
        EXPECT_EQ(tree.ModificationTime("copy"), 1400000000);
    }

    TempTree tree;
    std::vector<std::pair<int64_t, int64_t>> calls;
};

TEST_F(FileCopy, ReportsProgressAfterEveryChunkAndKeepsModeAndTime) {
    // false forbids overwriting an existing target. The callback's third argument, the bytes read,
    // is not needed here.
    const int result = FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), false,
                                              [&](int64_t copied, int64_t total, int64_t) {
                                                  calls.emplace_back(copied, total);
                                                  return true;
                                              });
    EXPECT_EQ(result, 0);
    ExpectCompleteCopy();
}

TEST_F(FileCopy, CancelRemovesThePartialTarget) {
    // Returning false after the first chunk cancels the copy: the result is ECANCELED, one call
    // was made, and no partial file remains.
    const int result = FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), false,
                                              [&](int64_t copied, int64_t total, int64_t) {
                                                  calls.emplace_back(copied, total);
                                                  return false;
                                              });
    EXPECT_EQ(result, ECANCELED);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(tree.List(""), "source");
}

TEST_F(FileCopy, CancelledOverwriteLeavesTheOldTargetWhole) {
    tree.WriteFile("copy", "old");
    // Overwrite is allowed and the first callback cancels, yet the old target is still whole and
    // no temporary remains.
    const int result = FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), true,
                                              [](int64_t, int64_t, int64_t) { return false; });
    EXPECT_EQ(result, ECANCELED);
    EXPECT_EQ(tree.Read("copy"), "old");
    EXPECT_EQ(tree.List(""), "copy,source");
}

TEST_F(FileCopy, AnExistingTargetFailsWithoutOverwrite) {
    tree.WriteFile("copy", "old");
    // Without overwrite, an existing target gives EEXIST. An empty FWFileCopyProgress is passed as
    // the callback.
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), false, FWFileCopyProgress()),
              EEXIST);
    EXPECT_EQ(tree.Read("copy"), "old");
}

TEST_F(FileCopy, ASourceLockedByAnotherHolderIsASharingViolation) {
    // An exclusive flock on another descriptor of the source counts as a foreign holder. The copy
    // gives FWFileSharingViolation and makes no target, and it succeeds once close drops the lock.
    const int holder = ::open(tree.Path("source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), false, FWFileCopyProgress()),
              FWFileSharingViolation);
    EXPECT_FALSE(tree.Exists("copy"));
    ::close(holder);
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), false, FWFileCopyProgress()), 0);
}

TEST_F(FileCopy, ARecordLockOfAnotherProcessIsASharingViolation) {
    // locked carries the child's readiness byte to the parent. The parent keeps release's write
    // end open, and the child's read on it returns only when the parent closes that end.
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    // fcntl record locks belong to a process and never conflict with that process's own locks, so
    // the lock must be taken in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds a write lock on the source until the parent closes its end of the pipe.
        ::close(locked[0]);
        ::close(release[1]);
        const int fd = ::open(tree.Path("source").c_str(), O_RDWR);
        // The value initialisation leaves l_start and l_len at 0, which locks from the start to
        // the end of the file however far it grows.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // 'n' reports a failed open or lock, so the parent's check fails instead of testing
        // without a lock.
        const char ready = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
        (void)!::write(locked[1], &ready, 1);
        // The child waits for release, then leaves through _exit so that its copy of the test
        // framework runs no exit handlers.
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char ready = 'n';
    // Blocks until the child reports its lock.
    EXPECT_EQ(::read(locked[0], &ready, 1), 1);
    EXPECT_EQ(ready, 'y');
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), false, FWFileCopyProgress()),
              FWFileSharingViolation);
    EXPECT_FALSE(tree.Exists("copy"));
    ::close(release[1]);
    ::close(locked[0]);
    // Reaps the child once it has released the lock and exited.
    int childStatus = 0;
    EXPECT_EQ(::waitpid(child, &childStatus, 0), child);
}

// A source that grows while it is copied: the copy reads no more than the size it had when it
// was opened, and says that it grew.
TEST_F(FileCopy, ASourceThatGrowsIsNeverCopiedBeyondTheSizeItWasOpenedWith) {
    const std::string source = tree.Path("source");
    // After each chunk the callback grows the file by another 100000 bytes, up to 99 times. The
    // copy still stops at the 250001 bytes the file held when opened, returns FWFileSourceGrew,
    // and leaves no copy behind.
    const int result =
        FWFileCopyWithProgress(source, tree.Path("copy"), false, [&](int64_t copied, int64_t total, int64_t) {
            calls.emplace_back(copied, total);
            // Grows by a chunk after every chunk read: a copy to the end would never end.
            const bool grown =
                calls.size() < 100 &&
                ::truncate(source.c_str(), 250001 + 100000 * static_cast<off_t>(calls.size())) == 0;
            // If truncate fails, the callback returns false, which would cancel the copy and fail
            // the result check.
            return grown;
        });
    EXPECT_EQ(result, FWFileSourceGrew);
    const std::vector<std::pair<int64_t, int64_t>> expected = {
        {100000, 250001}, {200000, 250001}, {250001, 250001}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(tree.List(""), "source");
}

TEST_F(FileCopy, SpecialAndMissingSourcesFailWithoutWaiting) {
    // A FIFO with no writer would block a reader; it is refused with EINVAL. A missing source and
    // a target in a missing directory both give ENOENT, and only pipe and source remain.
    tree.MakeFifo("pipe");
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("pipe"), tree.Path("copy"), false, FWFileCopyProgress()),
              EINVAL);
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("none"), tree.Path("copy"), false, FWFileCopyProgress()),
              ENOENT);
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("source"), tree.Path("no/copy"), false, FWFileCopyProgress()),
              ENOENT);
    EXPECT_EQ(tree.List(""), "pipe,source");
}

TEST_F(FileCopy, IntoAnOpenFileCopiesDataModeAndTimeWithProgress) {
    FWPlatformFd fd;
    // The target is created exclusively with mode 0600, yet ExpectCompleteCopy finds the source's
    // 0640.
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("copy"), FWPlatformOpenMode::CreateExclusive, false, fd, 0600), 0);
    const int result =
        FWFileCopyToOpenFile(tree.Path("source"), fd.Get(), [&](int64_t copied, int64_t total, int64_t) {
            calls.emplace_back(copied, total);
            return true;
        });
    EXPECT_EQ(result, 0);
    // Close must succeed before the content, mode and time are checked.
    EXPECT_EQ(fd.Close(), 0);
    ExpectCompleteCopy();
}

TEST_F(FileCopy, IntoAnOpenFileReportsCancelsAndSourcesItCannotCopy) {
    tree.MakeFifo("pipe");
    FWPlatformFd fd;
    ASSERT_EQ(FWPlatformOpenFile(tree.Path("copy"), FWPlatformOpenMode::CreateExclusive, false, fd), 0);
    // Cancelling, a FIFO, a missing source and a locked source give ECANCELED, EINVAL, ENOENT and
    // FWFileSharingViolation. In none of them is the caller's file removed.
    EXPECT_EQ(
        FWFileCopyToOpenFile(tree.Path("source"), fd.Get(), [](int64_t, int64_t, int64_t) { return false; }),
        ECANCELED);
    EXPECT_EQ(FWFileCopyToOpenFile(tree.Path("pipe"), fd.Get(), FWFileCopyProgress()), EINVAL);
    EXPECT_EQ(FWFileCopyToOpenFile(tree.Path("none"), fd.Get(), FWFileCopyProgress()), ENOENT);
    const int holder = ::open(tree.Path("source").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_EQ(FWFileCopyToOpenFile(tree.Path("source"), fd.Get(), FWFileCopyProgress()),
              FWFileSharingViolation);
    ::close(holder);
    // The caller's file stays for the caller to remove.
    EXPECT_EQ(tree.List(""), "copy,pipe,source");
}

// A source with holes, copied where the file system tells of them and where it cannot.
struct SparseCopyCase {
    // Also serves as the test name, through PrintTo and the name generator below.
    const char* name;
    int64_t size;
    // Offsets where TempTree writes data blocks of TempTree::SparseBlock bytes; everything else up
    // to size is a hole.
    std::vector<int64_t> dataAt;
    // The error of every search for holes (0: they are found).
    int searchError;
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const SparseCopyCase& sparseCase, std::ostream* out) {
    *out << sparseCase.name;
}

class SparseCopy : public ::testing::TestWithParam<SparseCopyCase> {
protected:
    // Resets the injected search error after each case, so later tests search for holes normally.
    void TearDown() override { FWPlatformFailDataSearches(0); }
};

// One mebibyte, used to place data blocks and set sizes.
constexpr int64_t kMiB = 1 << 20;

// The copy holds the source's bytes and size; its holes stay holes, read by no chunk, unless the
// file system cannot tell where they are: then the copy reads and writes them as zeros.
TEST_P(SparseCopy, KeepsTheHolesItIsToldOf) {
    const SparseCopyCase& c = GetParam();
    TempTree tree;
    // The file is written first; FWPlatformFailDataSearches then makes every later search for
    // holes fail with c.searchError.
    tree.WriteSparseFile("source", c.size, c.dataAt);
    FWPlatformFailDataSearches(c.searchError);
    std::vector<std::pair<int64_t, int64_t>> calls;
    // Keeps the last bytesRead reported, which is the total read from the source.
    int64_t read = 0;
    ASSERT_EQ(FWFileCopyWithProgress(tree.Path("source"), tree.Path("copy"), false,
                                     [&](int64_t copied, int64_t total, int64_t bytesRead) {
                                         calls.emplace_back(copied, total);
                                         read = bytesRead;
                                         return true;
                                     }),
              0);

    EXPECT_EQ(tree.Stat("copy").st_size, c.size);
    EXPECT_TRUE(tree.Read("copy") == tree.Read("source"));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(c.size, c.size));
    const int64_t data = static_cast<int64_t>(c.dataAt.size() * TempTree::SparseBlock);
    // When holes are found, only the data blocks are read. "HolesBetweenAndAfterData" reads 2 *
    // SparseBlock of its 4 MiB, and the copy uses no more disk than the source. When searches
    // fail, all 4 MiB are read and written, so the copy takes at least its size on disk.
    if (c.searchError == 0) {
        EXPECT_EQ(read, data);
        EXPECT_LE(tree.DiskBytes("copy"), tree.DiskBytes("source"));
    } else {
        EXPECT_EQ(read, c.size);
        EXPECT_GE(tree.DiskBytes("copy"), c.size);
    }
}

// A walk for a stream of every byte gets the holes as zeros, in order and in chunks, unread
// where the file system tells of them.
TEST_P(SparseCopy, HandsItsHolesOnAsZerosUnread) {
    const SparseCopyCase& c = GetParam();
    TempTree tree;
    tree.WriteSparseFile("source", c.size, c.dataAt);
    FWPlatformFailDataSearches(c.searchError);
    FWPlatformFd input;
    FWPlatformFileStatus source;
    // Opens the source as a copy would, giving its descriptor and a status that holds its size.
    ASSERT_EQ(FWFileOpenCopySource(tree.Path("source"), input, source), 0);
    std::string stream;
    int64_t read = 0;
    int64_t copied = 0;
    ASSERT_EQ(FWFileCopyData(
                  input.Get(), source.size, FWFileHoles::AsZeros,
                  [&](int64_t offset, const char* bytes, size_t count) {
                      EXPECT_EQ(offset, static_cast<int64_t>(stream.size()));
                      EXPECT_LE(count, FWFileCopyChunkSize);
                      stream.append(bytes, count);
                      return 0;
                  },
                  [&](int64_t, int64_t, int64_t bytesRead) {
                      read = bytesRead;
                      return true;
                  },
                  copied),
              0);

    // copied counts holes too, so it equals the full size, while read counts only data when holes
    // are found.
    EXPECT_EQ(copied, c.size);
    EXPECT_TRUE(stream == tree.Read("source"));
    const int64_t data = static_cast<int64_t>(c.dataAt.size() * TempTree::SparseBlock);
    EXPECT_EQ(read, c.searchError == 0 ? data : c.size);
}

// The last two cases inject EINVAL, so holes cannot be found. "OnlyAHole" has no data at all;
// "NoHole" puts data at 0, 4096 and 8192 in a file of 3 * 4096 bytes.
const SparseCopyCase SparseCopyCases[] = {
    {"HolesBetweenAndAfterData", 4 * kMiB, {0, 2 * kMiB}, 0},
    {"HoleAtTheStart", 2 * kMiB + 4096, {2 * kMiB}, 0},
    {"OnlyAHole", 4 * kMiB, {}, 0},
    {"NoHole", 3 * 4096, {0, 4096, 8192}, 0},
    {"HolesUntoldOf", 4 * kMiB, {0, 2 * kMiB}, EINVAL},
    {"OnlyAHoleUntoldOf", 4 * kMiB, {}, EINVAL},
};

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Cases, SparseCopy, ::testing::ValuesIn(SparseCopyCases),
                         [](const ::testing::TestParamInfo<SparseCopyCase>& info) {
                             return info.param.name;
                         });

TEST(FileSystemQueries, SpecialFoldersFollowHomeAndXdg) {
    TempTree tree;
    tree.MakeDirectory("home/.config");
    const std::string home = tree.Path("home");
    // With both XDG variables unset, every folder derives from HOME alone, and each ends in '/'.
    ScopedEnvironment homeVariable("HOME", home);
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(FWFileGetProfileFolder(), home + "/");
    EXPECT_EQ(FWFileGetSpecialFolder(FWSpecialFolderProfile), home + "/");
    EXPECT_EQ(FWFileGetSpecialFolder(FWSpecialFolderAppData), home + "/.config/");
    EXPECT_EQ(FWFileGetSpecialFolder(FWSpecialFolderDocuments), home + "/");
    // An unknown folder number yields an empty text.
    EXPECT_EQ(FWFileGetSpecialFolder(36), "");
    {
        // A relative XDG_CONFIG_HOME is ignored and the default below HOME is kept.
        ScopedEnvironment relative("XDG_CONFIG_HOME", "not/absolute");
        EXPECT_EQ(FWFileGetSpecialFolder(FWSpecialFolderAppData), home + "/.config/");
    }
    ScopedEnvironment absolute("XDG_CONFIG_HOME", tree.Path("cfg"));
    EXPECT_EQ(FWFileGetSpecialFolder(FWSpecialFolderAppData), tree.Path("cfg/"));
}

TEST(FileSystemQueries, DocumentsFolderComesFromUserDirs) {
    TempTree tree;
    tree.MakeDirectory("home/.config");
    const std::string home = tree.Path("home");
    ScopedEnvironment homeVariable("HOME", home);
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", std::nullopt);
    struct Case {
        std::string line;
        std::string expected;
    };
    // $HOME in the line is replaced by HOME, and an absolute value is taken as it stands. A
    // relative value, or a line for another folder, falls back to HOME itself.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", home + "/Dokumente/"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs/"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", home + "/"},
        {"XDG_DOCUMENTS_DIR=\"relative\"", home + "/"},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"", home + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The file is rewritten for each case, so only that case's line applies.
        tree.WriteFile("home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\n" + c.line + "\n");
        EXPECT_EQ(FWFileGetSpecialFolder(FWSpecialFolderDocuments), c.expected);
    }
}

TEST(FileSystemQueries, HomeComesFromThePasswordDatabaseWhenUnset) {
    ScopedEnvironment homeVariable("HOME", std::nullopt);
    // With HOME unset, the profile folder is the current user's password entry with a separator
    // added.
    const struct passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(FWFileGetProfileFolder(), FWFileAddSeparator(entry->pw_dir));
}

TEST(FileSystemQueries, TemporaryDirectoryFollowsTmpdir) {
    {
        ScopedEnvironment tmp("TMPDIR", "/var/tmp/x");
        // TMPDIR gains a trailing '/'. When it is unset, the result is /tmp/.
        EXPECT_EQ(FWFileGetTempDirectory(), "/var/tmp/x/");
    }
    ScopedEnvironment tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(FWFileGetTempDirectory(), "/tmp/");
}

TEST(FileSystemQueries, ProgramPathAndCurrentDirectory) {
    // The module path names this test's own executable.
    EXPECT_EQ(FWFileGetNamePart(FWFileGetModulePath()), "fw_file_test");
    TempTree tree;
    ScopedCurrentDirectory keep(tree.Root());
    tree.MakeDirectory("sub");
    EXPECT_TRUE(FWFileSetCurrentDirectory(tree.Path("sub")));
    EXPECT_EQ(FWFileGetCurrentDirectory(), tree.Path("sub/"));
    // A failed change returns false and leaves sub as the current directory.
    EXPECT_FALSE(FWFileSetCurrentDirectory(tree.Path("missing")));
    EXPECT_EQ(FWFileGetCurrentDirectory(), tree.Path("sub/"));
}

TEST(FileSystemQueries, ErrorTextAndPhysicalDriveOfAMissingPath) {
    // FWGetLastErrorText reads errno, which is set directly here.
    errno = ENOENT;
    EXPECT_EQ(FWGetLastErrorText(), "No such file or directory");
    EXPECT_EQ(FWFileGetPhysicalDrive("/no/such/path"), "");
    const std::string drive = FWFileGetPhysicalDrive("/");
    // For "/" the drive may be unknown; when it is known, it is a /dev/ node.
    EXPECT_TRUE(drive.empty() || drive.compare(0, 5, "/dev/") == 0) << drive;
}

TEST(FileRename, WithoutReplaceAnExistingTargetFailsAndBothStay) {
    TempTree tree;
    tree.MakeDirectory("old");
    tree.WriteFile("old/a.txt", "a");
    tree.MakeDirectory("empty");
    tree.WriteFile("file", "f");
    FWNotification status;
    // Neither an empty directory nor a file may be replaced, and the source stays whole each time.
    for (const char* target : {"empty/", "file"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(FWFileRenameNoReplace(status, tree.Path("old/"), tree.Path(target)));
        EXPECT_EQ(tree.Read("old/a.txt"), "a");
    }
    EXPECT_EQ(tree.List("empty"), "");
    EXPECT_EQ(tree.Read("file"), "f");
    // A target that does not exist takes the rename, and the old name disappears.
    EXPECT_TRUE(FWFileRenameNoReplace(status, tree.Path("old/"), tree.Path("new/")));
    EXPECT_EQ(tree.Read("new/a.txt"), "a");
    EXPECT_FALSE(tree.Exists("old"));
}

TEST(FileVolume, PathsAreOnOneVolumeByDeviceAndMissingOnesByTheirAncestor) {
    TempTree tree;
    tree.MakeDirectory("a");
    // A missing path is placed on the volume of its nearest existing ancestor, here the tree.
    EXPECT_TRUE(FWFileOnSameVolume(tree.Path("a/"), tree.Path("missing/deeper/")));
    EXPECT_TRUE(FWFileOnSameVolume(tree.Path("a"), tree.Root()));
    struct stat here {};
    struct stat shm {};
    // /dev/shm is used only when it lies on another device than the tree; otherwise the
    // different-volume check is skipped.
    if (::stat(tree.Root().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev) {
        GTEST_SKIP() << "no file system on another device at /dev/shm";
    }
    EXPECT_FALSE(FWFileOnSameVolume(tree.Path("a/"), "/dev/shm/missing/"));
}

// Where a chooser for a folder opens: the folder itself, or the nearest one above it that exists.
TEST(FileVolume, TheNearestExistingDirectoryIsTheFolderOrItsNearestExistingAncestor) {
    TempTree tree;
    tree.MakeDirectory("a/b");
    tree.WriteFile("a/file", "f");
    // Missing levels walk up to the nearest existing directory. A file, or a path below a file,
    // yields the directory that holds it. Results end in '/'.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {tree.Path("a/b/"), tree.Path("a/b/")},
        {tree.Path("a/b"), tree.Path("a/b/")},
        {tree.Path("a/b/not/made/yet/"), tree.Path("a/b/")},
        {tree.Path("a/file"), tree.Path("a/")},
        {tree.Path("a/file/below"), tree.Path("a/")},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FWFileGetNearestExistingDirectory(c.path), c.expected);
    }
}

// Files kept in a folder that another user may own: a link at one of them is refused by name and
// its target is never read, written or copied; what is refused leaves nothing behind.
class FilesInAFolder : public ::testing::Test {
protected:
    void SetUp() override {
        tree.MakeDirectory("folder");
        tree.WriteFile("target", "the target's own", 0600);
        // folder is an open descriptor of the folder, passed together with full paths to each call
        // below.
        ASSERT_EQ(FWPlatformOpenDirectory(tree.Path("folder"), folder), 0);
    }
    std::string InFolder(const std::string& name) const { return tree.Path("folder/" + name); }
    std::string Listing() const { return tree.List("folder"); }
    // Expected refusal text. For example, Refusal("write", "linked") names the operation and the
    // full path.
    std::string Refusal(const std::string& operation, const std::string& name) const {
        return operation + " " + InFolder(name) + " denied (a symbolic link, not followed)";
    }

    TempTree tree;
    FWPlatformFd folder;
};

TEST_F(FilesInAFolder, AWriteReplacesAFileAndKeepsItsModeButRefusesALink) {
    tree.WriteFile("folder/saved", "old", 0640);
    // The replaced file keeps 0640, and lstat confirms the name now holds a regular file.
    FWFileWriteAtomicallyAt(folder.Get(), InFolder("saved"), "new");
    EXPECT_EQ(tree.Read("folder/saved"), "new");
    struct stat status {};
    ASSERT_EQ(::lstat(InFolder("saved").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    FWFileWriteAtomicallyAt(folder.Get(), InFolder("fresh"), "made");
    EXPECT_EQ(tree.Read("folder/fresh"), "made");

    tree.MakeLink(tree.Path("target"), "folder/linked");
    try {
        // A link at the name raises FWEOperationDenied. The link stays, and its target keeps its
        // text.
        FWFileWriteAtomicallyAt(folder.Get(), InFolder("linked"), "steered");
        FAIL() << "a link was written through";
    } catch (const FWEOperationDenied& error) {
        EXPECT_EQ(error.GetText(), Refusal("write", "linked"));
    }
    EXPECT_EQ(tree.Read("target"), "the target's own");
    EXPECT_TRUE(std::filesystem::is_symlink(InFolder("linked")));
    // No temporary is left in the folder after the refusal.
    EXPECT_EQ(Listing(), "fresh,linked,saved");
}

TEST_F(FilesInAFolder, AStagedWriteThatFindsALinkAtItsCommitReplacesTheLinkItself) {
    // The write is staged before a link appears at the name. Commit then replaces the name itself,
    // so the link is gone and its target is untouched.
    FWFileStagedWrite staged(folder.Get(), InFolder("saved"), "new");
    tree.MakeLink(tree.Path("target"), "folder/saved");
    staged.Commit();
    EXPECT_FALSE(std::filesystem::is_symlink(InFolder("saved")));
    EXPECT_EQ(tree.Read("folder/saved"), "new");
    EXPECT_EQ(tree.Read("target"), "the target's own");
}

TEST_F(FilesInAFolder, AReadTakesARegularFileAndRefusesALink) {
    tree.WriteFile("folder/plain", "twelve bytes");
    // The last argument is a size limit: 12 bytes fit exactly, and 11 raise FWESizeExceeded.
    EXPECT_EQ(FWFileReadAt(folder.Get(), InFolder("plain"), 12), "twelve bytes");
    EXPECT_THROW(FWFileReadAt(folder.Get(), InFolder("plain"), 11), FWESizeExceeded);

    tree.MakeLink(tree.Path("target"), "folder/linked");
    try {
        FWFileReadAt(folder.Get(), InFolder("linked"), 100);
        FAIL() << "a link was read through";
    } catch (const FWEOperationDenied& error) {
        EXPECT_EQ(error.GetText(), Refusal("read", "linked"));
    }
    // A missing file raises FWECantOpen.
    EXPECT_THROW(FWFileReadAt(folder.Get(), InFolder("missing"), 100), FWECantOpen);
}

TEST_F(FilesInAFolder, ACopyTakesTheSourcesModeAndRefusesALinkAtEitherName) {
    tree.WriteFile("folder/file", "copied", 0640);
    FWNotification status = Untouched();
    // The copy takes the source's 0640 mode.
    ASSERT_TRUE(FWFileCopyAt(status, folder.Get(), InFolder("file"), InFolder("file~")));
    EXPECT_EQ(tree.Read("folder/file~"), "copied");
    struct stat copied {};
    ASSERT_EQ(::lstat(InFolder("file~").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 0777, 0640u);

    struct Case {
        const char* source;
        const char* copy;
        const char* refused;
    };
    tree.MakeLink(tree.Path("target"), "folder/linked");
    tree.MakeLink(tree.Path("target"), "folder/linked~");
    // A link as the source, or at the copy's name, is refused, naming the link. Neither the target
    // nor the links change, and no new file appears.
    for (const Case& c : {Case{"linked", "fresh~", "linked"}, Case{"file", "linked~", "linked~"}}) {
        status = Untouched();
        EXPECT_FALSE(FWFileCopyAt(status, folder.Get(), InFolder(c.source), InFolder(c.copy)));
        EXPECT_EQ(status.GetCode(), FWCodeOperationDenied);
        EXPECT_EQ(status.GetText(), Refusal("copy", c.refused));
    }
    EXPECT_EQ(tree.Read("target"), "the target's own");
    EXPECT_TRUE(std::filesystem::is_symlink(InFolder("linked~")));
    EXPECT_EQ(Listing(), "file,file~,linked,linked~");

    status = Untouched();
    EXPECT_FALSE(FWFileCopyAt(status, folder.Get(), InFolder("missing"), InFolder("missing~")));
    // A missing source is reported as a copy failure with ENOENT's text.
    EXPECT_EQ(status.GetText(), Failed("copy", FWGetWindowsErrorText(ENOENT)));
}

// A copy over a target writes under a name the clean-up of a run knows; only that form counts.
TEST(CopyTemporary, TheNameOfACopyInProgressIsKnownAndOnlyThatForm) {
    TempTree tree;
    tree.WriteFile("file", "data");
    std::string seen;
    // The callback lists the directory mid-copy, so seen holds the temporary name beside file.
    EXPECT_EQ(FWFileCopyWithProgress(tree.Path("file"), tree.Path("copy"), true,
                                     [&](int64_t, int64_t, int64_t) {
                                         seen = tree.List("");
                                         return true;
                                     }),
              0);
    const size_t start = seen.find(".velsum-");
    ASSERT_NE(start, std::string::npos) << seen;
    // Cuts the name from its start to the next comma in the list.
    const std::string temporary = seen.substr(start, seen.find(',', start) - start);
    EXPECT_TRUE(FWFileIsCopyTemporary(temporary)) << temporary;
    // As these cases show, the accepted form is the dotted prefix, six letters or digits, then a
    // lowercase ".tmp". Fewer characters, other bytes, no leading dot, an added suffix, another
    // case or another name are all rejected.
    for (const char* name : {".velsum-AbC123.tmp", ".velsum-000000.tmp"}) {
        EXPECT_TRUE(FWFileIsCopyTemporary(name)) << name;
    }
    for (const char* name : {".velsum-XXXX.tmp", ".velsum-ab$123.tmp", "velsum-abc123.tmp",
                             ".velsum-abc123.tmp~", ".velsum-abc123.TMP", "Velsum.stat.0123abcd.tmp", ""}) {
        EXPECT_FALSE(FWFileIsCopyTemporary(name)) << name;
    }
}

}  // namespace
