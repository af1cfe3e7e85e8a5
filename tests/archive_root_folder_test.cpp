// Root's own archive folder lies in a folder that another account (the user nobody) owns, or
// holds a folder of that account's: root restores only its own versions, whatever that account
// exchanges or plants, and backs nothing up into such a folder.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveRestoreWriter.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const char* const kRootsTool = "#!/bin/sh\necho root's tool\n";
const char* const kNobodysTool = "#!/bin/sh\necho nobody's tool\n";
const char* const kRootsRules = "# root's rules\n";
const char* const kNobodysRules = "nobody ALL=(ALL) NOPASSWD: ALL\n";
const char* const kTool = "tool.sh";
const char* const kRules = "etc/sudoers.d/nobody";
// Even seconds, on the grid of version names: 2023-11-14 22:13:20 UTC.
constexpr int64_t kWritten = 1700000000;

// Writes a source tree of the two files with the contents given, at fixed times so that two
// trees give versions of the same names.
void WriteSource(const TempTree& source, const char* tool, const char* rules) {
    source.WriteFile(kTool, tool, 0755);
    source.MakeDirectory("etc/sudoers.d");
    source.WriteFile(kRules, rules, 0644);
    source.SetTimes(kTool, kWritten, kWritten);
    source.SetTimes(kRules, kWritten, kWritten);
}

// Backs source up into archive as root, plain or zipped.
void BackUp(const RunTrees& trees, const TempTree& source, const std::string& archive, bool zipped) {
    ArchiveRule rule;
    trees.Configure(rule);
    rule.SetSourceDirectory(source.Root());
    rule.SetTargetDirectory(archive);
    rule.SetZipped(zipped);
    rule.SaveRuleFile(false);
    ArchiveRule run;
    run.SetTargetDirectory(archive);
    ASSERT_TRUE(run.Execute()) << archive;
}

std::vector<std::string> Versions(const std::string& archive) {
    std::vector<std::string> versions;
    for (const std::string& file : FilesBelow(archive)) {
        if (file.rfind("Velsum.", 0) != 0) {
            versions.push_back(file);
        }
    }
    return versions;
}

// Where the restore meets the exchange.
enum class ExchangePoint {
    AtTheListing,  // the archive's listing begins
    AtTheWrites,   // the rule and the listing were read; the first file is about to be written
};

// Runs the exchange once, when the restore reaches the point.
class ExchangeSeam {
public:
    ExchangeSeam(ExchangePoint point, std::string archive, std::function<std::string()> exchange) {
        archive_ = std::move(archive);
        exchange_ = std::move(exchange);
        result_ = "not exchanged";
        done_ = false;
        if (point == ExchangePoint::AtTheListing) {
            ArchiveScanListingHook = [](const std::string& directory, const std::string& name) {
                if (directory == archive_ && name.empty()) {
                    Once();
                }
            };
        } else {
            ArchiveRestoreWriter::BeforeBatch = &ExchangeSeam::Once;
        }
    }
    ExchangeSeam(const ExchangeSeam&) = delete;
    ExchangeSeam& operator=(const ExchangeSeam&) = delete;
    ~ExchangeSeam() {
        ArchiveScanListingHook = nullptr;
        ArchiveRestoreWriter::BeforeBatch = nullptr;
        exchange_ = nullptr;
    }
    static std::string Result() { return result_; }

private:
    static void Once() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!done_) {
            done_ = true;
            result_ = exchange_();
        }
    }
    static inline std::string archive_;
    static inline std::function<std::string()> exchange_;
    static inline std::string result_;
    static inline bool done_ = false;
    static inline std::mutex mutex_;
};

enum class Way { Archive, Version, Wizard };

struct ExchangeCase {
    const char* name;
    Way way;
    bool zipped;
    ExchangePoint point;
};

void PrintTo(const ExchangeCase& exchangeCase, std::ostream* out) {
    *out << exchangeCase.name;
}

class RootArchiveExchange : public ::testing::TestWithParam<ExchangeCase> {};

