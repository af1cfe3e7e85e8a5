/*
 * Checks the two archive data classes against their shared object interface: a filter that holds
 * one pattern string, and a file version that holds a size, a time stamp, a valid-thru time and a
 * zipped flag. The helper builders set each member through its setter, so every test starts from
 * known values. The tests then check that New gives an empty object of the same class, that Clone
 * and Assign copy values together with their null flags, that IsEqual compares member by member,
 * and that Validate adds notifications only when a rule is broken. The last group checks that
 * handing one class the other class's object raises a bad-cast exception, and that GetClass gives
 * a description only while one is registered.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ArchiveFileVersion.h"
#include "ArchiveFilter.h"
#include "FWTypedClass.h"
#include "source_location.h"

namespace {

// The exception of class FWEBadCast that the action raises, or null when it raises none.
std::unique_ptr<FWEBadCast> BadCastOf(const std::function<void()>& action) {
    // Only FWEBadCast is caught here; any other exception passes on to the test framework and
    // fails the test. The caught object is copied to the heap so that it outlives the catch block.
    try {
        action();
    } catch (const FWEBadCast& e) {
        return std::make_unique<FWEBadCast>(e);
    }
    return nullptr;
}

ArchiveFilter Filter(const std::string& pattern) {
    ArchiveFilter filter;
    filter.SetValue(pattern);
    return filter;
}

// Integer literals convert to FWInteger and FWDateTime at the call sites. A member stays null only
// when a default-constructed null value is passed, as the clone test does for the size.
ArchiveFileVersion Version(const FWInteger& size, const FWDateTime& timeStamp, const FWDateTime& validThru,
                           const FWBoolean& zipped) {
    ArchiveFileVersion version;
    version.SetSize(size);
    version.SetTimeStamp(timeStamp);
    version.SetValidThru(validThru);
    version.SetZipped(zipped);
    return version;
}

TEST(ArchiveFilter, NewFilterHasANullPattern) {
    const ArchiveFilter filter;
    EXPECT_TRUE(filter.GetValue().IsNull());
    // New is called on a filter that has a pattern, to show that the fresh object does not inherit
    // it.
    const std::unique_ptr<FWObject> fresh = Filter("*.txt").New();
    ASSERT_NE(dynamic_cast<ArchiveFilter*>(fresh.get()), nullptr);
    // The static_cast is reached only after the ASSERT above has confirmed the dynamic type.
    EXPECT_TRUE(static_cast<ArchiveFilter&>(*fresh).GetValue().IsNull());
}

TEST(ArchiveFilter, CloneAndAssignCopyThePattern) {
    const ArchiveFilter source = Filter("dir/???*");
    const std::unique_ptr<FWObject> clone = source.Clone();
    ASSERT_NE(dynamic_cast<ArchiveFilter*>(clone.get()), nullptr);
    EXPECT_EQ(static_cast<ArchiveFilter&>(*clone).GetValue(), "dir/???*");

    ArchiveFilter target = Filter("*");
    target.Assign(&source);
    EXPECT_EQ(target.GetValue(), "dir/???*");
    // Self-assignment must keep the pattern and must not clear it before copying.
    target.Assign(&target);
    EXPECT_EQ(target.GetValue(), "dir/???*");
    ArchiveFilter empty;
    // Assigning from a default filter copies its null pattern over the set one instead of skipping
    // it.
    target.Assign(&empty);
    EXPECT_TRUE(target.GetValue().IsNull());
}

TEST(ArchiveFilter, EqualityComparesPatternsByteForByte) {
    const ArchiveFilter filter = Filter("*.txt");
    // A change of case and a trailing space both make a difference, so the comparison does no
    // folding or trimming. A null pattern differs from a set one.
    const std::pair<ArchiveFilter, bool> cases[] = {
        {Filter("*.txt"), true},
        {Filter("*.TXT"), false},
        {Filter("*.txt "), false},
        {ArchiveFilter(), false},
    };
    for (const auto& [other, equal] : cases) {
        EXPECT_EQ(filter.IsEqual(&other), equal) << other.GetValue();
    }
    // Two null patterns compare equal.
    EXPECT_TRUE(ArchiveFilter().IsEqual(std::make_unique<ArchiveFilter>().get()));
}

TEST(ArchiveFilter, ValidateRequiresAPattern) {
    // The list already holds one message, which shows that Validate appends to the list and does
    // not replace it.
    FWNotificationList messages = {FWNotification("earlier", 1)};
    ArchiveFilter().Validate(messages);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].GetText(), "earlier");
    EXPECT_EQ(messages[1].GetText(), "Filter Pattern must not be empty");
    EXPECT_EQ(messages[1].GetCode(), 10021);
    EXPECT_EQ(messages[1].GetSeverity(), FWNotificationSeverity::Info);

    // A lone space passes, so whitespace alone is not treated as an empty pattern.
    for (const char* pattern : {"*", " ", "a"}) {
        FWNotificationList none;
        Filter(pattern).Validate(none);
        EXPECT_TRUE(none.empty()) << pattern;
    }
}

TEST(ArchiveFileVersion, NewVersionHasEveryMemberNull) {
    const ArchiveFileVersion version;
    EXPECT_TRUE(version.GetSize().IsNull());
    EXPECT_TRUE(version.GetTimeStamp().IsNull());
    EXPECT_TRUE(version.GetValidThru().IsNull());
    EXPECT_TRUE(version.GetZipped().IsNull());
    // New on a fully set version must still give all-null members, checked by comparing with a
    // default version.
    const std::unique_ptr<FWObject> fresh = Version(1, 2, 3, true).New();
    ASSERT_NE(dynamic_cast<ArchiveFileVersion*>(fresh.get()), nullptr);
    EXPECT_TRUE(fresh->IsEqual(&version));
}

TEST(ArchiveFileVersion, CloneAndAssignCopyTheMembersWithTheirNullFlags) {
    // The size is passed as a null FWInteger, so Assign must carry that null over the 7 already
    // held by the target.
    const ArchiveFileVersion source = Version(FWInteger(), 1425211200, 1425839410, false);
    const std::unique_ptr<FWObject> clone = source.Clone();
    EXPECT_TRUE(clone->IsEqual(&source));

    ArchiveFileVersion target = Version(7, 1, 2, true);
    target.Assign(&source);
    EXPECT_TRUE(target.GetSize().IsNull());
    EXPECT_EQ(target.GetTimeStamp(), FWDateTime(1425211200));
    EXPECT_EQ(target.GetValidThru(), FWDateTime(1425839410));
    EXPECT_EQ(target.GetZipped(), FWBoolean(false));
    // Self-assignment leaves all four members, including the null size, unchanged.
    target.Assign(&target);
    EXPECT_TRUE(target.IsEqual(&source));
}

TEST(ArchiveFileVersion, EqualityTakesEachMemberAsANullableValue) {
    const ArchiveFileVersion version = Version(4, 100, 200, true);
    // Each case changes one member of the reference version. A null size or a null time stamp must
    // differ from a set one.
    const std::pair<ArchiveFileVersion, bool> cases[] = {
        {Version(4, 100, 200, true), true},           {Version(5, 100, 200, true), false},
        {Version(4, 102, 200, true), false},          {Version(4, 100, 202, true), false},
        {Version(4, 100, 200, false), false},         {Version(FWInteger(), 100, 200, true), false},
        {Version(4, FWDateTime(), 200, true), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(version.IsEqual(&cases[i].first), cases[i].second) << i;
    }
    // A null and a zero differ; two nulls are equal.
    EXPECT_FALSE(Version(0, 0, 0, false).IsEqual(std::make_unique<ArchiveFileVersion>().get()));
    EXPECT_TRUE(ArchiveFileVersion().IsEqual(std::make_unique<ArchiveFileVersion>().get()));
}

TEST(ArchiveFileVersion, ValidateAndClearLeaveEverythingAsItIs) {
    ArchiveFileVersion version = Version(1, 2, 3, true);
    FWNotificationList messages;
    version.Validate(messages);
    ArchiveFileVersion().Validate(messages);
    EXPECT_TRUE(messages.empty());
    // Clear leaves a version's values as they were, as the comparison with a copy of the same
    // values shows.
    version.Clear();
    EXPECT_TRUE(version.IsEqual(std::make_unique<ArchiveFileVersion>(Version(1, 2, 3, true)).get()));
}

// The name labels the trace; text and file are what the raised exception must carry.
struct BadCastCase {
    const char* name;
    std::function<void()> action;
    const char* text;
    const char* file;
};

TEST(DataClasses, AnotherClassRaisesBadCastWithTheClassName) {
    // The objects are static so that the capture-less lambdas in the table can reach them.
    static ArchiveFilter filter;
    static ArchiveFileVersion version;
    // A null pointer passed to Assign raises the same bad cast as an object of the other class.
    const BadCastCase cases[] = {
        {"filter Assign", [] { filter.Assign(&version); }, "Cannot cast to ArchiveFilter",
         "classes/ArchiveFilter.cpp"},
        {"filter IsEqual", [] { filter.IsEqual(&version); }, "Cannot cast to ArchiveFilter",
         "classes/ArchiveFilter.cpp"},
        {"filter Assign null", [] { filter.Assign(nullptr); }, "Cannot cast to ArchiveFilter",
         "classes/ArchiveFilter.cpp"},
        {"version Assign", [] { version.Assign(&filter); }, "Cannot cast to ArchiveFileVersion",
         "classes/ArchiveFileVersion.cpp"},
        {"version IsEqual", [] { version.IsEqual(&filter); }, "Cannot cast to ArchiveFileVersion",
         "classes/ArchiveFileVersion.cpp"},
    };
    for (const BadCastCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<FWEBadCast> raised = BadCastOf(c.action);
        ASSERT_NE(raised, nullptr);
        EXPECT_EQ(raised->GetText(), c.text);
        // Every bad cast carries code 10002, whichever class raises it.
        EXPECT_EQ(raised->GetCode(), 10002);
        EXPECT_TRUE(IsSourceFile(raised->GetFile(), c.file));
    }
}

TEST(DataClasses, CastAcceptsOnlyItsOwnClass) {
    ArchiveFilter filter;
    ArchiveFileVersion version;
    // Cast returns the same pointer for its own class, and null for the other class or for a null
    // pointer, through both the const and the non-const overloads.
    EXPECT_EQ(filter.Cast(static_cast<FWObject*>(&filter)), &filter);
    EXPECT_EQ(filter.Cast(static_cast<FWObject*>(&version)), nullptr);
    EXPECT_EQ(filter.Cast(static_cast<const FWObject*>(&version)), nullptr);
    EXPECT_EQ(version.Cast(static_cast<const FWObject*>(&version)), &version);
    EXPECT_EQ(version.Cast(static_cast<FWObject*>(&filter)), nullptr);
    EXPECT_EQ(version.Cast(static_cast<FWObject*>(nullptr)), nullptr);
}

TEST(DataClasses, GetClassIsTheRegisteredDescriptionOnceThereIsOne) {
    // No description is registered before the block, so GetClass gives null.
    EXPECT_EQ(ArchiveFilter().GetClass(), nullptr);
    EXPECT_EQ(ArchiveFileVersion().GetClass(), nullptr);
    {
        // The descriptions live only within this block. Once they are destroyed at its end,
        // GetClass gives null again, as the check after the block shows.
        const FWTypedClass<ArchiveFilter> filterClass("ArchiveFilter", "FWObject", "", "",
                                                      &ArchiveFilter::ClassInfo);
        const FWTypedClass<ArchiveFileVersion> versionClass("ArchiveFileVersion", "FWObject", "", "",
                                                            &ArchiveFileVersion::ClassInfo);
        EXPECT_EQ(ArchiveFilter().GetClass(), &filterClass);
        EXPECT_EQ(ArchiveFileVersion().GetClass(), &versionClass);
        // CreateInstance on the registered description builds an ArchiveFilter.
        const std::unique_ptr<FWObject> created = filterClass.CreateInstance();
        EXPECT_NE(dynamic_cast<ArchiveFilter*>(created.get()), nullptr);
    }
    EXPECT_EQ(ArchiveFilter().GetClass(), nullptr);
}

}  // namespace
