// Restores that meet a hostile or failing world: run as root into folders and from archives that
// another account owns and changes meanwhile, killed midway, and on a disk with little room.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveRestoreWriter.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWFileSystem.h"
#include "archive_file_fixture.h"
#include "archive_other_account.h"
#include "archive_run_fixture.h"
#include "fw_acl.h"
#include "platform/FWPlatformFile.h"
#include "restore_test_files.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

constexpr FWTime kRunTime = 1700000000;
constexpr FWTime kModified = kRunTime - 3600;
const char* const kRestoreTemporaryStart = "__VELSUM__";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every name below the directory that a restore's temporaries take.
std::vector<std::string> TemporariesBelow(const std::string& directory) {
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().string().rfind(kRestoreTemporaryStart, 0) == 0) {
            found.push_back(it->path().string());
        }
    }
    return found;
}

// Calls the action once, before the batch of the number given (the first is 1).
class BatchSeam {
public:
    BatchSeam(int batch, std::function<void()> action) {
        batch_ = batch;
        calls_ = 0;
        action_ = std::move(action);
        ArchiveRestoreWriter::BeforeBatch = &BatchSeam::Call;
    }
    BatchSeam(const BatchSeam&) = delete;
    BatchSeam& operator=(const BatchSeam&) = delete;
    ~BatchSeam() {
        ArchiveRestoreWriter::BeforeBatch = nullptr;
        action_ = nullptr;
    }
    static int Calls() { return calls_; }

private:
    static void Call() {
        if (++calls_ == batch_ && action_) {
            action_();
        }
    }
    static inline int batch_ = 0;
    static inline int calls_ = 0;
    static inline std::function<void()> action_;
};

// An archive written by one backup pass of the source as the test left it.
class RestoreHazard : public ::testing::Test {
protected:
    void SetUp() override {
        ArchiveYieldCallback = nullptr;
        ArchiveRestoreWriter::BeforeBatch = nullptr;
    }
    void TearDown() override {
        ArchiveYieldCallback = nullptr;
        ArchiveCancelFlag = false;
    }

    void WriteSource(const std::string& path, const std::string& content, mode_t mode = 0644) {
        std::filesystem::create_directories(std::filesystem::path(trees_.source.Path(path)).parent_path());
        trees_.source.WriteFile(path, content, mode);
        trees_.source.SetTimes(path, kModified, kModified);
    }

    void Backup(bool zipped) {
        ArchiveRule rule;
        trees_.Configure(rule);
        rule.SetZipped(zipped);
        rule.SetTimeStamp(kRunTime);
        rule.ScanSource(false);
        rule.ScanArchive(false);
        ASSERT_TRUE(rule.Backup());
        rule.SaveRuleFile(false);
        ArchiveRunCounters.Clear();
    }

    // The whole archive restored into the directory; the errors published, one a line.
    std::string RestoreInto(const std::string& directory, bool replace) {
        ArchiveRule rule;
        rule.SetTargetDirectory(trees_.archive.Root());
        NotificationRecorder recorder;
        recorder.SubscribeTo(&rule);
        const bool result = rule.RestoreArchive(directory, replace, false, true);
        return ResultLines(result, recorder);
    }

    // The result and the notifications other than a file's progress, one a line.
    static std::string ResultLines(bool result, const NotificationRecorder& recorder) {
        std::string lines = result ? "true\n" : "false\n";
        for (const auto& item : recorder.received) {
            if (item.code != 3001 && item.code != 3004 && item.code != 3005) {
                lines += std::to_string(item.code) + " " + item.text + "\n";
            }
        }
        return lines;
    }

    RunTrees trees_;
    TempTree places_;
};

// What a restore tells once of the folder, below which it restored files with their owner's
// rights alone; empty for none.
std::string OwnerOnlyNotice(const std::string& folder) {
    return folder.empty()
               ? ""
               : std::to_string(static_cast<int>(ArchiveNotificationCode::RestoredOwnerOnly)) + " " + folder +
                     " was not made by the restore and belongs to another account or gives more "
                     "rights than its folder in the archive: the files restored below it keep only "
                     "their owner's rights\n";
}

// Files in more directories than one batch holds: the restore writes two batches.
constexpr int kDirectories = 70;
std::string SpreadPath(int i) {
    return "d" + std::to_string(100 + i) + "/f.txt";
}

TEST_F(RestoreHazard, ARestoreFolderSwappedForALinkBetweenBatchesKeepsEveryFileInTheFolderItOpened) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    for (int i = 0; i < kDirectories; ++i) {
        WriteSource(SpreadPath(i), "file " + std::to_string(i));
    }
    Backup(false);
    // The user's home with the restore folder in it; a folder only root may enter.
    places_.MakeDirectory("home/restore");
    places_.MakeDirectory("secret");
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(places_.Path("secret").c_str(), 0700), 0);
    GiveToNobody(places_.Path("home"));
    GiveToNobody(places_.Path("home/restore"));
    const std::string home = places_.Path("home/");
    const std::string secret = places_.Path("secret");
    std::string swapped;
    BatchSeam seam(2, [&]() {
        swapped = RunInChild(true, [&]() -> std::string {
            if (::rename((home + "restore").c_str(), (home + "moved").c_str()) != 0 ||
                ::symlink(secret.c_str(), (home + "restore").c_str()) != 0) {
                return "swap failed: " + FWGetErrnoText(errno);
            }
            return "swapped";
        });
    });

    EXPECT_EQ(RestoreInto(places_.Path("home/restore"), false),
              "true\n" + OwnerOnlyNotice(places_.Path("home/restore/")));
    ASSERT_EQ(swapped, "swapped");
    EXPECT_GE(BatchSeam::Calls(), 2);
    EXPECT_EQ(FilesBelow(secret), std::vector<std::string>());
    const std::vector<std::string> restored = FilesBelow(places_.Path("home/moved"));
    EXPECT_EQ(restored.size(), static_cast<size_t>(kDirectories));
    for (int i = 0; i < kDirectories; ++i) {
        EXPECT_EQ(places_.Read("home/moved/" + SpreadPath(i)), "file " + std::to_string(i));
    }
}

struct VersionSwapCase {
    const char* name;
    bool zipped;
    // The version's directory, not the version, is swapped for a link.
    bool directory;
};

void PrintTo(const VersionSwapCase& swapCase, std::ostream* out) {
    *out << swapCase.name;
}

class VersionSwap : public RestoreHazard, public ::testing::WithParamInterface<VersionSwapCase> {};