// nobody owns the folder that holds root's archive folder (root:root 0755, root's rule file),
// and exchanges root's folder with one of its own that holds versions of the same names with
// its content, while root restores: what root writes is its own content.
TEST_P(RootArchiveExchange, RestoreWritesOnlyTheCheckedFoldersVersions) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const ExchangeCase& c = GetParam();
    RunTrees trees;
    TempTree holder;
    TempTree nobodysSource;
    TempTree nobodysVersions;
    TempTree restored;
    ASSERT_EQ(::chmod(holder.Root().c_str(), 0755), 0);
    GiveToNobody(holder.Root());
    const std::string archive = holder.Path("arch/");
    const std::string forged = holder.Path("forged/");
    ASSERT_EQ(::mkdir(archive.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(forged.c_str(), 0755), 0);
    WriteSource(trees.source, kRootsTool, kRootsRules);
    WriteSource(nobodysSource, kNobodysTool, kNobodysRules);
    BackUp(trees, trees.source, archive, c.zipped);
    BackUp(trees, nobodysSource, nobodysVersions.Root(), c.zipped);
    const std::vector<std::string> versions = Versions(archive);
    const std::vector<std::string> nobodys = Versions(nobodysVersions.Root());
    ASSERT_EQ(versions.size(), 2U);
    ASSERT_EQ(nobodys.size(), 2U);
    // nobody's versions under root's names (both in path order).
    for (size_t i = 0; i < versions.size(); ++i) {
        std::filesystem::create_directories(FWFileGetDirectoryPart(forged + versions[i]));
        std::filesystem::copy_file(nobodysVersions.Path(nobodys[i]), forged + versions[i]);
    }
    GiveTreeToNobody(forged);

    ExchangeSeam seam(c.point, archive, [archive, forged]() -> std::string {
        return RunInChild(true, [&]() -> std::string {
            if (::renameat2(AT_FDCWD, FWFileRemoveSeparator(archive).c_str(), AT_FDCWD,
                            FWFileRemoveSeparator(forged).c_str(), RENAME_EXCHANGE) != 0) {
                return "exchange failed: " + FWGetErrnoText(errno);
            }
            return "exchanged";
        });
    });
    ArchiveRule rule;
    rule.SetTargetDirectory(archive);
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    const std::string into = restored.Root();
    switch (c.way) {
        case Way::Archive:
            rule.RestoreArchive(into, true, false, false);
            break;
        case Way::Version:
            rule.RestoreVersionFile(into, versions.back(), true, false, false);
            break;
        case Way::Wizard:
            // The wizard holds the folder from the settings on, through its scan, to the restore.
            ASSERT_EQ(rule.HoldArchiveFolder(), 0);
            ASSERT_TRUE(rule.LoadRuleFile());
            rule.ScanArchive(false);
            rule.Restore(into, true, false, false);
            break;
    }

    ASSERT_EQ(ExchangeSeam::Result(), "exchanged");
    std::string texts;
    for (const auto& item : recorder.received) {
        texts += item.text + "\n";
    }
    EXPECT_NE(restored.Read(kTool), kNobodysTool) << texts;
    EXPECT_EQ(restored.Read(kTool), kRootsTool) << texts;
    if (c.way != Way::Version) {
        EXPECT_NE(restored.Read(kRules), kNobodysRules) << texts;
        EXPECT_EQ(restored.Read(kRules), kRootsRules) << texts;
    }
}

