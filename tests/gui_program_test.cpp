// The GUI program Velsum: its command-line modes and second start, run as processes with a
// fresh home folder (the program's boxes answered at once and written to standard error, see
// VELSUM_TEST_REPORT), and its command table, menus, toolbars and pictures in this process.
#include <sys/stat.h>

#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"
#include "MainWindow.h"
#include "VelsumCommands.h"
#include "VelsumImages.h"
#include "archive_other_account.h"
#include "fw_temp_tree.h"
#include "name_switch_history.h"
#include "restore_test_files.h"
#include "ui_test_app.h"
#include "ui_test_process.h"
#include "wxCommandTable.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

// Path of the program under test, taken from a build-time macro; UsageBox also splices it into the
// expected usage text wherever the usage shows the program's name.
const std::string kProgram = VELSUM_PROGRAM;
// Fixture folder of the upgrade tests: version2/ holds the old settings that are fed in, golden/
// holds the files the upgrade must write, compared byte for byte.
const std::string kUpgradeData = std::string(VELSUM_TEST_DATA) + "upgrade/";

// Reads a whole file as raw bytes, so binary versions and names that are not UTF-8 compare
// exactly; a missing or unreadable file yields an empty string rather than an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A box as the program reports it.
std::string BoxLine(std::string message, long style) {
    // Escapes every newline as the two characters backslash and n so that a box fits on one report
    // line; the next search starts at at + 2 to step past the inserted pair. For "a\nb" the
    // newline at 1 becomes "\\n" and the search resumes at 3.
    for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 2)) {
        message.replace(at, 1, "\\n");
    }
    // The style is written as lowercase hexadecimal without a prefix, so an expected line matches
    // only when the program passes exactly the same flag bits.
    return "box|Velsum|" + message + "|" + wxString::Format("%lx", style).ToStdString();
}

std::string UsageBox() {
    // Usage text with [ARGV0] where the program's path goes; the five lines list the no-argument
    // start and the admin, open, upgrade and restore modes with their operands.
    std::string text =
        "Usage:\n[ARGV0]\n[ARGV0] /a|--admin\n[ARGV0] /o|--open <version file>\n"
        "[ARGV0] /u|--upgrade <Velsum version 2 *.ini file>\n"
        "[ARGV0] /r|--restore <restore-directory> <version file | archive directory>\n";
    // Each later search starts after the path just inserted, so a program path that itself
    // contains "[ARGV0]" is not replaced again and the loop ends.
    for (size_t at = text.find("[ARGV0]"); at != std::string::npos;
         at = text.find("[ARGV0]", at + kProgram.size())) {
        text.replace(at, 7, kProgram);
    }
    // The usage is reported as an information box with OK and centring, which is the exact line
    // that wrong command lines are expected to produce.
    return BoxLine(text, wxOK | wxICON_INFORMATION | wxCENTRE);
}

// A data folder with one task and without tips at start-up, so that the main window's first
// idle event runs neither the Quick Start wizard nor the tip of the day.
void WriteOneTaskProfile(const TempTree& home) {
    // The data folder sits under HOME/.config because Environment leaves XDG_CONFIG_HOME empty,
    // which falls back to the home folder.
    home.MakeDirectory(".config/Velsum");
    // TipIndex "-1" keeps the tip of the day from being shown at start-up.
    home.WriteFile(".config/Velsum/Velsum.ini",
                   "FileVersion=2.1\n\n[ArchivePreferences]\n\nTipIndex=\"-1\"\n");
    // CheckForUpdates "false" avoids an update check at start-up, and the one rule group named
    // Daily is the task that keeps the Quick Start wizard away.
    home.WriteFile(".config/Velsum/Velsum.cf",
                   "FileVersion=2.1\n\n[ArchiveProfile]\n\nCheckForUpdates=\"false\"\n\n"
                   "[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\nName=\"Daily\"\n");
}

// A fresh home folder for every run of the program, and an archive with two runs of a small
// source tree: a.txt and sub/b.bin change between the runs, sub/c.txt exists in the first only.
class GuiProgram : public ::testing::Test {
protected:
    // Every test gets its own home, source and archive trees; tmp/ becomes TMPDIR and bin/ holds
    // the fake programs that FakeProgram writes.
    GuiProgram() {
        // A function-local static runs ArchiveRegisterClasses once per process however many
        // fixtures are built; the comma operator only gives the static a value.
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        home_.MakeDirectory("tmp");
        home_.MakeDirectory("bin");
    }

    void BuildArchive() {
        // Stamp of the first run; the second run lies 86400 seconds, one day, later.
        const FWTime firstRun = 1700000000;
        for (int run = 0; run < 2; ++run) {
            const FWTime runTime = firstRun + run * 86400;
            // Run 0 writes all three files; run 1 rewrites a.txt and sub/b.bin with new content
            // and sizes and deletes sub/c.txt, so the archive keeps c.txt only as a version from
            // the first run.
            if (run == 0) {
                WriteSource("a.txt", "a, first version");
                WriteSource("sub/b.bin", Binary(70000, 1));
                WriteSource("sub/c.txt", "c, gone after the first run");
            } else {
                WriteSource("a.txt", "a, second and newest version");
                WriteSource("sub/b.bin", Binary(50001, 2));
                // Removed from the source before the second pass, so that run sees the file as
                // deleted.
                std::filesystem::remove(source_.Path("sub/c.txt"));
            }
            // Each file that still exists gets its access and modification times set 3600 seconds
            // before the run's stamp, giving both passes fixed, known times; Exists skips c.txt in
            // the second run.
            for (const char* path : {"a.txt", "sub/b.bin", "sub/c.txt"}) {
                if (source_.Exists(path)) {
                    source_.SetTimes(path, runTime - 3600, runTime - 3600);
                }
            }
            // Both passes are unzipped; only the name-switch test asks for a zipped pass.
            BackupPass(runTime, false);
        }
    }

    // A run of the archive "Docs" over the source at that time, its settings saved after it.
    void BackupPass(FWTime runTime, bool zipped) {
        // The rule works against the global ArchiveCurrentProfile, so it points at a profile on
        // this stack frame for the length of the pass.
        ArchiveProfile profile;
        ArchiveCurrentProfile = &profile;
        ArchiveRule rule;
        rule.SetName("Docs");
        rule.SetSourceDirectory(source_.Root());
        rule.SetTargetDirectory(archive_.Root());
        rule.SetTargetTimeType(FWFileTimeType::GMT);
        // Smart mode off and GMT target times, set the same way on every pass so the archive's
        // layout depends only on the source and the stamp.
        rule.SetSmart(false);
        rule.SetZipped(zipped);
        rule.SetTimeStamp(runTime);
        // Source and archive are scanned before Backup, in that order, so the backup compares the
        // current source against what the archive already holds.
        rule.ScanSource(false);
        rule.ScanArchive(false);
        EXPECT_TRUE(rule.Backup()) << "run at " << runTime;
        // Saving the rule file afterwards lets later restores and VersionFiles find the archive's
        // settings in its folder.
        rule.SaveRuleFile(false);
        // Reset before returning so the global never points at the destroyed profile; EXPECT_TRUE
        // does not return early, so this line is always reached.
        ArchiveCurrentProfile = nullptr;
    }

