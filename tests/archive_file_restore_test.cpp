// Restores of archived files, and version files made by hand that are no good one-entry zips.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "FWErrorText.h"
#include "FWStringConverter.h"
#include "archive_file_fixture.h"

namespace {

// The time every restore here runs at: ten days after the first backup, so it differs from both
// version time stamps, and a restore that does not keep the time stamp shows it plainly.
constexpr FWTime Now = March1Noon + 10 * OneDay;

// Counts calls of CancelOnFirstYield. It is a global that outlives each test, so a test resets it
// before installing the callback.
int yieldCalls = 0;

// Installed as ArchiveYieldCallback: it sets ArchiveCancelFlag on the first yield only, so the
// cancel comes from inside the running restore and not before it starts.
void CancelOnFirstYield() {
    if (++yieldCalls == 1) {
        ArchiveCancelFlag = true;
    }
}

// One restore form: whether the versions are stored zipped, and whether the restored file takes
// the version's time stamp or is dated Now.
struct RestoreCase {
    const char* name;
    bool zipped;
    bool keepTimeStamp;
};

// Lets gtest show a case by its name instead of its raw bytes.
void PrintTo(const RestoreCase& restoreCase, std::ostream* out) {
    *out << restoreCase.name;
}

// The four combinations of zipped and keepTimeStamp. Each RestoreForm test runs once per entry and
// is named after it.
const RestoreCase RestoreCases[] = {
    {"PlainKeepingTheTimeStamp", false, true},
    {"PlainDatedNow", false, false},
    {"ZippedKeepingTheTimeStamp", true, true},
    {"ZippedDatedNow", true, false},
};

// An archived file "dir/a.txt" with two versions written from the source.
class RestoreTest : public ArchiveFileTest {
protected:
    // Backs up "old content" at March1Noon (valid through one day later), then newest_ at two days
    // (valid through three days) with newestMode as its mode, so the newest version is the one a
    // restore writes.
    void MakeArchive(bool zipped, mode_t newestMode = 0644) {
        record_.SetPath("dir/a.txt");
        WriteSource("dir/a.txt", "old content", March1Noon);
        Backup(record_, "dir/a.txt", March1Noon, March1Noon + OneDay, zipped);
        WriteSource("dir/a.txt", newest_, March1Noon + 2 * OneDay, newestMode);
        Backup(record_, "dir/a.txt", March1Noon + 2 * OneDay, March1Noon + 3 * OneDay, zipped);
        // The source changes afterwards; a restore writes what the archive holds.
        WriteSource("dir/a.txt", "changed later", March1Noon + 4 * OneDay);
        // Cleared so the counters a test reads afterwards come from the restore alone and not from
        // the two backups.
        ArchiveRunCounters.Clear();
    }

    // Restores into Restored() from Archive() at Now with GMT file times. replace lets an existing
    // target be overwritten; skipEqual leaves a target whose time equals the version's.
    void Restore(bool replace, bool skipEqual, bool keepTimeStamp = true) {
        record_.Restore(Restored(), Archive(), Now, FWFileTimeType::GMT, true, replace, skipEqual,
                        keepTimeStamp);
    }

    // 260000 bytes, so a zipped restore writes 254 kilobytes: 260000 / 1024 = 253.9, counted
    // whole.
    const std::string newest_ = Pattern(260000, 11);
    ArchiveFile record_;
};

// RestoreTest run once per RestoreCase.
class RestoreForm : public RestoreTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreForm, WritesTheNewestVersionDatedAsAsked) {
    MakeArchive(GetParam().zipped);
    CountBookings();
    Restore(false, false, GetParam().keepTimeStamp);

