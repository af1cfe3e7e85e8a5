/*
 * Checks the string converter that turns times, numbers and flags into text and back. The neutral
 * converter is one process-wide instance that uses the C locale's names, a fixed "%m/%d/%y
 * %H:%M:%S" form and a point as decimal separator. Local converters are built from a locale name.
 * Most tests run a table of cases in a loop, with SCOPED_TRACE naming the failing case. Local-time
 * cases run under both test zones through ForEachTestZone, and each locale test first needs its
 * locale through ASSERT_TEST_LOCALE.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FWStringConverter.h"
#include "FWTestLocale.h"
#include "FWTestTimeZone.h"

namespace {

// Every neutral check goes through the same instance; a second call returns the same object, as
// the last check of the first test shows.
const FWStringConverter& Neutral() {
    return FWStringConverter::Neutral();
}

// A value expected under each of the two test zones.
struct ZoneValues {
    // The expected times of one case under each zone. When both zones or neither keep summer time
    // they differ by 21600 seconds, the six hours between them: 2125199289 and 2125220889 for
    // 05/06/37 07:08:09.
    FWTime berlin;
    FWTime newYork;
};

// Runs check with expected.berlin while Berlin is set, then with expected.newYork under New York.
// Each ScopedTimeZone holds its zone only for its block, so the first zone is undone before the
// second is set, and the trace names the zone of a failure.
template <class Check>
void ForEachTestZone(const ZoneValues& expected, Check check) {
    {
        ScopedTimeZone zone(TestZoneBerlin);
        SCOPED_TRACE(TestZoneBerlin);
        check(expected.berlin);
    }
    {
        ScopedTimeZone zone(TestZoneNewYork);
        SCOPED_TRACE(TestZoneNewYork);
        check(expected.newYork);
    }
}

// The neutral converter reports the C locale's names and the fixed date order whatever locale the
// process has, and the order it detects agrees with that fixed one.
TEST(NeutralConverter, HoldsCLocaleNamesAndTheFixedDateTimeForm) {
    const FWStringConverter& c = Neutral();
    EXPECT_TRUE(c.IsNeutral());
    EXPECT_EQ(c.GetDateOrder(), "mdy");
    EXPECT_EQ(c.DetectDateOrder(), "mdy");
    EXPECT_EQ(c.GetDecimalPoint(), '.');
    EXPECT_EQ(c.GetDateTimeFormat(), "%m/%d/%y %H:%M:%S");
    EXPECT_EQ(c.GetShortWeekdayNames(),
              (std::vector<std::string>{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    EXPECT_EQ(c.GetLongWeekdayNames().front(), "Sunday");
    EXPECT_EQ(c.GetLongWeekdayNames().back(), "Saturday");
    EXPECT_EQ(c.GetShortMonthNames(), (std::vector<std::string>{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}));
    EXPECT_EQ(c.GetLongMonthNames().front(), "January");
    EXPECT_EQ(c.GetLongMonthNames().back(), "December");
    EXPECT_EQ(&FWStringConverter::Neutral(), &c) << "one process-wide instance";
}

// With utc set, both zones give the same text. In local time, 0 is 01:00 in Berlin, one hour
// ahead, and 19:00 of the day before in New York, five hours behind. 2678400 is 31 × 86400,
// February 1st. Negative times and INT64_MAX give "<invalid>" even in UTC.
TEST(NeutralConverter, FormatsDateTimesAsTwoDigitMonthDayYearAnd24Hours) {
    struct Case {
        FWTime time;
        bool utc;
        const char* berlin;
        const char* newYork;
    };
    const Case cases[] = {
        {0, true, "01/01/70 00:00:00", "01/01/70 00:00:00"},
        {2678400, true, "02/01/70 00:00:00", "02/01/70 00:00:00"},
        {0, false, "01/01/70 01:00:00", "12/31/69 19:00:00"},
        {1705320000, false, "01/15/24 13:00:00", "01/15/24 07:00:00"},  // winter
        {1719835200, false, "07/01/24 14:00:00", "07/01/24 08:00:00"},  // summer
        {2147483648, false, "01/19/38 04:14:08", "01/18/38 22:14:08"},  // past 32 bits
        {-1, false, "<invalid>", "<invalid>"},
        {-1, true, "<invalid>", "<invalid>"},
        {INT64_MAX, false, "<invalid>", "<invalid>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        {
            ScopedTimeZone zone(TestZoneBerlin);
            EXPECT_EQ(Neutral().FormatDateTime(c.time, c.utc), c.berlin);
        }
        {
            ScopedTimeZone zone(TestZoneNewYork);
            EXPECT_EQ(Neutral().FormatDateTime(c.time, c.utc), c.newYork);
        }
    }
}

// %O is the converter's own directive for the zone's offset as a sign and hhmm: +0000 in UTC, and
// half hours as in +0530 and -0330. %c expands to the fixed form and %% to one percent sign, so
// "%%O" stays literal. An empty format gives empty text. 3600 in New York shows that a local time
// before 1970 is still written.
TEST(NeutralConverter, FormatsOwnDirectivesForZoneOffsetAndDateTime) {
    struct Case {
        const char* zone;
        FWTime time;
        bool utc;
        const char* format;
        const char* expected;
    };
    const char* const withOffset = "%Y-%m-%d %H:%M %O";
    const Case cases[] = {
        {TestZoneBerlin, 1705320000, false, withOffset, "2024-01-15 13:00 +0100"},
        {TestZoneBerlin, 1719835200, false, withOffset, "2024-07-01 14:00 +0200"},
        {TestZoneNewYork, 1705320000, false, withOffset, "2024-01-15 07:00 -0500"},
        {TestZoneNewYork, 1719835200, false, withOffset, "2024-07-01 08:00 -0400"},
        {TestZoneNewYork, 1705320000, true, withOffset, "2024-01-15 12:00 +0000"},
        {TestZoneNewYork, 3600, false, withOffset, "1969-12-31 20:00 -0500"},
        {"Asia/Kolkata", 1705320000, false, withOffset, "2024-01-15 17:30 +0530"},
        {"America/St_Johns", 1705320000, false, withOffset, "2024-01-15 08:30 -0330"},
        {TestZoneBerlin, 1705320000, false, "[%c]", "[01/15/24 13:00:00]"},
        {TestZoneBerlin, 1705320000, false, "%%O %%c 100%%", "%O %c 100%"},
        {TestZoneBerlin, 1705320000, true, "%A %d %B", "Monday 15 January"},
        {TestZoneBerlin, 1705320000, true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.format);
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(Neutral().FormatDateTime(c.time, c.format, c.utc), c.expected);
    }
}

// A date before 1970 gives -1, and a two-digit 69 is read as 1969, so 12/31/69 23:59:59 is one
// second before the epoch and also gives -1.
TEST(NeutralConverter, ParsesDateTimesInUTC) {
    EXPECT_EQ(Neutral().ParseDateTime("02/01/70 00:00:00", "mdy", true), 2678400);
    EXPECT_EQ(Neutral().ParseDateTime("2038-01-19 03:14:08", "ymd", true), 2147483648);
    EXPECT_EQ(Neutral().ParseDateTime("06/15/1969 12:00:00", "mdy", true), -1) << "before 1970";
    EXPECT_EQ(Neutral().ParseDateTime("12/31/69 23:59:59", "mdy", true), -1) << "69 is 1969";
}

// Two-digit years up to 68 are read as 20xx and 69 and above as 19xx. Runs of 6, 8 and 14 digits
// are yymmdd, yyyymmdd and yyyymmddHHMMSS. Missing time fields stay 0; 12 am is hour 0 and 10:30
// pm is 22:30. Fields out of range roll over, so month 13, day 45 of 2024 is 2025-02-14. Without a
// date, the result is local midnight of 1970-01-01: 18000 in New York, but -1 in Berlin, where
// that midnight falls before the epoch.
TEST(NeutralConverter, ParsesDateTimesInLocalTime) {
    struct Case {
        const char* text;
        const char* order;
        ZoneValues expected;
    };
    const Case cases[] = {
        {"05/06/37 07:08:09", "mdy", {2125199289, 2125220889}},  // 2037
        {"05/06/38 07:08:09", "mdy", {2156735289, 2156756889}},  // 2038, not 1938
        {"12/31/68 23:59:59", "mdy", {3124220399, 3124241999}},  // last two-digit year of 20xx
        {"07/04/99 12:00:00", "mdy", {931082400, 931104000}},    // 1999
        {"02/29/00", "mdy", {951778800, 951800400}},             // 2000, time fields left at 0
        {"1/2/2024", "mdy", {1704150000, 1704171600}},           // one-digit fields
        {"Jan 31 2024", "mdy", {1706655600, 1706677200}},        // month name
        {"2024-01-31", "YMD", {1706655600, 1706677200}},         // order in any case
        {"20240131", "ymd", {1706655600, 1706677200}},           // 8 digits: yyyymmdd
        {"20240131153000", "ymd", {1706711400, 1706733000}},     // 14 digits: yyyymmddHHMMSS
        {"240131", "ymd", {1706655600, 1706677200}},             // 6 digits: yymmdd
        {"Monday, 15 January 2024", "dmy", {1705273200, 1705294800}},
        {"01/02/24 10:30 pm", "mdy", {1704231000, 1704252600}},
        {"01/02/24 10:30 PM", "mdy", {1704231000, 1704252600}},
        {"01/02/24 12:00 am", "mdy", {1704150000, 1704171600}},  // midnight
        {"01/02/24 12:30 AM", "mdy", {1704151800, 1704173400}},
        {"01/02/24 12:00 pm", "mdy", {1704193200, 1704214800}},  // noon
        {"13/45/24", "mdy", {1739487600, 1739509200}},           // normalised: 2025-02-14
        {"no date here", "mdy", {-1, 18000}},                    // 1970-01-01 00:00 local
        {"", "mdy", {-1, 18000}},
        {"06/15/1969 12:00:00", "mdy", {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" " + c.order);
        ForEachTestZone(c.expected, [&](FWTime expected) {
            EXPECT_EQ(Neutral().ParseDateTime(c.text, c.order, false), expected);
        });
    }
}

// Formatting in the fixed form and parsing with its own order gives the same time back, in local
// time and in UTC alike. The latest time is in 2068, because a two-digit 69 would read back as
// 1969.
TEST(NeutralConverter, DateTimesSurviveARoundTripThroughText) {
    const FWTime times[] = {
        2 * 86400,   // 1970
        951804000,   // 2000-02-29
        1705320000,  // winter time
        1719835200,  // summer time
        2147483648,  // 2038, past 32 bits
        2524608000,  // 2050
        3124137600,  // 2068, the last year that two digits carry
    };
    for (const char* zoneName : {TestZoneBerlin, TestZoneNewYork}) {
        ScopedTimeZone zone(zoneName);
        for (FWTime time : times) {
            const std::string text = Neutral().FormatDateTime(time, false);
            SCOPED_TRACE(std::string(zoneName) + " " + text);
            EXPECT_EQ(Neutral().ParseDateTime(text, Neutral().GetDateOrder(), false), time);
            const std::string utcText = Neutral().FormatDateTime(time, true);
            EXPECT_EQ(Neutral().ParseDateTime(utcText, Neutral().GetDateOrder(), true), time);
        }
    }
}

// Base 0 takes 0x or 0X as hex and a leading 0 as octal. Leading spaces are skipped, and reading
// stops at the first foreign character. Values beyond 32 bits clamp to the int32 bounds, so
// 99999999999 gives 2147483647. Bases 1 and 37, outside 2 to 36, give 0.
TEST(NeutralConverter, ReadsIntegersWithTheCLibraryRules) {
    struct Case {
        const char* text;
        int base;
        int32_t expected;
    };
    const Case cases[] = {
        {"42", 10, 42},
        {"  42xyz", 0, 42},
        {"+7", 0, 7},
        {"0x1F", 0, 31},
        {"0X10", 0, 16},
        {"010", 0, 8},
        {"-010", 0, -8},
        {"010", 10, 10},
        {"ff", 16, 255},
        {"z", 36, 35},
        {"abc", 0, 0},
        {"", 0, 0},
        {"99999999999", 0, 2147483647},
        {"-99999999999", 0, -2147483647 - 1},
        {"-2147483648", 10, -2147483647 - 1},
        {"12", 1, 0},
        {"12", 37, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" base " + std::to_string(c.base));
        EXPECT_EQ(Neutral().ToLong(c.text, c.base), c.expected);
    }
}

// A leading minus negates modulo 2^32: -1 is 4294967295, and -0x10 is 4294967296 - 16 =
// 4294967280. A value past 32 bits clamps to 4294967295. A space or a second sign after the minus
// reads nothing and gives 0.
TEST(NeutralConverter, ReadsUnsignedIntegersModulo32Bits) {
    struct Case {
        const char* text;
        int base;
        uint32_t expected;
    };
    const Case cases[] = {
        {"4294967295", 10, 4294967295u},
        {"4294967296", 10, 4294967295u},  // overflow
        {"99999999999", 0, 4294967295u},
        {"-1", 0, 4294967295u},
        {"-4294967295", 0, 1u},
        {"-0x10", 0, 4294967280u},
        {" 017", 0, 15u},
        {"- 1", 0, 0u},
        {"--1", 0, 0u},
        {"abc", 0, 0u},
        {"", 0, 0u},
        {"1", 1, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(Neutral().ToULong(c.text, c.base), c.expected);
    }
}

// Unlike ToLong, ToInt64 keeps values past 32 bits; 4354819199 is FWTimeMax.
TEST(NeutralConverter, Reads64BitIntegersWithoutClamping) {
    EXPECT_EQ(Neutral().ToInt64("99999999999", 0), 99999999999);
    EXPECT_EQ(Neutral().ToInt64("-0x10", 0), -16);
    EXPECT_EQ(Neutral().ToInt64("4354819199", 10), FWTimeMax);
}

// Base 10 writes a sign, while base 16 writes a negative value as its two's complement: FFFFFFFF
// for -1 over 32 bits, sixteen Fs over 64. Digits above 9 are capitals. A base outside 2 to 36, 0
// included, gives empty text.
TEST(NeutralConverter, WritesIntegersInBases2To36) {
    struct Case {
        std::string actual;
        const char* expected;
    };
    const FWStringConverter& c = Neutral();
    const Case cases[] = {
        {c.FromLong(-2147483647 - 1, 10), "-2147483648"},
        {c.FromLong(-255, 10), "-255"},
        {c.FromLong(-1, 16), "FFFFFFFF"},
        {c.FromLong(255, 2), "11111111"},
        {c.FromLong(0, 10), "0"},
        {c.FromLong(0, 2), "0"},
        {c.FromLong(35, 36), "Z"},
        {c.FromLong(7, 1), ""},
        {c.FromLong(7, 37), ""},
        {c.FromInt64(-1, 16), "FFFFFFFFFFFFFFFF"},
        {c.FromInt64(INT64_MIN, 10), "-9223372036854775808"},
        {c.FromInt64(4354819199, 10), "4354819199"},
        {c.FromInt64(1, 0), ""},
        {c.FromULong(4294967295u, 10), "4294967295"},
        {c.FromULong(48879, 16), "BEEF"},
        {c.FromULong(1, 37), ""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(test.actual, test.expected);
    }
}

// Only the listed spellings count as true. Anything else is false, including "2" and " true" with
// its leading space, and FromBool writes the full words.
TEST(NeutralConverter, ReadsAndWritesFlags) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"t", true},      {"T", true},  {"yes", true}, {"Y", true},  {"1", true},      {"true", true},
        {"false", false}, {"N", false}, {"0", false},  {"2", false}, {" true", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(Neutral().ToBool(c.text), c.expected);
    }
    EXPECT_EQ(Neutral().FromBool(true), "true");
    EXPECT_EQ(Neutral().FromBool(false), "false");
}

TEST(NeutralConverter, WritesAndReadsDoublesWithAPoint) {
    struct WriteCase {
        double value;
        const char* expected;
    };
    const WriteCase writes[] = {
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.0 / 3.0, "0.3333333333"},
        {1e20, "1e+20"},
        {123456789012.0, "1.23456789e+11"},
        {0.0, "0"},
    };
    for (const WriteCase& c : writes) {
        EXPECT_EQ(Neutral().FromDouble(c.value), c.expected);
    }
    struct ReadCase {
        const char* text;
        double expected;
    };
    const ReadCase reads[] = {
        {"0.1", 0.1}, {" 2.5e3", 2500.0}, {"-7", -7.0}, {"1,5", 1.0}, {"abc", 0.0}, {"", 0.0},
    };
    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Neutral().ToDouble(c.text), c.expected);
    }
}

TEST(NeutralConverter, IgnoresTheGlobalLocale) {
    ASSERT_TEST_LOCALE(german, "de_DE");
    // A toolkit may set the process's locale; files must still get the neutral forms.
    ASSERT_NE(std::setlocale(LC_ALL, german.c_str()), nullptr);
    // Built and used while the German locale is current. Its three results are taken before the
    // locale is set back to C, and checked only afterwards, so the tests that follow run under C.
    const FWStringConverter neutral(true);
    const std::string number = neutral.FromDouble(0.5);
    const double read = neutral.ToDouble("0.25");
    const std::string month = neutral.FormatDateTime(1705320000, "%b %a", true);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(number, "0.5");
    EXPECT_DOUBLE_EQ(read, 0.25);
    EXPECT_EQ(month, "Jan Mon");
}

// The letters d, m and y follow the order in which their directives first appear, with %b and %B
// counting as month. %c and %x give the fixed form's mdy, which also wins over a %d written before
// them. A repeated directive counts once, and %% makes the next letter literal. A format without a
// date part, a lone % included, gives empty text.
TEST(NeutralConverter, DerivesTheDateOrderFromAFormat) {
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"%d.%m.%Y", "dmy"},
        {"%Y-%m-%d", "ymd"},
        {"%b %d, %y", "mdy"},
        {"%B %Y", "my"},
        {"%H:%M", ""},
        {"%%d", ""},
        {"%c", "mdy"},
        {"%x", "mdy"},
        {"%d %c", "mdy"},
        {"%m/%d/%y %m", "mdy"},
        {"", ""},
        {"%", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(Neutral().DateOrderFromFormat(c.format), c.expected);
    }
}

TEST(LocalConverter, FollowsAGermanLocale) {
    ASSERT_TEST_LOCALE(german, "de_DE");
    const FWStringConverter c(false, german);
    EXPECT_FALSE(c.IsNeutral());
    EXPECT_EQ(c.GetDateOrder(), "dmy");
    EXPECT_EQ(c.GetDecimalPoint(), ',');
    EXPECT_EQ(c.GetDateTimeFormat(), "%d.%m.%Y %T");
    EXPECT_EQ(c.GetShortMonthNames()[2], "M\xC3\xA4r");
    EXPECT_EQ(c.GetLongMonthNames()[2], "M\xC3\xA4rz");
    EXPECT_EQ(c.GetLongWeekdayNames()[0], "Sonntag");
    EXPECT_EQ(c.DateOrderFromFormat("%c"), "dmy");
    EXPECT_EQ(c.FromDouble(0.1), "0,1");
    EXPECT_EQ(c.FromDouble(-1234.5), "-1234,5");
    EXPECT_DOUBLE_EQ(c.ToDouble("0,1"), 0.1);
    EXPECT_DOUBLE_EQ(c.ToDouble("2.5"), 2.5);
    EXPECT_EQ(c.FromBool(true), "true");
    EXPECT_EQ(c.FormatDateTime(1705320000, "%A, %d. %B %Y", true), "Montag, 15. Januar 2024");
}

// German dates parse day first, with two-digit years and with month names in any case. On 15 March
// 2024 the zones are 18000 seconds apart, not 21600. 1710457200 is Berlin midnight, one hour
// before 00:00 UTC, while New York, four hours behind on that date, reaches midnight at
// 1710475200.
TEST(LocalConverter, WritesAndReadsGermanDateTimes) {
    ASSERT_TEST_LOCALE(german, "de_DE");
    const FWStringConverter c(false, german);
    struct Case {
        const char* text;
        ZoneValues expected;
    };
    const Case cases[] = {
        {"15.03.2024", {1710457200, 1710475200}},
        {"15. M\xC3\x84RZ 2024", {1710457200, 1710475200}},  // month name, any case
        {"2.1.2024 22:30", {1704231000, 1704252600}},
        {"31.01.24", {1706655600, 1706677200}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        ForEachTestZone(test.expected, [&](FWTime expected) {
            EXPECT_EQ(c.ParseDateTime(test.text, c.GetDateOrder(), false), expected);
        });
    }
    // Midnight of 15 January in each zone is written as 00:00:00. Each time, summer and 2068
    // included, reads back to itself through the locale's form.
    ForEachTestZone({1705273200, 1705294800}, [&](FWTime midnight) {
        EXPECT_EQ(c.FormatDateTime(midnight, false), "15.01.2024 00:00:00");
        for (FWTime time : {midnight, FWTime{1719835200}, FWTime{3124137600}}) {
            EXPECT_EQ(c.ParseDateTime(c.FormatDateTime(time, false), c.GetDateOrder(), false), time);
        }
    });
}

// en_US writes a four-digit year and a 12-hour clock: 22:30 becomes 10:30:00 PM and 00:30 becomes
// 12:30:00 AM, and both read back to the same time.
TEST(LocalConverter, WritesAndReadsTwelveHourAmericanDateTimes) {
    ASSERT_TEST_LOCALE(american, "en_US");
    const FWStringConverter c(false, american);
    EXPECT_EQ(c.GetDateOrder(), "mdy");
    EXPECT_EQ(c.GetDecimalPoint(), '.');
    ForEachTestZone({1704231000, 1704252600}, [&](FWTime evening) {
        const std::string text = c.FormatDateTime(evening, false);
        EXPECT_EQ(text, "01/02/2024 10:30:00 PM");
        EXPECT_EQ(c.ParseDateTime(text, c.GetDateOrder(), false), evening);
    });
    ForEachTestZone({1704151800, 1704173400}, [&](FWTime afterMidnight) {
        const std::string text = c.FormatDateTime(afterMidnight, false);
        EXPECT_EQ(text, "01/02/2024 12:30:00 AM");
        EXPECT_EQ(c.ParseDateTime(text, c.GetDateOrder(), false), afterMidnight);
    });
}

// A locale whose form puts the year first gives the order ymd, used both to write and to read.
TEST(LocalConverter, DetectsYearFirstLocales) {
    ASSERT_TEST_LOCALE(swedish, "sv_SE");
    const FWStringConverter c(false, swedish);
    EXPECT_EQ(c.GetDateOrder(), "ymd");
    ForEachTestZone({1706711400, 1706733000}, [&](FWTime time) {
        EXPECT_EQ(c.FormatDateTime(time, false), "2024-01-31 15:30:00");
        EXPECT_EQ(c.ParseDateTime("2024-01-31 15:30:00", c.GetDateOrder(), false), time);
    });
}

// An unknown locale name falls back to the C locale's order, point and names.
TEST(LocalConverter, FallsBackToTheCLocaleForAnUnknownLocale) {
    const FWStringConverter c(false, "xx_NOWHERE.UTF-8");
    EXPECT_EQ(c.GetDateOrder(), "mdy");
    EXPECT_EQ(c.GetDecimalPoint(), '.');
    EXPECT_EQ(c.GetShortMonthNames()[0], "Jan");
}

}  // namespace