    // The full paths of the version files of one file, oldest first.
    std::vector<std::string> VersionFiles(const std::string& path) const {
        // A bare rule with only the target folder set is enough to load the saved rule file and
        // list what the archive holds.
        ArchiveRule rule;
        rule.SetTargetDirectory(archive_.Root());
        EXPECT_TRUE(rule.LoadRuleFile());
        rule.ScanArchive(false);
        std::vector<std::string> files;
        for (const auto& file : rule.GetTargetFiles()) {
            // Paths are compared relative to the source root, for example "sub/b.bin".
            if (std::string(file->GetPath()) == path) {
                for (const auto& version : file->GetFileVersions()) {
                    // The version path is joined with the archive root, giving the full file name
                    // that --open and --restore accept.
                    files.push_back(file->GetVersionPath(archive_.Root(), *version, true));
                }
            }
        }
        return files;
    }

    static std::string Binary(size_t size, int seed) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            // A deterministic byte pattern that differs by seed, so the two versions of b.bin
            // differ in every block. With seed 1 byte 0 is 17, and byte 7 is (917 + 17 + 1) & 0xff
            // = 167.
            bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 17 + i / 7) & 0xff);
        }
        return bytes;
    }

    void WriteSource(const std::string& path, const std::string& content) {
        // Parent folders such as sub/ are made first because TempTree::WriteFile is given only the
        // file's path.
        std::filesystem::create_directories(std::filesystem::path(source_.Path(path)).parent_path());
        source_.WriteFile(path, content);
    }

    // The program's environment: the fresh home, its configuration and temporary folders.
    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        // Extra variables come first, so a caller's PATH is passed along together with the fixed
        // ones.
        std::vector<std::string> environment = extra;
        environment.push_back("HOME=" + home_.Root());
        // An empty XDG_CONFIG_HOME makes the program fall back to HOME/.config, which is where
        // DataFile looks.
        environment.push_back("XDG_CONFIG_HOME=");
        // TMPDIR inside the home puts the private folders that --open creates where the open tests
        // can inspect them.
        environment.push_back("TMPDIR=" + home_.Path("tmp"));
        // With VELSUM_TEST_REPORT set the program answers its boxes at once and writes each as a
        // "box|" line to standard error, which these tests compare.
        environment.push_back("VELSUM_TEST_REPORT=1");
        return environment;
    }

    struct Outcome {
        std::vector<std::string> lines;
        int exitCode;
    };
    Outcome Run(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {}) const {
        // The child's standard error is the stream read, split into lines.
        wxTestProcess program(kProgram, arguments, Environment(extra), STDERR_FILENO);
        Outcome outcome;
        // Every line is read before waiting for the exit, so a child that writes a lot is not left
        // stuck on a full pipe while the test waits for it.
        outcome.lines = program.ReadRest();
        outcome.exitCode = program.Wait();
        return outcome;
    }

    // The program started from a working directory of its own, without a display (DISPLAY and
    // WAYLAND_DISPLAY unset), through env(1).
    Outcome RunWithoutDisplay(const std::string& directory, const std::vector<std::string>& arguments) const {
        // env -u removes both display variables and -C changes into the given folder before
        // starting the program, so relative operands are resolved against that folder.
        std::vector<std::string> all = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", directory, kProgram};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // Environment() carries no DISPLAY or WAYLAND_DISPLAY of its own, so the -u switches are
        // what keep the program from reaching a display.
        wxTestProcess program("/usr/bin/env", all, Environment(), STDERR_FILENO);
        Outcome outcome;
        outcome.lines = program.ReadRest();
        outcome.exitCode = program.Wait();
        return outcome;
    }

    // DataFile("") is the data folder itself, with a trailing slash.
    std::string DataFile(const std::string& name) const { return home_.Path(".config/Velsum/" + name); }

    // A program on the PATH that writes its arguments, one a line, to the file and ends with 0.
    void FakeProgram(const std::string& name, const std::string& record) const {
        // The redirect covers the whole loop, so the record is created once and holds every
        // argument, one per line; mode 0755 makes the script executable so it is found on PATH.
        home_.WriteFile("bin/" + name,
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n",
                        0755);
    }

    // The file that the fake xdg-open recorded, empty when none: waited for, as xdg-open may
    // still run after the program ended.
    static std::string OpenedFile(const std::string& record) {
        // Polls every 20 ms for at most 10 s, until the record file exists.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string opened = ReadBytes(record);
        // The record holds one path ending in a newline, and that newline is cut off; a record
        // that never appeared reads as empty, so the result is empty and no substr is taken.
        return opened.empty() ? opened : opened.substr(0, opened.size() - 1);
    }

    // The version-2 files of the upgrade fixture in old/, the profile named by its full path
    // (the program's current folder is its data folder).
    void WriteVersion2Settings() const {
        // The fixture names its profile relative to its own folder; the name is made absolute so
        // the upgrade finds it while the program runs in another folder.
        std::string preferences = ReadBytes(kUpgradeData + "version2/Velsum.ini");
        const std::string relative = "ProfileName=\"Profile.cf\"";
        const size_t at = preferences.find(relative);
        // A fixture without that line stops the test here instead of writing settings that point
        // nowhere.
        ASSERT_NE(at, std::string::npos);
        preferences.replace(at, relative.size(), "ProfileName=\"" + home_.Path("old/Profile.cf") + "\"");
        home_.MakeDirectory("old");
        // Both old files go into old/, apart from the data folder that the upgrade writes.
        home_.WriteFile("old/Velsum.ini", preferences);
        home_.WriteFile("old/Profile.cf", ReadBytes(kUpgradeData + "version2/Profile.cf"));
    }

    // Separate trees for home, source and archive, so nothing the program writes into the home
    // folder can land in the archive or the source.
    TempTree home_;
    TempTree source_;
    TempTree archive_;
};

TEST_F(GuiProgram, RestoreOfAWholeArchiveInEverySpellingGivesTheNewestVersions) {
    // Two passes: a.txt and sub/b.bin each have two versions, and sub/c.txt has one.
    BuildArchive();
    for (const char* restore : {"/r", "-r", "--restore"}) {
        SCOPED_TRACE(restore);
        // Two levels that do not exist yet.
        const std::string out = home_.Path(std::string("out") + restore + "/deeper");
        const Outcome outcome = Run({restore, out, archive_.Root()});
        EXPECT_EQ(outcome.exitCode, 0);
        // A successful restore writes nothing to standard error, not even a box.
        EXPECT_EQ(outcome.lines, std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(out + "/a.txt"), "a, second and newest version");
        EXPECT_EQ(ReadBytes(out + "/sub/b.bin"), Binary(50001, 2));
        // A file deleted from the source comes back at its last version.
        EXPECT_EQ(ReadBytes(out + "/sub/c.txt"), "c, gone after the first run");
    }
}