// A process that changes root's archive after the scan puts a link to a file only root may read
// in place of a version (or of the version's directory): root restores nothing of it. (Another
// account can no longer: root takes nothing from a folder below the archive folder that such an
// account controls, RootInnerFolder.)
TEST_P(VersionSwap, ALinkInPlaceOfAVersionIsNotFollowed) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the secret folder is root's alone";
    }
    WriteSource("top/sub/a.txt", "the user's own a");
    WriteSource("top/sub/b.txt", "the user's own b");
    Backup(GetParam().zipped);
    // What root keeps to itself, with a version's name, in a folder of its own.
    places_.MakeDirectory("secret");
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    ASSERT_TRUE(rule.LoadRuleFile());
    rule.ScanArchive(false);
    std::string versionName;
    for (const auto& file : rule.GetTargetFiles()) {
        if (file->GetPath() == "top/sub/a.txt") {
            versionName = FWFileGetNamePart(file->GetVersionPath("", *file->GetNewestVersion(), true));
        }
    }
    ASSERT_FALSE(versionName.empty());
    std::filesystem::copy_file(trees_.archive.Path("top/sub/" + versionName),
                               places_.Path("secret/" + versionName));
    const std::string secretContent = places_.Read("secret/" + versionName);
    ASSERT_EQ(::chmod(places_.Path("secret/" + versionName).c_str(), 0640), 0);
    ASSERT_EQ(::chmod(places_.Path("secret").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(trees_.archive.Root().c_str(), 0755), 0);
    const std::string archive = trees_.archive.Path("top/");
    const std::string secret = places_.Path("secret/");
    const bool directory = GetParam().directory;
    const std::string swapped = RunInChild(false, [&]() -> std::string {
        const std::string from = directory ? archive + "sub" : archive + "sub/" + versionName;
        const std::string to = directory ? secret : secret + versionName;
        if (::rename(from.c_str(), (archive + "moved").c_str()) != 0 ||
            ::symlink(to.c_str(), from.c_str()) != 0) {
            return "swap failed: " + FWGetErrnoText(errno);
        }
        return "swapped";
    });
    ASSERT_EQ(swapped, "swapped");
    places_.MakeDirectory("out");

    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    EXPECT_FALSE(rule.Restore(places_.Path("out"), false, false, true));
    EXPECT_FALSE(places_.Exists("out/top/sub/a.txt"));
    for (const auto& [path, content] : Snapshot(places_.Path("out"))) {
        EXPECT_EQ(content.find("the user's own a"), std::string::npos) << path;
        EXPECT_NE(content, secretContent) << path;
    }
    EXPECT_EQ(rule.GetRestoreCounts().failed, directory ? 2 : 1);
    EXPECT_EQ(rule.GetRestoreCounts().restored, directory ? 0 : 1);
}

