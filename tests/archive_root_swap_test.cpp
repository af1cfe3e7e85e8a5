// Root backs up a source in which another account (the user nobody) owns a folder, and that
// account changes the folder at a chosen point of the run: a link swapped in for a folder is never
// followed into what only root may read, and a folder renamed while its parent is listed is not
// lost under both names.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "ArchiveSourceFolder.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "FWTime.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const char* const kSecret = "TOPSECRET root-only";
const char* const kDecoy = "the user's own decoy";
const char* const kNotFollowed = "a symbolic link or a file stands in its path (not followed)";
// Files before the decoy in its folder, each copied in several chunks.
constexpr int kLargeFiles = 40;
constexpr size_t kLargeSize = 300000;
// Even seconds, on the grid of version names: 2023-11-14 22:13:20 UTC.
constexpr FWTime kWritten = 1700000000;

std::string LargeName(int i) {
    return "a" + std::to_string(10 + i) + ".bin";
}

// Where the run meets the swap.
enum class SwapPoint {
    BeforeTheCopy,            // the scan is over; before the pass opens its first file
    BeforeTheFolderIsListed,  // its parent is listed, the folder not yet
    WhileTheFolderIsListed,   // after some of its entries were read
    WhileItsParentIsListed,   // just after the parent's listing read the folder's entry
};

// Runs the swap once, at the point chosen; every other thread that meets a seam meanwhile waits
// for it.
class SwapSeam {
public:
    SwapSeam(SwapPoint point, const std::string& source, std::function<std::string()> swap) {
        point_ = point;
        folder_ = source + "nb/sub/";
        parent_ = source + "nb/";
        swap_ = std::move(swap);
        result_ = "not swapped";
        done_ = false;
        if (point == SwapPoint::BeforeTheCopy) {
            ArchiveSourceOpenHook = [](const std::string&) { SwapOnce(); };
        } else {
            ArchiveScanListingHook = &SwapSeam::OnListing;
        }
    }
    SwapSeam(const SwapSeam&) = delete;
    SwapSeam& operator=(const SwapSeam&) = delete;
    ~SwapSeam() {
        ArchiveSourceOpenHook = nullptr;
        ArchiveScanListingHook = nullptr;
        swap_ = nullptr;
    }
    static std::string Result() { return result_; }

private:
    static void OnListing(const std::string& directory, const std::string& name) {
        if ((point_ == SwapPoint::BeforeTheFolderIsListed && directory == folder_ && name.empty()) ||
            (point_ == SwapPoint::WhileTheFolderIsListed && directory == folder_ && name == LargeName(5)) ||
            (point_ == SwapPoint::WhileItsParentIsListed && directory == parent_ && name == "sub")) {
            SwapOnce();
        }
    }
    static void SwapOnce() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!done_) {
            done_ = true;
            result_ = swap_();
        }
    }
    static inline SwapPoint point_ = SwapPoint::BeforeTheCopy;
    static inline std::string folder_;
    static inline std::string parent_;
    static inline std::function<std::string()> swap_;
    static inline std::string result_;
    static inline bool done_ = false;
    static inline std::mutex mutex_;
};

struct SwapCase {
    const char* name;
    SwapPoint point;
    const char* threads;
    // What an error of the run names (below the source folder), or null; whether the run fails.
    const char* named;
    bool fails;
};

void PrintTo(const SwapCase& swapCase, std::ostream* out) {
    *out << swapCase.name;
}

class RootSwap : public ::testing::TestWithParam<SwapCase> {
protected:
    void TearDown() override {
        ArchiveSourceOpenHook = nullptr;
        ArchiveScanListingHook = nullptr;
    }

    RunTrees trees_;
    // Beside the source: the folder only root may enter.
    TempTree places_;
};