TEST_F(GuiProgram, RestoreOfOneVersionFileGivesThatVersionByteForByte) {
    BuildArchive();
    // Full paths of b.bin's two versions, oldest first.
    const std::vector<std::string> versions = VersionFiles("sub/b.bin");
    ASSERT_EQ(versions.size(), 2u);
    const struct {
        std::string versionFile;
        std::string content;
    } cases[] = {{versions[0], Binary(70000, 1)}, {versions[1], Binary(50001, 2)}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.versionFile);
        // A fresh folder per case, one0/missing and then one1/missing, so no case reads the file
        // of an earlier one.
        const std::string out = home_.Path("one" + std::to_string(number++) + "/missing");
        const Outcome outcome = Run({"--restore", out, c.versionFile});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{});
        // A version file restores to its path inside the source tree, here sub/b.bin under the
        // restore folder.
        EXPECT_EQ(ReadBytes(out + "/sub/b.bin"), c.content);
        // Only the file of the given version is restored, not the rest of the archive.
        EXPECT_FALSE(std::filesystem::exists(out + "/a.txt"));
    }
}

TEST_F(GuiProgram, AFailedRestoreSaysWhyOnStandardErrorAndEndsWithOne) {
    BuildArchive();
    home_.MakeDirectory("plain");
    // A file named like a version file, but in a folder without a rule file above it.
    home_.WriteFile("plain/a.txt_5A6E1B00_5A6F6C80.vlf", "no archive above this file");
    // A file where the restore directory should be made.
    home_.WriteFile("blocked", "a file, no folder");
    const std::string out = home_.Path("out");
    const struct {
        std::string directory;
        std::string source;
        std::string reason;  // a part of the first line
    } cases[] = {
        {out, home_.Path("plain"), home_.Path("plain/Velsum.rule")},
        {out, home_.Path("plain/a.txt_5A6E1B00_5A6F6C80.vlf"),
         home_.Path("plain/a.txt_5A6E1B00_5A6F6C80.vlf") +
             " is neither an archive directory nor a version file in an archive"},
        {out, home_.Path("nothing/here.vlf"),
         home_.Path("nothing/here.vlf") +
             " is neither an archive directory nor a version file in an archive"},
        {out, archive_.Path("sub/none.txt_5A6E1B00_5A6F6C80.vlf"),
         archive_.Path("sub/none.txt_5A6E1B00_5A6F6C80.vlf") + " is no version file of the archive in " +
             archive_.Root()},
        {home_.Path("blocked/deeper"), archive_.Root(), home_.Path("blocked/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Outcome outcome = Run({"-r", c.directory, c.source});
        EXPECT_EQ(outcome.exitCode, 1);
        // At least two lines: the reason first and the summary last.
        ASSERT_GE(outcome.lines.size(), 2u);
        EXPECT_NE(outcome.lines.front().find(c.reason), std::string::npos) << outcome.lines.front();
        // The summary always shows the restore folder with a trailing slash, whether or not one
        // was given.
        EXPECT_EQ(outcome.lines.back(), "The restore of " + c.source + " into " + c.directory + "/ failed.");
        // No case restored anything into out.
        EXPECT_FALSE(std::filesystem::exists(out + "/a.txt"));
    }
}

// A folder replaced by a file, a file by a folder, and back again: the restore of the archive gives
// the files of the last run, and one line tells how many files it left out.
TEST_F(GuiProgram, ARestoreOfNamesThatSwitchBetweenFileAndFolderGivesTheCurrentFiles) {
    using History = NameSwitchHistory;
    // Index of the last run; its pass is the only zipped one.
    const int last = History::kRuns - 1;
    // Replay writes each run's files with their modification times, then runs a backup pass at
    // that run's stamp.
    History::Replay(
        source_.Root(),
        [&](const std::string& path, const std::string& content, FWTime modified) {
            WriteSource(path, content);
            source_.SetTimes(path, modified, modified);
        },
        [&](int run) { BackupPass(History::RunTime(run), run == last); });
    // The trailing slash makes the cut at out.size() below leave paths relative to the restore
    // folder, such as "chain/a/b".
    const std::string out = home_.Path("switched/");
    const Outcome outcome = Run({"--restore", out, archive_.Root()});
    EXPECT_EQ(outcome.exitCode, 0);
    // A single report line counts the files left out where one name was a file in one run and a
    // folder in another, and names the first of them.
    EXPECT_EQ(outcome.lines,
              std::vector<std::string>{"9 files left out, as a file and a folder had one name: the "
                                       "one of the later run was restored (the first left out: "
                                       "chain/a/b)"});
    std::map<std::string, std::string> restored;
    // Only regular files are collected, keyed by their relative path, so empty folders do not
    // count.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) {
            restored[entry.path().string().substr(out.size())] = ReadBytes(entry.path().string());
        }
    }
    // What lands on disk is exactly the file set of the last run.
    EXPECT_EQ(restored, History::Contents(last));

    // Its standard output says how many of the archive's files were not restored, and why.
    const std::string again = home_.Path("switched-again/");
    // The same restore is repeated into a new folder, this time reading standard output, where the
    // summary is written.
    wxTestProcess program(kProgram, {"--restore", again, archive_.Root()}, Environment(), STDOUT_FILENO);
    const std::vector<std::string> report = program.ReadRest();
    EXPECT_EQ(program.Wait(), 0);
    // Files chosen are those restored plus the 9 left out.
    const size_t chosen = restored.size() + 9;
    EXPECT_EQ(report,
              (std::vector<std::string>{
                  "Restored " + std::to_string(restored.size()) + " of the " + std::to_string(chosen) +
                      " files chosen to " + again + "; 9 were not restored:",
                  "9 files left out: a file and a folder had one name, and the one of the later run was "
                  "restored (see the log)."}));
}

// Root's restore into a folder that nobody's link leads to is refused once for the folder, however
// many files the archive holds in however many folders, and writes nothing.
TEST_F(GuiProgram, ARestoreIntoARefusedFolderSaysSoOnce) {
    // IsRoot comes from the test helpers; without root the restore does not refuse another
    // account's link, so there would be nothing to check.
    if (!IsRoot()) {
        GTEST_SKIP() << "only root's restore refuses another account's link";
    }
    constexpr int kFiles = 200;
    constexpr int kFolders = 4;
    // kFiles files spread over kFolders folders, so a refusal reported once per file would show up
    // as many lines.
    for (const SpreadFile& file : SpreadFiles(kFiles, kFolders)) {
        WriteSource(file.path, file.content);
    }
    BackupPass(1700000000, false);
    home_.MakeDirectory("elsewhere");
    home_.MakeDirectory("nobodys");
    const std::string out = home_.Path("nobodys/out");
    // out is a link inside nobodys/ that leads to elsewhere/; GiveTreeToNobody then makes nobody
    // the owner of nobodys/ and, by the message expected below, of that link.
    std::filesystem::create_symlink("../elsewhere", out);
    GiveTreeToNobody(home_.Path("nobodys"));

    const Outcome outcome = Run({"--restore", out, archive_.Root()});

    EXPECT_EQ(outcome.exitCode, 1);
    // Exactly two lines: one refusal for the restore folder, with the link and its owner, then the
    // summary; a line per file would break this equality.
    EXPECT_EQ(outcome.lines,
              (std::vector<std::string>{"Cannot create restore directory " + out + "/ (follow " + out +
                                            " denied (owned by nobody, a symbolic link of another "
                                            "account))",
                                        "The restore of " + archive_.Root() + " into " + out + "/ failed."}));
    // elsewhere/ stays empty, so nothing was written through the link.
    EXPECT_TRUE(std::filesystem::is_empty(home_.Path("elsewhere")));
}

