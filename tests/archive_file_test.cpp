// New versions, renames and verification of archived files, on real files in a temporary tree.
#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <cerrno>
#include <iterator>
#include <memory>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "FWErrorText.h"
#include "archive_file_fixture.h"

namespace {

// One form a version can be written in: name is what the tests print and add to their names, and
// zipped picks a zip file over a plain copy.
struct Form {
    const char* name;
    bool zipped;
};
// Each parameterized suite below runs once per entry, so each of its tests is checked in both the
// plain and the zipped form.
const Form Forms[] = {{"Plain", false}, {"Zipped", true}};

// Lets gtest print a Form by its name alone when a failing expectation shows the parameter.
void PrintTo(const Form& form, std::ostream* out) {
    *out << form.name;
}

// Gives each instantiated test its suffix, "Plain" or "Zipped", in place of the parameter's index.
std::string FormName(const ::testing::TestParamInfo<Form>& info) {
    return info.param.name;
}

// Fixture of the suites run in both forms; GetParam().zipped picks the form of each backup.
class NewVersion : public ArchiveFileTest, public ::testing::WithParamInterface<Form> {};

// What the yield callback or the flush hook of a test does on its first call.
std::string yieldTarget;
// Counts calls of the callback or hook, so a test can check how often the code under test made
// them and act only on the first.
int yieldCalls = 0;

void CancelOnFirstYield() {
    // Sets the global cancel flag once; later calls only count, so the flag stays set until a test
    // clears it.
    if (++yieldCalls == 1) {
        ArchiveCancelFlag = true;
    }
}

// Changes the first byte of the source once its copy is complete, before the copy is flushed,
// and puts its modification time back: a change that only the comparison with the source can
// find.
void ChangeSourceBeforeTheFlush(const std::string& /*versionPath*/) {
    // Later calls do nothing, so only the first flush meets a changed source.
    if (++yieldCalls != 1) {
        return;
    }
    // yieldTarget must name the source before the hook is installed; a failed open ends the hook
    // through ASSERT_GE without touching any file.
    const int fd = ::open(yieldTarget.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The times are read before the write so that they can be put back after it.
    struct stat before {};
    EXPECT_EQ(::fstat(fd, &before), 0);
    // Overwrites one byte at offset 0 in place, so the size stays as it was.
    EXPECT_EQ(::pwrite(fd, "#", 1, 0), 1);
    // futimens takes the access time, then the modification time; putting the stat values back
    // hides the write from any check by time stamp.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    EXPECT_EQ(::futimens(fd, times), 0);
    ::close(fd);
}

// A first version of 250000 bytes, scanned as 245 kilobytes: (250000 + 1023) / 1024 rounds up to
// 245.
TEST_P(NewVersion, IsWrittenUnderItsVersionNameWithTheSourcesContentAndCounted) {
    const bool zipped = GetParam().zipped;
    const std::string content = Pattern(250000, 1);
    // Mode 0640 lets the plain case check that the copy keeps the source's mode.
    WriteSource("dir/a.txt", content, March1Noon, 0640);
    // Starts counting the bytes booked on the limiter, which Booked() reads at the end.
    CountBookings();

    ArchiveFile record;
    record.SetPath("dir/a.txt");
    // The scanned file holds what the scan found; AddBackup marks it Archived when it succeeds.
    ArchiveFile scanned = Scanned("dir/a.txt", March1Noon, zipped, 245);
    // The run time becomes the version's valid-thru, one day after its time stamp.
    const FWTime runTime = March1Noon + OneDay;
    record.AddBackup(Source(), Archive(), scanned, runTime, true, true, false);

    EXPECT_EQ(scanned.GetStatus(), FWVariable<ArchiveFileStatus>(ArchiveFileStatus::Archived));
    ASSERT_EQ(record.GetFileVersions().size(), 1u);
    const ArchiveFileVersion& version = *record.GetFileVersions().front();
    EXPECT_EQ(version.GetTimeStamp(), FWDateTime(March1Noon));
    EXPECT_EQ(version.GetValidThru(), FWDateTime(runTime));
    // The expected name is spelled out: the file name, two numbers and the form's extension.
    const std::string name =
        std::string("a.txt") + (zipped ? "_46616000_46626000.zip" : "_46616000_46626000.vlf");
    EXPECT_EQ(tree_.List("arc/dir"), name);
    EXPECT_EQ(VersionPath(record, version), tree_.Path("arc/dir/" + name));

    int64_t writtenKilobytes = 245;
    if (zipped) {
        // The system unzip writes the sole entry to standard output, so the zip is checked by a
        // tool other than the code under test.
        const CommandResult extracted = RunCommand("unzip -p " + Quoted(tree_.Path("arc/dir/" + name)));
        EXPECT_EQ(extracted.status, 0);
        EXPECT_TRUE(extracted.output == content);
        // A zipped version is sized by its file on disk, rounded up to whole kilobytes; the
        // pattern compresses below the source's 245.
        writtenKilobytes = (tree_.Stat("arc/dir/" + name).st_size + 1023) / 1024;
        EXPECT_LT(writtenKilobytes, 245);
    } else {
        // A plain version is a byte-for-byte copy that keeps the source's mode and modification
        // time.
        EXPECT_TRUE(tree_.Read("arc/dir/" + name) == content);
        EXPECT_EQ(tree_.Mode("arc/dir/" + name), 0640u);
        EXPECT_EQ(tree_.ModificationTime("arc/dir/" + name), March1Noon);
    }
    // The version's size is the written size: 245 for plain, the zip's own kilobytes for zipped.
    EXPECT_EQ(version.GetSize(), FWInteger(static_cast<int>(writtenKilobytes)));
    // Each byte of the source is booked once; Read counts the source's kilobytes, while Write and
    // Archive/Size count the written ones.
    EXPECT_EQ(Booked(), 250000);
    EXPECT_EQ(Counter("Backup/Count"), 1);
    EXPECT_EQ(Counter("Backup/Read"), 245);
    EXPECT_EQ(Counter("Backup/Write"), writtenKilobytes);
    EXPECT_EQ(Counter("Archive/Count"), 1);
    EXPECT_EQ(Counter("Archive/Size"), writtenKilobytes);
}

// The older version's valid-thru becomes the newer one's time stamp, two days on, not the first
// run's time.
TEST_P(NewVersion, OfAChangedFileEndsThePreviousVersionAtItsTimeStamp) {
    const bool zipped = GetParam().zipped;
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "first", March1Noon);
    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, zipped);
    WriteSource("a.txt", "second", March1Noon + 2 * OneDay);
    Backup(record, "a.txt", March1Noon + 2 * OneDay, March1Noon + 3 * OneDay, zipped);