    EXPECT_EQ(tree_.List("out/dir"), "a.txt");
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
    // With keepTimeStamp the file gets the newest version's stamp, March1Noon + 2 days. Otherwise
    // it gets Now, March1Noon + 10 days.
    EXPECT_EQ(tree_.ModificationTime("out/dir/a.txt"),
              GetParam().keepTimeStamp ? March1Noon + 2 * OneDay : Now);
    // The newest version's stored size as the record holds it. A plain restore reads and writes
    // that many kilobytes. A zipped one reads the zip but writes the unzipped 254.
    const int versionKilobytes = record_.GetNewestVersion()->GetSize().GetValue();
    EXPECT_EQ(Counter("Restore/Count"), 1);
    EXPECT_EQ(Counter("Restore/Read"), versionKilobytes);
    EXPECT_EQ(Counter("Restore/Write"), GetParam().zipped ? 254 : versionKilobytes);
    // Booked is checked only for the zipped form, where it equals the unzipped length of newest_.
    if (GetParam().zipped) {
        EXPECT_EQ(Booked(), 260000);
    }
}

// The source was 0444 when backed up, so the restored file must have no write bit for owner, group
// or other (mask 0222).
TEST_P(RestoreForm, OfAReadOnlySourceIsReadOnly) {
    MakeArchive(GetParam().zipped, 0444);
    Restore(false, false);
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
    EXPECT_EQ(tree_.Mode("out/dir/a.txt") & 0222, 0u);
}

// The old fixed temporary name, now a user's own file or link: a restore neither removes nor
// follows what it did not create.
TEST_P(RestoreForm, LeavesAFileNamedLikeTheOldTemporaryAlone) {
    // The restore must write a.txt beside a user's file of that name and leave its content as it
    // was.
    MakeArchive(GetParam().zipped);
    tree_.MakeDirectory("out/dir");
    tree_.WriteFile("out/dir/__VELSUM__.tmp", "the user's own");
    Restore(false, false);
    EXPECT_EQ(tree_.List("out/dir"), "__VELSUM__.tmp,a.txt");
    EXPECT_EQ(tree_.Read("out/dir/__VELSUM__.tmp"), "the user's own");
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
}

// A symbolic link under that name points outside out. The restore must neither delete the link nor
// write through it, so elsewhere.txt keeps its content.
TEST_P(RestoreForm, LeavesALinkNamedLikeTheOldTemporaryAndItsTargetAlone) {
    MakeArchive(GetParam().zipped);
    tree_.MakeDirectory("out/dir");
    tree_.WriteFile("elsewhere.txt", "not ours");
    tree_.MakeLink(tree_.Path("elsewhere.txt"), "out/dir/__VELSUM__.tmp");
    Restore(false, false);
    EXPECT_EQ(tree_.List("out/dir"), "__VELSUM__.tmp,a.txt");
    EXPECT_EQ(tree_.Read("elsewhere.txt"), "not ours");
}

// replace is set and the target holds "before". Cancelling on the first yield must raise
// FWECantRestore, leave "before" in place, and count no restore.
TEST_P(RestoreForm, CancelledMidwayLeavesTheTargetAsItWas) {
    MakeArchive(GetParam().zipped);
    tree_.MakeDirectory("out/dir");
    tree_.WriteFile("out/dir/a.txt", "before");
    // Without this reset, a count left above zero by an earlier test would never reach 1 again,
    // and the cancel would never come.
    yieldCalls = 0;
    ArchiveYieldCallback = CancelOnFirstYield;
    try {
        Restore(true, false);
        FAIL() << "no exception";
    } catch (const FWECantRestore& e) {
        EXPECT_EQ(e.GetCode(), 1009);
        // The two forms report a cancel differently: the zipped path says "Interrupted", the plain
        // path gives the system text for ECANCELED.
        const std::string reason = GetParam().zipped ? "Interrupted" : FWGetWindowsErrorText(ECANCELED);
        EXPECT_EQ(e.GetText(), "Cannot restore " + Restored() + "dir/a.txt (" + reason + ")");
    }
    EXPECT_EQ(tree_.List("out/dir"), "a.txt");
    EXPECT_EQ(tree_.Read("out/dir/a.txt"), "before");
    EXPECT_EQ(Counter("Restore/Count"), 0);
}