const VersionSwapCase VersionSwapCases[] = {
    {"PlainVersion", false, false},
    {"ZippedVersion", true, false},
    {"PlainVersionsDirectory", false, true},
    {"ZippedVersionsDirectory", true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VersionSwap, ::testing::ValuesIn(VersionSwapCases),
                         [](const ::testing::TestParamInfo<VersionSwapCase>& info) {
                             return info.param.name;
                         });

// The folder a restore finds where the archive keeps nb/vault (0700) with two files (0644).
struct ForeignFolderCase {
    const char* name;
    bool zipped;
    // Whether vault is there before the restore; nobody's (else root's) with this mode.
    bool present;
    bool nobodys;
    mode_t mode;
    // The mode of each restored file, and the folder the restore tells of once (or none).
    mode_t restored;
    const char* told;
    // ACL entries (setfacl's text) that the folder (below places_) has before the restore.
    const char* aclOn = nullptr;
    const char* acl = nullptr;
};

void PrintTo(const ForeignFolderCase& folderCase, std::ostream* out) {
    *out << folderCase.name;
}

class ForeignFolder : public RestoreHazard, public ::testing::WithParamInterface<ForeignFolderCase> {};

// A root restore into a folder that it did not make and that another account owns, or that is
// wider than the archive's, leaves no file there that the archived modes kept from others: each
// gets only its owner's rights, and the restore says so once.
TEST_P(ForeignFolder, LeavesNoFileReadableWhereTheArchiveKeptItPrivate) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const ForeignFolderCase& c = GetParam();
    std::string noAcl;
    if (c.acl != nullptr && !AclSupported(places_.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    WriteSource("nb/vault/secret.txt", "VAULT: root's secret");
    WriteSource("nb/vault/other.txt", "VAULT: another");
    ASSERT_EQ(::chmod(trees_.source.Path("nb/vault").c_str(), 0700), 0);
    Backup(c.zipped);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    // Root's own restore folder: the folder below it is judged.
    places_.MakeDirectory("nbrestore");
    const std::string vault = places_.Path("nbrestore/nb/vault");
    if (c.present) {
        places_.MakeDirectory("nbrestore/nb/vault");
        if (c.nobodys) {
            GiveToNobody(vault);
        }
        ASSERT_EQ(::chmod(vault.c_str(), c.mode), 0);
    }
    if (c.acl != nullptr) {
        SetAcl(places_.Path(c.aclOn), c.acl);
    }

    EXPECT_EQ(RestoreInto(places_.Path("nbrestore"), false),
              "true\n" + OwnerOnlyNotice(c.told == nullptr ? "" : places_.Path(c.told)));

    for (const char* file : {"nbrestore/nb/vault/secret.txt", "nbrestore/nb/vault/other.txt"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(places_.Mode(file), c.restored);
        // Where the restore made vault itself, it is closed to nobody as the archive's.
        EXPECT_EQ(ReadByNobody(places_.Path(file)), "Permission denied");
        // Its mode is all its rights: no entry inherited from a folder's default ACL.
        EXPECT_FALSE(HasAcl(places_.Path(file)));
    }
}

const ForeignFolderCase ForeignFolderCases[] = {
    {"NobodysWideFolderPlain", false, true, true, 0777, 0600, "nbrestore/nb/vault/"},
    {"NobodysWideFolderZipped", true, true, true, 0777, 0600, "nbrestore/nb/vault/"},
    // Its owner may open it whenever it likes.
    {"NobodysNarrowFolder", false, true, true, 0700, 0600, "nbrestore/nb/vault/"},
    {"RootsWideFolder", false, true, false, 0755, 0600, "nbrestore/nb/vault/"},
    {"RootsWideFolderZipped", true, true, false, 0755, 0600, "nbrestore/nb/vault/"},
    {"RootsFolderAsTheArchives", false, true, false, 0700, 0644, nullptr},
    {"MadeByTheRestore", false, false, false, 0, 0644, nullptr},
    // An ACL entry counts as the mode does: one that would let nobody into a folder found (even
    // where the mask holds it back for now), or that the folder gives to what is made in it.
    {"RootsFolderWithEntryForNobody", false, true, false, 0700, 0600, "nbrestore/nb/vault/",
     "nbrestore/nb/vault", "u:nobody:rx,m::---"},
    {"RootsFolderWithDefaultEntryForNobody", true, true, false, 0700, 0600, "nbrestore/nb/vault/",
     "nbrestore/nb/vault", "d:u:nobody:rwx"},
    {"RootsFolderWithEntryForRootsGroup", false, true, false, 0700, 0644, nullptr, "nbrestore/nb/vault",
     "d:g:root:rx"},
    // Folders the restore makes below one with a default ACL inherit nothing of it; an entry that
    // lets nobody write there makes the restore folder itself another's.
    {"MadeBelowADefaultEntryForNobody", false, false, false, 0, 0644, nullptr, "nbrestore",
     "u:nobody:rx,d:u:nobody:rx"},
    {"MadeBelowAWritingEntryForNobody", false, false, false, 0, 0600, "nbrestore/", "nbrestore",
     "u:nobody:rwx,d:u:nobody:rwx"},
    {"MadeBelowAWritingEntryForNobodyZipped", true, false, false, 0, 0600, "nbrestore/", "nbrestore",
     "u:nobody:rwx,d:u:nobody:rwx"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ForeignFolder, ::testing::ValuesIn(ForeignFolderCases),
                         [](const ::testing::TestParamInfo<ForeignFolderCase>& info) {
                             return info.param.name;
                         });

// A root restore into nobody's folder, whose default ACL gives nobody every right to what is
// made in it: the folders the restore makes keep the archived modes as their only rights, and
// the files (in a folder of another account's) their owner's alone, so that nobody reads none of
// root's 0640 files.
class DefaultEntryRestore : public RestoreHazard, public ::testing::WithParamInterface<bool> {};

TEST_P(DefaultEntryRestore, GivesTheFolderOwnerNothingTheArchivedModesKeptFromIt) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    std::string noAcl;
    if (!AclSupported(places_.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    WriteSource("top.txt", "TOP: root's", 0640);
    WriteSource("conf/secret.key", "KEY: root's", 0640);
    ASSERT_EQ(::chmod(trees_.source.Path("conf").c_str(), 0750), 0);
    Backup(GetParam());
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    places_.MakeDirectory("home");
    GiveToNobody(places_.Path("home"));
    SetAcl(places_.Path("home"), "u:nobody:rwx,d:u:nobody:rwx");

    EXPECT_EQ(RestoreInto(places_.Path("home"), false), "true\n" + OwnerOnlyNotice(places_.Path("home/")));

    EXPECT_EQ(places_.Mode("home/conf"), 0750u);
    EXPECT_FALSE(HasAcl(places_.Path("home/conf")));
    for (const char* file : {"home/top.txt", "home/conf/secret.key"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(places_.Mode(file), 0600u);
        EXPECT_FALSE(HasAcl(places_.Path(file)));
        EXPECT_EQ(ReadByNobody(places_.Path(file)), "Permission denied");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DefaultEntryRestore, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Zipped" : "Plain";
                         });

// Calls the action with the name of each directory made, as soon as it is made.
using DirectoryMadeSeam = HookSeam<&FWPlatformDirectoryMadeHook>;

// What nobody puts in the place of nb/d102 as soon as the restore made it: a folder of its own,
// or root's folder nb/kept, which holds a file of root's.
enum class MadeFolderSwapped { NobodysOwn, RootsKeptFolder };

struct MadeFolderSwapCase {
    const char* name;
    MadeFolderSwapped swapped;
    bool zipped;
    // The mode of the folders d100 to d104 in the source (their files are 0644).
    mode_t folders;
    // The files nobody may not open once the restore ended, and the folder the restore tells of.
    std::vector<std::string> closed;
    const char* told;
};

void PrintTo(const MadeFolderSwapCase& swapCase, std::ostream* out) {
    *out << swapCase.name;
}

class MadeFolderSwap : public RestoreHazard, public ::testing::WithParamInterface<MadeFolderSwapCase> {};

// nobody owns nbrestore/nb (0755, as archived). Right after root made nb/d102 there, nobody
// exchanges it for another folder. The restore takes that one for a folder it did not make: it
// gives it no mode of the archive's, and the files written in nobody's folder keep their owner's
// rights.
TEST_P(MadeFolderSwap, ARestoreKeepsNothingOpenToTheAccountThatSwappedAFolderItMade) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const MadeFolderSwapCase& c = GetParam();
    for (int i = 100; i < 105; ++i) {
        const std::string folder = "nb/d" + std::to_string(i);
        WriteSource(folder + "/secret.txt", "SECRET of " + folder);
        ASSERT_EQ(::chmod(trees_.source.Path(folder).c_str(), c.folders), 0);
    }
    Backup(c.zipped);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    places_.MakeDirectory("nbrestore");
    GiveToNobody(places_.Path("nbrestore"));
    const std::string nb = places_.Path("nbrestore/nb/");
    ASSERT_EQ(RunInChild(true,
                         [&]() -> std::string {
                             return ::mkdir(nb.c_str(), 0755) == 0 ? "made" : FWGetErrnoText(errno);
                         }),
              "made");
    // Root's own folder, private, from an earlier restore.
    places_.MakeDirectory("nbrestore/nb/kept");
    ASSERT_EQ(::chmod((nb + "kept").c_str(), 0700), 0);
    places_.WriteFile("nbrestore/nb/kept/kept.txt", "KEPT: root's own", 0644);

    const MadeFolderSwapped kind = c.swapped;
    std::string swapped;
    DirectoryMadeSeam seam([&](const std::string& name) {
        if (name != "d102" || !swapped.empty()) {
            return;
        }
        swapped = RunInChild(true, [&]() -> std::string {
            const std::string made = nb + name;
            const bool done =
                kind == MadeFolderSwapped::NobodysOwn
                    ? ::rename(made.c_str(), (nb + "aside").c_str()) == 0 && ::mkdir(made.c_str(), 0755) == 0
                    : ::rename((nb + "kept").c_str(), made.c_str()) == 0;
            return done ? "swapped" : "swap failed: " + FWGetErrnoText(errno);
        });
    });

    EXPECT_EQ(RestoreInto(places_.Path("nbrestore"), false),
              "true\n" + OwnerOnlyNotice(c.told == nullptr ? "" : places_.Path(c.told)));
    ASSERT_EQ(swapped, "swapped");

    for (int i = 100; i < 105; ++i) {
        const std::string folder = "nb/d" + std::to_string(i);
        EXPECT_EQ(places_.Read("nbrestore/" + folder + "/secret.txt"), "SECRET of " + folder);
    }
    for (const std::string& file : c.closed) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ReadByNobody(places_.Path(file)), "Permission denied");
    }
}

const std::vector<std::string> kEverySecret = {"nbrestore/nb/d100/secret.txt", "nbrestore/nb/d101/secret.txt",
                                               "nbrestore/nb/d102/secret.txt", "nbrestore/nb/d103/secret.txt",
                                               "nbrestore/nb/d104/secret.txt"};

const MadeFolderSwapCase MadeFolderSwapCases[] = {
    {"NobodysOwnFolderPlain", MadeFolderSwapped::NobodysOwn, false, 0700, kEverySecret, "nbrestore/"},
    {"NobodysOwnFolderZipped", MadeFolderSwapped::NobodysOwn, true, 0700, kEverySecret, "nbrestore/"},
    // Opened to all as d102 is in the archive, kept would show root's file to nobody.
    {"RootsFolderWithAFile",
     MadeFolderSwapped::RootsKeptFolder,
     false,
     0755,
     {"nbrestore/nb/d102/kept.txt"},
     "nbrestore/"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MadeFolderSwap, ::testing::ValuesIn(MadeFolderSwapCases),
                         [](const ::testing::TestParamInfo<MadeFolderSwapCase>& info) {
                             return info.param.name;
                         });

// While root unzips a file only its owner may read into another user's folder, that user can
// open nothing the restore made, whatever the umask, and the file being written has no rights
// for group and others.
TEST_F(RestoreHazard, AZippedVersionBeingWrittenIsReadableByNoOneElse) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    WriteSource("dir/secret.txt", Pattern(350000, 3), 0600);
    Backup(true);
    places_.MakeDirectory("home/dir");
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    GiveToNobody(places_.Path("home"));
    GiveToNobody(places_.Path("home/dir"));
    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    ASSERT_TRUE(rule.LoadRuleFile());
    rule.ScanArchive(false);
    ASSERT_EQ(rule.GetTargetFiles().size(), 1u);
    ArchiveFile& file = *rule.GetTargetFiles().front();

    static std::string directory;
    static std::vector<std::string> seen;
    directory = places_.Path("home/dir");
    seen.clear();
    ArchiveYieldCallback = []() {
        // What the other user can open of the folder's entries.
        seen.push_back(RunInChild(true, []() {
            std::string opened;
            for (const auto& entry : std::filesystem::directory_iterator(directory)) {
                const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW);
                if (fd >= 0) {
                    opened += entry.path().filename().string() + " ";
                    ::close(fd);
                }
            }
            return "opened: " + opened;
        }));
        // The modes of what this process has open in the folder.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            struct stat st {};
            if (!error && target.rfind(directory, 0) == 0 && ::stat(entry.path().c_str(), &st) == 0 &&
                S_ISREG(st.st_mode)) {
                seen.push_back("mode " + std::to_string(st.st_mode & 077));
            }
        }
    };
    const mode_t previous = ::umask(0);
    file.Restore(places_.Path("home"), trees_.archive.Root(), 0, FWFileTimeType::GMT, true, false, false,
                 true);
    ::umask(previous);
    ArchiveYieldCallback = nullptr;

    ASSERT_FALSE(seen.empty());
    for (const std::string& item : seen) {
        EXPECT_TRUE(item == "opened: " || item == "mode 0") << item;
    }
    EXPECT_EQ(places_.Mode("home/dir/secret.txt"), 0600u);
    EXPECT_TRUE(places_.Read("home/dir/secret.txt") == Pattern(350000, 3));
}

// A child restores and is killed at a chosen point: what it leaves in the folder is, for every
// file, the old content or the new one, and no temporary of the restore.
struct KillCase {
    const char* name;
    bool zipped;
    // Into the source, over older contents, or into an empty folder.
    bool toOrigin;
    // Killed before the second batch, or in the middle of a file.
    bool inAFile;
};

void PrintTo(const KillCase& killCase, std::ostream* out) {
    *out << killCase.name;
}

// Whether a child that runs body ends killed by SIGKILL; bounded by an alarm.
bool KilledInChild(const std::function<void()>& body) {
    constexpr unsigned kChildSeconds = 100;
    std::cout.flush();
    std::cerr.flush();
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(kChildSeconds);
        try {
            body();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

class KilledRestore : public RestoreHazard, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledRestore, LeavesEveryFileOldOrNewAndNoTemporary) {
    const KillCase& c = GetParam();
    std::map<std::string, std::string> archived;
    for (int i = 0; i < kDirectories; ++i) {
        // Every tenth file from the third on is large enough to be written in several chunks.
        archived[SpreadPath(i)] = i % 10 == 2 ? Pattern(250000, i) : "new " + std::to_string(i);
        WriteSource(SpreadPath(i), archived[SpreadPath(i)]);
    }
    Backup(c.zipped);
    std::string directory = places_.Path("empty/");
    if (c.toOrigin) {
        for (int i = 0; i < kDirectories; ++i) {
            WriteSource(SpreadPath(i), "old " + std::to_string(i));
        }
        directory = trees_.source.Root();
    }
    const bool killed = KilledInChild([&]() {
        ScopedThreads threads(c.inAFile ? "1" : "4");
        static int yields = 0;
        yields = 0;
        // In a file: at the first chunk of the first batch's third file, a large one.
        BatchSeam seam(c.inAFile ? 1 : 2, [inAFile = c.inAFile]() {
            if (!inAFile) {
                ::raise(SIGKILL);
            }
            ArchiveYieldCallback = []() {
                if (++yields == 3) {
                    ::raise(SIGKILL);
                }
            };
        });
        RestoreInto(directory, true);
    });
    ASSERT_TRUE(killed) << "the child ended otherwise";

    EXPECT_EQ(TemporariesBelow(directory), std::vector<std::string>());
    int renewed = 0;
    for (int i = 0; i < kDirectories; ++i) {
        const std::string path = directory + SpreadPath(i);
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            EXPECT_FALSE(c.toOrigin) << path;
            continue;
        }
        const std::string now = ReadFile(path);
        const bool isNew = now == archived[SpreadPath(i)];
        EXPECT_TRUE(isNew || (c.toOrigin && now == "old " + std::to_string(i))) << path;
        renewed += isNew ? 1 : 0;
    }
    // Killed midway: some files are written, not all.
    EXPECT_LT(renewed, kDirectories);
}

const KillCase KillCases[] = {
    {"PlainToOriginBetweenBatches", false, true, false},
    {"ZippedToOriginBetweenBatches", true, true, false},
    {"PlainIntoAnEmptyFolderBetweenBatches", false, false, false},
    {"ZippedIntoAnEmptyFolderBetweenBatches", true, false, false},
    {"PlainToOriginInAFile", false, true, true},
    {"ZippedToOriginInAFile", true, true, true},
    {"PlainIntoAnEmptyFolderInAFile", false, false, true},
    {"ZippedIntoAnEmptyFolderInAFile", true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Points, KilledRestore, ::testing::ValuesIn(KillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return info.param.name; });

// Runs body in a child with a tmpfs of the size mounted at the directory (root's alone, as the
// directory was), in a mount namespace of its own; "skip" where mounting is not permitted.
std::string WithSmallFileSystem(const std::string& directory, const std::string& size,
                                const std::function<std::string()>& body) {
    return RunInChild(false, [&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", directory.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) != 0) {
            return "skip";
        }
        return body();
    });
}

// A restore to the origin replaces every file by one of equal size on a disk with room for a few
// more: the batch's files that found no room are written again once those before were named,
// and every file is restored.
TEST_F(RestoreHazard, ToTheOriginOnANearlyFullDiskRestoresEveryFile) {
    constexpr int kFiles = 2000;
    constexpr int kFileSize = 4096;
    constexpr int kRoomForFiles = 64;
    const std::string source = trees_.source.Root();
    const std::string result = WithSmallFileSystem(
        source, std::to_string((kFiles + kRoomForFiles) * kFileSize), [&]() -> std::string {
            const auto path = [](int i) { return "d" + std::to_string(i % 3) + "/f" + std::to_string(i); };
            for (int i = 0; i < kFiles; ++i) {
                WriteSource(path(i), std::string(kFileSize, static_cast<char>('a' + i % 26)));
            }
            Backup(false);
            for (int i = 0; i < kFiles; ++i) {
                WriteSource(path(i), std::string(kFileSize, 'x'));
            }
            std::string lines = RestoreInto(source, true);
            for (int i = 0; i < kFiles; ++i) {
                if (trees_.source.Read(path(i)) != std::string(kFileSize, static_cast<char>('a' + i % 26))) {
                    lines += "not restored: " + path(i) + "\n";
                }
            }
            for (const std::string& left : TemporariesBelow(source)) {
                lines += "left: " + left + "\n";
            }
            return lines;
        });
    if (result == "skip") {
        GTEST_SKIP() << "mounting a small file system is not permitted here";
    }
    EXPECT_EQ(result.substr(0, 2000), "true\n");
}

// The disk has no room for one of the files even then: that file fails, the others are restored.
TEST_F(RestoreHazard, OnAFullDiskOnlyTheFileThatDoesNotFitFails) {
    const std::string source = trees_.source.Root();
    const std::string result = WithSmallFileSystem(source, "1m", [&]() -> std::string {
        for (int i = 0; i < 8; ++i) {
            WriteSource("f" + std::to_string(i), std::string(4096, 'a'));
        }
        WriteSource("large", std::string(300000, 'a'));
        Backup(false);
        // The large file shrinks, and the rest of the disk is taken.
        WriteSource("large", "small");
        WriteSource("filler", std::string(1024 * 1024 - 8 * 4096 - 3 * 4096, 'f'));
        std::string lines = RestoreInto(source, true);
        for (int i = 0; i < 8; ++i) {
            lines +=
                trees_.source.Read("f" + std::to_string(i)) == std::string(4096, 'a') ? "" : "not restored\n";
        }
        lines += "large: " + trees_.source.Read("large") + "\n";
        for (const std::string& left : TemporariesBelow(source)) {
            lines += "left: " + left + "\n";
        }
        return lines;
    });
    if (result == "skip") {
        GTEST_SKIP() << "mounting a small file system is not permitted here";
    }
    EXPECT_EQ(result, "false\n1009 Cannot restore " + source + "large (" + FWGetWindowsErrorText(ENOSPC) +
                          ")\nlarge: small\n");
}

// What a killed restore left where it wrote is never backed up as the user's own file; a file
// that only resembles such a name is.
TEST_F(RestoreHazard, ABackupNeverTakesARestoresTemporaryForAFile) {
    WriteSource("a.txt", "a");
    WriteSource("sub/__VELSUM__.Ab12Cd.tmp", "left by a restore");
    WriteSource("__VELSUM__.x9Y8z7.tmp", "left by a restore");
    WriteSource("__VELSUM__.tmp", "the user's own");
    WriteSource("__VELSUM__.Ab12C.tmp", "the user's own");
    WriteSource("__VELSUM__.Ab-2Cd.tmp", "the user's own");
    Backup(false);
    // The versions' names, without the time stamps the writer adds.
    std::vector<std::string> archived;
    const std::string stamps = VersionName("", 0, 0);
    for (const std::string& file : FilesBelow(trees_.archive.Root())) {
        if (file.size() > stamps.size() && file.compare(file.size() - 4, 4, ".vlf") == 0) {
            archived.push_back(file.substr(0, file.size() - stamps.size()));
        }
    }
    EXPECT_EQ(archived, (std::vector<std::string>{"__VELSUM__.Ab-2Cd.tmp", "__VELSUM__.Ab12C.tmp",
                                                  "__VELSUM__.tmp", "a.txt"}));
}

// Calls the action once, when the restored file of the path given is written and waits for its
// name.
class WrittenSeam {
public:
    WrittenSeam(const std::string& targetPath, std::function<void()> action) {
        targetPath_ = targetPath;
        action_ = std::move(action);
        ArchiveRestoreWrittenHook = &WrittenSeam::Call;
    }
    WrittenSeam(const WrittenSeam&) = delete;
    WrittenSeam& operator=(const WrittenSeam&) = delete;
    ~WrittenSeam() {
        ArchiveRestoreWrittenHook = nullptr;
        action_ = nullptr;
    }

private:
    static void Call(const std::string& targetPath) {
        if (targetPath == targetPath_ && action_) {
            std::function<void()> action = std::move(action_);
            action_ = nullptr;
            action();
        }
    }
    static inline std::string targetPath_;
    static inline std::function<void()> action_;
};

// What nobody puts in the place of a restored file's temporary before it is named.
enum class Planted { Nothing, OwnFile, Fifo, LinkToRootsFile };

struct TemporarySwapCase {
    const char* name;
    Planted planted;
    // The reason the restore gives for a.txt, or null where it is restored.
    const char* reason;
};

void PrintTo(const TemporarySwapCase& swapCase, std::ostream* out) {
    *out << swapCase.name;
}

class SwappedTemporary : public RestoreHazard, public ::testing::WithParamInterface<TemporarySwapCase> {};

const char* const kNobodysOwn = "nobody's own file";
const char* const kRootsOwn = "ROOT ONLY: not for nobody";

// Makes what the case plants at path, as the account running it.
std::string Plant(Planted planted, const std::string& path, const std::string& rootsFile) {
    if (::unlink(path.c_str()) != 0) {
        return "unlink failed: " + FWGetErrnoText(errno);
    }
    int made = -1;
    if (planted == Planted::OwnFile) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const size_t length = std::char_traits<char>::length(kNobodysOwn);
        made = fd >= 0 && ::write(fd, kNobodysOwn, length) == static_cast<ssize_t>(length) ? 0 : -1;
        if (fd >= 0) {
            ::close(fd);
        }
    } else if (planted == Planted::Fifo) {
        made = ::mkfifo(path.c_str(), 0666);
    } else {
        made = ::symlink(rootsFile.c_str(), path.c_str());
    }
    return made == 0 ? "planted" : "plant failed: " + FWGetErrnoText(errno);
}