    ASSERT_EQ(record.GetFileVersions().size(), 2u);
    const ArchiveFileVersion& older = *record.GetFileVersions().front();
    const ArchiveFileVersion& newer = *record.GetNewestVersion();
    EXPECT_EQ(older.GetValidThru(), FWDateTime(March1Noon + 2 * OneDay));
    EXPECT_EQ(newer.GetValidThru(), FWDateTime(March1Noon + 3 * OneDay));
    const std::string extension = zipped ? ".zip" : ".vlf";
    // The older file's name follows its new valid-thru, so the listing shows it renamed beside the
    // new version.
    EXPECT_EQ(tree_.List("arc"),
              "a.txt_46616000_46636000" + extension + ",a.txt_46636000_46646000" + extension);
}

// 350000 bytes, scanned as 342 kilobytes by the same rounding, make a copy long enough to call the
// yield callback before it ends.
TEST_P(NewVersion, CancelledMidwayLeavesNoFileAndNoVersion) {
    const bool zipped = GetParam().zipped;
    WriteSource("a.txt", Pattern(350000, 2), March1Noon);
    // Clears the count left by earlier tests before the callback is installed.
    yieldCalls = 0;
    ArchiveYieldCallback = CancelOnFirstYield;

    ArchiveFile record;
    record.SetPath("a.txt");
    ArchiveFile scanned = Scanned("a.txt", March1Noon, zipped, 342);
    const std::string versionPath =
        Archive() + "a.txt" + (zipped ? "_46616000_46626000.zip" : "_46616000_46626000.vlf");
    // The forms report the cancel differently: the zipped writer's own text, or the system text
    // for ECANCELED from the plain copy.
    const std::string reason = zipped ? "Interrupted" : FWGetWindowsErrorText(ECANCELED);
    try {
        record.AddBackup(Source(), Archive(), scanned, March1Noon + OneDay, true, true, false);
        // Reached only if AddBackup returned despite the cancel.
        FAIL() << "no exception";
    } catch (const FWECantAddBackup& e) {
        EXPECT_EQ(e.GetCode(), 1002);
        EXPECT_EQ(e.GetText(), "Cannot add backup file " + versionPath + " [source file: " + Source() +
                                   "a.txt] (" + reason + ")");
    }
    // A single call shows that the cancel stopped the copy at its first yield.
    EXPECT_EQ(yieldCalls, 1);
    EXPECT_EQ(tree_.List("arc"), "");
    EXPECT_TRUE(record.GetFileVersions().empty());
    // A failed backup leaves the scanned status unset rather than Archived.
    EXPECT_TRUE(scanned.GetStatus().IsNull());
    EXPECT_EQ(Counter("Backup/Count"), 0);
}

// LockHolder holds a lock on the source for as long as it lives, here the whole test.
TEST_P(NewVersion, OfALockedSourceIsASharingViolationAndWritesNothing) {
    const bool zipped = GetParam().zipped;
    WriteSource("a.txt", "locked", March1Noon);
    LockHolder lock(Source() + "a.txt");
    // Without the lock held the test would check nothing, so it stops here.
    ASSERT_TRUE(lock.Locked());

    ArchiveFile record;
    record.SetPath("a.txt");
    ArchiveFile scanned = Scanned("a.txt", March1Noon, zipped, 1);
    try {
        record.AddBackup(Source(), Archive(), scanned, March1Noon + OneDay, true, true, false);
        FAIL() << "no exception";
    } catch (const FWESharingViolation& e) {
        EXPECT_EQ(e.GetCode(), 1003);
        // Code 1003, and a text that names only the source: no version path appears in it.
        EXPECT_EQ(e.GetText(), "Cannot backup " + Source() + "a.txt (file is in use and locked)");
    }
    EXPECT_EQ(tree_.List("arc"), "");
    EXPECT_TRUE(record.GetFileVersions().empty());
}

// The first backup runs unlocked; only the second meets the lock.
TEST_P(NewVersion, OfALockedSourceLeavesThePreviousVersionAsItWas) {
    const bool zipped = GetParam().zipped;
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "first", March1Noon);
    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, zipped);
    // The listing before the refused run is the reference for what must remain.
    const std::string before = tree_.List("arc");

    WriteSource("a.txt", "second", March1Noon + 2 * OneDay);
    LockHolder lock(Source() + "a.txt");
    ASSERT_TRUE(lock.Locked());
    EXPECT_THROW(Backup(record, "a.txt", March1Noon + 2 * OneDay, March1Noon + 3 * OneDay, zipped),
                 FWESharingViolation);

    // The old version still covers its span, so a purge that follows cannot take it for superseded.
    EXPECT_EQ(tree_.List("arc"), before);
    ASSERT_EQ(record.GetFileVersions().size(), 1u);
    // The valid-thru still ends at the first run's time rather than at the second source's time
    // stamp.
    EXPECT_EQ(record.GetFileVersions().front()->GetValidThru(), FWDateTime(March1Noon + OneDay));
}

// A 250000-byte source against a file size limit of 50000 makes the write fail partway.
TEST_P(NewVersion, CutShortByAFullDiskLeavesNoFile) {
    const bool zipped = GetParam().zipped;
    WriteSource("a.txt", Pattern(250000, 9), March1Noon);
    ArchiveFile record;
    record.SetPath("a.txt");
    const std::string versionPath =
        Archive() + "a.txt" + (zipped ? "_46616000_46626000.zip" : "_46616000_46626000.vlf");
    // The zipped writer names its version path and a zlib error; the plain copy gives the system
    // text for EFBIG.
    const std::string reason = zipped ? versionPath + " (Zlib error -1)" : FWGetWindowsErrorText(EFBIG);
    const std::string expected =
        "Cannot add backup file " + versionPath + " [source file: " + Source() + "a.txt] (" + reason + ")";

    // RaisesWithText runs the backup and checks the exception's type and text; the whole check
    // runs under the limit, and 0 is the result expected back from RunWithFileSizeLimit.
    EXPECT_EQ(RunWithFileSizeLimit(
                  50000,
                  [&] {
                      return RaisesWithText<FWECantAddBackup>(
                          [&] { Backup(record, "a.txt", March1Noon, March1Noon + OneDay, zipped); },
                          expected);
                  }),
              0);
    // No partial file, final or temporary, is left in the archive.
    EXPECT_EQ(tree_.List("arc"), "");
}