// A link planted as the archive's lock is refused as a run refuses it: nothing is restored
// without the lock.
TEST_F(GuiProgram, ARestoreRefusesALinkAtTheArchivesLock) {
    BuildArchive();
    home_.WriteFile("elsewhere", "not a lock");
    // The archive's lock name is taken by a link to a plain file outside the archive.
    std::filesystem::create_symlink(home_.Path("elsewhere"), archive_.Path("Velsum.lock"));
    const std::string out = home_.Path("out");

    const Outcome outcome = Run({"--restore", out, archive_.Root()});

    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_GE(outcome.lines.size(), 2u);
    // The first line names the lock and says the link was not followed.
    EXPECT_EQ(outcome.lines.front(),
              "lock " + archive_.Path("Velsum.lock") + " denied (a symbolic link, not followed)");
    // Nothing was restored without the lock.
    EXPECT_FALSE(std::filesystem::exists(out + "/a.txt"));
    // The link's target keeps its content, so the lock was neither written through the link nor
    // replaced behind it.
    EXPECT_EQ(home_.Read("elsewhere"), "not a lock");
}

TEST_F(GuiProgram, RelativePathsAreTheCallersAndAnyBytesPassWithoutADisplay) {
    BuildArchive();
    home_.MakeDirectory("work");
    const std::string work = home_.Path("work/");
    // Archive path relative to work/, resolved by the program against its working directory.
    const std::string archiveFromWork = std::filesystem::relative(archive_.Root(), work).string();
    const std::vector<std::string> versions = VersionFiles("a.txt");
    ASSERT_EQ(versions.size(), 2u);
    // A name that is no UTF-8: file names are bytes.
    const std::string latin1 = "caf\xe9";
    const struct {
        std::vector<std::string> arguments;
        std::string restored;  // where a.txt lands
        std::string content;
    } cases[] = {
        {{"-r", "restored", archiveFromWork}, work + "restored/a.txt", "a, second and newest version"},
        {{"--restore", ".", archive_.Root()}, work + "a.txt", "a, second and newest version"},
        {{"-r", latin1 + "/x", archive_.Root()}, work + latin1 + "/x/a.txt", "a, second and newest version"},
        {{"-r", "one", std::filesystem::relative(versions[0], work).string()},
         work + "one/a.txt",
         "a, first version"},
    };
    for (const auto& c : cases) {
        // The restore folder names each case.
        SCOPED_TRACE(c.arguments[1]);
        const Outcome outcome = RunWithoutDisplay(work, c.arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(c.restored), c.content);
        // Removes each case's a.txt after its check.
        std::filesystem::remove(c.restored);
    }
    // Nothing went into the data folder.
    EXPECT_FALSE(std::filesystem::exists(DataFile("restored")));
    EXPECT_FALSE(std::filesystem::exists(DataFile("a.txt")));

    // Without a display a failure is said on standard error, and a wrong command line gets the
    // usage there.
    Outcome outcome = RunWithoutDisplay(work, {"-r", "out", "missing"});
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(outcome.lines.size(), 2u);
    // The relative source is reported as an absolute path under the working directory.
    EXPECT_EQ(outcome.lines[0],
              work + "missing is neither an archive directory nor a version file in an archive");
    outcome = RunWithoutDisplay(work, {"--restore", "out"});
    // A restore with one operand is a wrong command line: exit code 2 and the usage as plain text,
    // so the first line is "Usage:" rather than a box line.
    EXPECT_EQ(outcome.exitCode, 2);
    ASSERT_FALSE(outcome.lines.empty());
    EXPECT_EQ(outcome.lines[0], "Usage:");
}

TEST_F(GuiProgram, EveryWrongArgumentCountOrUnknownSwitchShowsTheUsageAndEndsWithTwo) {
    BuildArchive();
    const std::string out = home_.Path("out");
    // The arguments after the switch, as many as a case takes.
    const std::vector<std::string> pool = {out, archive_.Root(), archive_.Root(), archive_.Root()};
    struct Case {
        std::string first;
        // Every count from 0 to 3 other than this one is wrong for the mode.
        size_t right;  // the mode's own count of further arguments
    };
    const Case modes[] = {{"/a", 0}, {"-a", 0}, {"--admin", 0},   {"/o", 1}, {"-o", 1}, {"--open", 1},
                          {"/u", 1}, {"-u", 1}, {"--upgrade", 1}, {"/r", 2}, {"-r", 2}, {"--restore", 2}};
    std::vector<std::vector<std::string>> wrong;
    for (const Case& mode : modes) {
        // With three wrong counts for each of the 12 spellings this builds 36 command lines.
        for (size_t further = 0; further <= 3; ++further) {
            if (further != mode.right) {
                std::vector<std::string> arguments = {mode.first};
                // The cast gives the iterator arithmetic a signed count.
                arguments.insert(arguments.end(), pool.begin(), pool.begin() + static_cast<long>(further));
                wrong.push_back(arguments);
            }
        }
    }
    // Six more lines: switches with the wrong case, a single dash before a long name, and a bare
    // word.
    for (const char* unknown : {"/A", "-admin", "/R", "--Restore", "/x", "restore"}) {
        wrong.push_back({unknown, out, archive_.Root()});
    }
    for (const auto& arguments : wrong) {
        SCOPED_TRACE(arguments.front() + " with " + std::to_string(arguments.size() - 1) + " arguments");
        const Outcome outcome = Run(arguments);
        EXPECT_EQ(outcome.exitCode, 2);
        // Every wrong line gets exactly the usage box and exit code 2.
        EXPECT_EQ(outcome.lines, std::vector<std::string>{UsageBox()});
        // Nothing was restored and the data folder was never made, so the command line is checked
        // before anything else is done.
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(DataFile("")));
    }
}

TEST_F(GuiProgram, UpgradeWritesProfileAndPreferencesAndKeepsCopiesOfTheFilesItReplaces) {
    // The old preferences point at the old profile by its absolute path.
    WriteVersion2Settings();

    // Into a data folder that does not exist yet.
    Outcome outcome = Run({"/u", home_.Path("old/Velsum.ini")});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines, std::vector<std::string>{});
    // Both new files equal the golden ones byte for byte.
    EXPECT_EQ(ReadBytes(DataFile("Velsum.cf")), ReadBytes(kUpgradeData + "golden/Velsum.cf"));
    EXPECT_EQ(ReadBytes(DataFile("Velsum.ini")), ReadBytes(kUpgradeData + "golden/Velsum.ini"));

    // Over files of the current version: they stay as "~" copies.
    const std::string userProfile = "FileVersion=2.1\n; the user's profile\n";
    const std::string userPreferences = "FileVersion=2.1\n; the user's preferences\n";
    // The two spellings not tried above, each over current-version files.
    for (const char* upgrade : {"-u", "--upgrade"}) {
        SCOPED_TRACE(upgrade);
        home_.WriteFile(".config/Velsum/Velsum.cf", userProfile);
        home_.WriteFile(".config/Velsum/Velsum.ini", userPreferences);
        outcome = Run({upgrade, home_.Path("old/Velsum.ini")});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{});
        // Exactly four entries: the two new files and one "~" copy of each replaced file.
        EXPECT_EQ(home_.List(".config/Velsum"), "Velsum.cf,Velsum.cf~,Velsum.ini,Velsum.ini~");
        EXPECT_EQ(ReadBytes(DataFile("Velsum.cf")), ReadBytes(kUpgradeData + "golden/Velsum.cf"));
        EXPECT_EQ(ReadBytes(DataFile("Velsum.ini")), ReadBytes(kUpgradeData + "golden/Velsum.ini"));
        // The "~" copies hold what the data folder held before this upgrade.
        EXPECT_EQ(ReadBytes(DataFile("Velsum.cf~")), userProfile);
        EXPECT_EQ(ReadBytes(DataFile("Velsum.ini~")), userPreferences);
    }
}