// Root backs up nb/sub (nobody's) with many large files and a decoy; nobody exchanges nb/sub
// with a link to a folder only root may enter, which holds a file of the decoy's name.
TEST_P(RootSwap, AFolderSwappedForALinkLeaksNothingOfItsTarget) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const SwapCase& c = GetParam();
    ScopedThreads threads(c.threads);
    TempTree& source = trees_.source;
    source.MakeDirectory("nb/sub");
    for (int i = 0; i < kLargeFiles; ++i) {
        source.WriteFile("nb/sub/" + LargeName(i), Pattern(kLargeSize, static_cast<unsigned>(i)));
    }
    source.WriteFile("nb/sub/secret.txt", kDecoy);
    places_.MakeDirectory("rootonly");
    places_.WriteFile("rootonly/secret.txt", kSecret);
    places_.SetTimes("rootonly/secret.txt", kWritten, kWritten);
    ASSERT_EQ(::chmod(places_.Path("rootonly").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(source.Root().c_str(), 0755), 0);
    GiveTreeToNobody(source.Path("nb"));
    {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SaveRuleFile(false);
    }
    const std::string nb = source.Path("nb/");
    const std::string rootonly = places_.Path("rootonly");
    SwapSeam seam(c.point, source.Root(), [nb, rootonly]() -> std::string {
        return RunInChild(true, [&]() -> std::string {
            const std::string link = nb + "link";
            if (::symlink(rootonly.c_str(), link.c_str()) != 0 ||
                ::renameat2(AT_FDCWD, (nb + "sub").c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) {
                return "swap failed: " + FWGetErrnoText(errno);
            }
            return "swapped";
        });
    });

    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    const bool succeeded = rule.Execute();

    ASSERT_EQ(SwapSeam::Result(), "swapped");
    for (const std::string& file : FilesBelow(trees_.archive.Root())) {
        EXPECT_EQ(trees_.archive.Read(file).find(kSecret), std::string::npos) << file;
    }
    EXPECT_EQ(succeeded, !c.fails);
    if (c.named != nullptr) {
        const std::string named = source.Path(c.named);
        bool found = false;
        std::string texts;
        for (const auto& item : recorder.received) {
            found = found || (item.text.find(named) != std::string::npos &&
                              item.text.find(kNotFollowed) != std::string::npos);
            texts += item.text + "\n";
        }
        EXPECT_TRUE(found) << "no error names " << named << " among:\n" << texts;
    }
}

const SwapCase SwapCases[] = {
    {"AfterTheScanOneThread", SwapPoint::BeforeTheCopy, "1", "nb/sub/secret.txt", true},
    {"AfterTheScanFourThreads", SwapPoint::BeforeTheCopy, "4", "nb/sub/secret.txt", true},
    {"BeforeTheFolderIsListedOneThread", SwapPoint::BeforeTheFolderIsListed, "1", "nb/sub/", true},
    {"BeforeTheFolderIsListedFourThreads", SwapPoint::BeforeTheFolderIsListed, "4", "nb/sub/", true},
    {"WhileTheFolderIsListedOneThread", SwapPoint::WhileTheFolderIsListed, "1", "nb/sub/secret.txt", true},
    {"WhileTheFolderIsListedFourThreads", SwapPoint::WhileTheFolderIsListed, "4", "nb/sub/secret.txt", true},
    // Listed again, the parent holds a link to a folder, which a scan never enters.
    {"WhileItsParentIsListedOneThread", SwapPoint::WhileItsParentIsListed, "1", nullptr, false},
    {"WhileItsParentIsListedFourThreads", SwapPoint::WhileItsParentIsListed, "4", nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootSwap, ::testing::ValuesIn(SwapCases),
                         [](const ::testing::TestParamInfo<SwapCase>& info) { return info.param.name; });

// A link to a file, and files changed into links or re-pointed after the scan.
struct LinkCase {
    const char* name;
    // Before the run: a.txt a regular file, or a link to the file outside the source.
    bool linkedBeforeTheRun;
    // After the scan: a.txt made a link to the other file outside the source (or re-pointed).
    bool linkedAfterTheScan;
    // The archive's version of a.txt: its content and mode, or none.
    const char* content;
    mode_t mode;
};

void PrintTo(const LinkCase& linkCase, std::ostream* out) {
    *out << linkCase.name;
}

class LinkedFile : public ::testing::TestWithParam<LinkCase> {
protected:
    void TearDown() override { ArchiveSourceOpenHook = nullptr; }
    RunTrees trees_;
    TempTree outside_;
};

// Only a link the scan found at a file is followed, only to the file it found there, and the
// version never gets more rights than the target's owner has.
TEST_P(LinkedFile, IsFollowedOnlyAsTheScanFoundIt) {
    const LinkCase& c = GetParam();
    outside_.WriteFile("target.txt", "the target", 0644);
    outside_.WriteFile("other.txt", "another file", 0644);
    if (c.linkedBeforeTheRun) {
        trees_.source.MakeLink(outside_.Path("target.txt"), "a.txt");
    } else {
        trees_.source.WriteFile("a.txt", "the user's own", 0644);
    }
    ArchiveRule rule;
    trees_.Configure(rule);
    rule.SetTimeStamp(kWritten + 7200);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    if (c.linkedAfterTheScan) {
        std::filesystem::remove(trees_.source.Path("a.txt"));
        trees_.source.MakeLink(outside_.Path("other.txt"), "a.txt");
    }
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);

    EXPECT_EQ(rule.Backup(), c.content != nullptr);

    std::vector<std::string> versions;
    for (const std::string& file : FilesBelow(trees_.archive.Root())) {
        if (file.rfind("a.txt_", 0) == 0) {
            versions.push_back(file);
        }
    }
    if (c.content == nullptr) {
        EXPECT_EQ(versions, std::vector<std::string>());
        bool named = false;
        for (const auto& item : recorder.received) {
            named = named || (item.text.find(trees_.source.Path("a.txt")) != std::string::npos &&
                              item.text.find(kNotFollowed) != std::string::npos);
        }
        EXPECT_TRUE(named);
        return;
    }
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(trees_.archive.Read(versions[0]), c.content);
    EXPECT_EQ(trees_.archive.Mode(versions[0]), c.mode);
}

const LinkCase LinkCases[] = {
    {"ARegularFile", false, false, "the user's own", 0644},
    {"ALinkPlantedBeforeTheRun", true, false, "the target", 0600},
    {"AFileMadeALinkAfterTheScan", false, true, nullptr, 0},
    {"ALinkRepointedAfterTheScan", true, true, nullptr, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, LinkedFile, ::testing::ValuesIn(LinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// The names of the directory in the order a listing gives them, "." and ".." left out.
std::vector<std::string> ListingOrder(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}

// Renames a folder of the directory listed once, at the first entry taken that is not the
// folder itself, before the listing has come to the folder.
class RenameSeam {
public:
    RenameSeam(const std::string& parent, const std::string& from, const std::string& to) {
        parent_ = parent;
        from_ = from;
        to_ = to;
        renamed_ = false;
        ArchiveScanListingHook = &RenameSeam::OnListing;
    }
    RenameSeam(const RenameSeam&) = delete;
    RenameSeam& operator=(const RenameSeam&) = delete;
    ~RenameSeam() { ArchiveScanListingHook = nullptr; }
    static bool Renamed() { return renamed_; }

private:
    static void OnListing(const std::string& directory, const std::string& name) {
        if (!renamed_ && directory == parent_ && !name.empty() && name != from_) {
            renamed_ = ::rename((parent_ + from_).c_str(), (parent_ + to_).c_str()) == 0;
        }
    }
    static inline std::string parent_;
    static inline std::string from_;
    static inline std::string to_;
    static inline bool renamed_ = false;
};

constexpr FWTime kDay = 86400;
// Even seconds, on the grid of version names.
constexpr FWTime kFirstRun = 1700000000;

class RenamedWhileListed : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { ArchiveScanListingHook = nullptr; }
    RunTrees trees_;
};

// A folder renamed while its parent is listed, after the listing read the names but before it
// came to the folder's: the scan lists the parent again and finds the folder under its new name,
// so that no file of it is taken for deleted and purged by the age rule.
TEST_P(RenamedWhileListed, NoFileOfTheFolderIsTakenForDeleted) {
    ScopedThreads threads(GetParam());
    TempTree& source = trees_.source;
    for (int i = 0; i < 8; ++i) {
        source.WriteFile("p" + std::to_string(i) + ".txt", "plain " + std::to_string(i));
    }
    // A name the listing does not give first, so that a file is taken before the folder.
    std::string folder;
    for (int attempt = 0; attempt < 8 && folder.empty(); ++attempt) {
        const std::string candidate = "moved-meanwhile" + std::to_string(attempt);
        source.MakeDirectory(candidate);
        if (ListingOrder(source.Root()).front() != candidate) {
            folder = candidate;
        }
    }
    ASSERT_FALSE(folder.empty());
    for (int i = 0; i < 5; ++i) {
        const std::string path = folder + "/f" + std::to_string(i) + ".txt";
        source.WriteFile(path, "content " + std::to_string(i));
        source.SetTimes(path, kFirstRun - kDay, kFirstRun - kDay);
    }
    // The first backup long ago: the age rule drops the versions of a file deleted since.
    {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetPurgeDays(1);
        rule.SetTimeStamp(kFirstRun);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        ASSERT_TRUE(rule.Backup());
        rule.SaveRuleFile(false);
    }

    ArchiveRule second;
    second.SetTargetDirectory(trees_.archive.Root());
    {
        RenameSeam seam(source.Root(), folder, "moved-later");
        second.Execute();
        ASSERT_TRUE(RenameSeam::Renamed());
    }

    // Every file's content is kept under one of the folder's names.
    const std::vector<std::string> archived = FilesBelow(trees_.archive.Root());
    for (int i = 0; i < 5; ++i) {
        const std::string file = "/f" + std::to_string(i) + ".txt_";
        bool kept = false;
        for (const std::string& path : archived) {
            if ((path.rfind(folder + file, 0) == 0 || path.rfind("moved-later" + file, 0) == 0) &&
                trees_.archive.Read(path) == "content " + std::to_string(i)) {
                kept = true;
            }
        }
        EXPECT_TRUE(kept) << "f" << i << " lost; archive: " << ::testing::PrintToString(archived);
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, RenamedWhileListed, ::testing::Values("1", "4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) + "Threads";
                         });

}  // namespace

namespace {

// Runs body once, at the first listing of folder (before its entries are read).
class ListingSeam {
public:
    ListingSeam(const std::string& folder, std::function<std::string()> body) {
        folder_ = folder;
        body_ = std::move(body);
        result_ = "not reached";
        done_ = false;
        ArchiveScanListingHook = &ListingSeam::OnListing;
    }
    ListingSeam(const ListingSeam&) = delete;
    ListingSeam& operator=(const ListingSeam&) = delete;
    ~ListingSeam() {
        ArchiveScanListingHook = nullptr;
        body_ = nullptr;
    }
    static std::string Result() { return result_; }

private:
    static void OnListing(const std::string& directory, const std::string& name) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!done_ && directory == folder_ && name.empty()) {
            done_ = true;
            result_ = body_();
        }
    }
    static inline std::string folder_;
    static inline std::function<std::string()> body_;
    static inline std::string result_;
    static inline bool done_ = false;
    static inline std::mutex mutex_;
};

class SwappedSourceFolder : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { ArchiveScanListingHook = nullptr; }
    RunTrees trees_;
    // Nobody's folder that holds the source.
    TempTree places_;
};

// The source shared/ lies in nobody's home and holds root's vault/ (0700). Once the run opened
// the source, nobody puts its own shared/ with a vault/ of mode 0777 in its place: the archive's
// vault/ still takes the mode of the folder the run reads, and nobody reads no version.
TEST_P(SwappedSourceFolder, GivesTheArchiveFoldersNoModeOfItsOwn) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    ScopedThreads threads(GetParam());
    places_.MakeDirectory("home_nb/shared/vault");
    places_.WriteFile("home_nb/shared/vault/secret.txt", kSecret, 0644);
    ASSERT_EQ(::chmod(places_.Path("home_nb/shared/vault").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
    GiveToNobody(places_.Path("home_nb"));
    const std::string home = places_.Path("home_nb/");
    const std::string shared = home + "shared/";
    {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetSourceDirectory(shared);
        rule.SaveRuleFile(false);
    }
    ListingSeam seam(shared + "vault/", [home]() -> std::string {
        return RunInChild(true, [&]() -> std::string {
            if (::rename((home + "shared").c_str(), (home + "aside").c_str()) != 0 ||
                ::mkdir((home + "shared").c_str(), 0777) != 0 ||
                ::mkdir((home + "shared/vault").c_str(), 0777) != 0 ||
                ::chmod((home + "shared/vault").c_str(), 0777) != 0) {
                return "swap failed: " + FWGetErrnoText(errno);
            }
            return "swapped";
        });
    });

    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    const bool succeeded = rule.Execute();

    ASSERT_EQ(ListingSeam::Result(), "swapped");
    EXPECT_TRUE(succeeded);
    std::string version;
    for (const std::string& file : FilesBelow(trees_.archive.Root())) {
        if (file.rfind("vault/secret.txt_", 0) == 0) {
            version = file;
        }
    }
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(trees_.archive.Mode("vault"), 0700u);
    const std::string path = trees_.archive.Path(version);
    EXPECT_EQ(RunInChild(true,
                         [&]() -> std::string {
                             const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                             if (fd >= 0) {
                                 ::close(fd);
                                 return "read";
                             }
                             return FWGetErrnoText(errno);
                         }),
              "Permission denied");
}

INSTANTIATE_TEST_SUITE_P(Threads, SwappedSourceFolder, ::testing::Values("1", "8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) + "Threads";
                         });

}  // namespace