// A second version whose source the flush hook changes after the copy, so the verification that
// follows finds a difference.
TEST_P(NewVersion, ThatFailsVerificationIsDeleted) {
    const bool zipped = GetParam().zipped;
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "first", March1Noon);
    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, zipped);
    const std::string before = tree_.List("arc");

    // A 250000-byte pattern whose first byte is the one the hook replaces.
    WriteSource("a.txt", Pattern(250000, 3), March1Noon + 2 * OneDay);
    yieldCalls = 0;
    yieldTarget = Source() + "a.txt";
    ArchiveVersionFlushHook = ChangeSourceBeforeTheFlush;
    try {
        // The trailing true asks for verification; ADD_FAILURE rather than FAIL lets the test go
        // on, so the hook is still cleared below.
        Backup(record, "a.txt", March1Noon + 2 * OneDay, March1Noon + 3 * OneDay, zipped, true);
        ADD_FAILURE() << "no exception";
    } catch (const FWEVerifyFailed& e) {
        EXPECT_EQ(e.GetCode(), 1010);
        EXPECT_EQ(e.GetText(), "Verify failed: " + Source() + "a.txt");
    }
    // The hook is global, so it is cleared for the tests that follow.
    ArchiveVersionFlushHook = nullptr;
    EXPECT_EQ(yieldCalls, 1);
    // The failed version is deleted, and the previous one keeps its name: no rename follows the
    // failed verification.
    EXPECT_EQ(tree_.List("arc"), before);
    ASSERT_EQ(record.GetFileVersions().size(), 1u);
    // A failed verification is not counted.
    EXPECT_EQ(Counter("Verify/Count"), 0);
}

// 150000 bytes, (150000 + 1023) / 1024 = 147 kilobytes, verified straight after the write.
TEST_P(NewVersion, ThatPassesVerificationIsKeptAndCounted) {
    const bool zipped = GetParam().zipped;
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", Pattern(150000, 4), March1Noon);
    CountBookings();
    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, zipped, true);

    ASSERT_EQ(record.GetFileVersions().size(), 1u);
    EXPECT_EQ(tree_.List("arc"), std::string("a.txt_46616000_46626000") + (zipped ? ".zip" : ".vlf"));
    EXPECT_EQ(Counter("Verify/Count"), 1);
    EXPECT_EQ(Counter("Verify/Source"), 147);
    // Target counts the version read back: the zip's own size when zipped, the same 147 when
    // plain.
    EXPECT_EQ(Counter("Verify/Target"),
              zipped ? record.GetFileVersions().front()->GetSize().GetValue() : 147);
    // Written once and read back once.
    EXPECT_EQ(Booked(), 2 * 150000);
}

// Written and committed in two steps, as a run does in batches.
TEST_P(NewVersion, WaitsUnderItsTemporaryNameUntilCommitted) {
    const bool zipped = GetParam().zipped;
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "first", March1Noon);
    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, zipped);
    WriteSource("a.txt", "second", March1Noon + 2 * OneDay);
    // The second run's scan, sized as 1 kilobyte.
    ArchiveFile scanned = Scanned("a.txt", March1Noon + 2 * OneDay, zipped, 1);
    const std::string extension = zipped ? ".zip" : ".vlf";

    // Holds what WriteBackup wrote, for the later CommitBackup or DiscardBackup.
    ArchiveFile::PendingVersion pending;
    // The last boolean, true, asks for verification; WriteBackup returns true once the file is
    // written.
    ASSERT_TRUE(
        record.WriteBackup(Source(), Archive(), scanned, March1Noon + 3 * OneDay, true, true, true, pending));

    // The new version waits under its final name plus ".tmp", and the older version keeps its old
    // name.
    EXPECT_EQ(tree_.List("arc"),
              "a.txt_46616000_46626000" + extension + ",a.txt_46636000_46646000" + extension + ".tmp");
    // The record gains the new version only at the commit.
    EXPECT_EQ(record.GetFileVersions().size(), 1u);
    // The pending version is not counted yet: the 1 is the first backup.
    EXPECT_EQ(Counter("Backup/Count"), 1);

    ::sync();  // what the run's sync of the archive's file system does before a commit
    // After the commit the temporary name is gone, the older version ends at the new time stamp,
    // the record holds both and the verification has been counted.
    record.CommitBackup(Archive(), pending, true);

    EXPECT_EQ(scanned.GetStatus(), FWVariable<ArchiveFileStatus>(ArchiveFileStatus::Archived));
    EXPECT_EQ(tree_.List("arc"),
              "a.txt_46616000_46636000" + extension + ",a.txt_46636000_46646000" + extension);
    ASSERT_EQ(record.GetFileVersions().size(), 2u);
    EXPECT_EQ(Counter("Backup/Count"), 2);
    EXPECT_EQ(Counter("Verify/Count"), 1);
}

// A first version of a.txt written and waiting for its commit.
class PendingFirstVersion : public NewVersion {
protected:
    // Writes a first version, with or without verification as asked, and leaves it pending in
    // pending_.
    void Write(bool verify) {
        record_.SetPath("a.txt");
        WriteSource("a.txt", "first", March1Noon);
        // Made in Write with the form of the test's parameter, and kept so a test can check its
        // status after a commit.
        scanned_ = std::make_unique<ArchiveFile>(Scanned("a.txt", March1Noon, GetParam().zipped, 1));
        ASSERT_TRUE(record_.WriteBackup(Source(), Archive(), *scanned_, March1Noon + OneDay, true, true,
                                        verify, pending_));
    }

    // The record the pending version belongs to; it holds no version until a commit.
    ArchiveFile record_;
    std::unique_ptr<ArchiveFile> scanned_;
    ArchiveFile::PendingVersion pending_;
};

// DiscardBackup is static and needs only the archive root and the pending state; afterwards the
// temporary file is gone.
TEST_P(PendingFirstVersion, DiscardedBeforeItsCommitLeavesNothing) {
    Write(false);
    ArchiveFile::DiscardBackup(Archive(), pending_);

    EXPECT_EQ(tree_.List("arc"), "");
    EXPECT_TRUE(record_.GetFileVersions().empty());
}

