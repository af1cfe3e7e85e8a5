// The data folder and its files, the profile's proxy default, and the upgrade of version-2
// settings into a current profile and preferences.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveEnums.h"
#include "ArchivePreferences.h"
#include "ArchivePreferencesV2.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "FWBaseType.h"
#include "FWException.h"
#include "FWHTTPMessage.h"
#include "FWIniParser.h"
#include "FWSMTPClient.h"
#include "archive_rule_fixtures.h"
#include "fw_temp_tree.h"

namespace {

const ::testing::Environment* const Schema =
    ::testing::AddGlobalTestEnvironment(new ArchiveSchemaEnvironment);

const std::string kUpgradeData = std::string(VELSUM_TEST_DATA) + "upgrade/";
const char* const kProxyVariables[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Sets the four proxy variables for the scope (nullopt: unset).
class ScopedProxies {
public:
    explicit ScopedProxies(const std::vector<std::optional<std::string>>& values) {
        for (size_t i = 0; i < 4; ++i) {
            variables_.push_back(std::make_unique<ScopedEnvironment>(kProxyVariables[i], values[i]));
        }
    }

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> variables_;
};

TEST(DataFolder, FollowsTheConfigurationFolderOfTheUser) {
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", std::string("/srv/config"));
        EXPECT_EQ(ArchiveProfile::GetDataDirectory(), "/srv/config/Velsum/");
        EXPECT_EQ(ArchiveProfile::GetProfilePath(), "/srv/config/Velsum/Velsum.cf");
        EXPECT_EQ(ArchiveProfile::GetPreferencesPath(), "/srv/config/Velsum/Velsum.ini");
    }
    ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment home("HOME", std::string("/home/tester"));
    EXPECT_EQ(ArchiveProfile::GetDataDirectory(), "/home/tester/.config/Velsum/");
    EXPECT_EQ(ArchiveProfile::GetProfilePath(), "/home/tester/.config/Velsum/Velsum.cf");
}

TEST(ProfileDefaults, TheUpdateProxyComesFromTheEnvironment) {
    struct Case {
        std::vector<std::optional<std::string>> values;  // https_proxy, HTTPS_PROXY, http_proxy, HTTP_PROXY
        const char* proxy;
    };
    const std::optional<std::string> unset;
    const Case cases[] = {
        {{unset, unset, unset, unset}, ""},
        {{std::string("proxy.example.com:3128"), unset, unset, unset}, "proxy.example.com:3128"},
        {{std::string("http://proxy.example.com:3128/"), unset, unset, unset}, "proxy.example.com:3128"},
        // Credentials never reach the profile, which is stored in clear.
        {{std::string("http://user:secret@proxy.example.com:3128"), unset, unset, unset},
         "proxy.example.com:3128"},
        {{std::string("http://user:p@ss@proxy.example.com:3128"), unset, unset, unset},
         "proxy.example.com:3128"},
        {{unset, std::string("secure.example.com:443"), std::string("plain.example.com:80"), unset},
         "secure.example.com:443"},
        {{std::string("first.example.com:1"), std::string("second.example.com:2"), unset, unset},
         "first.example.com:1"},
        {{std::string(""), unset, std::string("plain.example.com:8080"), unset}, "plain.example.com:8080"},
        {{unset, unset, unset, std::string("http://[::1]:3128")}, "[::1]:3128"},
    };
    for (const Case& c : cases) {
        ScopedProxies proxies(c.values);
        EXPECT_EQ(ArchiveProfile().GetCheckForUpdatesProxy(), c.proxy);
    }
}

TEST(ProfileSettings, ServerErrorsNameTheSettingsAsTheUserSeesThem) {
    EXPECT_EQ(std::string(ArchiveProfile::ClassInfo->FindMember("MailServer")->GetLabel()),
              FWSMTPServerSetting);
    EXPECT_EQ(std::string(ArchiveProfile::ClassInfo->FindMember("CheckForUpdatesProxy")->GetLabel()),
              FWHTTPProxySetting);
}

TEST(Version2, CopyMembersToSetsTheOptionsOfAProfileNullsIncluded) {
    ScopedProxies proxies({std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ArchivePreferencesV2 old;
    old.SetCheckForUpdates(false);
    old.SetCheckForUpdatesProxy("proxy.example.com:3128");
    old.SetCodePage(1252u);
    old.SetDetailedLogging(true);
    old.SetMailRecipient("admin@example.com");
    old.SetMailSender("velsum@example.com");
    old.SetMailServer("mail.example.com");
    old.SetMaxLogFileDays(FWInteger());
    old.SetMaxLogFileSize(FWInteger());
    old.SetProfileName("/old/Profile.cf");
    old.SetSMTPNotification(ArchiveSMTPNotification::Always);
    old.SetStatisticsTimeFrame(86400);
    old.SetStatisticsTimeSkip(FWInteger());
    old.SetStrict(FWBoolean());
    old.SetVerify(true);
    old.SetMainFormWidth(1024);

    ArchiveProfile profile;
    profile.SetSkipLocked(false);
    profile.GetRuleGroups().push_back(std::make_unique<ArchiveRuleGroup>());
    old.CopyMembersTo(&profile);

    EXPECT_EQ(profile.GetCheckForUpdates(), FWBoolean(false));
    EXPECT_EQ(profile.GetCheckForUpdatesProxy(), "proxy.example.com:3128");
    EXPECT_EQ(profile.GetCodePage(), FWUnsigned(1252u));
    EXPECT_EQ(profile.GetDetailedLogging(), FWBoolean(true));
    EXPECT_EQ(profile.GetMailRecipient(), "admin@example.com");
    EXPECT_EQ(profile.GetMailSender(), "velsum@example.com");
    EXPECT_EQ(profile.GetMailServer(), "mail.example.com");
    EXPECT_TRUE(profile.GetMaxLogFileDays().IsNull());
    EXPECT_TRUE(profile.GetMaxLogFileSize().IsNull());
    EXPECT_EQ(profile.GetSMTPNotification(),
              FWVariable<ArchiveSMTPNotification>(ArchiveSMTPNotification::Always));
    EXPECT_EQ(profile.GetStatisticsTimeFrame(), FWInteger(86400));
    EXPECT_TRUE(profile.GetStatisticsTimeSkip().IsNull());
    EXPECT_TRUE(profile.GetStrict().IsNull());
    EXPECT_EQ(profile.GetVerify(), FWBoolean(true));
    // What has no counterpart stays.
    EXPECT_EQ(profile.GetSkipLocked(), FWBoolean(false));
    EXPECT_EQ(profile.GetRuleGroups().size(), 1u);

    // Into preferences only the options that they have: none; the window settings stay.
    ArchivePreferences preferences;
    old.CopyMembersTo(&preferences);
    EXPECT_EQ(preferences.GetMainFormWidth(), FWInteger(576));

    EXPECT_THROW(old.CopyMembersTo(nullptr), FWECastFromNull);
}

// Runs the upgrade with the data folder in a temporary tree, in a fixed zone and without proxy
// variables, so that the files written depend on the fixture alone.
class UpgradeFixture : public ::testing::Test {
protected:
    std::string DataFile(const std::string& name) const { return tree.Path("config/Velsum/" + name); }

    TempTree tree;
    ScopedTimeZone zone{"UTC"};
    ScopedProxies proxies{{std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    ScopedEnvironment config{"XDG_CONFIG_HOME", tree.Path("config")};
    // The version-2 file names its profile file relative to the folder it was used in.
    ScopedCurrentDirectory current{kUpgradeData + "version2"};
};

TEST_F(UpgradeFixture, Version2SettingsBecomeTheGoldenProfileAndPreferences) {
    ArchivePreferencesV2::Upgrade(kUpgradeData + "version2/Velsum.ini");

    EXPECT_EQ(ReadBytes(DataFile("Velsum.cf")), ReadBytes(kUpgradeData + "golden/Velsum.cf"));
    EXPECT_EQ(ReadBytes(DataFile("Velsum.ini")), ReadBytes(kUpgradeData + "golden/Velsum.ini"));
    EXPECT_EQ(tree.List("config/Velsum"), "Velsum.cf,Velsum.ini");

    // The objects equal those of the golden files.
    ArchiveProfile profile;
    ArchivePreferences preferences;
    ArchivePreferencesV2::ReadVersion2Settings(kUpgradeData + "version2/Velsum.ini", profile, preferences);
    ArchiveProfile goldenProfile;
    FWIniParser("2.1").ReadObject(&goldenProfile, ReadBytes(kUpgradeData + "golden/Velsum.cf"));
    ArchivePreferences goldenPreferences;
    FWIniParser("2.1").ReadObject(&goldenPreferences, ReadBytes(kUpgradeData + "golden/Velsum.ini"));
    EXPECT_TRUE(profile.IsEqual(&goldenProfile));
    EXPECT_TRUE(preferences.IsEqual(&goldenPreferences));
    EXPECT_EQ(profile.GetRuleGroups().size(), 2u);
    EXPECT_EQ(profile.GetSkipLocked(), FWBoolean(true));

    // A second upgrade keeps the files it replaces under their "~" names.
    ArchivePreferencesV2::Upgrade(kUpgradeData + "version2/Velsum.ini");
    EXPECT_EQ(tree.List("config/Velsum"), "Velsum.cf,Velsum.cf~,Velsum.ini,Velsum.ini~");
    EXPECT_EQ(ReadBytes(DataFile("Velsum.cf~")), ReadBytes(kUpgradeData + "golden/Velsum.cf"));
}

TEST_F(UpgradeFixture, AProfileFileThatCannotBeReadStopsTheUpgradeBeforeAnyWrite) {
    tree.WriteFile("Velsum.ini", "FileVersion=2.0\n\n[ArchivePreferences]\n\nProfileName=\"" +
                                     tree.Path("none.cf") + "\"\nTipIndex=\"3\"\n");
    EXPECT_THROW(ArchivePreferencesV2::Upgrade(tree.Path("Velsum.ini")), FWException);
    // A missing preferences file names no profile file at all.
    EXPECT_THROW(ArchivePreferencesV2::Upgrade(tree.Path("missing.ini")), FWException);
    // A preferences file of another version is refused.
    tree.WriteFile("current.ini", "FileVersion=2.1\n\n[ArchivePreferences]\n\n");
    EXPECT_THROW(ArchivePreferencesV2::Upgrade(tree.Path("current.ini")), FWException);
    // A hand-written archive section whose path leaves out the profile: the profile would be
    // written without it.
    tree.WriteFile("stray.cf",
                   "FileVersion=2.0\n\n[ArchiveProfile]\n\n[ArchiveProfile\\RuleGroups\\ArchiveRuleGroup]\n\n"
                   "Name=\"Daily\"\n\n[ArchiveRuleGroup\\RuleProxies\\ArchiveRuleProxy]\n\nName=\"Docs\"\n");
    tree.WriteFile("stray.ini", "FileVersion=2.0\n\n[ArchivePreferences]\n\nProfileName=\"" +
                                    tree.Path("stray.cf") + "\"\n");
    std::string raised;
    try {
        ArchivePreferencesV2::Upgrade(tree.Path("stray.ini"));
    } catch (const FWException& error) {
        raised = error.GetText();
    }
    EXPECT_NE(raised.find(tree.Path("stray.cf") + ": parse operation failed (an object of class "
                                                  "ArchiveRuleProxy outside every ArchiveProfile, line 9)"),
              std::string::npos)
        << raised;
    EXPECT_FALSE(tree.Exists("config"));
}

TEST_F(UpgradeFixture, ADataFolderThatCannotBeMadeFailsTheUpgrade) {
    tree.WriteFile("config", "a file where the folder should be");
    EXPECT_THROW(ArchivePreferencesV2::Upgrade(kUpgradeData + "version2/Velsum.ini"), FWException);
    EXPECT_EQ(tree.Read("config"), "a file where the folder should be");
}

// An upgrade killed between its renames, at each of them: the next upgrade removes what the
// killed one left and its "~" copies still hold the files from before the first upgrade.
int commitsBeforeKill = -1;

void KillAtTheChosenCommit(const std::string&) {
    if (commitsBeforeKill-- == 0) {
        ::raise(SIGKILL);
    }
}

// Runs the upgrade in a child process that is killed just before its rename number commit
// (counted from 0). True when it was killed there.
bool UpgradeKilledBeforeCommit(int commit) {
    const pid_t child = ::fork();
    if (child == 0) {
        commitsBeforeKill = commit;
        ArchiveUpgradeCommitHook = KillAtTheChosenCommit;
        try {
            ArchivePreferencesV2::Upgrade(kUpgradeData + "version2/Velsum.ini");
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

class KilledUpgrade : public UpgradeFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        tree.MakeDirectory("config/Velsum");
        tree.WriteFile("config/Velsum/Velsum.cf", kProfileBefore, 0600);
        tree.WriteFile("config/Velsum/Velsum.ini", kPreferencesBefore, 0600);
    }
    void ExpectUpgradedWithCopiesFromBefore() {
        EXPECT_EQ(tree.List("config/Velsum"), "Velsum.cf,Velsum.cf~,Velsum.ini,Velsum.ini~");
        EXPECT_EQ(ReadBytes(DataFile("Velsum.cf~")), kProfileBefore);
        EXPECT_EQ(ReadBytes(DataFile("Velsum.ini~")), kPreferencesBefore);
        EXPECT_EQ(ReadBytes(DataFile("Velsum.cf")), ReadBytes(kUpgradeData + "golden/Velsum.cf"));
        EXPECT_EQ(ReadBytes(DataFile("Velsum.ini")), ReadBytes(kUpgradeData + "golden/Velsum.ini"));
    }

    static constexpr const char* kProfileBefore = "the profile before the upgrade\n";
    static constexpr const char* kPreferencesBefore = "the preferences before the upgrade\n";
};

// The renames: Velsum.cf~, Velsum.ini~, Velsum.cf, Velsum.ini.
INSTANTIATE_TEST_SUITE_P(Renames, KilledUpgrade, ::testing::Values(0, 1, 2, 3));

TEST_P(KilledUpgrade, TheNextUpgradeCleansUpAndKeepsTheCopiesFromBefore) {
    ASSERT_TRUE(UpgradeKilledBeforeCommit(GetParam()));
    EXPECT_TRUE(tree.Exists("config/Velsum/Velsum.upgrade"));

    ArchivePreferencesV2::Upgrade(kUpgradeData + "version2/Velsum.ini");

    ExpectUpgradedWithCopiesFromBefore();
}

TEST_P(KilledUpgrade, AnUpgradeKilledAgainAfterAnInterruptedOneStillKeepsThem) {
    ASSERT_TRUE(UpgradeKilledBeforeCommit(3));
    // The second upgrade copies only Velsum.ini: Velsum.ini~, Velsum.cf, Velsum.ini.
    if (GetParam() < 3) {
        ASSERT_TRUE(UpgradeKilledBeforeCommit(GetParam()));
    }

    ArchivePreferencesV2::Upgrade(kUpgradeData + "version2/Velsum.ini");

    ExpectUpgradedWithCopiesFromBefore();
}

}  // namespace