// A size limit of 100000 bytes, below newest_'s 260000, makes the write fail with EFBIG. The
// reason text depends on the form, as with a cancel.
TEST_P(RestoreForm, CutShortByAFullDiskRemovesTheTemporaryFile) {
    MakeArchive(GetParam().zipped);
    const std::string target = Restored() + "dir/a.txt";
    const std::string reason = GetParam().zipped ? FWGetErrnoText(EFBIG) : FWGetWindowsErrorText(EFBIG);
    EXPECT_EQ(RunWithFileSizeLimit(100000,
                                   [&] {
                                       return RaisesWithText<FWECantRestore>(
                                           [&] { Restore(false, false); },
                                           "Cannot restore " + target + " (" + reason + ")");
                                   }),
              0);
    // The directory was made, but neither the temporary file nor a.txt may be left in it.
    EXPECT_EQ(tree_.List("out/dir"), "");
}

// A second restore into the same folder runs while the first one writes (from the first one's
// progress callback): each writes through a temporary of its own and gets its own bytes.
ArchiveFile* nestedRecord = nullptr;
// The callback takes no arguments, so the record and both paths reach it through these globals.
std::string nestedArchive;
std::string nestedRestore;

// Clears nestedRecord before restoring. The nested restore's own yields call this function again
// and find null; without that they would start the restore over and over.
void RestoreNestedOnce() {
    ArchiveFile* record = nestedRecord;
    nestedRecord = nullptr;
    if (record != nullptr) {
        record->Restore(nestedRestore, nestedArchive, Now, FWFileTimeType::GMT, true, true, false, true);
    }
}

// b.txt is backed up in the opposite form (!zipped), so every case mixes a zipped and a plain
// restore writing into out/dir at once.
TEST_P(RestoreForm, TwoRestoresIntoOneFolderAtOnceKeepTheirOwnBytes) {
    MakeArchive(GetParam().zipped);
    ArchiveFile other;
    other.SetPath("dir/b.txt");
    const std::string otherContent = Pattern(150000, 5);
    WriteSource("dir/b.txt", otherContent, March1Noon);
    Backup(other, "dir/b.txt", March1Noon, March1Noon + OneDay, !GetParam().zipped);
    nestedRecord = &other;
    nestedArchive = Archive();
    nestedRestore = Restored();
    ArchiveYieldCallback = RestoreNestedOnce;
    Restore(true, false);
    ArchiveYieldCallback = nullptr;
    // Null shows the nested restore did run during the outer one.
    EXPECT_EQ(nestedRecord, nullptr);
    EXPECT_EQ(tree_.List("out/dir"), "a.txt,b.txt");
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
    EXPECT_TRUE(tree_.Read("out/dir/b.txt") == otherContent);
}