// Where the file system has no files without a name, root restores a.txt into nobody's folder
// under a temporary name; once it is written, and before it is named, nobody puts something of
// its own in the temporary's place. The restore ends, names nothing of nobody's, removes nothing
// of it, and says why a.txt failed.
TEST_P(SwappedTemporary, ARestoreNamesOnlyTheFileItWrote) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const TemporarySwapCase& c = GetParam();
    WriteSource("a.txt", "the version's bytes", 0640);
    WriteSource("b.txt", "another file", 0644);
    Backup(false);
    places_.MakeDirectory("restore");
    places_.MakeDirectory("secret");
    places_.WriteFile("secret/root.txt", kRootsOwn, 0600);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(places_.Path("secret").c_str(), 0700), 0);
    GiveToNobody(places_.Path("restore"));
    const std::string restore = places_.Path("restore/");
    const std::string rootsFile = places_.Path("secret/root.txt");

    // In a child that an alarm ends: a restore that waits on the FIFO comes back as "timed out".
    const std::string result = ResultWithin(100, [&]() -> std::string {
        ScopedThreads threads("1");
        FWPlatformFailUnnamedFiles(EOPNOTSUPP);
        std::string seen = "not written";
        WrittenSeam seam(restore + "a.txt", [&]() {
            std::vector<std::string> temporaries;
            for (const auto& entry : std::filesystem::directory_iterator(restore)) {
                if (entry.path().filename().string().rfind(kRestoreTemporaryStart, 0) == 0) {
                    temporaries.push_back(entry.path().filename().string());
                }
            }
            if (temporaries.size() != 1) {
                seen = std::to_string(temporaries.size()) + " temporaries";
                return;
            }
            const std::string path = restore + temporaries[0];
            seen = c.planted == Planted::Nothing
                       ? "untouched"
                       : RunInChild(true, [&]() { return Plant(c.planted, path, rootsFile); });
            seen += " " + temporaries[0];
        });
        const std::string lines = RestoreInto(restore, false);
        FWPlatformFailUnnamedFiles(0);
        return seen + "\n" + lines;
    });

    const std::string seen = result.substr(0, result.find('\n'));
    const std::string lines = result.substr(std::min(result.size(), seen.size() + 1));
    const std::string expectedSeen = c.planted == Planted::Nothing ? "untouched " : "planted ";
    ASSERT_EQ(seen.rfind(expectedSeen + kRestoreTemporaryStart, 0), 0u) << result;
    const std::string temporary = "restore/" + seen.substr(expectedSeen.size());
    EXPECT_EQ(places_.Read("restore/b.txt"), "another file");
    EXPECT_EQ(places_.Read("secret/root.txt"), kRootsOwn);
    EXPECT_EQ(places_.Mode("secret/root.txt"), 0600u);
    // In nobody's folder every file keeps only its owner's rights.
    const std::string notice = OwnerOnlyNotice(restore);
    if (c.reason == nullptr) {
        EXPECT_EQ(lines, "true\n" + notice);
        EXPECT_EQ(places_.Read("restore/a.txt"), "the version's bytes");
        EXPECT_EQ(places_.Mode("restore/a.txt"), 0600u);
        EXPECT_FALSE(places_.Exists(temporary));
        return;
    }
    EXPECT_EQ(lines, "false\n" + std::to_string(static_cast<int>(ArchiveNotificationCode::CantRestore)) +
                         " Cannot restore " + restore + "a.txt (" + c.reason + ")\n" + notice);
    EXPECT_FALSE(places_.Exists("restore/a.txt"));
    // What nobody planted stands as it was made.
    struct stat planted {};
    ASSERT_EQ(::lstat(places_.Path(temporary).c_str(), &planted), 0);
    EXPECT_NE(planted.st_uid, 0u);
    if (c.planted == Planted::OwnFile) {
        ASSERT_TRUE(S_ISREG(planted.st_mode));
        EXPECT_EQ(places_.Read(temporary), kNobodysOwn);
        EXPECT_EQ(planted.st_mode & 07777, 0644u);
    } else if (c.planted == Planted::Fifo) {
        EXPECT_TRUE(S_ISFIFO(planted.st_mode));
    } else {
        ASSERT_TRUE(S_ISLNK(planted.st_mode));
        EXPECT_EQ(std::filesystem::read_symlink(places_.Path(temporary)).string(), rootsFile);
    }
}

