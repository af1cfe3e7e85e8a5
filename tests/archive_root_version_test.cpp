// Version files in root's own archive folder that another account (the user nobody) owns or may
// write: root neither restores one nor counts it as the content it names. One line names each,
// and the rest of the archive goes on, plain and zipped.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "archive_clock_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"
#include "fw_acl.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const char* const kRootsTool = "#!/bin/sh\necho root's tool\n";
const char* const kNobodysTool = "#!/bin/sh\necho nobodys tool\n";
// The sources' time, and every run's: a run that finds a content again names its version as
// the first run did.
constexpr FWTime kMade = 1700000000;
constexpr FWTime kRunTime = kMade + 60;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The archive's versions of the file name (plain or zipped).
std::vector<std::string> VersionsOf(const TempTree& archive, const std::string& name) {
    std::vector<std::string> versions = FilesBelow(archive.Root());
    versions.erase(
        std::remove_if(versions.begin(), versions.end(),
                       [&name](const std::string& file) { return file.rfind(name + "_", 0) != 0; }),
        versions.end());
    return versions;
}

// How nobody came to control root's version of tool.sh.
struct VersionCase {
    const char* name;
    bool ofNobody;
    mode_t mode;
    // An ACL entry of the version file (setfacl's text), or null.
    const char* acl;
    // What the line names after the file ("" where root uses the version).
    const char* refusedAs;
};

void PrintTo(const VersionCase& versionCase, std::ostream* out) {
    *out << versionCase.name;
}

class RootVersionFile : public ::testing::TestWithParam<std::tuple<VersionCase, bool>> {
protected:
    void SetUp() override {
        if (!IsRoot()) {
            GTEST_SKIP() << "the other account's side needs root to become nobody";
        }
        std::string noAcl;
        if (Case().acl != nullptr && !AclSupported(trees_.archive.Root(), noAcl)) {
            GTEST_SKIP() << noAcl;
        }
        ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
        trees_.source.WriteFile("tool.sh", kRootsTool, 0755);
        trees_.source.WriteFile("notes.txt", "root's notes", 0644);
        trees_.source.SetTimes("tool.sh", kMade, kMade);
        trees_.source.SetTimes("notes.txt", kMade, kMade);
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetZipped(std::get<1>(GetParam()));
        rule.SaveRuleFile(false);
        FreshRun first(trees_);
        ASSERT_TRUE(first.rule.Execute());
        const std::vector<std::string> versions = VersionsOf(trees_.archive, "tool.sh");
        ASSERT_EQ(versions.size(), 1u);
        version_ = versions.front();
    }

    static const VersionCase& Case() { return std::get<0>(GetParam()); }

    // Gives the version the owner, mode and entry of the case; nobody then writes its own
    // program into it in place where it may (same size).
    void Apply() const {
        const std::string path = trees_.archive.Path(version_);
        ASSERT_EQ(::chmod(path.c_str(), Case().mode), 0);
        if (Case().ofNobody) {
            GiveToNobody(path);
        }
        if (Case().acl != nullptr) {
            SetAcl(path, Case().acl);
        }
        if (*Case().refusedAs != '\0' && !std::get<1>(GetParam())) {
            const std::string written = RunInChild(true, [&]() -> std::string {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
                const std::string text = kNobodysTool;
                if (fd < 0 ||
                    ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
                    return "write failed: " + FWGetErrnoText(errno);
                }
                ::close(fd);
                return "written";
            });
            ASSERT_EQ(written, "written");
        }
    }

    // The lines that name the version as one root does not trust.
    int Naming(const std::vector<std::string>& lines) const {
        const std::string named = "'" + trees_.archive.Path(version_) + "' (" + Case().refusedAs;
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(named) != std::string::npos;
        }));
    }

    const ScopedClock clock_{kRunTime};
    RunTrees trees_;
    std::string version_;
};

// The restore of the whole archive leaves the version out and names it once; the restore of the
// version alone writes nothing.
TEST_P(RootVersionFile, IsNotRestored) {
    ASSERT_NO_FATAL_FAILURE(Apply());
    const bool refused = *Case().refusedAs != '\0';

    TempTree restored;
    FreshRun restore(trees_);
    EXPECT_EQ(restore.rule.RestoreArchive(restored.Root(), true, false, false), !refused);
    std::vector<std::string> texts;
    for (const auto& item : restore.recorder.received) {
        texts.push_back(item.text);
    }
    EXPECT_EQ(restored.Read("notes.txt"), "root's notes");
    if (!refused) {
        EXPECT_EQ(restored.Read("tool.sh"), kRootsTool);
        return;
    }
    EXPECT_FALSE(restored.Exists("tool.sh"));
    EXPECT_EQ(Naming(texts), 1) << Joined(texts);

    TempTree single;
    FreshRun version(trees_);
    EXPECT_FALSE(version.rule.RestoreVersionFile(single.Root(), version_, true, false, false));
    EXPECT_EQ(FilesBelow(single.Root()), std::vector<std::string>());
}

// The run names the version once and does not take it for tool.sh's content: a version of
// root's own takes its place (its name is that of the content), which a restore then takes. The
// run ends as a failure, as for a folder another account controls.
TEST_P(RootVersionFile, IsNotCountedAsTheContentItNames) {
    ASSERT_NO_FATAL_FAILURE(Apply());
    const bool refused = *Case().refusedAs != '\0';

    FreshRun run(trees_);
    LogCapture log;
    ReportCapture report;
    EXPECT_EQ(run.rule.Execute(), !refused) << Joined(log.Lines());

    EXPECT_EQ(VersionsOf(trees_.archive, "tool.sh"), std::vector<std::string>{version_});
    if (!refused) {
        return;
    }
    EXPECT_EQ(Naming(log.Lines()), 1) << Joined(log.Lines());
    EXPECT_EQ(Naming(report.Lines()), 1) << Joined(report.Lines());
    const std::string path = trees_.archive.Path(version_);
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_FALSE(HasAcl(path));

    TempTree restored;
    FreshRun restore(trees_);
    EXPECT_TRUE(restore.rule.RestoreArchive(restored.Root(), true, false, false));
    EXPECT_EQ(restored.Read("tool.sh"), kRootsTool);
}

const VersionCase VersionCases[] = {
    {"OfAnotherAccount", true, 0755, nullptr, "owned by nobody: "},
    {"WritableByOthers", false, 0757, nullptr, "owned by root, writable by others"},
    {"WithWriteEntryForAnotherAccount", false, 0755, "u:nobody:rw",
     "owned by root, ACL entry user:nobody may write"},
    // Reading is no control; an entry the mask holds back writes nothing, and only root may
    // change the mask of its own file.
    {"WithReadEntryForAnotherAccount", false, 0755, "u:nobody:r", ""},
    {"WithMaskedWriteEntryForAnotherAccount", false, 0755, "u:nobody:rw,m::rx", ""},
    {"RootsAlone", false, 0755, nullptr, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootVersionFile,
                         ::testing::Combine(::testing::ValuesIn(VersionCases),
                                            ::testing::Values(false, true)),
                         [](const ::testing::TestParamInfo<std::tuple<VersionCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Zipped" : "Plain");
                         });

}  // namespace
