#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFileVersion.h"
#include "ArchiveFileVersionList.h"
#include "FWException.h"
#include "FWStringUtils.h"
#include "FWTestTimeZone.h"
#include "FWTime.h"

namespace {

// 2015-03-01 12:00:00 UTC and 2015-03-08 18:30:10 UTC.
constexpr FWTime March1Noon = 1425211200;
constexpr FWTime March8Evening = 1425839410;
// 1980-01-01 00:00:00 UTC and 2107-12-31 23:59:58 UTC, where DOS date-times end.
constexpr FWTime Dos1980 = 315532800;
constexpr FWTime Dos2107 = FWTimeMax - 1;

ArchiveFileVersion Version(FWTime timeStamp, FWTime validThru, bool zipped) {
    ArchiveFileVersion version;
    version.SetTimeStamp(timeStamp);
    version.SetValidThru(validThru);
    version.SetZipped(zipped);
    return version;
}

TEST(VersionName, ZippedVersionInUtcBuildsAndParsesBack) {
    const ArchiveFileVersion version = Version(March1Noon, March8Evening, true);
    EXPECT_EQ(version.GetFileNameSuffix(true), "_46616000_466893C5.zip");

    ArchiveFileVersion parsed;
    parsed.SetSize(12);
    ASSERT_TRUE(parsed.ParseFileNameSuffix("_46616000_466893C5.zip", true));
    EXPECT_EQ(parsed.GetTimeStamp(), FWDateTime(March1Noon));
    EXPECT_EQ(parsed.GetValidThru(), FWDateTime(March8Evening));
    EXPECT_EQ(parsed.GetZipped(), FWBoolean(true));
    EXPECT_EQ(parsed.GetSize(), FWInteger(12));
}

TEST(VersionName, PlainCopyEndsInVlfAndBothFormsMatchTheScanPatterns) {
    const FWString plain = Version(March1Noon, March8Evening, false).GetFileNameSuffix(true);
    const FWString zipped = Version(March1Noon, March8Evening, true).GetFileNameSuffix(true);
    EXPECT_EQ(plain, "_46616000_466893C5.vlf");
    EXPECT_EQ(plain.size(), ArchiveFileVersion::FileNameSuffixLength);
    EXPECT_TRUE(FWWildcardMatch(ArchiveFileVersion::PlainSuffixPattern, plain));
    EXPECT_FALSE(FWWildcardMatch(ArchiveFileVersion::PlainSuffixPattern, zipped));
    EXPECT_TRUE(FWWildcardMatch(ArchiveFileVersion::ZippedSuffixPattern, zipped));
    EXPECT_EQ(std::string(ArchiveFileVersion::PlainSuffixPattern), "_????????_????????.vlf");
    EXPECT_EQ(std::string(ArchiveFileVersion::ZippedSuffixPattern), "_????????_????????.zip");
}

TEST(VersionName, OddSecondsBuildTheEvenSecondBeforeAndParseToIt) {
    const FWString odd = Version(March1Noon + 1, March8Evening + 1, false).GetFileNameSuffix(true);
    EXPECT_EQ(odd, Version(March1Noon, March8Evening, false).GetFileNameSuffix(true));

    ArchiveFileVersion parsed;
    ASSERT_TRUE(parsed.ParseFileNameSuffix(odd, true));
    EXPECT_EQ(parsed.GetTimeStamp(), FWDateTime(March1Noon));
    EXPECT_EQ(parsed.GetValidThru(), FWDateTime(March8Evening));
}

struct ClampCase {
    FWTime time;
    const char* digits;
    FWTime parsed;
};

TEST(VersionName, TimesOutsideDosRangeClampTo1980And2107) {
    const ClampCase cases[] = {
        {157766400, "00210000", Dos1980},   // 1975-01-01
        {0, "00210000", Dos1980},           // 1970-01-01
        {-1, "00210000", Dos1980},          // before 1970
        {Dos1980, "00210000", Dos1980},     // the first DOS second itself
        {FWTimeMax, "FF9FBF7D", Dos2107},   // 2107-12-31 23:59:59
        {4356748800, "FF9FBF7D", Dos2107},  // 2108-01-23
        {FWTimeMax + 86400 * 400, "FF9FBF7D", Dos2107},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.time);
        const FWString suffix = Version(c.time, c.time, false).GetFileNameSuffix(true);
        EXPECT_EQ(suffix, std::string("_") + c.digits + "_" + c.digits + ".vlf");
        ArchiveFileVersion parsed;
        ASSERT_TRUE(parsed.ParseFileNameSuffix(suffix, true));
        EXPECT_EQ(parsed.GetTimeStamp(), FWDateTime(c.parsed));
        EXPECT_EQ(parsed.GetValidThru(), FWDateTime(c.parsed));
    }
}

