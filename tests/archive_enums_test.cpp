/*
 * Checks that the archive engine's enumerations turn values into stored names and names back into
 * values, both directly and through FWVariable, all with the neutral string converter. Before any
 * test runs, a suite fixture registers each enumeration with FWClassRegistry from its name array,
 * skipping any type name already present, and then sorts the registry. The tests fix a few exact
 * names, how unknown names and unnamed values read, and how a null variable matches empty text.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "ArchiveEnums.h"
#include "FWClassRegistry.h"

namespace {

const FWStringConverter& Neutral() {
    return FWStringConverter::Neutral();
}

// Value i gets names[i], so the array order sets the numeric values; for example names[2] is
// registered as 2.
template <size_t N>
void RegisterOnce(const std::string& typeName, const char* const (&names)[N]) {
    FWClassRegistry& registry = FWClassRegistry::Instance();
    // An enumeration already registered under this name is kept as it is, so its names win and no
    // duplicate is added.
    if (registry.FindEnum(typeName) != nullptr) {
        return;
    }
    auto enumeration = std::make_unique<FWEnum>(typeName);
    for (size_t value = 0; value < N; ++value) {
        enumeration->AddValue(static_cast<int>(value), names[value]);
    }
    registry.AddEnum(std::move(enumeration));
}

// The schema registration's enumerations, registered here unless the binary already has them.
class ArchiveEnums : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterOnce("FWArchiveFileStatus", ArchiveFileStatusNames);
        RegisterOnce("FWArchiveRuleStatus", ArchiveRuleStatusNames);
        RegisterOnce("FWArchiveSMTPNotification", ArchiveSMTPNotificationNames);
        RegisterOnce("FWArchiveScanMode", ArchiveScanModeNames);
        RegisterOnce("FWFWFileTimeType", ArchiveFileTimeTypeNames);
        // Sort runs once, after all five enumerations have been added.
        FWClassRegistry::Instance().Sort();
    }
};

// Every value of E has its name, and the name reads back as the value, also through FWVariable.
template <class E, size_t N>
void ExpectNamesBothWays(const char* const (&names)[N]) {
    // Casting the index to E assumes the enumerators run from 0 to N-1 in array order; each index
    // is checked in both directions.
    for (size_t i = 0; i < N; ++i) {
        const E value = static_cast<E>(i);
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(FWEnumToString(value, Neutral()), names[i]);
        EXPECT_EQ(FWEnumFromString<E>(names[i], Neutral()), value);

        FWVariable<E> variable(value);
        EXPECT_EQ(variable.ToString(Neutral()), names[i]);
        // Starts as a default-constructed variable, so it matches variable only if FromString sets
        // the value.
        FWVariable<E> read;
        read.FromString(names[i], Neutral());
        EXPECT_EQ(read, variable);
    }
}

TEST_F(ArchiveEnums, EveryValueHasItsStoredName) {
    ExpectNamesBothWays<ArchiveRuleStatus>(ArchiveRuleStatusNames);
    ExpectNamesBothWays<ArchiveScanMode>(ArchiveScanModeNames);
    ExpectNamesBothWays<ArchiveSMTPNotification>(ArchiveSMTPNotificationNames);
    ExpectNamesBothWays<ArchiveFileStatus>(ArchiveFileStatusNames);
    ExpectNamesBothWays<FWFileTimeType>(ArchiveFileTimeTypeNames);
}

TEST_F(ArchiveEnums, NamesMatchTheEnumerators) {
    EXPECT_EQ(FWEnumToString(ArchiveRuleStatus::UserInterrupt, Neutral()), "User Interrupt");
    EXPECT_EQ(FWEnumToString(ArchiveRuleStatus::Unknown, Neutral()), "Unknown");
    EXPECT_EQ(FWEnumToString(ArchiveScanMode::TimeOfDay, Neutral()), "Time-Of-Day");
    EXPECT_EQ(FWEnumToString(ArchiveSMTPNotification::OnError, Neutral()), "Send E-Mail on Error(s) Only");
    EXPECT_EQ(FWEnumToString(ArchiveSMTPNotification::Always, Neutral()), "Always Send E-Mail When Finished");
    EXPECT_EQ(FWEnumToString(ArchiveFileStatus::Archived, Neutral()), "Archived");
    EXPECT_EQ(FWEnumToString(FWFileTimeType::Local, Neutral()), "Local");
}

TEST_F(ArchiveEnums, UnknownNamesReadAsZeroAndUnnamedValuesAsEmptyText) {
    // Lookup is case-sensitive: "failure" finds no name and reads as value 0 (Success), while
    // "Failure" finds its own value.
    EXPECT_EQ(FWEnumFromString<ArchiveRuleStatus>("failure", Neutral()), ArchiveRuleStatus::Success);
    EXPECT_EQ(FWEnumFromString<ArchiveRuleStatus>("Failure", Neutral()), ArchiveRuleStatus::Failure);
    EXPECT_EQ(FWEnumFromString<FWFileTimeType>("gmt", Neutral()), FWFileTimeType::Auto);
    EXPECT_EQ(FWEnumFromString<FWFileTimeType>("UTC", Neutral()), FWFileTimeType::Auto);
    // Only whole names match: "On request" and a bare "Always" each read as the value 0 of their
    // type.
    EXPECT_EQ(FWEnumFromString<ArchiveScanMode>("On request", Neutral()), ArchiveScanMode::Interval);
    EXPECT_EQ(FWEnumFromString<ArchiveSMTPNotification>("Always", Neutral()), ArchiveSMTPNotification::Never);
    // Values outside the name table, such as 7 or -1, give empty text.
    EXPECT_EQ(FWEnumToString(static_cast<ArchiveRuleStatus>(7), Neutral()), "");
    EXPECT_EQ(FWEnumToString(static_cast<ArchiveFileStatus>(-1), Neutral()), "");
}

TEST_F(ArchiveEnums, NullValueAndEmptyTextMeetWithoutALookup) {
    const FWVariable<ArchiveRuleStatus> null;
    EXPECT_EQ(null.ToString(Neutral()), "");
    // Starts as Failure, so IsNull can only pass if reading empty text clears the value.
    FWVariable<ArchiveRuleStatus> read(ArchiveRuleStatus::Failure);
    read.FromString("", Neutral());
    EXPECT_TRUE(read.IsNull());
    // Null differs from Success even though Success is value 0, the value unknown names read as.
    EXPECT_NE(null, FWVariable<ArchiveRuleStatus>(ArchiveRuleStatus::Success));
}

}  // namespace
