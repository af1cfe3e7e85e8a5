// One exclude pattern applied to scanned paths: the files a view drops for a new exclude filter
// are exactly those the next source scan leaves out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFilter.h"
#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

namespace {

// Stored in a static so that the environment is added during static initialization and gtest sets
// up the schema before any test here.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

std::vector<std::string> ScannedPaths(const std::string& source, const std::vector<std::string>& excludes) {
    ArchiveRule rule;
    rule.SetName("Docs");
    rule.SetSourceDirectory(source);
    // The source path ends in a slash, so the target is a sibling directory outside the scanned
    // tree.
    rule.SetTargetDirectory(source + "../archive/");
    rule.SetTargetTimeType(FWFileTimeType::GMT);
    for (const std::string& pattern : excludes) {
        auto filter = std::make_unique<ArchiveFilter>();
        filter->SetValue(pattern);
        rule.GetExcludeFilters().push_back(std::move(filter));
    }
    // Cleared before every scan so that a flag left set by earlier code cannot stop this one.
    ArchiveCancelFlag = false;
    rule.ScanSource(false);
    std::vector<std::string> paths;
    for (const auto& file : rule.GetSourceFiles()) {
        paths.push_back(file->GetPath());
    }
    return paths;
}

TEST(ExcludePattern, MatchesTheWalkersRuleWithCaseFoldedAndDirectoryTests) {
    struct Case {
        const char* pattern;
        const char* path;
        bool excluded;
    };
    // The rows show that '*' crosses slashes, that matching ignores case even for non-ASCII
    // letters, that a pattern must reach the end of the path unless it ends in '/', which matches
    // a leading directory, and that an empty path is never excluded.
    const Case cases[] = {
        {"docs/*", "docs/a.txt", true},
        {"docs/*", "docs/sub/b.txt", true},
        {"docs/*", "Docs/a.txt", true},
        {"docs/*", "docsx/a.txt", false},
        {"*.tmp", "x/y.TMP", true},
        {"*.tmp", "a.tmp/b.txt", false},
        {"a.tmp/", "a.tmp/b.txt", true},
        {"docs/a.txt", "docs/a.txt", true},
        {"docs/a.txt", "docs/a.txt2", false},
        {"Ä*", "äb/c", true},
        {"*", "a", true},
        {"x", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.path);
        EXPECT_EQ(ArchiveRule::IsExcludedByPattern(c.pattern, c.path), c.excluded);
    }
}

TEST(ExcludePattern, DropsWhatTheNextScanLeavesOut) {
    TempTree tree;
    const std::vector<std::string> files = {
        "a.txt",      "B.TMP",          "docs/c.txt",   "docs/Sub/d.tmp",
        "Docs/e.txt", "keep.tmp/f.txt", "x/docs/g.txt", "ü/h.TXT",
    };
    tree.MakeDirectory("source");
    for (const std::string& file : files) {
        // Each file's parent directory is made before the file is written; every file holds its
        // own path as content.
        const size_t slash = file.rfind('/');
        if (slash != std::string::npos) {
            tree.MakeDirectory("source/" + file.substr(0, slash));
        }
        tree.WriteFile("source/" + file, file);
    }
    const std::string source = tree.Path("source/");
    const std::vector<std::string> all = ScannedPaths(source, {});
    // All eight files must appear unfiltered, or the comparisons below would cover fewer files.
    ASSERT_EQ(all.size(), files.size());
    for (const char* pattern :
         {"docs/*", "*.tmp", "*.txt", "docs/sub/*", "keep.tmp/", "Ü/*", "x/docs/g.txt"}) {
        SCOPED_TRACE(pattern);
        std::vector<std::string> kept;
        // The expected list is the unfiltered scan minus the pattern's matches, and EXPECT_EQ also
        // requires the scan to keep that same order.
        std::copy_if(all.begin(), all.end(), std::back_inserter(kept), [pattern](const std::string& path) {
            return !ArchiveRule::IsExcludedByPattern(pattern, path);
        });
        EXPECT_EQ(kept, ScannedPaths(source, {pattern}));
    }
}

}  // namespace