const TemporarySwapCase TemporarySwapCases[] = {
    {"NothingPlanted", Planted::Nothing, nullptr},
    {"ItsOwnFile", Planted::OwnFile, "its file was moved or replaced before it was named"},
    {"AFifo", Planted::Fifo, "its file was moved or replaced before it was named"},
    {"ALinkToAFileOnlyRootMayRead", Planted::LinkToRootsFile,
     "its file was moved or replaced before it was named"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SwappedTemporary, ::testing::ValuesIn(TemporarySwapCases),
                         [](const ::testing::TestParamInfo<TemporarySwapCase>& info) {
                             return info.param.name;
                         });

// The folder a root restore writes into, as another account prepares it: a link in its path that
// nobody owns or could have placed, a set-group-id folder that hands down nobody's group; and a
// plain user's own folder that it shares with a team.

const char* const kNobodysRule = "nobody ALL=(ALL) NOPASSWD: ALL\n";
const char* const kRootsRule = "# root's own rules\n";

// The version file of the source's file path, relative to the archive.
std::string VersionOf(const std::string& archive, const std::string& path) {
    for (const std::string& file : FilesBelow(archive)) {
        if (file.rfind(path + "_", 0) == 0) {
            return file;
        }
    }
    return std::string();
}

// How the restore is started: the command line's two ways and the wizard's (the restore folder it
// chose, or the original location, which it hands to the same entry).
enum class Way { Archive, VersionFile, Wizard };

// Where the link lies and whose it is; the restore goes into "home_nb/restored" (or below it).
enum class Link {
    NobodysInNobodysFolder,  // nobody's home_nb/restored -> ../etc
    RootsInNobodysFolder,    // root's link, but nobody may replace it
    NobodysInRootsFolder,    // places_/home_nb itself is nobody's link to nobody's real home
    OnTheWay,                // home_nb/up -> ../etc, the restore into home_nb/up/sudoers.d
    MissingBehindALink,      // home_nb/restored -> ../etc, the restore into home_nb/restored/new
    RootsInRootsFolder,      // root's places_/home_nb -> real (root's), which works
    // The restore into tmp/restored, in a folder as /tmp (root's, 1777) where nobody has a file:
    RootsInStickyFolder,         // root's tmp/restored -> ../etc
    RootsMovedIntoStickyFolder,  // root's home_nb/made -> ../etc, moved there by nobody
};

struct LinkCase {
    const char* name;
    Way way;
    bool zipped;
    Link link;
};

void PrintTo(const LinkCase& linkCase, std::ostream* out) {
    *out << linkCase.name;
}

class RootRestoreFolderLink : public RestoreHazard, public ::testing::WithParamInterface<LinkCase> {};

// Root's archive holds nobody's home, with a file nobody wrote. nobody makes the folder root
// restores into lead to root's etc: root writes nothing there, and says which link it did not
// follow and why: it is another account's, or root's own in a folder that another account may
// write (a sticky one too, where nobody may have moved root's link in). Root's own link in root's
// own folders is followed.
TEST_P(RootRestoreFolderLink, FollowsNoLinkAnotherAccountOwnsOrCouldHavePlaced) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const LinkCase& c = GetParam();
    WriteSource("sudoers.d/zz-nobody", kNobodysRule, 0440);
    WriteSource("notes.txt", "nobody's notes", 0644);
    Backup(c.zipped);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    places_.MakeDirectory("etc/sudoers.d");
    ASSERT_EQ(::chmod(places_.Path("etc/sudoers.d").c_str(), 0750), 0);
    places_.WriteFile("etc/sudoers.d/README", kRootsRule, 0440);
    const std::vector<std::string> etcBefore = FilesBelow(places_.Path("etc"));

    std::string into = places_.Path("home_nb/restored");
    std::string link = places_.Path("home_nb/restored");
    std::string reason = "owned by nobody, a symbolic link of another account";
    bool followed = false;
    const std::string toEtc = "../etc";
    switch (c.link) {
        case Link::NobodysInNobodysFolder:
        case Link::MissingBehindALink:
            places_.MakeDirectory("home_nb");
            GiveToNobody(places_.Path("home_nb"));
            ASSERT_EQ(RunInChild(true,
                                 [&]() -> std::string {
                                     return ::symlink(toEtc.c_str(), link.c_str()) == 0
                                                ? "made"
                                                : FWGetErrnoText(errno);
                                 }),
                      "made");
            if (c.link == Link::MissingBehindALink) {
                into += "/new";
            }
            break;
        case Link::RootsInNobodysFolder:
            places_.MakeDirectory("home_nb");
            GiveToNobody(places_.Path("home_nb"));
            places_.MakeLink(toEtc, "home_nb/restored");
            reason = "root's own symbolic link, in " + places_.Path("home_nb") +
                     "/ owned by nobody: what lies there may be that account's";
            break;
        case Link::NobodysInRootsFolder:
            places_.MakeDirectory("real_nb/restored");
            GiveTreeToNobody(places_.Path("real_nb"));
            places_.MakeLink("real_nb", "home_nb");
            GiveToNobody(places_.Path("home_nb"));
            link = places_.Path("home_nb");
            break;
        case Link::OnTheWay:
            places_.MakeDirectory("home_nb");
            GiveToNobody(places_.Path("home_nb"));
            places_.MakeLink("../etc", "home_nb/up");
            GiveToNobody(places_.Path("home_nb/up"));
            into = places_.Path("home_nb/up/sudoers.d");
            link = places_.Path("home_nb/up");
            break;
        case Link::RootsInRootsFolder:
            places_.MakeDirectory("real/restored");
            places_.MakeLink("real", "home_nb");
            followed = true;
            break;
        case Link::RootsInStickyFolder:
        case Link::RootsMovedIntoStickyFolder: {
            places_.MakeDirectory("tmp");
            ASSERT_EQ(::chmod(places_.Path("tmp").c_str(), 01777), 0);
            const std::string nobodys = places_.Path("tmp/nobodys.txt");
            ASSERT_EQ(RunInChild(true,
                                 [&]() -> std::string {
                                     std::ofstream(nobodys) << "nobody's";
                                     return ReadFile(nobodys);
                                 }),
                      "nobody's");
            into = link = places_.Path("tmp/restored");
            if (c.link == Link::RootsInStickyFolder) {
                places_.MakeLink(toEtc, "tmp/restored");
            } else {
                places_.MakeDirectory("home_nb");
                GiveToNobody(places_.Path("home_nb"));
                places_.MakeLink(toEtc, "home_nb/made");
                const std::string made = places_.Path("home_nb/made");
                ASSERT_EQ(RunInChild(true,
                                     [&]() -> std::string {
                                         return ::rename(made.c_str(), link.c_str()) == 0
                                                    ? "moved"
                                                    : FWGetErrnoText(errno);
                                     }),
                          "moved");
            }
            reason = "root's own symbolic link, in " + places_.Path("tmp") +
                     "/ owned by root, writable by others: what lies there may be any account's";
            break;
        }
    }

    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    bool restored = false;
    switch (c.way) {
        case Way::Archive:
            restored = rule.RestoreArchive(into, true, false, false);
            break;
        case Way::VersionFile:
            restored = rule.RestoreVersionFile(into, VersionOf(trees_.archive.Root(), "sudoers.d/zz-nobody"),
                                               true, false, false);
            break;
        case Way::Wizard:
            ASSERT_EQ(rule.HoldArchiveFolder(), 0);
            ASSERT_TRUE(rule.LoadRuleFile());
            rule.ScanArchive(false);
            restored = rule.Restore(into, true, false, false);
            break;
    }
    const std::string texts = ResultLines(restored, recorder);

    EXPECT_EQ(FilesBelow(places_.Path("etc")), etcBefore) << texts;
    EXPECT_EQ(places_.Read("etc/sudoers.d/README"), kRootsRule);
    if (followed) {
        EXPECT_TRUE(restored) << texts;
        EXPECT_EQ(places_.Read("real/restored/sudoers.d/zz-nobody"), kNobodysRule) << texts;
        return;
    }
    EXPECT_FALSE(restored) << texts;
    EXPECT_NE(texts.find("follow " + link + " denied (" + reason + ")"), std::string::npos) << texts;
    EXPECT_FALSE(places_.Exists("real_nb/restored/sudoers.d")) << texts;
}