TEST_F(GuiProgram, AnUpgradeThatCannotWriteOrReadShowsTheErrorAndEndsWithOne) {
    WriteVersion2Settings();
    // A file where the configuration folder should be: the data folder cannot be made.
    home_.WriteFile(".config", "not a folder");
    const struct {
        std::string preferencesFile;
    } cases[] = {{home_.Path("old/Velsum.ini")}, {home_.Path("old/missing.ini")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preferencesFile);
        const Outcome outcome = Run({"/u", c.preferencesFile});
        EXPECT_EQ(outcome.exitCode, 1);
        // Said on standard error, naming the file at fault.
        ASSERT_EQ(outcome.lines.size(), 1u);
        // rfind with position 0 tests for a prefix: the line must not start with "box|", so the
        // error is plain text on standard error, not a box.
        EXPECT_EQ(outcome.lines[0].rfind("box|", 0), std::string::npos) << outcome.lines[0];
        // A missing input is named by its file name; a target that cannot be made is named by the
        // .config path.
        const std::string named = c.preferencesFile == home_.Path("old/missing.ini")
                                      ? std::string("missing.ini")
                                      : home_.Path(".config");
        EXPECT_NE(outcome.lines[0].find(named), std::string::npos) << outcome.lines[0];
    }
    // The blocking file is left as it was.
    EXPECT_EQ(ReadBytes(home_.Path(".config")), "not a folder");
}

// Both "~" copies and both files are written, or nothing changes.
TEST_F(GuiProgram, AnUpgradeThatCannotWriteEveryFileChangesNone) {
    WriteVersion2Settings();
    const std::string userProfile = "FileVersion=2.1\n; the user's profile\n";
    const std::string userPreferences = "FileVersion=2.1\n; the user's preferences\n";
    const struct {
        const char* name;
        // A folder with a file's name makes the write of that one file fail.
        const char* blocked;  // a folder in the place of this file
    } cases[] = {
        {"the profile's copy", "Velsum.cf~"},
        {"the preferences' copy", "Velsum.ini~"},
        {"the preferences", "Velsum.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data folder.
        std::filesystem::remove_all(DataFile(""));
        home_.MakeDirectory(std::string(".config/Velsum/") + c.blocked);
        home_.WriteFile(".config/Velsum/Velsum.cf", userProfile);
        // When Velsum.ini itself is the blocked name it is already a folder, so no preferences
        // file is written.
        if (std::string(c.blocked) != "Velsum.ini") {
            home_.WriteFile(".config/Velsum/Velsum.ini", userPreferences);
        }
        // Listing taken before the run, to show that the failed upgrade changed no entry.
        const std::string before = home_.List(".config/Velsum");
        // Run without a display, so the error goes to standard error as one plain line.
        const Outcome outcome = RunWithoutDisplay(home_.Root(), {"--upgrade", home_.Path("old/Velsum.ini")});
        EXPECT_EQ(outcome.exitCode, 1);
        ASSERT_EQ(outcome.lines.size(), 1u);
        // The error names the file that could not be written.
        EXPECT_NE(outcome.lines[0].find(DataFile(c.blocked)), std::string::npos) << outcome.lines[0];
        EXPECT_EQ(home_.List(".config/Velsum"), before);
        // The profile keeps the user's content, as do the preferences where they are a file.
        EXPECT_EQ(ReadBytes(DataFile("Velsum.cf")), userProfile);
        if (std::string(c.blocked) != "Velsum.ini") {
            EXPECT_EQ(ReadBytes(DataFile("Velsum.ini")), userPreferences);
        }
    }

    // Without a display, the upgrade itself works.
    std::filesystem::remove_all(DataFile(""));
    // The relative path is resolved against the working directory, the home root, which holds
    // old/Velsum.ini.
    const Outcome outcome = RunWithoutDisplay(home_.Root(), {"-u", "old/Velsum.ini"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines, std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(DataFile("Velsum.cf")), ReadBytes(kUpgradeData + "golden/Velsum.cf"));
    EXPECT_EQ(ReadBytes(DataFile("Velsum.ini")), ReadBytes(kUpgradeData + "golden/Velsum.ini"));
}

TEST_F(GuiProgram, OpenRestoresIntoAPrivateFolderAndHandsTheFileToTheDesktop) {
    BuildArchive();
    const std::string record = home_.Path("opened");
    FakeProgram("xdg-open", record);
    const std::vector<std::string> versions = VersionFiles("a.txt");
    ASSERT_EQ(versions.size(), 2u);
    // PATH holds only bin/, so the fake xdg-open is the one the program finds.
    const Outcome outcome = Run({"--open", versions[0]}, {"PATH=" + home_.Path("bin")});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.lines, std::vector<std::string>{});

    // The fake records the path it was given, which is waited for since it may finish after the
    // program.
    const std::string file = OpenedFile(record);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(ReadBytes(file), "a, first version");
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // The restored file lies in a folder directly under TMPDIR.
    EXPECT_EQ(folder.parent_path().string() + "/", home_.Path("tmp/"));
    EXPECT_EQ(folder.filename().string().rfind("Velsum-open-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Two copies of one time stamp, before a purge dropped the older: the restore of the archive
// gives the newer one, a restore or an opening of a version file gives that file.
TEST_F(GuiProgram, OfTwoCopiesOfOneTimeStampTheArchiveGivesTheNewerAndAVersionFileItself) {
    BuildArchive();
    // Two copies of f.txt with one time stamp, written by a helper; copies.older and copies.newer
    // are their paths inside the archive.
    const SameTimeStampCopies copies = WriteSameTimeStampCopies(archive_, "f.txt");
    const struct {
        std::string source;
        const char* content;
    } restores[] = {
        {archive_.Root(), SameTimeStampCopies::kNewerContent},
        {archive_.Path(copies.older), SameTimeStampCopies::kOlderContent},
        {archive_.Path(copies.newer), SameTimeStampCopies::kNewerContent},
    };
    int number = 0;
    for (const auto& c : restores) {
        SCOPED_TRACE(c.source);
        // A fresh folder per case, copies0 to copies2; the shared counter keeps the open records
        // below from reusing these names.
        const std::string out = home_.Path("copies" + std::to_string(number++));
        const Outcome outcome = Run({"--restore", out, c.source});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(out + "/f.txt"), c.content);
    }
    const struct {
        std::string versionFile;
        const char* content;
    } opens[] = {
        {archive_.Path(copies.newer), SameTimeStampCopies::kNewerContent},
        {archive_.Path(copies.older), SameTimeStampCopies::kOlderContent},
    };
    for (const auto& c : opens) {
        SCOPED_TRACE(c.versionFile);
        const std::string record = home_.Path("opened" + std::to_string(number++));
        // A new fake for each open, writing its own record, so a late write of an earlier open
        // cannot be mistaken for this one.
        FakeProgram("xdg-open", record);
        const Outcome outcome = Run({"--open", c.versionFile}, {"PATH=" + home_.Path("bin")});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{});
        const std::string file = OpenedFile(record);
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(ReadBytes(file), c.content);
    }
}

TEST_F(GuiProgram, OpenOfAFolderOrOfNothingSaysSoAndEndsWithOne) {
    BuildArchive();
    const std::string record = home_.Path("opened");
    FakeProgram("xdg-open", record);
    for (const std::string& path :
         {archive_.Root(), std::string(), archive_.Path("missing.vlf"), archive_.Path("Velsum.rule")}) {
        SCOPED_TRACE(path);
        const Outcome outcome = Run({"-o", path}, {"PATH=" + home_.Path("bin")});
        EXPECT_EQ(outcome.exitCode, 1);
        // Each one gets the same error box, with the path as given, and nothing is opened.
        EXPECT_EQ(outcome.lines, std::vector<std::string>{BoxLine(
                                     "Nothing to open: " + path + " is not a version file in an archive.",
                                     wxOK | wxICON_ERROR)});
    }
    // Waits 200 ms so a late xdg-open would have time to write its record before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(record));
    // No Velsum-open- folder was left behind in tmp/.
    EXPECT_EQ(home_.List("tmp").find("Velsum-open-"), std::string::npos);
}

TEST_F(GuiProgram, AdminRestartsTheProgramThroughPkexecOrSaysWhyItCannot) {
    const std::string record = home_.Path("elevated");
    // The fake pkexec records its arguments and exits with 0.
    FakeProgram("pkexec", record);
    for (const char* admin : {"/a", "-a", "--admin"}) {
        SCOPED_TRACE(admin);
        // Removed before each spelling so every record is fresh.
        std::filesystem::remove(record);
        const Outcome outcome = Run({admin}, {"PATH=" + home_.Path("bin")});
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.lines, std::vector<std::string>{});
        // pkexec was waited for: its record is complete.
        EXPECT_EQ(ReadBytes(record), std::filesystem::canonical(kProgram).string() + "\n");
    }
    home_.MakeDirectory("empty");
    // PATH holds only an empty folder, so no pkexec can be found.
    const Outcome outcome = Run({"--admin"}, {"PATH=" + home_.Path("empty")});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.lines,
              std::vector<std::string>{BoxLine(
                  "Velsum cannot restart as administrator: the program pkexec (PolicyKit) is not installed.",
                  wxOK | wxICON_ERROR)});
}