INSTANTIATE_TEST_SUITE_P(Forms, RestoreForm, ::testing::ValuesIn(RestoreCases),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

// A restore gives a file back with its source's mode bits, plain or zipped, whatever the umask
// of the backup and of the restore.
TEST_F(RestoreTest, GivesBackTheSourcesModeBitsWhateverTheUmask) {
    // Four modes under three umasks, plain and zipped: 24 files. The names use to_string of the
    // octal values, so mode 0600 under umask 077, plain, gives "p384u63.txt".
    const mode_t modes[] = {0600, 0400, 0755, 0640};
    const mode_t umasks[] = {0, 077, 022};
    for (const bool zipped : {false, true}) {
        for (const mode_t umask : umasks) {
            // ::umask returns the mask it replaces, which is put back after that umask's modes are
            // done.
            const mode_t previous = ::umask(umask);
            for (const mode_t mode : modes) {
                const std::string name = std::string(zipped ? "z" : "p") + std::to_string(mode) + "u" +
                                         std::to_string(umask) + ".txt";
                WriteSource(name, "content " + name, March1Noon, mode);
                ArchiveFile record;
                record.SetPath(name);
                Backup(record, name, March1Noon, March1Noon + OneDay, zipped);
                // The version file itself already carries the source's mode, whatever the umask at
                // backup time.
                EXPECT_EQ(tree_.Mode("arc/" + name +
                                     (zipped ? "_46616000_46626000.zip" : "_46616000_46626000.vlf")),
                          mode)
                    << name;
                // Each name is new, so no target exists and replace can stay false.
                record.Restore(Restored(), Archive(), Now, FWFileTimeType::GMT, true, false, false, true);
                EXPECT_EQ(tree_.Read("out/" + name), "content " + name);
                EXPECT_EQ(tree_.Mode("out/" + name), mode) << name;
            }
            ::umask(previous);
        }
    }
}

// A zip written before entries carried their mode comes back as it did then: as the umask
// gives a new file, without write bits when it was stored read-only.
TEST_F(RestoreTest, AnOlderZipWithoutAModeIsRestoredAsBefore) {
    // A fixed umask of 022 turns a new file's 0666 into 0644, the mode expected for a zip entry
    // that stores none.
    const mode_t previous = ::umask(022);
    for (const bool readOnly : {false, true}) {
        const std::string name = readOnly ? "ro.txt" : "rw.txt";
        ArchiveFile record;
        record.SetPath(name);
        // The version is marked zipped; its zip is written by hand, without a mode in the entry.
        record.AddVersion(MakeVersion(March1Noon, March1Noon + OneDay, true));
        const std::string zip = VersionPath(record, *record.GetFileVersions().front());
        std::filesystem::create_directories(Archive());
        WriteHandMadeZip(zip, {{name, "old " + name}});
        if (readOnly) {
            // The read-only bit as the writer set it: external attributes 1, made on DOS.
            zipFile file = zipOpen64((zip + ".ro").c_str(), APPEND_STATUS_CREATE);
            zip_fileinfo info{};
            info.external_fa = 1;
            ASSERT_EQ(zipOpenNewFileInZip(file, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                      ZIP_OK);
            const std::string data = "old " + name;
            ASSERT_EQ(zipWriteInFileInZip(file, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(file), ZIP_OK);
            ASSERT_EQ(zipClose(file, nullptr), ZIP_OK);
            std::filesystem::rename(zip + ".ro", zip);
        }
        record.Restore(Restored(), Archive(), Now, FWFileTimeType::GMT, true, false, false, true);
        EXPECT_EQ(tree_.Read("out/" + name), "old " + name);
        // 0644 comes from the umask alone. The entry stored read-only loses its write bits, giving
        // 0444.
        EXPECT_EQ(tree_.Mode("out/" + name), readOnly ? 0444u : 0644u) << name;
    }
    ::umask(previous);
}

// The target's time is March1Noon + 5 days + 1 second. The message shows it without that second,
// next to the version's March1Noon + 2 days.
TEST_F(RestoreTest, WithoutReplaceAnExistingTargetAsksAndStaysAsItWas) {
    MakeArchive(true);
    tree_.MakeDirectory("out/dir");
    tree_.WriteFile("out/dir/a.txt", "mine");
    // An odd second: the comparison is on the two-second grid.
    tree_.SetTimes("out/dir/a.txt", March1Noon + 5 * OneDay + 1, March1Noon + 5 * OneDay + 1);
    try {
        Restore(false, false);
        FAIL() << "no exception";
    } catch (const FWEFileExists& e) {
        EXPECT_EQ(e.GetCode(), 1008);
        const FWStringConverter& local = FWStringConverter::Local();
        EXPECT_EQ(e.GetText(), "File " + Restored() + "dir/a.txt already exists.\n" +
                                   "Replace the existing version (last modified " +
                                   local.FormatDateTime(March1Noon + 5 * OneDay, false) + ")\n" +
                                   "with the archived version (last modified " +
                                   local.FormatDateTime(March1Noon + 2 * OneDay, false) + ")?");
    }
    EXPECT_EQ(tree_.List("out/dir"), "a.txt");
    EXPECT_EQ(tree_.Read("out/dir/a.txt"), "mine");
}

// Overwrites a 0600 file without asking, because replace is set.
TEST_F(RestoreTest, WithReplaceOverwritesAnExistingTarget) {
    MakeArchive(false);
    tree_.MakeDirectory("out/dir");
    tree_.WriteFile("out/dir/a.txt", "mine", 0600);
    Restore(true, false);
    EXPECT_EQ(tree_.List("out/dir"), "a.txt");
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
    EXPECT_EQ(Counter("Restore/Count"), 1);
}

// The target is dated the version's time plus one second, which the two-second grid counts as
// equal. skipEqual leaves it, and nothing is counted.
TEST_F(RestoreTest, SkipEqualLeavesATargetOfTheVersionsTimeAndCountsNothing) {
    MakeArchive(false);
    tree_.MakeDirectory("out/dir");
    tree_.WriteFile("out/dir/a.txt", "same time");
    tree_.SetTimes("out/dir/a.txt", March1Noon + 2 * OneDay + 1, March1Noon + 2 * OneDay + 1);
    Restore(false, true);
    EXPECT_EQ(tree_.Read("out/dir/a.txt"), "same time");
    EXPECT_EQ(Counter("Restore/Count"), 0);

    // Another time is replaced when replace is set.
    tree_.SetTimes("out/dir/a.txt", March1Noon, March1Noon);
    // Only now is a restore counted: the first call skipped, and MakeArchive cleared the counters.
    Restore(true, true);
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
    EXPECT_EQ(Counter("Restore/Count"), 1);
}

// A record with no versions writes nothing, not even the directory out/dir.
TEST_F(RestoreTest, WithoutVersionsDoesNothing) {
    record_.SetPath("dir/a.txt");
    Restore(false, false);
    EXPECT_EQ(tree_.List("out"), "");
}

// A plain file where out/dir belongs makes mkdir fail with EEXIST. The path in the message ends
// with a slash.
TEST_F(RestoreTest, DirectoryThatCannotBeCreatedIsReported) {
    MakeArchive(false);
    tree_.WriteFile("out/dir", "a file where the directory belongs");
    try {
        Restore(false, false);
        FAIL() << "no exception";
    } catch (const FWECantCreateRestoreDirectory& e) {
        EXPECT_EQ(e.GetCode(), 1007);
        EXPECT_EQ(e.GetText(), "Cannot create restore directory " + Restored() +
                                   "dir/ (mkdir: " + Restored() + "dir/ operation failed (File exists))");
    }
}

// The plain form reports the system text for ENOENT. out/dir stays empty, so no temporary file is
// left behind.
TEST_F(RestoreTest, MissingPlainVersionFileFailsWithoutLeavingATemporaryFile) {
    MakeArchive(false);
    std::filesystem::remove(VersionPath(record_, *record_.GetNewestVersion()));
    try {
        Restore(false, false);
        FAIL() << "no exception";
    } catch (const FWECantRestore& e) {
        EXPECT_EQ(e.GetText(),
                  "Cannot restore " + Restored() + "dir/a.txt (" + FWGetWindowsErrorText(ENOENT) + ")");
    }
    EXPECT_EQ(tree_.List("out/dir"), "");
}

// The zipped form names the version file and its open mode in the reason.
TEST_F(RestoreTest, MissingZippedVersionFileNamesItAndLeavesNoTemporaryFile) {
    MakeArchive(true);
    const std::string version = VersionPath(record_, *record_.GetNewestVersion());
    std::filesystem::remove(version);
    try {
        Restore(false, false);
        FAIL() << "no exception";
    } catch (const FWECantRestore& e) {
        EXPECT_EQ(e.GetText(), "Cannot restore " + Restored() + "dir/a.txt (Cannot open file " + version +
                                   " mode=read (" + FWGetErrnoText(ENOENT) + "))");
    }
    EXPECT_EQ(tree_.List("out/dir"), "");
}

// The target is a directory holding content. The final rename fails with EISDIR, and the directory
// and its content stay.
TEST_F(RestoreTest, TargetThatIsADirectoryFailsAndKeepsIt) {
    MakeArchive(true);
    tree_.MakeDirectory("out/dir/a.txt/inside");
    try {
        Restore(true, false);
        FAIL() << "no exception";
    } catch (const FWECantRestore& e) {
        EXPECT_EQ(e.GetText(), "Cannot restore " + Restored() + "dir/a.txt (rename operation failed (" +
                                   FWGetErrnoText(EISDIR) + "))");
    }
    EXPECT_EQ(tree_.List("out/dir"), "a.txt");
    EXPECT_EQ(tree_.List("out/dir/a.txt"), "inside");
}

// The link's target has the version's time. Even so, with replace and skipEqual the link itself is
// replaced by a regular file and counted, while elsewhere.txt keeps its content.
TEST_F(RestoreTest, ALinkAtTheTargetIsReplacedAsAFileAndItsTargetKept) {
    MakeArchive(true);
    tree_.MakeDirectory("out/dir");
    tree_.WriteFile("elsewhere.txt", "not ours");
    // Dated as the version: only a file of that time counts as equal.
    tree_.SetTimes("elsewhere.txt", March1Noon + 2 * OneDay, March1Noon + 2 * OneDay);
    tree_.MakeLink(tree_.Path("elsewhere.txt"), "out/dir/a.txt");

    // Without replace, an existing link asks like a file does, and the link stays as it was.
    EXPECT_THROW(Restore(false, false), FWEFileExists);
    EXPECT_EQ(std::filesystem::read_symlink(tree_.Path("out/dir/a.txt")).string(),
              tree_.Path("elsewhere.txt"));

    Restore(true, true);
    EXPECT_FALSE(std::filesystem::is_symlink(tree_.Path("out/dir/a.txt")));
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
    EXPECT_EQ(tree_.Read("elsewhere.txt"), "not ours");
    EXPECT_EQ(Counter("Restore/Count"), 1);
}

// out/dir is a symbolic link. Directory creation refuses to follow it, so nothing lands in
// elsewhere.
TEST_F(RestoreTest, ALinkInPlaceOfADirectoryFailsAndNothingIsWrittenThere) {
    MakeArchive(false);
    tree_.MakeDirectory("elsewhere");
    tree_.MakeLink(tree_.Path("elsewhere"), "out/dir");
    try {
        Restore(true, false);
        FAIL() << "no exception";
    } catch (const FWECantCreateRestoreDirectory& e) {
        EXPECT_EQ(e.GetCode(), 1007);
        EXPECT_EQ(e.GetText(), "Cannot create restore directory " + Restored() + "dir/ (mkdir " + Restored() +
                                   "dir/ denied (a symbolic link, not followed))");
    }
    EXPECT_EQ(tree_.List("elsewhere"), "");
    EXPECT_EQ(Counter("Restore/Count"), 0);
}

// The restore root itself may be reached through a link: home leads to out, and the file is
// written there with the version's time.
TEST_F(RestoreTest, ARestoreDirectoryReachedThroughALinkIsUsed) {
    MakeArchive(false);
    tree_.MakeLink(tree_.Path("out"), "home");
    record_.Restore(tree_.Path("home"), Archive(), Now, FWFileTimeType::GMT, true, false, false, true);
    EXPECT_TRUE(tree_.Read("out/dir/a.txt") == newest_);
    EXPECT_EQ(tree_.ModificationTime("out/dir/a.txt"), March1Noon + 2 * OneDay);
}

// "../a.txt" already fails while its directory is made; "dir/.." fails as a restore. Neither
// writes into out or out/inner.
TEST_F(RestoreTest, APathThatWouldClimbOutOfTheRestoreDirectoryFails) {
    MakeArchive(false);
    tree_.MakeDirectory("out/inner");
    record_.SetPath("../a.txt");
    EXPECT_THROW(
        record_.Restore(Restored() + "inner/", Archive(), Now, FWFileTimeType::GMT, true, true, false, true),
        FWECantCreateRestoreDirectory);
    record_.SetPath("dir/..");
    EXPECT_THROW(
        record_.Restore(Restored() + "inner/", Archive(), Now, FWFileTimeType::GMT, true, true, false, true),
        FWECantRestore);
    EXPECT_EQ(tree_.List("out"), "inner");
    EXPECT_EQ(tree_.List("out/inner"), "");
}

// Version files that are no good one-entry zips, as a damaged disk or a hand may leave them.
enum class BadZip {
    WrongChecksum,
    DamagedData,
    Truncated,
    TwoEntries,
    NotAZip,
    LargerThanStated,
    StoredLargerThanStated
};

// One damaged zip, with the texts its restore and its verification are expected to fail with.
struct BadZipCase {
    const char* name;
    BadZip kind;
    // The reasons of the restore and of the verification; "%T" stands for the target, "%S" for
    // the source and "%V" for the version path.
    const char* restoreReason;
    const char* verifyReason;
};

void PrintTo(const BadZipCase& badZip, std::ostream* out) {
    *out << badZip.name;
}

// For the two larger-than-stated kinds, the verification reason is the source path alone.
const BadZipCase BadZips[] = {
    {"WrongChecksum", BadZip::WrongChecksum, "%T (Zlib error -105)", "%S (Zlib error -105)"},
    {"DamagedData", BadZip::DamagedData, "%T (Zlib error -3)", "%S (Zlib error -3)"},
    {"Truncated", BadZip::Truncated, "Cannot open file %V mode=read (Zlib error -103)",
     "Cannot open file %V mode=read (Zlib error -103)"},
    {"TwoEntries", BadZip::TwoEntries, "%T (Zlib error -103)", "%S (Zlib error -103)"},
    {"NotAZip", BadZip::NotAZip, "Cannot open file %V mode=read (Zlib error -103)",
     "Cannot open file %V mode=read (Zlib error -103)"},
    // The entry says 10 bytes and holds the whole content: the restore stops at the stated size.
    {"LargerThanStated", BadZip::LargerThanStated, "%T (Zlib error -103)", "%S"},
    {"StoredLargerThanStated", BadZip::StoredLargerThanStated, "%T (Zlib error -103)", "%S"},
};

// Replaces the first occurrence of each mark, in the order T, S, V. For example, "%T (Zlib error
// -3)" with target "out/a.txt" becomes "out/a.txt (Zlib error -3)".
std::string Expand(std::string text, const std::string& target, const std::string& source,
                   const std::string& version) {
    const std::pair<const char*, const std::string*> marks[] = {
        {"%T", &target}, {"%S", &source}, {"%V", &version}};
    for (const auto& [mark, value] : marks) {
        const size_t at = text.find(mark);
        if (at != std::string::npos) {
            text.replace(at, 2, *value);
        }
    }
    return text;
}

class BadVersionZip : public ArchiveFileTest, public ::testing::WithParamInterface<BadZipCase> {
protected:
    // One zipped version of a.txt, its source written with content_, then damaged by kind. The
    // archive snapshot lets each test show that failing changed nothing there.
    void SetUp() override {
        ArchiveFileTest::SetUp();
        record_.SetPath("a.txt");
        record_.AddVersion(MakeVersion(March1Noon, March1Noon + OneDay, true));
        versionPath_ = VersionPath(record_, *record_.GetFileVersions().front());
        WriteSource("a.txt", content_, March1Noon);
        MakeBadZip(GetParam().kind);
        before_ = Snapshot(Archive());
    }

    void MakeBadZip(BadZip kind) {
        switch (kind) {
            case BadZip::WrongChecksum:
                WriteHandMadeZip(versionPath_, {{"a.txt", content_, true, 0x12345678}});
                break;
            case BadZip::DamagedData: {
                WriteHandMadeZip(versionPath_, {{"a.txt", content_}});
                // The deflated data begins after the 30-byte local header and the name.
                std::fstream zip(versionPath_, std::ios::in | std::ios::out | std::ios::binary);
                zip.seekp(30 + 5 + 2);
                zip.write("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
                break;
            }
            case BadZip::Truncated:
                WriteHandMadeZip(versionPath_, {{"a.txt", content_}});
                // Halving the file loses the end of the zip, including its central directory.
                std::filesystem::resize_file(versionPath_, std::filesystem::file_size(versionPath_) / 2);
                break;
            case BadZip::TwoEntries:
                WriteHandMadeZip(versionPath_, {{"a.txt", content_}, {"b.txt", "second"}});
                break;
            case BadZip::NotAZip:
                // The content is written as-is at the version's zip name, with no zip structure at
                // all.
                tree_.WriteFile("arc/a.txt_46616000_46626000.zip", content_);
                break;
            case BadZip::LargerThanStated:
            case BadZip::StoredLargerThanStated: {
                // The entry states 10 bytes but holds all of content_, deflated or stored as the
                // kind asks.
                ZipEntrySpec entry{"a.txt", content_};
                entry.stored = kind == BadZip::StoredLargerThanStated;
                entry.statedSize = 10;
                WriteHandMadeZip(versionPath_, {entry});
                break;
            }
        }
    }

    // Over 4000 bytes, so the deflated data runs well past the bytes the DamagedData case
    // overwrites.
    const std::string content_ = "the content of a.txt, long enough to be deflated: " + Pattern(4000, 12);
    ArchiveFile record_;
    std::string versionPath_;
    std::map<std::string, std::string> before_;
};

// The restore raises FWECantRestore. Nothing appears in out, the archive stays byte for byte as it
// was, the record keeps its version, and no restore is counted.
TEST_P(BadVersionZip, RestoreFailsAndChangesNothing) {
    try {
        record_.Restore(Restored(), Archive(), Now, FWFileTimeType::GMT, true, false, false, true);
        FAIL() << "no exception";
    } catch (const FWECantRestore& e) {
        const std::string target = Restored() + "a.txt";
        EXPECT_EQ(e.GetText(),
                  "Cannot restore " + target + " (" +
                      Expand(GetParam().restoreReason, target, Source() + "a.txt", versionPath_) + ")");
    }
    EXPECT_EQ(tree_.List("out"), "");
    EXPECT_EQ(Snapshot(Archive()), before_);
    EXPECT_EQ(record_.GetFileVersions().size(), 1u);
    EXPECT_EQ(Counter("Restore/Count"), 0);
}

// Verify compares the source with the version file and must raise FWEVerifyFailed without touching
// the archive or counting a verification.
TEST_P(BadVersionZip, VerificationFailsAndChangesNothing) {
    try {
        ArchiveFile::Verify(Source() + "a.txt", versionPath_, true);
        FAIL() << "no exception";
    } catch (const FWEVerifyFailed& e) {
        EXPECT_EQ(e.GetText(), "Verify failed: " + Expand(GetParam().verifyReason, Restored() + "a.txt",
                                                          Source() + "a.txt", versionPath_));
    }
    EXPECT_EQ(Snapshot(Archive()), before_);
    EXPECT_EQ(Counter("Verify/Count"), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadVersionZip, ::testing::ValuesIn(BadZips),
                         [](const ::testing::TestParamInfo<BadZipCase>& info) { return info.param.name; });

}  // namespace