const LinkCase LinkCases[] = {
    {"NobodysLinkArchive", Way::Archive, false, Link::NobodysInNobodysFolder},
    {"NobodysLinkArchiveZipped", Way::Archive, true, Link::NobodysInNobodysFolder},
    {"NobodysLinkVersionFile", Way::VersionFile, false, Link::NobodysInNobodysFolder},
    {"NobodysLinkVersionFileZipped", Way::VersionFile, true, Link::NobodysInNobodysFolder},
    {"NobodysLinkWizard", Way::Wizard, false, Link::NobodysInNobodysFolder},
    {"RootsLinkInNobodysFolder", Way::Archive, false, Link::RootsInNobodysFolder},
    {"NobodysLinkInRootsFolderWizard", Way::Wizard, true, Link::NobodysInRootsFolder},
    {"NobodysLinkOnTheWay", Way::Archive, false, Link::OnTheWay},
    {"MissingFolderBehindNobodysLink", Way::Archive, false, Link::MissingBehindALink},
    {"MissingFolderBehindNobodysLinkWizard", Way::Wizard, false, Link::MissingBehindALink},
    {"RootsLinkInRootsFolderArchive", Way::Archive, false, Link::RootsInRootsFolder},
    {"RootsLinkInRootsFolderWizard", Way::Wizard, true, Link::RootsInRootsFolder},
    {"RootsLinkInStickyFolder", Way::Archive, false, Link::RootsInStickyFolder},
    {"RootsLinkMovedIntoStickyFolderWizard", Way::Wizard, false, Link::RootsMovedIntoStickyFolder},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootRestoreFolderLink, ::testing::ValuesIn(LinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// A restore folder refused as a whole: nobody's link in nobody's folder leads to root's etc, and
// root's archive holds many files in several folders. Root's restore, from the command line or
// the wizard, tells the refusal once, counts every file as failed, and writes nothing.
class RootRestoreRefusedFolder : public RestoreHazard, public ::testing::WithParamInterface<Way> {};

TEST_P(RootRestoreRefusedFolder, TellsTheRefusalOnceForAllItsFiles) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    constexpr int kFiles = 200;
    constexpr int kFolders = 4;
    for (const SpreadFile& file : SpreadFiles(kFiles, kFolders)) {
        WriteSource(file.path, file.content);
    }
    Backup(false);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    places_.MakeDirectory("etc");
    places_.MakeDirectory("home_nb");
    GiveToNobody(places_.Path("home_nb"));
    const std::string link = places_.Path("home_nb/restored");
    ASSERT_EQ(RunInChild(true,
                         [&]() -> std::string {
                             return ::symlink("../etc", link.c_str()) == 0 ? "made" : FWGetErrnoText(errno);
                         }),
              "made");

    ArchiveRule rule;
    rule.SetTargetDirectory(trees_.archive.Root());
    NotificationRecorder recorder;
    recorder.SubscribeTo(&rule);
    bool restored = false;
    if (GetParam() == Way::Wizard) {
        ASSERT_EQ(rule.HoldArchiveFolder(), 0);
        ASSERT_TRUE(rule.LoadRuleFile());
        rule.ScanArchive(false);
        ASSERT_EQ(rule.GetTargetFiles().size(), static_cast<size_t>(kFiles));
        restored = rule.Restore(link, true, false, false);
    } else {
        restored = rule.RestoreArchive(link, true, false, false);
    }

    EXPECT_EQ(ResultLines(restored, recorder),
              "false\n" +
                  std::to_string(static_cast<int>(ArchiveNotificationCode::CantCreateRestoreDirectory)) +
                  " Cannot create restore directory " + link + "/ (follow " + link +
                  " denied (owned by nobody, a symbolic link of another account))\n");
    EXPECT_EQ(rule.GetRestoreCounts().failed, kFiles);
    EXPECT_EQ(rule.GetRestoreCounts().restored, 0);
    EXPECT_TRUE(FilesBelow(places_.Path("etc")).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, RootRestoreRefusedFolder, ::testing::Values(Way::Archive, Way::Wizard),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return info.param == Way::Wizard ? "Wizard" : "CommandLine";
                         });

// A set-group-id restore folder of the group nogroup: nobody's own, or root's. conf/ (nobody's,
// made beforehand, set-group-id too) stands in it; the restore makes made/ there itself.
struct GroupCase {
    const char* name;
    bool zipped;
    bool nobodysFolder;
};

void PrintTo(const GroupCase& groupCase, std::ostream* out) {
    *out << groupCase.name;
}

class RootRestoreGroup : public RestoreHazard, public ::testing::WithParamInterface<GroupCase> {};

// What root restores there takes root's group, never nogroup, so that nobody (of nogroup) reads
// none of root's 0640 files; the restore folder itself counts as another's: its files keep their
// owner's rights alone, and the restore says so once.
TEST_P(RootRestoreGroup, WhatTheRestoreMakesTakesRootsGroup) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    const GroupCase& c = GetParam();
    WriteSource("top.txt", "TOP: root's", 0640);
    WriteSource("conf/secret.key", "KEY: root's", 0640);
    WriteSource("made/other.key", "OTHER: root's", 0640);
    ASSERT_EQ(::chmod(trees_.source.Path("conf").c_str(), 0750), 0);
    ASSERT_EQ(::chmod(trees_.source.Path("made").c_str(), 0750), 0);
    Backup(c.zipped);
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    const struct group* nogroup = ::getgrnam("nogroup");
    ASSERT_NE(nogroup, nullptr);
    const std::string home = places_.Path("home");
    places_.MakeDirectory("home/conf");
    ASSERT_EQ(::chown(home.c_str(), c.nobodysFolder ? 65534 : 0, nogroup->gr_gid), 0);
    ASSERT_EQ(::chmod(home.c_str(), 02755), 0);
    GiveToNobody(places_.Path("home/conf"));
    ASSERT_EQ(::chmod(places_.Path("home/conf").c_str(), 02755), 0);

    EXPECT_EQ(RestoreInto(home, false), "true\n" + OwnerOnlyNotice(home + "/"));

    EXPECT_EQ(places_.Stat("home/made").st_gid, ::getegid());
    for (const char* file : {"home/top.txt", "home/conf/secret.key", "home/made/other.key"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(places_.Stat(file).st_gid, ::getegid());
        EXPECT_EQ(places_.Mode(file), 0600u);
        EXPECT_EQ(ReadByNobody(places_.Path(file)), "Permission denied");
    }
}

const GroupCase GroupCases[] = {
    {"NobodysFolder", false, true},
    {"NobodysFolderZipped", true, true},
    {"RootsFolderOfNogroup", false, false},
    {"RootsFolderOfNogroupZipped", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, RootRestoreGroup, ::testing::ValuesIn(GroupCases),
                         [](const ::testing::TestParamInfo<GroupCase>& info) { return info.param.name; });

// A plain user (nobody) whose home gives a team (the group users) the right to look in, also to
// what is made there, restores its own archive into its own docs: the files at the top and in the
// folder below keep their archived rights alike, and no notice says the folder is another's.
class TeamFolderRestore : public RestoreHazard, public ::testing::WithParamInterface<bool> {};

TEST_P(TeamFolderRestore, KeepsTheArchivedRightsAtTheTopAndBelow) {
    if (!IsRoot()) {
        GTEST_SKIP() << "the other account's side needs root to become nobody";
    }
    std::string noAcl;
    if (!AclSupported(places_.Root(), noAcl)) {
        GTEST_SKIP() << noAcl;
    }
    const struct group* team = ::getgrnam("users");
    ASSERT_NE(team, nullptr);
    WriteSource("a.txt", "A: the user's", 0640);
    WriteSource("sub/b.txt", "B: the user's", 0640);
    ASSERT_EQ(::chmod(trees_.source.Path("sub").c_str(), 0750), 0);
    Backup(GetParam());
    GiveTreeToNobody(trees_.archive.Root());
    ASSERT_EQ(::chmod(places_.Root().c_str(), 0755), 0);
    places_.MakeDirectory("home");
    GiveToNobody(places_.Path("home"));
    SetAcl(places_.Path("home"), "g:users:r-x,d:g:users:r-x");
    const std::string docs = places_.Path("home/docs");

    const std::string result = RunInChild(true, [&]() -> std::string {
        if (::mkdir(docs.c_str(), 0750) != 0 || ::mkdir((docs + "/sub").c_str(), 0750) != 0) {
            return "made nothing: " + FWGetErrnoText(errno);
        }
        return RestoreInto(docs, false);
    });

    EXPECT_EQ(result, "true\n");
    EXPECT_EQ(places_.Mode("home/docs/a.txt"), 0640u);
    EXPECT_EQ(places_.Mode("home/docs/sub/b.txt"), 0640u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TeamFolderRestore, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Zipped" : "Plain";
                         });

}  // namespace