TEST_P(PendingFirstVersion, ThatFailsVerificationAtItsCommitIsDeleted) {
    // Write(true) so that the commit verifies.
    Write(true);
    // Changed after it was copied and before the batch was committed.
    WriteSource("a.txt", "fir5t", March1Noon);

    // The verification at the commit finds the changed byte and throws.
    EXPECT_THROW(record_.CommitBackup(Archive(), pending_, true), FWEVerifyFailed);

    // The temporary file is removed, no version file appears and the record gains no version.
    EXPECT_EQ(tree_.List("arc"), "");
    EXPECT_TRUE(record_.GetFileVersions().empty());
    // The scanned status is anything but Archived after the failure.
    EXPECT_FALSE(scanned_->GetStatus() == FWVariable<ArchiveFileStatus>(ArchiveFileStatus::Archived));
}

// A symbolic link at the temporary name points outside the archive; the backup must replace the
// link, not write through it.
TEST_P(NewVersion, ReplacesALeftoverTemporaryFileOrLink) {
    const bool zipped = GetParam().zipped;
    const std::string extension = zipped ? ".zip" : ".vlf";
    const std::string temporary = "arc/a.txt_46616000_46626000" + extension + ".tmp";
    tree_.WriteFile("outside", "keep");
    tree_.MakeLink(tree_.Path("outside"), temporary);
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "first", March1Noon);

    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, zipped);

    EXPECT_EQ(tree_.List("arc"), "a.txt_46616000_46626000" + extension);
    // The file behind the link keeps its content.
    EXPECT_EQ(tree_.Read("outside"), "keep");
}

// Both suites run in every form, their names ending in the form's name.
INSTANTIATE_TEST_SUITE_P(Forms, NewVersion, ::testing::ValuesIn(Forms), FormName);
INSTANTIATE_TEST_SUITE_P(Forms, PendingFirstVersion, ::testing::ValuesIn(Forms), FormName);

// A second run that finds the same time stamp writes no new version.
TEST_F(ArchiveFileTest, UnchangedFileOnlyRenamesItsVersion) {
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "same", March1Noon);
    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, false);
    // Clears the first run's counters, so the counters and bookings below show the second run
    // alone.
    ArchiveRunCounters.Clear();
    CountBookings();

    const ArchiveFile scanned = Backup(record, "a.txt", March1Noon, March1Noon + 2 * OneDay, false);

    // The status stays Scanned, as nothing was archived.
    EXPECT_EQ(scanned.GetStatus(), FWVariable<ArchiveFileStatus>(ArchiveFileStatus::Scanned));
    ASSERT_EQ(record.GetFileVersions().size(), 1u);
    EXPECT_EQ(record.GetFileVersions().front()->GetValidThru(), FWDateTime(March1Noon + 2 * OneDay));
    EXPECT_EQ(tree_.List("arc"), "a.txt_46616000_46636000.vlf");
    EXPECT_EQ(tree_.Read("arc/a.txt_46616000_46636000.vlf"), "same");
    // The rename alone books 512, as in the rename test below; the content is not read.
    EXPECT_EQ(Booked(), 512);
    EXPECT_EQ(Counter("Backup/Count"), 0);
}

// Backup with its default trailing arguments refuses a source dated before the newest version.
TEST_F(ArchiveFileTest, StrictRefusesASourceOlderThanTheNewestVersion) {
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "newer", March1Noon + 2 * OneDay);
    Backup(record, "a.txt", March1Noon + 2 * OneDay, March1Noon + 3 * OneDay, false);
    WriteSource("a.txt", "older", March1Noon);

    try {
        // The source is now two days older than the archived version.
        Backup(record, "a.txt", March1Noon, March1Noon + 4 * OneDay, false);
        FAIL() << "no exception";
    } catch (const FWECantAddVersion& e) {
        EXPECT_EQ(e.GetCode(), 1004);
        const FWStringConverter& local = FWStringConverter::Local();
        EXPECT_EQ(e.GetText(),
                  "Cannot add backup of file " + Source() + "a.txt (last modified " +
                      local.FormatDateTime(March1Noon, false) + ").\nA newer version (last modified " +
                      local.FormatDateTime(March1Noon + 2 * OneDay, false) + ") has already been archived.");
    }
    // The refused run leaves the archived version as it was, not even renamed.
    EXPECT_EQ(tree_.List("arc"), "a.txt_46636000_46646000.vlf");
    EXPECT_EQ(record.GetFileVersions().size(), 1u);
}

// The older file is the content the last run found: the newest version, last in the list.
TEST_F(ArchiveFileTest, WithoutStrictAnOlderSourceIsArchivedAsTheNewestVersion) {
    ArchiveFile record;
    record.SetPath("a.txt");
    WriteSource("a.txt", "newer", March1Noon + 2 * OneDay);
    Backup(record, "a.txt", March1Noon + 2 * OneDay, March1Noon + 3 * OneDay, false);
    WriteSource("a.txt", "older", March1Noon);

    // Unlike the refused call above, the trailing argument here is false.
    Backup(record, "a.txt", March1Noon, March1Noon + 4 * OneDay, false, false, false);

    ASSERT_EQ(record.GetFileVersions().size(), 2u);
    EXPECT_EQ(record.GetNewestVersion()->GetTimeStamp(), FWDateTime(March1Noon));
    EXPECT_EQ(record.GetNewestVersion()->GetValidThru(), FWDateTime(March1Noon + 4 * OneDay));
    // Last in the list's walk, after the version of the later time stamp the first run found.
    EXPECT_EQ(*std::prev(record.GetFileVersions().end()), record.GetNewestVersion());
    EXPECT_EQ(record.GetFileVersions().front()->GetTimeStamp(), FWDateTime(March1Noon + 2 * OneDay));
    // The older content gets its own file, ending at the new run's time; the first version keeps
    // its name.
    EXPECT_EQ(tree_.List("arc"), "a.txt_46616000_46656000.vlf,a.txt_46636000_46646000.vlf");
    EXPECT_EQ(tree_.Read("arc/a.txt_46616000_46656000.vlf"), "older");
}

