// The import of version-1 archives, which keep a marker file named after their last run instead of
// a rule file.
#include <gtest/gtest.h>

#include <string>

#include "ArchiveEnums.h"
#include "ArchiveRule.h"
#include "FWTestTimeZone.h"
#include "FWTime.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

namespace {

// Assigning the result to a namespace-scope constant runs the registration during static
// initialization, before any test starts.
const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

// The settings a rule has before the import; the import changes only some of them.
constexpr FWTime kEarlier = 1000000000;
const char* const kPresetName = "preset";
const char* const kPresetSource = "/home/user/";

// Enabled and smart are set true and the status to Disabled, so the checks can tell which of these
// the import changed. The source directory is set to show that the import keeps it.
void Preset(ArchiveRule& rule, const std::string& directory) {
    rule.SetTargetDirectory(directory);
    rule.SetName(kPresetName);
    rule.SetSourceDirectory(kPresetSource);
    rule.SetStatus(ArchiveRuleStatus::Disabled);
    rule.SetTimeStamp(kEarlier);
    rule.SetEnabled(true);
    rule.SetSmart(true);
}

// Tells whether the time stamp should come from the marker's name or stay at kEarlier.
enum class Time { OfTheMarker, Unchanged };

// Found tells whether the file counts as a marker. In the rows, the last digit picks the status: 1
// gives Success, 2 gives Failure, and anything else gives Disabled. Hex digits may be lower case,
// and a date part that is not hex still gives the status but keeps the earlier time. The prefix
// and the extension must match in case, the digit count must match, and nothing may follow the
// extension.
struct MarkerCase {
    const char* name;
    bool found;
    ArchiveRuleStatus status;
    Time time;
};

// 0x46616800 is 2015-03-01 13:00:00 as a DOS date-time, 0x4661A800 the same day at 21:00:00.
const MarkerCase MarkerCases[] = {
    {"Velsum_46616800_1.vlm", true, ArchiveRuleStatus::Success, Time::OfTheMarker},
    {"Velsum_46616800_2.vlm", true, ArchiveRuleStatus::Failure, Time::OfTheMarker},
    {"Velsum_46616800_3.vlm", true, ArchiveRuleStatus::Disabled, Time::OfTheMarker},
    {"Velsum_46616800_x.vlm", true, ArchiveRuleStatus::Disabled, Time::OfTheMarker},
    {"Velsum_4661a800_1.vlm", true, ArchiveRuleStatus::Success, Time::OfTheMarker},
    {"Velsum_4661680Z_2.vlm", true, ArchiveRuleStatus::Failure, Time::Unchanged},
    {"velsum_46616800_1.vlm", false, ArchiveRuleStatus::Disabled, Time::Unchanged},
    {"Velsum_46616800_1.VLM", false, ArchiveRuleStatus::Disabled, Time::Unchanged},
    {"VELSUM_46616800_1.vlm", false, ArchiveRuleStatus::Disabled, Time::Unchanged},
    {"Velsum_466168000_1.vlm", false, ArchiveRuleStatus::Disabled, Time::Unchanged},
    {"Velsum_46616800_1.vlm.bak", false, ArchiveRuleStatus::Disabled, Time::Unchanged},
};

// Berlin is one hour ahead of UTC and New York five hours behind at the marker's time, so the same
// local 13:00 gives instants six hours apart: 1425211200 and 1425232800.
struct ZoneCase {
    const char* zone;
    // The marker's local times in UTC.
    FWTime at13;
    FWTime at21;
};

const ZoneCase ZoneCases[] = {
    {TestZoneBerlin, 1425211200, 1425240000},
    {TestZoneNewYork, 1425232800, 1425261600},
};

TEST(Version1Import, TheMarkersNameGivesStatusAndTimeOfTheLastRun) {
    for (const ZoneCase& zone : ZoneCases) {
        ScopedTimeZone scoped(zone.zone);
        for (const MarkerCase& marker : MarkerCases) {
            SCOPED_TRACE(std::string(zone.zone) + " " + marker.name);
            // A fresh tree for each row keeps exactly one marker file present at a time.
            TempTree tree;
            tree.MakeDirectory("Old/Docs");
            tree.WriteFile("Old/Docs/" + std::string(marker.name), "");
            const std::string directory = tree.Path("Old/Docs/");
            ArchiveRule rule;
            Preset(rule, directory);

            // FindVersion1Marker gives the marker's full path inside the target directory, or an
            // empty string when there is none.
            EXPECT_EQ(rule.FindVersion1Marker(), marker.found ? directory + marker.name : "");
            EXPECT_EQ(rule.ContainsBackupData(), marker.found);
            EXPECT_EQ(rule.ImportVersion1Archive(), marker.found);

            EXPECT_EQ(rule.GetStatus(), FWVariable<ArchiveRuleStatus>(marker.status));
            FWTime expected = kEarlier;
            if (marker.time == Time::OfTheMarker) {
                // The rows containing "a800" carry the 21:00 time; every other row that has a
                // marker time carries 13:00.
                expected = std::string(marker.name).find("a800") != std::string::npos ? zone.at21 : zone.at13;
            }
            EXPECT_EQ(rule.GetTimeStamp(), FWDateTime(expected));
            // A successful import leaves the rule disabled and not smart, and names it after the
            // last directory in the target path, here "Docs".
            EXPECT_EQ(rule.GetEnabled(), FWBoolean(!marker.found));
            EXPECT_EQ(rule.GetSmart(), FWBoolean(!marker.found));
            EXPECT_EQ(rule.GetName(), FWString(marker.found ? "Docs" : kPresetName));
            EXPECT_EQ(rule.GetSourceDirectory(), FWString(kPresetSource));
            EXPECT_EQ(rule.GetTargetDirectory(), FWString(directory));
        }
    }
}

// Only regular files count as markers.
TEST(Version1Import, ADirectoryNamedLikeAMarkerIsNoMarker) {
    TempTree tree;
    tree.MakeDirectory("Docs/Velsum_46616800_1.vlm");
    ArchiveRule rule;
    Preset(rule, tree.Path("Docs/"));
    EXPECT_EQ(rule.FindVersion1Marker(), "");
    EXPECT_FALSE(rule.ContainsBackupData());
    EXPECT_FALSE(rule.ImportVersion1Archive());
    EXPECT_EQ(rule.GetName(), FWString(kPresetName));
}

TEST(Version1Import, ARuleFileIsBackupDataAndTheImportStillReadsTheMarker) {
    TempTree tree;
    tree.MakeDirectory("Docs");
    // A rule file counts as backup data but is no version-1 archive, so the import gives false
    // until a marker file is written.
    tree.WriteFile("Docs/Velsum.rule", "FileVersion=2.0\n");
    ArchiveRule rule;
    Preset(rule, tree.Path("Docs"));
    EXPECT_TRUE(rule.ContainsBackupData());
    EXPECT_FALSE(rule.ImportVersion1Archive());

    tree.WriteFile("Docs/Velsum_46616800_2.vlm", "");
    EXPECT_TRUE(rule.ContainsBackupData());
    EXPECT_EQ(rule.FindVersion1Marker(), tree.Path("Docs/Velsum_46616800_2.vlm"));
    EXPECT_TRUE(rule.ImportVersion1Archive());
    EXPECT_EQ(rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Failure));
    // A directory given without its separator is named all the same.
    EXPECT_EQ(rule.GetName(), FWString("Docs"));
}

// With no target directory set, the current directory is not searched, even though it holds both
// kinds of file.
TEST(Version1Import, WithoutAnArchiveDirectoryNothingIsLookedFor) {
    TempTree tree;
    tree.WriteFile("Velsum_46616800_1.vlm", "");
    tree.WriteFile("Velsum.rule", "FileVersion=2.0\n");
    ScopedCurrentDirectory current(tree.Root());
    ArchiveRule rule;
    EXPECT_EQ(rule.FindVersion1Marker(), "");
    EXPECT_FALSE(rule.ContainsBackupData());
    EXPECT_FALSE(rule.ImportVersion1Archive());
}

// A target directory that does not exist gives false from both calls and leaves the preset status
// in place.
TEST(Version1Import, AMissingDirectoryHoldsNoBackupData) {
    TempTree tree;
    ArchiveRule rule;
    Preset(rule, tree.Path("missing/"));
    EXPECT_FALSE(rule.ContainsBackupData());
    EXPECT_FALSE(rule.ImportVersion1Archive());
    EXPECT_EQ(rule.GetStatus(), FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Disabled));
}

}  // namespace
