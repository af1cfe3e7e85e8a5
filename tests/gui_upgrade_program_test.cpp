// The GUI program's upgrade mode as a user runs it: "Velsum --upgrade <file>" without a display,
// in a home and configuration folder of its own, for files it cannot upgrade and with its data
// folder on a full disk. Each failure ends with 1 and one line that names the file at fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fw_service_process.h"
#include "fw_temp_tree.h"

namespace {

const std::string kProgram = VELSUM_PROGRAM;
const std::string kUpgradeData = std::string(VELSUM_TEST_DATA) + "upgrade/";
constexpr int kSkipped = 77;
constexpr size_t kMostFreePages = 8;
const char* const kListed = "in the data folder: ";

// Run by unshare(1) in a mount namespace of its own: a tmpfs of the size at the configuration
// folder, taken whole by a filler file but for the pages left free; then the upgrade, and the
// entries of the data folder it leaves. Arguments: folder, size, free pages, program, file.
const char* const kOnASmallDisk =
    "mount -t tmpfs -o size=\"$2\" tmpfs \"$1\" || exit 77\n"
    "dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null\n"
    "truncate -s -$(($3 * 4096)) \"$1/filler\" || exit 77\n"
    "\"$4\" --upgrade \"$5\"\n"
    "code=$?\n"
    "if [ -d \"$1/Velsum\" ]; then ls -A \"$1/Velsum\" | sed 's/^/in the data folder: /'; fi\n"
    "exit $code\n";

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// HOME and XDG_CONFIG_HOME in the fixture's tree (see ServiceProcessTest), and no display.
class UpgradeProgram : public ServiceProcessTest {
protected:
    void SetUp() override {
        ServiceProcessTest::SetUp();
        tree_.MakeDirectory("old");
    }

    // The version-2 fixture in old/, its profile named by its full path.
    std::string WriteVersion2Settings(const std::string& profile) const {
        std::string preferences = ReadBytes(kUpgradeData + "version2/Velsum.ini");
        const std::string relative = "ProfileName=\"Profile.cf\"";
        preferences.replace(preferences.find(relative), relative.size(),
                            "ProfileName=\"" + tree_.Path("old/" + profile) + "\"");
        tree_.WriteFile("old/Velsum.ini", preferences);
        return tree_.Path("old/Velsum.ini");
    }

    ScopedEnvironment display_{"DISPLAY", std::nullopt};
    ScopedEnvironment wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(UpgradeProgram, AFileItCannotUpgradeIsNamedWithWhatIsWrong) {
    const std::string bogus = "FileVersion=2.0\n\n[Bogus]\n";
    const struct {
        const char* name;
        std::string preferences;  // written to old/Velsum.ini unless empty
        std::string profile;      // written to old/Profile.cf unless empty
        std::string named;        // the file at fault
        std::string error;
    } cases[] = {
        {"another version", "FileVersion=2.1\n\n[ArchivePreferences]\n\nTipIndex=\"3\"\n", "",
         "old/Velsum.ini", "parse operation failed (version not supported)"},
        {"bad content", bogus, "", "old/Velsum.ini", "parse operation failed (parse error: [Bogus])"},
        {"missing", "", "", "old/Velsum.ini", "the file is missing"},
        {"without settings", "FileVersion=2.0\n\n[ArchivePreferences]\n\nTipIndex=\"3\"\n", "",
         "old/Velsum.ini", "no settings in the file"},
        {"profile missing", "version 2", "", "old/Profile.cf", "the file is missing"},
        {"profile of another version", "version 2", "FileVersion=2.1\n", "old/Profile.cf",
         "parse operation failed (version not supported)"},
        {"bad profile", "version 2", bogus, "old/Profile.cf",
         "parse operation failed (parse error: [Bogus])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(tree_.Path("old"));
        tree_.MakeDirectory("old");
        if (c.preferences == "version 2") {
            WriteVersion2Settings("Profile.cf");
        } else if (!c.preferences.empty()) {
            tree_.WriteFile("old/Velsum.ini", c.preferences);
        }
        if (!c.profile.empty()) {
            tree_.WriteFile("old/Profile.cf", c.profile);
        }
        const ProgramResult outcome = RunProgram(kProgram, {"--upgrade", tree_.Path("old/Velsum.ini")});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.output, tree_.Path(c.named) + ": " + c.error + "\n");
        EXPECT_FALSE(tree_.Exists("config/Velsum"));
    }
}

// The disk holds fewer pages than the upgrade writes: the profile, the preferences and the
// journal of the renames each take one. Every run that finds no room names the file it could not
// write and leaves no file behind; with room for all, the upgrade is done.
TEST_F(UpgradeProgram, OnAFullDiskTheFileThatFindsNoRoomIsNamed) {
    const std::string preferences = WriteVersion2Settings("Profile.cf");
    tree_.WriteFile("old/Profile.cf", ReadBytes(kUpgradeData + "version2/Profile.cf"));
    const std::string data = tree_.Path("config/Velsum/");
    std::vector<std::string> named;
    ProgramResult outcome;
    for (size_t freePages = 0; freePages <= kMostFreePages && outcome.exitCode != 0; ++freePages) {
        SCOPED_TRACE(std::to_string(freePages) + " pages free");
        outcome = RunProgram("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c",
                                                  kOnASmallDisk, "sh", tree_.Path("config"), "256k",
                                                  std::to_string(freePages), kProgram, preferences});
        if (outcome.exitCode == kSkipped) {
            GTEST_SKIP() << "mounting a small file system is not permitted here";
        }
        if (outcome.exitCode != 0) {
            EXPECT_EQ(outcome.exitCode, 1);
            const size_t end = outcome.output.find(": write operation failed (No space left on device)\n");
            EXPECT_EQ(outcome.output.rfind(data, 0), 0u) << outcome.output;
            named.push_back(end == std::string::npos || end < data.size()
                                ? outcome.output
                                : outcome.output.substr(data.size(), end - data.size()));
            // The one line, and nothing left in the data folder.
            EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << outcome.output;
        }
    }
    EXPECT_EQ(named, (std::vector<std::string>{"Velsum.cf", "Velsum.ini", "Velsum.upgrade"}));
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, std::string(kListed) + "Velsum.cf\n" + kListed + "Velsum.ini\n");
}

}  // namespace