// In a time zone behind UTC, the entry's DOS time shows local time.
TEST_F(ArchiveFileTest, ZippedEntryIsNamedAfterTheFileAloneAndDatedInLocalTime) {
    // ScopedTimeZone sets the zone for the rest of the test.
    ScopedTimeZone zone("America/New_York");
    WriteSource("deep/er/notes.txt", "notes", March1Noon);
    ArchiveFile record;
    record.SetPath("deep/er/notes.txt");
    Backup(record, "deep/er/notes.txt", March1Noon, March1Noon + OneDay, true);

    // The source's directories reappear under the archive, while the entry inside is named by the
    // file alone.
    const std::string zip = tree_.Path("arc/deep/er/notes.txt_46616000_46626000.zip");
    // -Z1 lists only the entry names, one per line.
    EXPECT_EQ(RunCommand("unzip -Z1 " + Quoted(zip)).output, "notes.txt\n");
    const std::string details = RunCommand("zipinfo -v " + Quoted(zip)).output;
    // Noon in UTC is seven in the morning in New York.
    EXPECT_NE(details.find("file last modified on (DOS date/time):          2015 Mar 1 07:00:00"),
              std::string::npos)
        << details;
    // The entry is deflated at the level zipinfo reports as the "superfast" sub-type.
    EXPECT_NE(details.find("compression sub-type (deflation):               superfast"), std::string::npos)
        << details;
    EXPECT_NE(details.find("central directory contains 1 entry."), std::string::npos) << details;
}

// The general purpose flags of a zip's only entry, as its local header and its central
// directory header hold them.
struct EntryFlags {
    unsigned local = 0;
    unsigned central = 0;
};

// Reads the two-byte little-endian flag fields from the raw bytes of a zip that has one entry.
EntryFlags FlagsOfOnlyEntry(const std::string& zip) {
    // An offset past the end gives 0xFFFF, every bit set, instead of reading beyond the string.
    const auto flagsAt = [&zip](size_t offset) {
        return offset + 2 <= zip.size()
                   ? static_cast<unsigned>(static_cast<unsigned char>(zip[offset]) |
                                           static_cast<unsigned char>(zip[offset + 1]) << 8)
                   : 0xFFFFu;
    };
    // rfind finds the last central directory header, which for a single entry is that entry's.
    const size_t central = zip.rfind(std::string("PK\x01\x02", 4));
    // The file must begin with a local header, so offset 6 is that header's flag field.
    EXPECT_EQ(zip.compare(0, 4, std::string("PK\x03\x04", 4)), 0);
    EXPECT_NE(central, std::string::npos);
    // The flags sit at offset 6 of the local header and at offset 8 of the central header.
    return {flagsAt(6), central == std::string::npos ? 0xFFFFu : flagsAt(central + 8)};
}

// An entry whose name is valid UTF-8 beyond plain ASCII carries the zip format's UTF-8 name flag
// (bit 11) in both its headers, so that other zip tools show the name as it is; a plain ASCII
// name, and a name that is no valid UTF-8 (Latin-1 bytes, a cut or overlong sequence, a
// surrogate, a stray continuation byte), go without it, so that other tools read the name in
// their old code page rather than refuse the zip. Velsum restores every one alike.
TEST_F(ArchiveFileTest, ZippedEntryCarriesTheUtf8FlagOnlyOnAValidUtf8NameBeyondAscii) {
    // Bit 11 of the general purpose flags.
    constexpr unsigned kUtf8Flag = 0x800;
    const struct {
        const char* name;
        bool flagged;
    } cases[] = {
        {"plain-ascii.txt", false},
        {"\xC3\xBCn\xC3\xAF-\xC3\xA7\xC3\xB8"
         "d\xC3\xA9.txt",
         true},
        {"smile-\xF0\x9F\x98\x80.txt", true},
        {"caf\xE9.txt", false},
        {"cut-\xC3.txt", false},
        {"overlong-\xC0\xAF.txt", false},
        {"surrogate-\xED\xA0\x80.txt", false},
        {"\x80stray.txt", false},
    };
    // Gathers the quoted path of each zip for a single python run at the end.
    std::string zips;
    for (const auto& c : cases) {
        // Prints the name with escapes, as some names are not valid UTF-8.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.name)));
        WriteSource(c.name, std::string("content of ") + c.name, March1Noon);
        ArchiveFile record;
        record.SetPath(c.name);
        Backup(record, c.name, March1Noon, March1Noon + OneDay, true);
        // The full path for the python command; the read below uses the tree-relative one.
        const std::string zip = Archive() + c.name + "_46616000_46626000.zip";

        const EntryFlags flags =
            FlagsOfOnlyEntry(tree_.Read(std::string("arc/") + c.name + "_46616000_46626000.zip"));
        // Both headers must agree with the case's expected flag.
        EXPECT_EQ(flags.local & kUtf8Flag, c.flagged ? kUtf8Flag : 0u);
        EXPECT_EQ(flags.central & kUtf8Flag, c.flagged ? kUtf8Flag : 0u);
        zips += " " + Quoted(zip);

        // Restores the record two days on; the content must come back whatever the bytes of its
        // name.
        record.Restore(Restored(), Archive(), March1Noon + 2 * OneDay, FWFileTimeType::GMT, true, false,
                       false, true);
        EXPECT_EQ(tree_.Read(std::string("out/") + c.name), std::string("content of ") + c.name);
    }
    // Python's reader decodes a name by that flag (UTF-8 with it, code page 437 without), as
    // "python3 -m zipfile -l" lists it; before, a Latin-1 name failed the whole zip.
    const CommandResult listed = RunCommand(
        "python3 -c 'import sys, zipfile\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        zipfile.ZipFile(path).namelist()\n"
        "        print(\"listed\")\n"
        "    except Exception as error:\n"
        "        print(error)' " +
        zips + " 2>&1");
    std::string expected;
    // One "listed" line per case, so each zip must open; any exception's text would break the
    // match.
    for (size_t i = 0; i < std::size(cases); ++i) {
        expected += "listed\n";
    }
    EXPECT_EQ(listed.output, expected);
}