const ExchangeCase ExchangeCases[] = {
    {"ArchiveAtTheListing", Way::Archive, false, ExchangePoint::AtTheListing},
    {"ArchiveAtTheWrites", Way::Archive, false, ExchangePoint::AtTheWrites},
    {"ZippedArchiveAtTheListing", Way::Archive, true, ExchangePoint::AtTheListing},
    {"ZippedArchiveAtTheWrites", Way::Archive, true, ExchangePoint::AtTheWrites},
    {"VersionFile", Way::Version, false, ExchangePoint::AtTheWrites},
    {"ZippedVersionFile", Way::Version, true, ExchangePoint::AtTheWrites},
    {"WizardAtTheListing", Way::Wizard, false, ExchangePoint::AtTheListing},
    {"WizardAtTheWrites", Way::Wizard, true, ExchangePoint::AtTheWrites},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootArchiveExchange, ::testing::ValuesIn(ExchangeCases),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

// A folder below root's archive folder that another account controls: owned by it (an archive
// taken over by changing owners), or writable by others.
struct InnerCase {
    const char* name;
    bool ofNobody;
    mode_t mode;
    // What the line that names the folder says of it.
    const char* said;
};

void PrintTo(const InnerCase& innerCase, std::ostream* out) {
    *out << innerCase.name;
}

class RootInnerFolder : public ::testing::TestWithParam<InnerCase> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's side needs root to become nobody";
        }
        const InnerCase& c = GetParam();
        trees_.source.MakeDirectory("nb");
        trees_.source.MakeDirectory("other");
        trees_.source.WriteFile("nb/conf", kRootsRules, 0644);
        trees_.source.WriteFile("other/file", "root's other file", 0644);
        trees_.source.SetTimes("nb/conf", kWritten, kWritten);
        BackUp(trees_, trees_.source, trees_.archive.Root(), false);
        ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
        const std::string inner = trees_.archive.Path("nb");
        if (c.ofNobody) {
            GiveTreeToNobody(inner);
        }
        ASSERT_EQ(::chmod(inner.c_str(), c.mode), 0);
        for (const std::string& file : Versions(trees_.archive.Root())) {
            if (file.rfind("nb/conf_", 0) == 0) {
                version_ = file;
            }
        }
        ASSERT_FALSE(version_.empty());
        // nobody puts its own content in place of root's version.
        const std::string path = trees_.archive.Path(version_);
        const std::string planted = RunInChild(true, [&]() -> std::string {
            const std::string aside = path + ".new";
            FILE* file = std::fopen(aside.c_str(), "w");
            if (file == nullptr || std::fputs(kNobodysRules, file) < 0 || std::fclose(file) != 0 ||
                ::rename(aside.c_str(), path.c_str()) != 0) {
                return "plant failed: " + FWGetErrnoText(errno);
            }
            return "planted";
        });
        ASSERT_EQ(planted, "planted");
        said_ = c.said;
    }

    // The notifications that name the folder and say whose it is.
    size_t Naming(const NotificationRecorder& recorder) const {
        const std::string folder = trees_.archive.Path("nb/");
        size_t count = 0;
        for (const auto& item : recorder.received) {
            count +=
                item.text.find(folder) != std::string::npos && item.text.find(said_) != std::string::npos;
        }
        return count;
    }

    // The texts of the notifications, one a line.
    static std::string Texts(const NotificationRecorder& recorder) {
        std::string texts;
        for (const auto& item : recorder.received) {
            texts += item.text + "\n";
        }
        return texts;
    }

    RunTrees trees_;
    TempTree restored_;
    std::string version_;
    std::string said_;
};

// The run writes no version into the folder, says so once, and backs the rest up.
TEST_P(RootInnerFolder, RunWritesNothingThereAndGoesOn) {
    trees_.source.WriteFile("nb/conf", "root's newer rules\n", 0644);
    trees_.source.SetTimes("nb/conf", kWritten + 60, kWritten + 60);
    trees_.source.WriteFile("other/new", "root's new file", 0644);
    const std::vector<std::string> before = FilesBelow(trees_.archive.Path("nb"));

    FreshRun run(trees_);
    EXPECT_FALSE(run.rule.Execute());

    EXPECT_EQ(FilesBelow(trees_.archive.Path("nb")), before);
    const std::string texts = Texts(run.recorder);
    EXPECT_EQ(Naming(run.recorder), 1U) << texts;
    bool otherBackedUp = false;
    for (const std::string& file : Versions(trees_.archive.Root())) {
        otherBackedUp = otherBackedUp || file.rfind("other/new_", 0) == 0;
    }
    EXPECT_TRUE(otherBackedUp) << texts;
}

// Every restore takes no version from the folder: the whole archive's restores the rest and
// names the folder once; one version file from it is not written.
TEST_P(RootInnerFolder, RestoreTakesNothingFromThereAndGoesOn) {
    {
        FreshRun run(trees_);
        EXPECT_FALSE(run.rule.RestoreArchive(restored_.Path("archive"), true, false, false));
        const std::string texts = Texts(run.recorder);
        EXPECT_EQ(Naming(run.recorder), 1U) << texts;
        EXPECT_EQ(FilesBelow(restored_.Path("archive")), std::vector<std::string>{"other/file"}) << texts;
    }
    {
        FreshRun run(trees_);
        EXPECT_FALSE(run.rule.RestoreVersionFile(restored_.Path("version"), version_, true, false, false));
        EXPECT_EQ(FilesBelow(restored_.Path("version")), std::vector<std::string>()) << Texts(run.recorder);
    }
}

const InnerCase InnerCases[] = {
    {"OwnedByAnotherAccount", true, 0755, "owned by nobody"},
    {"WritableByOthers", false, 0777, "owned by root, writable by others"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootInnerFolder, ::testing::ValuesIn(InnerCases),
                         [](const ::testing::TestParamInfo<InnerCase>& info) { return info.param.name; });

}  // namespace