TEST_F(GuiProgram, ASecondStartRaisesTheFirstAndEndsWithZero) {
    // A profile with a task: a first start would run the Quick Start wizard at its first idle.
    WriteOneTaskProfile(home_);
    wxTestProcess first(kProgram, {}, Environment(), STDERR_FILENO);
    // The first start reports "ready" on standard error before the second is started.
    ASSERT_EQ(first.ReadLine(), std::optional<std::string>("ready"));

    const Outcome second = Run({});
    EXPECT_EQ(second.exitCode, 0);
    // The second start shows only this box and exits with 0.
    EXPECT_EQ(second.lines, std::vector<std::string>{BoxLine("Another instance of Velsum is already running",
                                                             wxOK | wxICON_INFORMATION)});
    // The first start then reports that it was raised.
    EXPECT_EQ(first.ReadLine(), std::optional<std::string>("raised"));

    // The first goes on until the session ends, which closes it without asking (also with a
    // task and nothing to run it).
    first.Signal(SIGTERM);
    // SIGTERM ends the first start with 0, and no further lines follow.
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(first.ReadRest(), std::vector<std::string>{});
}

// An empty or version-only profile (or an empty Velsum.ini) beside a good "~" copy: the start
// names the file and asks; Cancel ends with 1 and leaves both files byte for byte.
TEST_F(GuiProgram, ADamagedSettingsFileIsNamedAndCancelEndsWithOneChangingNothing) {
    const struct {
        const char* file;
        std::string damaged;
    } cases[] = {{"Velsum.cf", ""}, {"Velsum.cf", "FileVersion=2.1\n"}, {"Velsum.ini", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.damaged.size()) + " bytes");
        std::filesystem::remove_all(DataFile(""));
        WriteOneTaskProfile(home_);
        // The good content, read before the file is damaged, becomes the "~" copy.
        const std::string good = ReadBytes(DataFile(c.file));
        home_.WriteFile(std::string(".config/Velsum/") + c.file, c.damaged);
        home_.WriteFile(std::string(".config/Velsum/") + c.file + "~", good);
        const std::string listed = home_.List(".config/Velsum");

        // VELSUM_TEST_ANSWER=cancel answers the program's question with Cancel.
        const Outcome outcome = Run({}, {"VELSUM_TEST_ANSWER=cancel"});
        EXPECT_EQ(outcome.exitCode, 1);
        ASSERT_EQ(outcome.lines.size(), 1u);
        // The question is one box line that names the damaged file.
        EXPECT_EQ(outcome.lines[0].rfind("box|Velsum|", 0), 0u) << outcome.lines[0];
        EXPECT_NE(outcome.lines[0].find(DataFile(c.file) + ": no settings in the file"), std::string::npos)
            << outcome.lines[0];
        // The damaged file, its copy and the folder's listing are all unchanged.
        EXPECT_EQ(ReadBytes(DataFile(c.file)), c.damaged);
        EXPECT_EQ(ReadBytes(DataFile(std::string(c.file) + "~")), good);
        EXPECT_EQ(home_.List(".config/Velsum"), listed);
    }
}