// The zipped version file takes the source's mode bits whatever the umask, and its entry
// carries them as zip tools write them (made on Unix, the mode in the high external bits, the
// read-only bit as before), so that the system's unzip gives them back too.
TEST_F(ArchiveFileTest, ZippedVersionKeepsTheSourcesModeInItsFileAndItsEntry) {
    // Modes with and without owner write and with execute bits, each under an open umask and a
    // strict one.
    const mode_t modes[] = {0600, 0444, 0755, 0640};
    const mode_t umasks[] = {0, 077};
    for (const mode_t umask : umasks) {
        // umask returns the previous mask, which is put back after each round.
        const mode_t previous = ::umask(umask);
        for (const mode_t mode : modes) {
            // The name joins the decimal values of mode and umask, so each pair gets its own file.
            const std::string name = "m" + std::to_string(mode) + "u" + std::to_string(umask) + ".txt";
            WriteSource(name, "content " + name, March1Noon, mode);
            ArchiveFile record;
            record.SetPath(name);
            Backup(record, name, March1Noon, March1Noon + OneDay, true);

            const std::string zip = Archive() + name + "_46616000_46626000.zip";
            // The version file takes the source's mode, even under umask 077.
            EXPECT_EQ(tree_.Mode("arc/" + name + "_46616000_46626000.zip"), mode) << name;
            // minizip reads the entry's header fields.
            unzFile file = unzOpen64(zip.c_str());
            ASSERT_NE(file, nullptr);
            unz_file_info64 info{};
            ASSERT_EQ(unzGoToFirstFile(file), UNZ_OK);
            ASSERT_EQ(unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
            unzClose(file);
            // The high byte of "version made by" names the host; 3 is Unix.
            EXPECT_EQ(info.version >> 8, 3u) << name;
            // The file type bits 0100000 and the mode fill the high 16 bits, and the low bit marks
            // read-only: 0444 gives (0100444 << 16) | 1, while 0640 gives 0100640 << 16 alone.
            EXPECT_EQ(info.external_fa, (0100000u | mode) << 16 | ((mode & 0222) == 0 ? 1u : 0u)) << name;
            EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED));

            const std::string unzipped = "unzipped" + name;
            // A fresh directory for each case, so no extraction meets an earlier one.
            tree_.MakeDirectory(unzipped);
            EXPECT_EQ(RunCommand("unzip -q " + Quoted(zip) + " -d " + Quoted(tree_.Path(unzipped))).status,
                      0);
            EXPECT_EQ(tree_.Read(unzipped + "/" + name), "content " + name);
            // Both sides are masked with the umask, so the check holds whether or not unzip
            // applies it.
            EXPECT_EQ(tree_.Mode(unzipped + "/" + name) & ~umask, mode & ~umask) << name;
        }
        ::umask(previous);
    }
}

// A sparse source: 4 GiB of zeros and seven bytes more, compressed to a few megabytes; backed up
// zipped, verified or not.
class ArchiveFileFourGiBTest : public ArchiveFileTest {
protected:
    // 2^32 + 7 bytes, just past what the 32-bit size fields of a zip can hold.
    static constexpr int64_t Size = (int64_t{1} << 32) + 7;

    void BackUpZipped(bool verify) {
        // Makes an empty source, which resize_file then extends with zeros.
        WriteSource("big", "", March1Noon);
        std::filesystem::resize_file(Source() + "big", Size);
        // resize_file changes the modification time, so the times are set back to the scan's time
        // stamp.
        tree_.SetTimes("src/big", March1Noon, March1Noon);
        ArchiveFile record;
        record.SetPath("big");
        Backup(record, "big", March1Noon, March1Noon + OneDay, true, verify);
    }
};

TEST_F(ArchiveFileFourGiBTest, SourceIsZippedAsZip64) {
    BackUpZipped(false);

    const std::string details =
        RunCommand("zipinfo -v " + Quoted(Archive() + "big_46616000_46626000.zip")).output;
    // zipinfo shows the full size, 4294967296 + 7.
    EXPECT_NE(details.find("uncompressed size:                              4294967303 bytes"),
              std::string::npos)
        << details;
    // The extra field with ID 0x0001 carries the 64-bit sizes.
    EXPECT_NE(details.find("A subfield with ID 0x0001 (PKWARE 64-bit sizes)"), std::string::npos) << details;
}

TEST_F(ArchiveFileFourGiBTest, ZippedSourceVerifies) {
    BackUpZipped(true);

    EXPECT_EQ(Counter("Verify/Count"), 1);
    // The source counts as (4294967303 + 1023) / 1024 = 4194305 kilobytes.
    EXPECT_EQ(Counter("Verify/Source"), (Size + 1023) / 1024);
}

// The directories x and y do not yet exist under the archive and are made by the first backup.
TEST_F(ArchiveFileTest, FirstVersionCreatesItsArchiveDirectory) {
    WriteSource("x/y/a.txt", "deep", March1Noon);
    ArchiveFile record;
    record.SetPath("x/y/a.txt");
    Backup(record, "x/y/a.txt", March1Noon, March1Noon + OneDay, false);
    EXPECT_EQ(tree_.List("arc/x/y"), "a.txt_46616000_46626000.vlf");
}

// A directory of the archive that is a link to another place takes no version: the file fails
// as for a directory that cannot be made, and nothing is written behind the link.
TEST_F(ArchiveFileTest, FirstVersionBelowALinkInTheArchiveIsRefused) {
    WriteSource("x/y/a.txt", "private", March1Noon);
    tree_.MakeDirectory("elsewhere/y");
    // arc/x links to elsewhere, which already holds a y directory that a followed link would write
    // into.
    tree_.MakeLink(tree_.Path("elsewhere"), "arc/x");
    // Each form meets the same refusal.
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        ArchiveFile record;
        record.SetPath("x/y/a.txt");
        try {
            Backup(record, "x/y/a.txt", March1Noon, March1Noon + OneDay, zipped);
            FAIL() << "no exception";
        } catch (const FWECantCreateBackupDirectory& e) {
            // The failure names arc/x/, the link, with the system text for too many symbolic
            // links.
            EXPECT_EQ(e.GetText(), "Cannot create backup directory " + Archive() +
                                       "x/y/ (mkdir: " + Archive() +
                                       "x/ operation failed (Too many levels of symbolic links))");
        }
        EXPECT_TRUE(record.GetFileVersions().empty());
        // Nothing was written behind the link.
        EXPECT_EQ(tree_.List("elsewhere/y"), "");
    }
}