struct ZoneCase {
    const char* zone;
    const char* suffix;     // built in local time
    FWTime timeStampShift;  // parsing it as UTC moves the times by the zone's offset
    FWTime validThruShift;
};

TEST(VersionName, LocalTimeNamesHoldTheLocalClockReading) {
    // New York changes to daylight saving time on 2015-03-08, between the two times.
    const ZoneCase cases[] = {
        {TestZoneBerlin, "_46616800_46689BC5.zip", 3600, 3600},
        {TestZoneNewYork, "_46613800_466873C5.zip", -5 * 3600, -4 * 3600},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.zone);
        const ScopedTimeZone zone(c.zone);
        const ArchiveFileVersion version = Version(March1Noon, March8Evening, true);
        EXPECT_EQ(version.GetFileNameSuffix(false), c.suffix);
        EXPECT_EQ(version.GetFileNameSuffix(true), "_46616000_466893C5.zip");

        ArchiveFileVersion local;
        ASSERT_TRUE(local.ParseFileNameSuffix(c.suffix, false));
        EXPECT_EQ(local.GetTimeStamp(), FWDateTime(March1Noon));
        EXPECT_EQ(local.GetValidThru(), FWDateTime(March8Evening));

        ArchiveFileVersion asUtc;
        ASSERT_TRUE(asUtc.ParseFileNameSuffix(c.suffix, true));
        EXPECT_EQ(asUtc.GetTimeStamp(), FWDateTime(March1Noon + c.timeStampShift));
        EXPECT_EQ(asUtc.GetValidThru(), FWDateTime(March8Evening + c.validThruShift));
    }
}

TEST(VersionName, MalformedSuffixesAreRejectedAndLeaveTheVersionAlone) {
    const char* cases[] = {
        "",
        "_46616000_466893C5.zi",       // 21 bytes
        "_46616000_466893C5.zipx",     // 23 bytes
        "46616000_466893C5.zip_",      // no "_" at offset 0
        "_46616000-466893C5.zip",      // another byte than "_" at offset 9
        "_466160000466893C5_zip",      // no "." at offset 18
        "_46616000_466893C5.vlf.zip",  // a whole name, not its last 22 bytes
    };
    ArchiveFileVersion version = Version(March1Noon, March8Evening, true);
    version.SetSize(5);
    const ArchiveFileVersion before = version;
    for (const char* suffix : cases) {
        EXPECT_FALSE(version.ParseFileNameSuffix(suffix, true)) << suffix;
        EXPECT_TRUE(version.IsEqual(&before)) << suffix;
    }
    ArchiveFileVersion fresh;
    EXPECT_FALSE(fresh.ParseFileNameSuffix("_46616000_466893C5.zi", true));
    EXPECT_TRUE(fresh.GetTimeStamp().IsNull());
    EXPECT_TRUE(fresh.GetZipped().IsNull());
}

TEST(VersionName, OnlyLowerCaseZipMarksAZippedVersion) {
    const std::pair<const char*, bool> cases[] = {
        {"_46616000_466893C5.zip", true},  {"_46616000_466893C5.ZIP", false},
        {"_46616000_466893C5.Zip", false}, {"_46616000_466893C5.vlf", false},
        {"_46616000_466893C5.abc", false},
    };
    for (const auto& [suffix, zipped] : cases) {
        ArchiveFileVersion version;
        ASSERT_TRUE(version.ParseFileNameSuffix(suffix, true)) << suffix;
        EXPECT_EQ(version.GetZipped(), FWBoolean(zipped)) << suffix;
        EXPECT_EQ(version.GetTimeStamp(), FWDateTime(March1Noon)) << suffix;
    }
}

