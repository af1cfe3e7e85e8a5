// The texts of the settings pages that need no window: the time of day as the schedule panel
// shows and reads it, the week-day initials of a locale, and the archive volume's free-space
// note.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleValidators.h"
#include "FWClass.h"
#include "FWException.h"
#include "FWListCursor.h"
#include "FWStringConverter.h"
#include "FWTestLocale.h"
#include "FWTestTimeZone.h"
#include "VelsumScanSettingsPanel.h"
#include "wxFWString.h"

namespace {

// Copies each wxString initial into a std::string with wxStringToStd, so whole vectors compare
// with EXPECT_EQ and the Russian test can count the bytes of each initial, which it expects in
// UTF-8.
std::vector<std::string> Initials(const FWStringConverter& converter) {
    std::vector<std::string> texts;
    for (const wxString& initial : VelsumWeekDayInitials(converter)) {
        texts.push_back(wxStringToStd(initial));
    }
    return texts;
}

}  // namespace

// An empty member shows as an empty control; any other count is split into zero-padded hours,
// minutes and seconds, e.g. 52200 = 14 × 3600 + 30 × 60 shows as 14:30:00.
TEST(TimeOfDayText, SecondsAfterMidnightShowAsHoursMinutesSecondsInEveryZone) {
    const struct {
        const char* member;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"0", "00:00:00"},
        {"7200", "02:00:00"},
        {"9000", "02:30:00"},
        {"52200", "14:30:00"},
        {"86399", "23:59:59"},
    };
    // The zones differ in offset, Kolkata's by a half hour, so a text that moved with the local
    // zone would fail in at least one of them.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        ScopedTimeZone timeZone(zone);
        for (const auto& c : cases) {
            EXPECT_EQ(ArchiveTimeOfDayToControl(c.member), c.shown) << zone << " " << c.member;
        }
    }
}

// Hours alone, H:MM, H:MM:SS and an am/pm suffix, even "2.30p", are read: "2:30 pm" is (12 + 2) ×
// 3600 + 30 × 60 = 52200, "12:00 pm" is noon at 43200, and "7" is 7 × 3600 = 25200. A time of a
// day or more, such as "24:00:00" or "36", stores an empty member, while text without digits
// stores "0".
TEST(TimeOfDayText, TypedTimesStoreSecondsAndTimesOutsideOneDayStoreNothing) {
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"", ""},           {"2:30", "9000"},      {"02:30:00", "9000"},  {"2:30 pm", "52200"},
        {"2.30p", "52200"}, {"12:00 pm", "43200"}, {"23:59:59", "86399"}, {"24:00:00", ""},
        {"36", ""},         {"no digits", "0"},    {"7", "25200"},
    };
    // Auckland's offset lies far from UTC, so the stored seconds are checked not to shift with the
    // zone.
    for (const char* zone : {"UTC", "Pacific/Auckland"}) {
        ScopedTimeZone timeZone(zone);
        for (const auto& c : cases) {
            EXPECT_EQ(ArchiveTimeOfDayToMember(c.typed), c.stored) << zone << " \"" << c.typed << "\"";
        }
    }
}

// Control text and member text undo each other over the whole day: 45296 = 12 × 3600 + 34 × 60 +
// 56 goes to 12:34:56 and back, while 0, 1 and 86399 test both ends of a day.
TEST(TimeOfDayText, AShownTimeReadsBackAsTheSameSeconds) {
    for (const char* seconds : {"0", "1", "3599", "45296", "86399"}) {
        EXPECT_EQ(ArchiveTimeOfDayToMember(ArchiveTimeOfDayToControl(seconds)), seconds);
    }
}

TEST(WeekDayInitials, AreTheFirstCharacterOfEachAbbreviatedNameSundayFirst) {
    // Repeated initials are kept: Tuesday and Thursday both give "T", and Saturday and Sunday both
    // give "S".
    const FWStringConverter neutral(true);
    EXPECT_EQ(Initials(neutral), (std::vector<std::string>{"S", "M", "T", "W", "T", "F", "S"}));

    // The German names give S M D M D F S, with Dienstag and Donnerstag both D.
    ASSERT_TEST_LOCALE(german, "de_DE");
    EXPECT_EQ(Initials(FWStringConverter(false, german)),
              (std::vector<std::string>{"S", "M", "D", "M", "D", "F", "S"}));
}

TEST(WeekDayInitials, AreWholeCharactersNotBytesInAMultiByteScript) {
    ASSERT_TEST_LOCALE(russian, "ru_RU");
    const FWStringConverter converter(false, russian);
    // Sunday is "Вс" there: the initial is the two bytes of "В", not its first byte.
    EXPECT_EQ(Initials(converter), (std::vector<std::string>{"\u0412", "\u041f", "\u0412", "\u0421", "\u0427",
                                                             "\u041f", "\u0421"}));
    // Every initial is one Cyrillic letter, two bytes in UTF-8, so an initial cut after its first
    // byte would fail here.
    for (const std::string& initial : Initials(converter)) {
        EXPECT_EQ(initial.size(), 2u);
    }
}

TEST(VolumeLabelText, NamesTheMountPointAndRoundsTheFreeSpaceUpToATenth) {
    // The divisor is 2^30 bytes, so 1.21 × 2^30 free bytes are 1.21 before rounding.
    const double gigabyte = 1024.0 * 1024.0 * 1024.0;
    const struct {
        double freeBytes;
        const char* text;
    } cases[] = {
        {1.21 * gigabyte, "Archive Volume: \"/media/usb/\" -  1.3 GB free"},
        {1.25 * gigabyte, "Archive Volume: \"/media/usb/\" -  1.3 GB free"},
        {0.0, "Archive Volume: \"/media/usb/\" -  0.1 GB free"},
        {250.0 * gigabyte, "Archive Volume: \"/media/usb/\" - 250.1 GB free"},
    };
    // Rounding goes up to the next tenth even from an exact tenth: 1.21 and 1.25 both show 1.3, 0
    // shows 0.1 and 250.0 shows 250.1. The number is padded to five characters, so short values
    // get a leading space after the dash.
    for (const auto& c : cases) {
        EXPECT_EQ(VelsumVolumeLabelText("/media/usb/", c.freeBytes), c.text);
    }
}

TEST(ArchiveRuleNameValidator, WithoutCursorOrMemberIsAnInternalError) {
    // The static local runs ArchiveRegisterClasses only on the first pass through this test in a
    // process, for example when tests are repeated; the cursor's class and the "Name" member below
    // depend on that registration.
    static const bool registered = (ArchiveRegisterClasses(), true);
    (void)registered;
    FWListCursor cursor;
    cursor.SetClass(ArchiveRule::ClassInfo);
    FWMember* name = ArchiveRule::ClassInfo->FindMember("Name");
    // textOf runs one construction and returns the text of the FWEInternal it throws, or "no
    // exception" when it returns; any other exception type passes through and fails the test.
    const auto textOf = [](const std::function<void()>& make) {
        try {
            make();
        } catch (const FWEInternal& e) {
            return e.GetText();
        }
        return std::string("no exception");
    };
    const std::string expected = "internal consistency error (gui\\MainWindow:139)";
    // A null cursor and a null member each give the same internal error text; with both present,
    // an empty name is accepted at construction.
    EXPECT_EQ(textOf([&] { ArchiveRuleNameValidator(nullptr, name, ""); }), expected);
    EXPECT_EQ(textOf([&] { ArchiveRuleNameValidator(&cursor, nullptr, ""); }), expected);
    EXPECT_EQ(textOf([&] { ArchiveRuleNameValidator(&cursor, name, ""); }), "no exception");
}