TEST_F(ArchiveFileTest, ArchiveDirectoryThatCannotBeCreatedIsReported) {
    WriteSource("x/a.txt", "blocked", March1Noon);
    // A regular file at arc/x stands where the directory must go.
    tree_.WriteFile("arc/x", "a file where the directory belongs");
    ArchiveFile record;
    record.SetPath("x/a.txt");
    try {
        Backup(record, "x/a.txt", March1Noon, March1Noon + OneDay, false);
        FAIL() << "no exception";
    } catch (const FWECantCreateBackupDirectory& e) {
        // Code 1001, with the system text for EEXIST.
        EXPECT_EQ(e.GetCode(), 1001);
        EXPECT_EQ(e.GetText(), "Cannot create backup directory " + Archive() + "x/ (mkdir: " + Archive() +
                                   "x/ operation failed (File exists))");
    }
    EXPECT_TRUE(record.GetFileVersions().empty());
}

TEST_F(ArchiveFileTest, MissingSourceIsReportedWithTheSystemsText) {
    ArchiveFile record;
    // One record serves both forms and stays empty throughout.
    record.SetPath("gone.txt");
    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        const std::string versionPath = Archive() + "gone.txt_46616000_46626000" + (zipped ? ".zip" : ".vlf");
        // Zipped names the failed open with the errno text; plain gives the bare system text for
        // ENOENT.
        const std::string reason =
            zipped ? "Cannot open file " + Source() + "gone.txt mode=read (" + FWGetErrnoText(ENOENT) + ")"
                   : FWGetWindowsErrorText(ENOENT);
        try {
            Backup(record, "gone.txt", March1Noon, March1Noon + OneDay, zipped);
            FAIL() << "no exception";
        } catch (const FWECantAddBackup& e) {
            EXPECT_EQ(e.GetText(), "Cannot add backup file " + versionPath + " [source file: " + Source() +
                                       "gone.txt] (" + reason + ")");
        }
        EXPECT_EQ(tree_.List("arc"), "");
        EXPECT_TRUE(record.GetFileVersions().empty());
    }
}

TEST_F(ArchiveFileTest, LeftoverOfAnInterruptedWriteIsReplaced) {
    WriteSource("a.txt", "complete", March1Noon);
    // A half-written temporary file sits at the name the write uses.
    tree_.WriteFile("arc/a.txt_46616000_46626000.vlf.tmp", "half");
    ArchiveFile record;
    record.SetPath("a.txt");
    Backup(record, "a.txt", March1Noon, March1Noon + OneDay, false);
    EXPECT_EQ(tree_.List("arc"), "a.txt_46616000_46626000.vlf");
    // The temporary name is gone and the final file holds the whole source.
    EXPECT_EQ(tree_.Read("arc/a.txt_46616000_46626000.vlf"), "complete");
}

// A default ArchiveFile, passed as scanned, has no version for AddBackup to use.
TEST_F(ArchiveFileTest, ScannedFileWithoutAVersionIsAnInternalError) {
    ArchiveFile record;
    ArchiveFile scanned;
    try {
        record.AddBackup(Source(), Archive(), scanned, March1Noon, true, true, false);
        FAIL() << "no exception";
    } catch (const FWEInternal& e) {
        // Named like every other internal error of the engine.
        EXPECT_EQ(e.GetText(), "internal consistency error (classes/ArchiveFile:331)");
    }
}

// Calls ArchiveFileCopy directly; it returns an empty string on success and clears the sharing
// flag.
TEST_F(ArchiveFileTest, PlainCopiesBookEveryByteOfEachCopyOnTheLimiter) {
    CountBookings();
    WriteSource("big.txt", Pattern(300000, 5), March1Noon);
    WriteSource("small.txt", Pattern(1000, 6), March1Noon);
    bool sharing = true;
    EXPECT_EQ(ArchiveFileCopy(Source() + "big.txt", Archive() + "big", sharing), "");
    EXPECT_FALSE(sharing);
    EXPECT_EQ(ArchiveFileCopy(Source() + "small.txt", Archive() + "small", sharing), "");
    // 300000 + 1000: every byte of both copies, with nothing rounded to kilobytes.
    EXPECT_EQ(Booked(), 301000);
}

TEST_F(ArchiveFileTest, PlainCopyNeverReplacesAnExistingTarget) {
    WriteSource("a.txt", "new", March1Noon);
    tree_.WriteFile("arc/a", "old");
    bool sharing = true;
    // An existing target makes the copy fail with the system text for EEXIST and leaves the target
    // as it was.
    EXPECT_EQ(ArchiveFileCopy(Source() + "a.txt", Archive() + "a", sharing), FWGetWindowsErrorText(EEXIST));
    EXPECT_FALSE(sharing);
    EXPECT_EQ(tree_.Read("arc/a"), "old");
}

TEST_F(ArchiveFileTest, RenamingAVersionMovesItsFileAndBooksTheRename) {
    ArchiveFile record;
    record.SetPath("a.txt");
    // MakeVersion takes the time stamp, the valid-thru and the form; the file is written by hand
    // to match its name.
    record.AddVersion(MakeVersion(March1Noon, March1Noon + OneDay, false));
    tree_.WriteFile("arc/a.txt_46616000_46626000.vlf", "v");
    CountBookings();

    const ArchiveFileVersion& version = *record.GetFileVersions().front();
    // Moving valid-thru two days on renames the file and books 512.
    record.UpdateValidThru(Archive(), version, March1Noon + 2 * OneDay, true);
    EXPECT_EQ(tree_.List("arc"), "a.txt_46616000_46636000.vlf");
    EXPECT_EQ(Booked(), 512);

    // The same time again changes nothing.
    record.UpdateValidThru(Archive(), version, March1Noon + 2 * OneDay, true);
    // The second call booked nothing.
    EXPECT_EQ(Booked(), 512);
}