// The command table as the program fills it.
struct CommandRow {
    int id;
    const char* name;
    const char* label;
    const char* shortHelp;
    const char* longHelp;
    const char* accelerator;
    // 1 only for RunAsService, whose menu item is checkable; every other command is 0.
    int kind;
    // Whether the image registry holds the lowercased name with a "16x16" suffix, and below with
    // "24x24"; StopTray has only the 16 by 16 picture.
    bool pictures16;
    bool pictures24;
};
// Ids below 6000 are wxWidgets' stock ids for Exit, About, Help and Preferences; the program's own
// run from 6001.
const CommandRow kCommands[] = {
    {5006, "Exit", "E&xit", "Exit", "Exit", "CTRL-Q", 0, false, false},
    {5014, "About", "&About...", "Show about dialog", "Show about dialog", "", 0, false, false},
    {5009, "Help", "&Help...", "Show online help", "Show online help", "F1", 0, false, false},
    {6001, "CheckForUpdates", "&Check For Updates", "Check for updates", "Check for updates", "", 0, false,
     false},
    {6002, "RunAsService", "&Run As Service...", "Run As Service",
     "Run As Service (allows backups when no user is logged in)", "", 1, false, false},
    {5022, "Preferences", "&Preferences...", "Edit preferences", "Edit preferences", "", 0, false, false},
    {6003, "Quickstart", "&Quick Start Wizard...", "Run quick start wizard", "Run quick start wizard", "", 0,
     false, false},
    {6004, "Restore", "&Restore...", "Restore files", "Run Restore Wizard", "", 0, true, true},
    {6005, "RunOnce", "Run &Once", "Run once", "Run backup now (task or archive)", "", 0, true, true},
    {6006, "StartTray", "&Start Schedule", "Start backup schedule",
     "Minimize to system tray and schedule backups", "", 0, true, true},
    {6007, "StopTray", "&Stop Schedule", "Stop backup schedule", "Stop backup schedule and open window", "",
     0, true, false},
    {6008, "ShowLog", "Show &Log", "Show log file", "Show log file", "", 0, true, true},
    {6009, "RuleGroupNew", "New &Task", "Add new task", "Add new backup task", "", 0, true, true},
    {6010, "RuleGroupRemove", "R&emove Task", "Remove task", "Remove backup task and all its directories", "",
     0, true, true},
    {6011, "RuleAdd", "Add &Existing Archive...", "Add existing archive",
     "Add existing backup archive to task", "", 0, true, true},
    {6012, "RuleNew", "&New Archive", "Add new archive", "Create new backup archive and add to task", "", 0,
     true, true},
    {6013, "RuleRemove", "&Remove Archive", "Remove archive", "Remove archive from task", "", 0, true, true},
    {6014, "RuleDuplicate", "Add &Duplicate Archive", "Add duplicate archive",
     "Create duplicate archive and add to task", "", 0, true, true},
    {6015, "RuleUndo", "&Undo", "Undo changes", "Undo archive settings changes since last save", "CTRL-Z", 0,
     true, true},
    {6016, "RuleSave", "&Apply", "Apply changes", "Save and apply archive changes", "CTRL-S", 0, true, true},
    {6018, "Refresh", "&Refresh", "Refresh display", "Refresh display", "", 0, false, false},
    {6019, "ShowTip", "Show &Tip...", "Show tip", "Show tip", "", 0, false, false},
    {6020, "TestMailSettings", "Test", "Test mail settings", "Test mail settings", "", 0, false, false},
};

// Menu ids follow the commands, 6021 to 6029; the "Mac" menus share their labels with the others.
const struct {
    int id;
    const char* name;
    const char* label;
} kMenus[] = {
    {6021, "FileMenu", "&File"},    {6022, "ActionMenu", "&Command"}, {6023, "RuleMenu", "&Edit"},
    {6024, "HelpMenu", "&Help"},    {6025, "MacRuleMenu", "&Edit"},   {6026, "MacActionMenu", "&Command"},
    {6027, "MacHelpMenu", "&Help"}, {6028, "RulePopupMenu", "Rule"},  {6029, "TaskBarPopupMenu", "Schedule"}};

// The main window, which registers the pictures and their aliases; the harness destroys it.
// It builds the controller, so it runs on a fresh data folder with a task (no Quick Start) and
// without tips at start-up.
class GuiProgramWindow : public wxGuiTest {
protected:
    GuiProgramWindow() {
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        // The profile is written before the window, whose controller reads it while it is built.
        WriteOneTaskProfile(home_);
        window_ = new MainWindow;
    }

    TempTree home_;
    // Members are initialised in order of declaration and before the constructor body, so home_
    // exists when its root is read, and HOME is set before MainWindow is built.
    ScopedEnvironment homeVariable_{"HOME", home_.Root()};
    // nullopt unsets the variable, so the configuration goes under the fresh HOME.
    ScopedEnvironment config_{"XDG_CONFIG_HOME", std::nullopt};
    // Services are looked for under the home folder.
    ScopedEnvironment services_{"FW_SERVICE_ROOT", home_.Path("services")};

    // A menu's items: "-" for a separator, else the id, the text and "check" or "bitmap" marks.
    static std::vector<std::string> Items(wxMenu& menu) {
        std::vector<std::string> items;
        for (wxMenuItem* item : menu.GetMenuItems()) {
            if (item->IsSeparator()) {
                items.push_back("-");
                continue;
            }
            // The item label keeps its mnemonic and any accelerator after a tab, for example
            // "E&xit\tCTRL-Q".
            std::string text = std::to_string(item->GetId()) + " " + wxStringToStd(item->GetItemLabel());
            if (item->IsCheckable()) {
                text += " check";
            }
            // Marks only items that carry a valid bitmap.
            if (item->GetBitmap().IsOk()) {
                text += " bitmap";
            }
            items.push_back(text);
        }
        return items;
    }

    MainWindow* window_ = nullptr;
};

TEST_F(GuiProgramWindow, EveryCommandHasItsTextsAcceleratorKindAndPictures) {
    const wxCommandTable& table = wxGetCommandTable();
    const wxImageRegistry& images = wxGetImageRegistry();
    for (const CommandRow& row : kCommands) {
        SCOPED_TRACE(row.name);
        const wxCommandInfo* info = table.FindCommand(row.id);
        ASSERT_NE(info, nullptr);
        // Every text and the kind must match the row; no command turns its menu bitmap off.
        EXPECT_EQ(info->m_name, row.name);
        EXPECT_EQ(info->m_label, row.label);
        EXPECT_EQ(info->m_shortHelp, row.shortHelp);
        EXPECT_EQ(info->m_longHelp, row.longHelp);
        EXPECT_EQ(info->m_accelerator, row.accelerator);
        EXPECT_EQ(info->m_kind, row.kind);
        EXPECT_EQ(info->m_noMenuBitmap, 0);
        // Picture names are the command's name lowercased with a size suffix, for example
        // "restore24x24".
        EXPECT_EQ(images.HasImage(wxString(row.name).Lower() + "16x16"), row.pictures16);
        EXPECT_EQ(images.HasImage(wxString(row.name).Lower() + "24x24"), row.pictures24);
        // An id is either in the program's own range or one of the four stock ids.
        EXPECT_TRUE(row.id >= VelsumCommandFirst || row.id == wxID_EXIT || row.id == wxID_HELP ||
                    row.id == wxID_ABOUT || row.id == wxID_PREFERENCES);
        EXPECT_LT(row.id, VelsumCommandLast);
        // No id is both a command and a menu.
        EXPECT_EQ(table.FindMenu(row.id), nullptr);
    }
    for (const auto& menu : kMenus) {
        SCOPED_TRACE(menu.name);
        const wxMenuInfo* info = table.FindMenu(menu.id);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_name, menu.name);
        EXPECT_EQ(info->m_label, menu.label);
        // No menu carries data.
        EXPECT_EQ(info->m_data, 0);
        EXPECT_EQ(table.FindCommand(menu.id), nullptr);
    }
    // Nothing else in the program's range.
    for (int id = VelsumCommandFirst; id <= VelsumCommandLast; ++id) {
        bool listed = false;
        for (const CommandRow& row : kCommands) {
            listed = listed || row.id == id;
        }
        for (const auto& menu : kMenus) {
            listed = listed || menu.id == id;
        }
        EXPECT_EQ(table.FindCommand(id) != nullptr || table.FindMenu(id) != nullptr, listed) << id;
    }
}

