/*
 * Pins down the behaviour of the data model's value types through gtest: nullable wrappers such as
 * FWInteger, FWUnsigned, FWBoolean and FWDateTime, the FWString whose empty text is its null, and
 * FWVariant, which owns a copy of another value. Each test sets a value, reads or writes it as
 * text through the neutral or local FWStringConverter, and checks nullness, the stored value and
 * the text. Comparisons go through the six virtual FWBaseType methods gathered by Compare and are
 * matched against fixed slot patterns. Some tests depend on process state: the identifier test
 * expects to be the first caller, and the date-time test switches the time zone for one case at a
 * time.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FWBaseType.h"
#include "FWTestTimeZone.h"

// An enumeration with the text hooks that the enumeration registry provides for the data model's own.
enum TestColour : int { TestColourRed = 0, TestColourGreen = 1, TestColourBlue = 2 };

// Indexes the table directly with the enumerator, so value must be one of the three enumerators;
// FWVariable<TestColour> is expected to write exactly these texts.
std::string FWEnumToString(TestColour value) {
    static const char* const names[] = {"Red", "Green", "Blue"};
    return names[value];
}

// The match is exact and case-sensitive: any text other than "Green" or "Blue", such as "green",
// yields TestColourRed.
void FWEnumFromString(TestColour& value, const std::string& text) {
    value = text == "Green" ? TestColourGreen : text == "Blue" ? TestColourBlue : TestColourRed;
}

namespace {

// Short names for the two converters; the tests expect integers, flags and strings to come out the
// same through both.
const FWStringConverter& Neutral() {
    return FWStringConverter::Neutral();
}
const FWStringConverter& Local() {
    return FWStringConverter::Local();
}

// The six comparisons of a against b, in slot order: <, <=, >, >=, ==, !=.
using Comparisons = std::array<bool, 6>;

// Evaluates a's six relations to b in the order of the Comparisons slots, so a whole result can be
// matched against one pattern below in a single EXPECT_EQ.
Comparisons Compare(const FWBaseType& a, const FWBaseType& b) {
    return {a.IsLess(b),           a.IsLessOrEqual(b), a.IsGreater(b),
            a.IsGreaterOrEqual(b), a.IsEqual(b),       a.IsNotEqual(b)};
}

// What two values of different kinds give, even when both are null: not even != holds.
const Comparisons AllFalse = {false, false, false, false, false, false};
const Comparisons Less = {true, true, false, false, false, true};
const Comparisons Equal = {false, true, false, true, true, false};
const Comparisons Greater = {false, false, true, true, false, true};
// Two nulls count as equal, yet neither is less or greater, so <= and >= are false as well.
const Comparisons BothNull = {false, false, false, false, true, false};
// A null against a value: only != holds, whichever side the null is on.
const Comparisons OneNull = {false, false, false, false, false, true};

// Calls each of the six comparisons and records which ones raised FWEBadCast with its text.
int CountBadCasts(const FWBaseType& a, const FWBaseType& b) {
    // The lambdas capture a and b by reference and are called only inside the loop below, while
    // both are alive.
    const std::function<bool()> operations[] = {
        [&] { return a.IsLess(b); },    [&] { return a.IsLessOrEqual(b); },
        [&] { return a.IsGreater(b); }, [&] { return a.IsGreaterOrEqual(b); },
        [&] { return a.IsEqual(b); },   [&] { return a.IsNotEqual(b); },
    };
    int count = 0;
    for (const auto& operation : operations) {
        try {
            // The result is discarded; only whether the call threw matters.
            operation();
        } catch (const FWEBadCast& e) {
            // A FWEBadCast with any other text is caught but not counted, and other exception
            // types leave the function, so 6 means every comparison failed with the FWString cast
            // text.
            count += e.GetText() == "Cannot cast to FWString" ? 1 : 0;
        }
    }
    return count;
}

TEST(Variable, IsNullUntilGivenAValue) {
    FWInteger value;
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.ToString(Neutral()), "");
    EXPECT_EQ(value.ValueOr(7), 7);
    value = 5;
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.GetValue(), 5);
    EXPECT_EQ(value.ValueOr(7), 5);
    value.SetNull();
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.ToString(Neutral()), "");
    EXPECT_EQ(value.ValueOr(7), 7);
    // Once null, GetValue refuses to return the old 5 and throws.
    EXPECT_THROW(value.GetValue(), FWECastFromNull);
    // false is a value of its own, distinct from null.
    EXPECT_FALSE(FWBoolean(false).IsNull());
}

TEST(Variable, ReadsIntegersWithAutomaticBase) {
    struct Case {
        const char* text;
        bool null;
        int expected;
    };
    // The cases expect leading spaces to be skipped, trailing text ignored, a leading 0 to mean
    // octal (-010 is -8) and 0x hex (0x1F is 31); text with no digits gives 0 but not null, only
    // empty text gives null, and 99999999999 saturates to 2147483647.
    const Case cases[] = {
        {"", true, 0},     {"abc", false, 0},   {"  42xyz", false, 42}, {"-010", false, -8},
        {"010", false, 8}, {"0x1F", false, 31}, {"0x10", false, 16},    {"99999999999", false, 2147483647},
        {"-5", false, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        // Starting at 99 shows that FromString replaces the value in every case, including those
        // that read 0.
        FWInteger value = 99;
        value.FromString(c.text, Neutral());
        EXPECT_EQ(value.IsNull(), c.null);
        if (!c.null) {
            EXPECT_EQ(value.GetValue(), c.expected);
        }
    }
    FWInteger negative;
    // The smallest int must read back and write out unchanged through both converters.
    negative.FromString("-2147483648", Neutral());
    EXPECT_EQ(negative.ToString(Neutral()), "-2147483648");
    EXPECT_EQ(negative.ToString(Local()), "-2147483648");
}

TEST(Variable, ReadsUnsignedMinusOneAsTheLargestValue) {
    FWUnsigned value;
    // -1 wraps to 4294967295, the largest 32-bit unsigned value, instead of failing or becoming
    // null.
    value.FromString("-1", Neutral());
    EXPECT_EQ(value.GetValue(), 4294967295u);
    EXPECT_EQ(value.ToString(Neutral()), "4294967295");
    value.FromString("0x10", Neutral());
    EXPECT_EQ(value.ToString(Neutral()), "16");
}

TEST(Variable, ReadsFlagsFromTheFirstCharacter) {
    struct Case {
        const char* text;
        bool expected;
    };
    // Only the first character decides: T, y or 1 give true, anything else gives false, including
    // "2" and a space before "true", and the result is never null.
    const Case cases[] = {
        {"T", true},  {"y", true},  {"1", true},  {"false", false},
        {"N", false}, {"0", false}, {"2", false}, {" true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        FWBoolean value;
        value.FromString(c.text, Neutral());
        EXPECT_FALSE(value.IsNull());
        EXPECT_EQ(value.GetValue(), c.expected);
        const std::string text = c.expected ? "true" : "false";
        EXPECT_EQ(value.ToString(Neutral()), text);
        EXPECT_EQ(value.ToString(Local()), text);
    }
}

TEST(Variable, WritesDateTimesInTheNeutralFormOfLocalTime) {
    struct Case {
        const char* zone;
        FWTime time;
        const char* text;
    };
    // 1705320000 is 15 January 2024 12:00 UTC, so Berlin (UTC+1) shows 13:00 and New York (UTC-5)
    // 07:00. The two 2038 times differ by 21600 seconds, the six summer hours between the zones,
    // so both show 07:08:09; both lie past 2147483647, so the two-digit year 38 must read back as
    // 2038.
    const Case cases[] = {
        {TestZoneBerlin, 1705320000, "01/15/24 13:00:00"},
        {TestZoneNewYork, 1705320000, "01/15/24 07:00:00"},
        {TestZoneBerlin, 2156735289, "05/06/38 07:08:09"},
        {TestZoneNewYork, 2156756889, "05/06/38 07:08:09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        // Declared inside the loop so that each case runs in its own zone.
        ScopedTimeZone zone(c.zone);
        const FWDateTime value = c.time;
        EXPECT_EQ(value.ToString(Neutral()), c.text);
        FWDateTime read;
        read.FromString(c.text, Neutral());
        EXPECT_EQ(read, value) << "a stored date of 2038 reads back as 2038";
    }
    // -1 writes as "<invalid>" rather than as the empty text of a null.
    EXPECT_EQ(FWDateTime(-1).ToString(Neutral()), "<invalid>");
}

TEST(Variable, ComparesOnlyWithTheSameKind) {
    struct Case {
        const char* name;
        std::unique_ptr<FWBaseType> a;
        std::unique_ptr<FWBaseType> b;
        Comparisons expected;
    };
    // Values compare only with the exact same kind: FWInteger against FWUnsigned, FWString or
    // FWVariant gives AllFalse even when the texts match, and two nulls of different kinds are not
    // equal. FWUnsigned compares unsigned (4294967295 > 1), FWDateTime signed (-1 < 2147483648).
    Case cases[] = {
        {"int 5 < 7", std::make_unique<FWInteger>(5), std::make_unique<FWInteger>(7), Less},
        {"int 7 > 5", std::make_unique<FWInteger>(7), std::make_unique<FWInteger>(5), Greater},
        {"int 5 = 5", std::make_unique<FWInteger>(5), std::make_unique<FWInteger>(5), Equal},
        {"int is signed", std::make_unique<FWInteger>(-1), std::make_unique<FWInteger>(1), Less},
        {"unsigned is unsigned", std::make_unique<FWUnsigned>(4294967295u), std::make_unique<FWUnsigned>(1u),
         Greater},
        {"false below true", std::make_unique<FWBoolean>(false), std::make_unique<FWBoolean>(true), Less},
        {"date-times signed", std::make_unique<FWDateTime>(-1), std::make_unique<FWDateTime>(2147483648),
         Less},
        {"two nulls", std::make_unique<FWInteger>(), std::make_unique<FWInteger>(), BothNull},
        {"null and value", std::make_unique<FWInteger>(), std::make_unique<FWInteger>(5), OneNull},
        {"value and null", std::make_unique<FWInteger>(5), std::make_unique<FWInteger>(), OneNull},
        {"int and unsigned", std::make_unique<FWInteger>(5), std::make_unique<FWUnsigned>(5u), AllFalse},
        {"null int and null unsigned", std::make_unique<FWInteger>(), std::make_unique<FWUnsigned>(),
         AllFalse},
        {"int and text", std::make_unique<FWInteger>(5), std::make_unique<FWString>("5"), AllFalse},
        {"int and variant", std::make_unique<FWInteger>(5), std::make_unique<FWVariant>(FWInteger(5)),
         AllFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compare(*c.a, *c.b), c.expected);
    }
}

TEST(Variable, TypedOperatorsFollowTheNullRules) {
    struct Case {
        FWDateTime a;
        FWDateTime b;
        bool equal;
        bool greater;
    };
    // The typed operators keep the rules of the virtual ones: two nulls are ==, a null against
    // anything is neither equal nor greater, and -6 > 5 is false because times compare signed.
    const Case cases[] = {
        {FWDateTime(), FWDateTime(), true, false},   {FWDateTime(), FWDateTime(0), false, false},
        {FWDateTime(5), FWDateTime(), false, false}, {FWDateTime(5), FWDateTime(5), true, false},
        {FWDateTime(6), FWDateTime(5), false, true}, {FWDateTime(-6), FWDateTime(5), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.a > c.b, c.greater);
    }
    FWInteger stale = 5;
    stale.SetNull();
    EXPECT_EQ(stale, FWInteger()) << "a null's old value plays no part";
}

TEST(Variable, ClonesKeepTypeFlagAndValue) {
    const FWUnsigned value = 42u;
    // Clone builds an object of the dynamic type, so the copy is still an FWUnsigned and IsEqual,
    // which needs the same kind, holds.
    const std::unique_ptr<FWBaseType> copy = value.Clone();
    ASSERT_NE(dynamic_cast<FWUnsigned*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->IsEqual(value));
    // The null state is cloned as well.
    const std::unique_ptr<FWBaseType> nullCopy = FWUnsigned().Clone();
    EXPECT_TRUE(nullCopy->IsNull());
}

TEST(Variable, TakesEnumerationTextsFromTheirHooks) {
    // Text goes through the FWEnumToString and FWEnumFromString hooks above; empty text makes the
    // variable null rather than Red, and enumerations compare by value among themselves but give
    // AllFalse against an FWInteger, even one holding 0.
    FWVariable<TestColour> colour = TestColourBlue;
    EXPECT_EQ(colour.ToString(Neutral()), "Blue");
    colour.FromString("Green", Neutral());
    EXPECT_EQ(colour.GetValue(), TestColourGreen);
    colour.FromString("", Neutral());
    EXPECT_TRUE(colour.IsNull());
    EXPECT_EQ(Compare(FWVariable<TestColour>(TestColourRed), FWVariable<TestColour>(TestColourBlue)), Less);
    EXPECT_EQ(Compare(FWVariable<TestColour>(TestColourRed), FWInteger(0)), AllFalse);
}

TEST(NewIdentifier, CountsFromZeroInEachProcess) {
    // Identifiers start at 0 and rise by one per call, so these expectations hold only if nothing
    // earlier in the process called FWNewIdentifier.
    EXPECT_EQ(FWNewIdentifier(), FWUnsigned(0u));
    EXPECT_EQ(FWNewIdentifier(), FWUnsigned(1u));
    const FWUnsigned third = FWNewIdentifier();
    EXPECT_FALSE(third.IsNull());
    EXPECT_EQ(third.GetValue(), 2u);
}

TEST(String, EmptyIsNull) {
    // FWString is null exactly when empty, so SetNull empties it and reading empty text nulls it;
    // a null char pointer also builds a null string. It converts to const std::string&, as the
    // lambda below shows with a 23-character text.
    FWString text;
    EXPECT_TRUE(text.IsNull());
    text.FromString("abc", Neutral());
    EXPECT_FALSE(text.IsNull());
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(text.ToString(Local()), "abc");
    EXPECT_EQ(text.ValueOr("fallback"), "abc");
    text.SetNull();
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(text.ValueOr("fallback"), "fallback");
    text.FromString("x", Neutral());
    text.FromString("", Neutral());
    EXPECT_TRUE(text.IsNull());
    EXPECT_TRUE(FWString(static_cast<const char*>(nullptr)).IsNull());
    const auto length = [](const std::string& plain) { return plain.size(); };
    EXPECT_EQ(length(FWString(std::string("usable as a std::string"))), 23u);
}

TEST(String, ComparesBytesAsUnsigned) {
    struct Case {
        FWString a;
        FWString b;
        Comparisons expected;
    };
    // Bytes compare as unsigned: 0xC3 of the UTF-8 text sorts after 'z' (0x7A), 'A' (0x41) before
    // 'a' (0x61), a prefix before its extension, and an embedded zero byte does not end the
    // comparison, so "a\0b" < "a\0c".
    const Case cases[] = {
        {"ab", "abc", Less},   {"abc", "ab", Greater},
        {"", "", Equal},       {"", "a", Less},
        {"b", "abc", Greater}, {"\xC3\xA4", "z", Greater},  // bytes above 0x7F sort after ASCII
        {"Abc", "abc", Less},  {std::string("a\0b", 3), std::string("a\0c", 3), Less},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(Compare(c.a, c.b), c.expected);
    }
}

TEST(String, ComparedWithAnotherKindRaisesBadCast) {
    const FWString text("5");
    // With FWString on the left, every comparison with another kind throws FWEBadCast, even
    // against a null or a variant holding a string, while other kinds on the left answer false.
    EXPECT_EQ(CountBadCasts(text, FWInteger(5)), 6);
    EXPECT_EQ(CountBadCasts(text, FWInteger()), 6);
    EXPECT_EQ(CountBadCasts(FWString(), FWVariant(FWString("5"))), 6);
}

TEST(Variant, HoldsADeepCopy) {
    // The variant keeps its own copy: changing the original afterwards, or reading new text into a
    // copy of the variant, leaves it at 5.
    FWInteger original = 5;
    FWVariant variant(original);
    original = 6;
    EXPECT_EQ(variant.GetValue<FWInteger>().GetValue(), 5);

    FWVariant copy = variant;
    copy.FromString("9", Neutral());
    EXPECT_EQ(variant.ToString(Neutral()), "5");
    EXPECT_EQ(copy.ToString(Neutral()), "9");

    const std::unique_ptr<FWBaseType> clone = copy.Clone();
    // SetNull drops the held value and leaves the variant empty; the clone taken just before keeps
    // 9 and is itself an FWVariant.
    copy.SetNull();
    EXPECT_TRUE(copy.IsEmpty());
    ASSERT_NE(dynamic_cast<FWVariant*>(clone.get()), nullptr);
    EXPECT_EQ(clone->ToString(Neutral()), "9");

    copy = variant;
    copy = copy;  // self-assignment keeps the value
    EXPECT_EQ(copy.ToString(Neutral()), "5");
    // Only moved is read after the move; copy's state is not checked.
    FWVariant moved = std::move(copy);
    EXPECT_EQ(moved.GetValue<FWInteger>(), FWInteger(5));
}

TEST(Variant, EmptyHasNoTypeToReadInto) {
    // An empty variant is null and writes empty text, but has no held type to parse into, so
    // FromString throws FWECastFromNull with code FWCodeCastFromNull, GetValue throws the same,
    // and a clone of it is just as empty.
    FWVariant empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(empty.ToString(Neutral()), "");
    try {
        empty.FromString("5", Neutral());
        FAIL() << "no exception";
    } catch (const FWECastFromNull& e) {
        EXPECT_EQ(e.GetText(), "Illegal cast from null value");
        EXPECT_EQ(e.GetCode(), FWCodeCastFromNull);
    }
    EXPECT_THROW(empty.GetValue<FWInteger>(), FWECastFromNull);
    EXPECT_THROW(empty.Clone()->FromString("5", Neutral()), FWECastFromNull);
}

TEST(Variant, ReadsBackOnlyTheStoredType) {
    // GetValue<T> succeeds only for the held type; asking for FWInteger from a held FWString
    // throws FWEBadCast naming FWVariable<int>.
    const FWVariant variant(FWString("text"));
    EXPECT_EQ(variant.GetValue<FWString>(), "text");
    try {
        variant.GetValue<FWInteger>();
        FAIL() << "no exception";
    } catch (const FWEBadCast& e) {
        EXPECT_EQ(e.GetText(), "Cannot cast to FWVariable<int>");
    }
    EXPECT_TRUE(FWVariant(FWInteger()).IsNull()) << "holding a null counts as null";
    EXPECT_FALSE(FWVariant(FWInteger()).IsEmpty());
}

TEST(Variant, ComparesTheHeldValues) {
    struct Case {
        const char* name;
        FWVariant a;
        std::unique_ptr<FWBaseType> b;
        Comparisons expected;
    };
    // Two variants compare by their held values. An empty variant on the left takes the null
    // rules, treating an empty variant, a held null or a held empty FWString as null and a held
    // value as OneNull, while a variant holding a value or a null on the left against an empty one
    // gives AllFalse. A variant never compares with a plain value.
    Case cases[] = {
        {"5 and 7", FWInteger(5), std::make_unique<FWVariant>(FWInteger(7)), Less},
        {"7 and 7", FWInteger(7), std::make_unique<FWVariant>(FWInteger(7)), Equal},
        {"texts", FWString("b"), std::make_unique<FWVariant>(FWString("a")), Greater},
        {"empty and held null", FWVariant(), std::make_unique<FWVariant>(FWInteger()), BothNull},
        {"empty and empty", FWVariant(), std::make_unique<FWVariant>(), BothNull},
        {"empty and empty text", FWVariant(), std::make_unique<FWVariant>(FWString()), BothNull},
        {"empty and value", FWVariant(), std::make_unique<FWVariant>(FWInteger(5)), OneNull},
        {"value and empty", FWInteger(5), std::make_unique<FWVariant>(), AllFalse},
        {"null and empty", FWInteger(), std::make_unique<FWVariant>(), AllFalse},
        {"int and unsigned", FWInteger(5), std::make_unique<FWVariant>(FWUnsigned(5u)), AllFalse},
        {"variant and plain value", FWInteger(5), std::make_unique<FWInteger>(5), AllFalse},
        {"empty and plain null", FWVariant(), std::make_unique<FWInteger>(), AllFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compare(c.a, *c.b), c.expected);
    }
}

TEST(Variant, HeldTextMeetingAnEmptyVariantRaisesBadCast) {
    // A held FWString on the left takes the FWString path and throws for all six comparisons
    // against an empty variant.
    EXPECT_EQ(CountBadCasts(FWVariant(FWString("a")), FWVariant()), 6);
}

}  // namespace