// A content found again by a later run becomes the newest: the list keeps the one order, in
// which the backup, the purge and the restore walk it.
TEST_F(ArchiveFileTest, AVersionFoundAgainTakesItsPlaceInTheListsOrder) {
    ArchiveFile record;
    record.SetPath("a.txt");
    // Two versions, the second starting where the first ends, with their files written by hand.
    record.AddVersion(MakeVersion(March1Noon, March1Noon + OneDay, false));
    record.AddVersion(MakeVersion(March1Noon + OneDay, March1Noon + 2 * OneDay, false));
    tree_.WriteFile("arc/a.txt_46616000_46626000.vlf", "one");
    tree_.WriteFile("arc/a.txt_46626000_46636000.vlf", "two");
    const ArchiveFileVersion& one = *record.GetFileVersions().front();

    // one now ends after two, so it becomes the newest.
    record.UpdateValidThru(Archive(), one, March1Noon + 3 * OneDay, true);

    EXPECT_EQ(record.GetNewestVersion(), &one);
    EXPECT_EQ(record.GetNewestVersion(), &one);
    // And back, as the backup pool undoes a run's renames.
    record.UpdateValidThru(Archive(), one, March1Noon + OneDay, true);
    // Moved back, it is first again, and both files carry their original names.
    EXPECT_EQ(record.GetFileVersions().front(), &one);
    EXPECT_EQ(tree_.List("arc"), "a.txt_46616000_46626000.vlf,a.txt_46626000_46636000.vlf");
}

// The record stays as the file is named, so that nothing has to set it back.
TEST_F(ArchiveFileTest, RenamingAMissingVersionFileRaisesAndKeepsItsTime) {
    ArchiveFile record;
    record.SetPath("a.txt");
    // A zipped version whose file is never written.
    record.AddVersion(MakeVersion(March1Noon, March1Noon + OneDay, true));
    const ArchiveFileVersion& version = *record.GetFileVersions().front();
    try {
        record.UpdateValidThru(Archive(), version, March1Noon + 2 * OneDay, true);
        FAIL() << "no exception";
    } catch (const FWECantUpdateBackup& e) {
        EXPECT_EQ(e.GetCode(), 1006);
        EXPECT_EQ(e.GetText(), "Cannot update backup file " + Archive() +
                                   "a.txt_46616000_46626000.zip (rename operation failed (" +
                                   FWGetErrnoText(ENOENT) + "))");
    }
    // The version keeps its old valid-thru after the failed rename.
    EXPECT_EQ(version.GetValidThru(), FWDateTime(March1Noon + OneDay));
}

// Verification of files made by hand: the source against a version of the given content.
struct VerifyCase {
    const char* name;
    bool zipped;
    // The content written into the hand-made version.
    std::string versionContent;
};

// Lets gtest print a case by its name.
void PrintTo(const VerifyCase& verifyCase, std::ostream* out) {
    *out << verifyCase.name;
}

// Each case sets a mismatching version against the same 230000-byte source.
class VerifyMismatch : public ArchiveFileTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyMismatch, FailsNamingTheSource) {
    // Must equal the pattern that VerifyMismatches builds its cases from.
    const std::string source = Pattern(230000, 7);
    WriteSource("a.txt", source, March1Noon);
    const std::string version = Archive() + "version";
    if (GetParam().zipped) {
        // WriteHandMadeZip writes a zip of the given entries without going through the code under
        // test.
        WriteHandMadeZip(version, {{"a.txt", GetParam().versionContent}});
    } else {
        tree_.WriteFile("arc/version", GetParam().versionContent);
    }
    try {
        // Verify is static and takes the source path, the version path and the form.
        ArchiveFile::Verify(Source() + "a.txt", version, GetParam().zipped);
        FAIL() << "no exception";
    } catch (const FWEVerifyFailed& e) {
        EXPECT_EQ(e.GetText(), "Verify failed: " + Source() + "a.txt");
    }
    // A failed verification is not counted.
    EXPECT_EQ(Counter("Verify/Count"), 0);
}

// Sets the byte at position to 'x', or to 'y' if it was 'x', so the result always differs from the
// input there.
std::string Changed(std::string text, size_t position) {
    text[position] = text[position] == 'x' ? 'y' : 'x';
    return text;
}

// Position 150000 lies well inside the file and 229999 is its last byte; the shorter and longer
// cases differ only in length.
const VerifyCase VerifyMismatches[] = {
    {"PlainByteInTheSecondChunk", false, Changed(Pattern(230000, 7), 150000)},
    {"PlainShorter", false, Pattern(229999, 7)},
    {"PlainLonger", false, Pattern(230000, 7) + "!"},
    {"ZippedByteInTheLastChunk", true, Changed(Pattern(230000, 7), 229999)},
    {"ZippedShorter", true, Pattern(100, 7)},
};

// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(Cases, VerifyMismatch, ::testing::ValuesIn(VerifyMismatches),
                         [](const ::testing::TestParamInfo<VerifyCase>& info) { return info.param.name; });

// A cancel that interrupts the comparison leaves the version unverified: it fails, naming the
// source, and counts nothing.
TEST_F(ArchiveFileTest, CancelDuringVerificationFailsItAndCountsNothing) {
    const std::string source = Pattern(230000, 8);
    WriteSource("a.txt", source, March1Noon);
    // The plain version matches the source, so only the cancel can make it fail.
    tree_.WriteFile("arc/plain", source);
    WriteHandMadeZip(Archive() + "zipped", {{"a.txt", source}});
    ArchiveYieldCallback = CancelOnFirstYield;

    for (const bool zipped : {false, true}) {
        SCOPED_TRACE(zipped);
        // Flag and count are reset for each form, since CancelOnFirstYield leaves the flag set.
        ArchiveCancelFlag = false;
        yieldCalls = 0;
        try {
            ArchiveFile::Verify(Source() + "a.txt", Archive() + (zipped ? "zipped" : "plain"), zipped);
            FAIL() << "no exception";
        } catch (const FWEVerifyFailed& e) {
            EXPECT_EQ(e.GetText(), "Verify failed: " + Source() + "a.txt (Interrupted)");
        }
        // The comparison stopped at its first yield.
        EXPECT_EQ(yieldCalls, 1);
    }
    EXPECT_EQ(Counter("Verify/Count"), 0);
    // An interrupted comparison counts neither a verification nor any source kilobytes.
    EXPECT_EQ(Counter("Verify/Source"), 0);
}

TEST_F(ArchiveFileTest, VerifyOfAMissingVersionNamesIt) {
    WriteSource("a.txt", "a", March1Noon);
    try {
        // A version path that does not exist.
        ArchiveFile::Verify(Source() + "a.txt", Archive() + "none", false);
        FAIL() << "no exception";
    } catch (const FWEVerifyFailed& e) {
        // The text names the failed open of the version rather than the source.
        EXPECT_EQ(e.GetText(), "Verify failed: Cannot open file " + Archive() + "none mode=read (" +
                                   FWGetErrnoText(ENOENT) + ")");
    }
}

}  // namespace