TEST_F(GuiProgramWindow, MenusAreBuiltFromTheIdsInTheirOrder) {
    const struct {
        void (*build)(wxMenu*);
        std::vector<std::string> items;
    } cases[] = {
        {CreateFileMenu,
         {"6002 &Run As Service... check", "5022 &Preferences...", "6003 &Quick Start Wizard...",
          "5006 E&xit\tCTRL-Q"}},
        {CreateEditMenu,
         {"6009 New &Task bitmap", "6010 R&emove Task bitmap", "-", "6012 &New Archive bitmap",
          "6013 &Remove Archive bitmap", "-", "6011 Add &Existing Archive... bitmap",
          "6014 Add &Duplicate Archive bitmap", "-", "6016 &Apply\tCTRL-S bitmap",
          "6015 &Undo\tCTRL-Z bitmap"}},
        {CreateCommandMenu,
         {"6004 &Restore... bitmap", "-", "6005 Run &Once bitmap", "6006 &Start Schedule bitmap",
          "6007 &Stop Schedule bitmap", "-", "6008 Show &Log bitmap"}},
        {CreateHelpMenu,
         {"5009 &Help...\tF1", "6019 Show &Tip...", "-", "6001 &Check For Updates", "-", "5014 &About..."}},
        {CreateRulePopupMenu,
         {"6009 New &Task bitmap", "6010 R&emove Task bitmap", "-", "6012 &New Archive bitmap",
          "6013 &Remove Archive bitmap", "-", "6011 Add &Existing Archive... bitmap",
          "6014 Add &Duplicate Archive bitmap", "-", "6004 &Restore... bitmap", "-",
          "6005 Run &Once bitmap"}},
        {CreateTaskBarPopupMenu,
         {"6001 &Check For Updates", "6007 &Stop Schedule bitmap", "5006 E&xit\tCTRL-Q"}},
    };
    for (const auto& c : cases) {
        wxMenu menu;
        // Each builder fills an empty menu, and the items are compared in order.
        c.build(&menu);
        EXPECT_EQ(Items(menu), c.items);
    }

    wxMenuBar* bar = window_->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // The menu bar has four menus, with Edit before Command.
    ASSERT_EQ(bar->GetMenuCount(), 4u);
    const char* const titles[] = {"&File", "&Edit", "&Command", "&Help"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bar->GetMenuLabel(i), titles[i]);
    }
    // The bar's Edit menu matches what CreateEditMenu builds.
    EXPECT_EQ(Items(*bar->GetMenu(1)), cases[1].items);
}

TEST_F(GuiProgramWindow, ToolbarsAreBuiltFromTheIdsWithTheirPictureSizes) {
    // -1 stands for a separator.
    const std::vector<int> mainTools = {6009, 6010, -1, 6012, 6013, -1, 6004, -1, 6005, 6006, -1, 6008};
    wxToolBar* toolbar = window_->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->GetName(), "toolbar");
    EXPECT_TRUE(toolbar->HasFlag(wxTB_TEXT));
    // Main toolbar pictures are 24 by 24.
    EXPECT_EQ(toolbar->GetToolBitmapSize(), wxSize(24, 24));

    auto toolsOf = [](wxToolBar* bar) {
        std::vector<int> ids;
        for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
            // Separators map to -1; each real tool must carry the command's texts and a bitmap of
            // the bar's size.
            const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
            ids.push_back(tool->IsSeparator() ? -1 : tool->GetId());
            if (!tool->IsSeparator()) {
                const wxCommandInfo* info = wxGetCommandTable().FindCommand(tool->GetId());
                EXPECT_EQ(tool->GetLabel(), info->m_label);
                EXPECT_EQ(tool->GetShortHelp(), info->m_shortHelp);
                EXPECT_EQ(tool->GetLongHelp(), info->m_longHelp);
                EXPECT_EQ(tool->GetNormalBitmap().GetSize(), bar->GetToolBitmapSize());
            }
        }
        return ids;
    };
    EXPECT_EQ(toolsOf(toolbar), mainTools);
    // Events are pumped before the screenshot so the window is drawn; a non-empty result is the
    // saved file's path.
    wxTestPump(300);
    EXPECT_FALSE(wxTestSaveScreenshot(window_, "gui_main_window").empty());

    // A second toolbar on the same window, filled by CreateArchiveToolBar.
    auto* archiveBar = new wxToolBar(window_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxTB_TEXT | wxTB_HORZ_LAYOUT | wxTB_NODIVIDER | wxNO_BORDER, "toolbar");
    CreateArchiveToolBar(archiveBar);
    // The archive toolbar uses 16 by 16 pictures and holds only Apply and Undo, in that order.
    EXPECT_EQ(archiveBar->GetToolBitmapSize(), wxSize(16, 16));
    EXPECT_EQ(toolsOf(archiveBar), (std::vector<int>{6016, 6015}));
}

TEST_F(GuiProgramWindow, EveryPictureIsAPngOfTheSizeInItsNameAndTheAliasesCopyTheirs) {
    const wxImageRegistry& images = wxGetImageRegistry();
    // The count is fixed, so adding or dropping a picture fails here first.
    ASSERT_EQ(VelsumImageCount, 49u);
    for (size_t i = 0; i < VelsumImageCount; ++i) {
        const wxString name = VelsumImages[i].name;
        SCOPED_TRACE(name);
        long width = 0;
        long height = 0;
        // The size is the name's last "<width>x<height>".
        const size_t cross = name.rfind('x');
        size_t start = cross;
        while (start > 0 && wxIsdigit(name[start - 1]) != 0) {
            --start;
        }
        ASSERT_TRUE(name.Mid(start, cross - start).ToLong(&width));
        ASSERT_TRUE(name.Mid(cross + 1).ToLong(&height));
        // A requested size of 0 by 0 returns the picture at its own size.
        const wxImage image = images.GetImage(name, wxSize(0, 0));
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetSize(), wxSize(static_cast<int>(width), static_cast<int>(height)));
        // Every picture has alpha except those whose names start with "quenderly".
        EXPECT_EQ(image.HasAlpha(), !name.StartsWith("quenderly"));
    }
    // The logos are looked up by name and have fixed sizes.
    EXPECT_EQ(images.GetImage("ProductLogo", wxSize(0, 0)).GetSize(), wxSize(96, 96));
    EXPECT_EQ(images.GetImage("CompanyLogo", wxSize(0, 0)).GetSize(), wxSize(121, 32));
    EXPECT_EQ(images.GetImage("ProductSmallLogo", wxSize(0, 0)).GetSize(), wxSize(32, 32));
    // The stoptray 16 by 16 alias shares the data of starttray16x16.
    EXPECT_EQ(images.GetImageData("stoptray16x16"), images.GetImageData("starttray16x16"));
    EXPECT_TRUE(images.HasImage("velsum_running16x16"));
    EXPECT_FALSE(images.HasImage("velsum_running32x32"));
    // A 32 by 32 request for velsum_running still yields that size, although only the 16 by 16
    // picture is registered.
    EXPECT_EQ(images.GetImage("velsum_running", wxSize(32, 32)).GetSize(), wxSize(32, 32));
}

}  // namespace