TEST(VersionName, HexadecimalFieldsAreReadWithoutFurtherChecks) {
    // Lower-case digits read like upper-case ones.
    ArchiveFileVersion lower;
    ASSERT_TRUE(lower.ParseFileNameSuffix("_46616000_466893c5.zip", true));
    EXPECT_EQ(lower.GetValidThru(), FWDateTime(March8Evening));

    // A field without any hexadecimal digit is the DOS value 0, which still converts to a time.
    for (const bool gmt : {true, false}) {
        SCOPED_TRACE(gmt);
        const ScopedTimeZone zone(TestZoneNewYork);
        ArchiveFileVersion version;
        ASSERT_TRUE(version.ParseFileNameSuffix("_ZZZZZZZZ_--------.vlf", gmt));
        const FWTime dosZero = FWFileTimeFromDosDateTime(0, gmt);
        EXPECT_GT(dosZero, 0);
        EXPECT_EQ(version.GetTimeStamp(), FWDateTime(dosZero));
        EXPECT_EQ(version.GetValidThru(), FWDateTime(dosZero));
        EXPECT_EQ(version.GetZipped(), FWBoolean(false));
    }
}

}  // namespace

// The one rule of what tells a content from a version's without its bytes, which the backup's
// "unchanged" and the purge's "copies of one content" both ask: the version kept its source's
// modification time 12:00:00.123456789 and holds 3 kilobytes.
TEST(VersionContent, OnlyATimeStampTimeOrPlainSizeThatDiffersTellsAnotherContent) {
    constexpr int32_t Fraction = 123456789;
    struct Case {
        const char* name;
        bool zipped;
        int32_t keptNanoseconds;  // of the version's kept time; -1: unknown
        FWTime timeStamp;
        int64_t seconds;
        int32_t nanoseconds;
        int64_t kilobytes;
        bool mayHold;
    };
    const Case cases[] = {
        {"same time and size", false, Fraction, March1Noon, March1Noon, Fraction, 3, true},
        {"another size in the same time", false, Fraction, March1Noon, March1Noon, Fraction, 4, false},
        {"a zip's size tells nothing", true, Fraction, March1Noon, March1Noon, Fraction, 4, true},
        {"a size not known", false, Fraction, March1Noon, March1Noon, Fraction, -1, true},
        {"a nanosecond later", false, Fraction, March1Noon, March1Noon, Fraction + 1, 3, false},
        {"a nanosecond later, zipped", true, Fraction, March1Noon, March1Noon, Fraction + 1, 3, false},
        {"another time stamp", false, Fraction, March1Noon + 2, March1Noon + 2, Fraction, 3, false},
        {"the time not known", false, Fraction, March1Noon, March1Noon, -1, 3, true},
        {"the version's time not known", false, -1, March1Noon, March1Noon + 1, 5, 3, true},
        {"the version's time cut to the even second", false, 0, March1Noon, March1Noon + 1, 5, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveFileVersion version = Version(March1Noon, March8Evening, c.zipped);
        version.SetSize(3);
        version.SetKeptTimes(March1Noon, c.keptNanoseconds, 0);
        EXPECT_EQ(version.MayHoldContentOf(FWDateTime(c.timeStamp), c.seconds, c.nanoseconds, c.kilobytes),
                  c.mayHold);
        // Between two versions the rule is asked both ways: a time cut on either side may be
        // the other's.
        ArchiveFileVersion other = Version(c.timeStamp, March8Evening, false);
        other.SetSize(c.kilobytes < 0 ? FWInteger() : FWInteger(static_cast<int>(c.kilobytes)));
        other.SetKeptTimes(c.seconds, c.nanoseconds, 0);
        EXPECT_EQ(version.MayHoldSameContent(other), c.mayHold);
        EXPECT_EQ(other.MayHoldSameContent(version), c.mayHold);
    }
}

TEST(VersionRecord, ItsTextReadsBackAndADamagedOneIsNoRecord) {
    using Gap = ArchiveFileVersion::Gap;
    struct Case {
        const char* text;
        bool read;
        FWTime foundAfter;
        std::vector<Gap> gaps;
    };
    const std::string most = [] {
        std::string text = "10";
        for (size_t gap = 0; gap < ArchiveFileVersion::MostGaps; ++gap) {
            text += "," + std::to_string(20 + 20 * gap) + "-" + std::to_string(30 + 20 * gap);
        }
        return text;
    }();
    const Case cases[] = {
        {"1425211200", true, 1425211200, {}},
        {"0,100-200", true, 0, {{100, 200}}},
        {"50,100-200,300-400", true, 50, {{100, 200}, {300, 400}}},
        {"", false, 0, {}},
        {"-5", false, 0, {}},
        {"50,", false, 0, {}},
        {"50,100", false, 0, {}},
        {"50,100-", false, 0, {}},
        {"50,200-100", false, 0, {}},
        {"50,100-100", false, 0, {}},
        {"50;100-200", false, 0, {}},
        {"50,100-200 ", false, 0, {}},
        {"1234567890123456789", false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FWTime foundAfter = -1;
        std::vector<Gap> gaps = {{1, 2}};
        EXPECT_EQ(ArchiveFileVersion::RecordOf(c.text, std::strlen(c.text), foundAfter, gaps), c.read);
        EXPECT_EQ(foundAfter, c.foundAfter);
        ASSERT_EQ(gaps.size(), c.gaps.size());
        for (size_t at = 0; at < gaps.size(); ++at) {
            EXPECT_EQ(gaps[at].from, c.gaps[at].from);
            EXPECT_EQ(gaps[at].to, c.gaps[at].to);
        }
        if (c.read) {
            EXPECT_EQ(ArchiveFileVersion::RecordText(foundAfter, gaps), c.text);
        }
    }
    // As many gaps as a record holds, and not one more.
    FWTime foundAfter = 0;
    std::vector<Gap> gaps;
    EXPECT_TRUE(ArchiveFileVersion::RecordOf(most.data(), most.size(), foundAfter, gaps));
    EXPECT_EQ(gaps.size(), ArchiveFileVersion::MostGaps);
    EXPECT_LE(most.size(), ArchiveFileVersion::RecordLength);
    const std::string tooMany = most + ",900-910";
    EXPECT_FALSE(ArchiveFileVersion::RecordOf(tooMany.data(), tooMany.size(), foundAfter, gaps));
    EXPECT_TRUE(gaps.empty());
}

// A content found by runs 100 and 200, not found by 300 and 400, and found again by 500: the
// moments of the gap give nothing, those before and after it the content; a run of the gap that
// did not end well, and so did not look, gives what the run before the gap found.
TEST(VersionRecord, AGapOfTheRecordGivesNoMomentOfIt) {
    ArchiveFileVersion version = Version(50, 500, false);
    version.SetRecord(90, {{200, 400}});
    struct Case {
        int64_t moment;
        bool covers;
        FWTime gapFrom;
    };
    const Case cases[] = {
        {90, false, 0},    {100, true, 0},    {200, true, 0}, {201, false, 200},
        {300, false, 200}, {400, false, 200}, {401, true, 0}, {500, true, 0},
    };
    ArchiveFileVersionList list;
    list.Insert(std::make_unique<ArchiveFileVersion>(version));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        EXPECT_EQ(version.Covers(c.moment), c.covers);
        EXPECT_EQ(version.GapHolding(c.moment), c.gapFrom);
        EXPECT_EQ(list.At(c.moment) != nullptr, c.covers);
        // From a run of the gap on, the runs did not all look: the version the last run before
        // that found it gave, where that run was at or after since.
        EXPECT_EQ(list.At(c.moment, 250) != nullptr, c.covers);
        EXPECT_EQ(list.At(c.moment, 150) != nullptr, c.covers || c.gapFrom != 0);
    }
    // A record not read yet answers nothing.
    ArchiveFileVersion unread = Version(50, 500, false);
    unread.SetFoundAfter(ArchiveFileVersion::RecordNotRead);
    EXPECT_THROW(unread.GetGaps(), FWEInternal);
    EXPECT_THROW(unread.Covers(300), FWEInternal);
}
