// The editors' text rules without a display: numbers in other units and ranges, bit masks,
// radio values, directory paths in one normal form, and the HTML view's body tag and links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FWStringConverter.h"
#include "fw_temp_tree.h"
#include "wxHtmlPage.h"
#include "wxValidatorRules.h"

namespace {

// Every transform in this file receives this same converter, so the expected strings below are
// fixed text rather than depending on the test machine.
const FWStringConverter& Converter() {
    return FWStringConverter::Neutral();
}

// The task's I/O limit: bytes per second stored, MB/s shown, 1 to 100 MB/s, never zero.
constexpr double kMegabyte = 1048576;

// The member text is multiplied by the factor to get the shown text, and the type name chooses how
// the product is rounded or whether it is touched at all.
struct NumericCase {
    const char* type;
    const char* member;
    double factor;
    const char* shown;
};

TEST(NumericTransform, TheMemberShowsTimesTheFactorRoundedHalfUpForIntegers) {
    // Traces with 1/kMegabyte: 1572864 is 1.5 MB and rounds half up to "2"; 1048575 is just under
    // 1 and rounds to "1". -3 × 0.5 = -1.5 gives "-1", so halves round toward plus infinity.
    // 4294967295 × 2 does not fit an FWUnsigned and is shown unchanged. An empty member stays
    // empty, and an FWString is never scaled.
    const std::vector<NumericCase> cases = {
        {"FWInteger", "10485760", 1 / kMegabyte, "10"},
        {"FWInteger", "1572864", 1 / kMegabyte, "2"},
        {"FWInteger", "1048575", 1 / kMegabyte, "1"},
        {"FWInteger", "-3", 0.5, "-1"},
        {"FWInteger", "", 1 / kMegabyte, ""},
        {"FWUnsigned", "7", 2, "14"},
        {"FWUnsigned", "4294967295", 2, "4294967295"},
        {"FWDouble", "3", 0.5, "1.5"},
        {"FWString", "text", 2, "text"},
    };
    for (const NumericCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.member);
        EXPECT_EQ(wxNumericMemberToControl(c.type, c.member, c.factor, Converter()), c.shown);
    }
}

// This is the reverse direction: the typed text is divided by the factor, clamped to [minimum,
// maximum] and rounded for integer types. When zero is refused, an empty stored value means the
// input was rejected.
struct StoreCase {
    const char* type;
    const char* typed;
    double factor;
    double minimum;
    double maximum;
    bool allowZero;
    const char* stored;
};

TEST(NumericTransform, TypedNumbersAreDividedClampedAndRounded) {
    // Traces: "10" / (1/MB) = 10485760. "0" and "0.3" (314572.8 bytes) are both raised to the 1 MB
    // minimum, "250" is cut to 100 MB, and "abc" also ends at the minimum. With factor 4, "1"
    // gives 0.25, which rounds to 0 and is refused, so it stores ""; "2" gives 0.5, which rounds
    // up to "1". "-7" clamps to -5. An FWDouble keeps 0.1 unrounded.
    const std::vector<StoreCase> cases = {
        {"FWInteger", "10", 1 / kMegabyte, kMegabyte, 100 * kMegabyte, false, "10485760"},
        {"FWInteger", "0", 1 / kMegabyte, kMegabyte, 100 * kMegabyte, false, "1048576"},
        {"FWInteger", "0.3", 1 / kMegabyte, kMegabyte, 100 * kMegabyte, false, "1048576"},
        {"FWInteger", "250", 1 / kMegabyte, kMegabyte, 100 * kMegabyte, false, "104857600"},
        {"FWInteger", "abc", 1 / kMegabyte, kMegabyte, 100 * kMegabyte, false, "1048576"},
        {"FWInteger", "", 1 / kMegabyte, kMegabyte, 100 * kMegabyte, false, ""},
        {"FWInteger", "0", 1, 0, 100, false, ""},
        {"FWInteger", "0", 1, 0, 100, true, "0"},
        {"FWInteger", "1", 4, 0, 100, false, ""},
        {"FWInteger", "2", 4, 0, 100, false, "1"},
        {"FWInteger", "-7", 1, -5, 5, true, "-5"},
        {"FWUnsigned", "3", 0.5, 0, 100, true, "6"},
        {"FWDouble", "1.5", 0.5, 0, 100, true, "3"},
        {"FWDouble", "0", 1, 0, 100, false, ""},
        {"FWDouble", "0.1", 1, 0, 100, false, "0.1"},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.typed);
        EXPECT_EQ(wxNumericControlToMember(c.type, c.typed, c.factor, c.minimum, c.maximum, c.allowZero,
                                           Converter()),
                  c.stored);
    }
}

// The check box shows whether any bit of the mask is set in the member. Checking it ORs the mask
// in, and unchecking it clears only the mask's bits.
struct BitCase {
    const char* member;
    int mask;
    const char* shown;
    const char* checked;
    const char* unchecked;
};

TEST(BitMaskTransform, ABoxShowsAndSetsOnlyItsBits) {
    // 12 is 1100 and mask 6 is 0110: they share one bit, so the box is shown checked. Checking
    // gives 12|6 = 14, and unchecking gives 12 & ~6 = 8. An empty member counts as 0. With -1 and
    // mask 1, clearing gives -2.
    const std::vector<BitCase> cases = {
        {"3", 4, "false", "7", "3"},  {"7", 4, "true", "7", "3"},    {"", 4, "false", "4", "0"},
        {"12", 6, "true", "14", "8"}, {"-1", 1, "true", "-1", "-2"},
    };
    for (const BitCase& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " mask " + std::to_string(c.mask));
        EXPECT_EQ(wxBitMaskMemberToControl(c.member, c.mask, Converter()), c.shown);
        EXPECT_EQ(wxBitMaskControlToMember(c.member, "true", c.mask, Converter()), c.checked);
        EXPECT_EQ(wxBitMaskControlToMember(c.member, "false", c.mask, Converter()), c.unchecked);
    }
}

TEST(RadioTransform, AButtonIsOnForItsOwnValueAndOnlyComingOnStores) {
    // The match is exact and case-sensitive, so "interval" does not turn on the "Interval" button.
    const std::vector<std::pair<const char*, const char*>> shown = {
        {"Interval", "true"}, {"On Request", "false"}, {"", "false"}, {"interval", "false"}};
    for (const auto& [member, expected] : shown) {
        SCOPED_TRACE(member);
        EXPECT_EQ(wxRadioMemberToControl(member, "Interval", Converter()), expected);
    }
    // Only a button coming on, with text "true", writes its value; "false" and empty text store
    // nothing.
    EXPECT_TRUE(wxRadioControlStores("true", Converter()));
    EXPECT_FALSE(wxRadioControlStores("false", Converter()));
    EXPECT_FALSE(wxRadioControlStores("", Converter()));
}

struct PathCase {
    std::string path;
    int form;
    int separator;
    std::string normal;
};

// Relative forms are resolved against the current directory, which is set to the temporary "work"
// folder for the length of the test.
TEST(PathNormalForm, SeparatorRuleFirstThenTheForm) {
    TempTree tree;
    tree.MakeDirectory("work/sub");
    const ScopedCurrentDirectory here(tree.Path("work"));
    // The trailing separator lets the cases build paths as work + "sub".
    const std::string work = tree.Path("work/");
    // The separator rule keeps a lone "/" and leaves an empty path empty. The absolute form
    // resolves "." and "..". The universal form makes relative input absolute but leaves absolute
    // input as it is. The relative form writes the tree's root as "../" from inside work.
    const std::vector<PathCase> cases = {
        {"/srv/backup", wxPathKeep, wxSeparatorAdd, "/srv/backup/"},
        {"/srv/backup/", wxPathKeep, wxSeparatorAdd, "/srv/backup/"},
        {"/srv/backup/", wxPathKeep, wxSeparatorRemove, "/srv/backup"},
        {"/", wxPathKeep, wxSeparatorRemove, "/"},
        {"sub", wxPathKeep, wxSeparatorKeep, "sub"},
        {"", wxPathUniversal, wxSeparatorAdd, ""},
        {"/srv/./a/../b", wxPathAbsolute, wxSeparatorKeep, "/srv/b"},
        {"sub", wxPathAbsolute, wxSeparatorAdd, work + "sub/"},
        {"sub", wxPathUniversal, wxSeparatorAdd, work + "sub/"},
        {"/srv/backup", wxPathUniversal, wxSeparatorAdd, "/srv/backup/"},
        {work + "sub", wxPathRelative, wxSeparatorAdd, "sub/"},
        {tree.Root(), wxPathRelative, wxSeparatorKeep, "../"},
        {"../work/./sub/", wxPathRelative, wxSeparatorKeep, "../work/sub/"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path + " form " + std::to_string(c.form) + " separator " +
                     std::to_string(c.separator));
        EXPECT_EQ(wxNormalizePathText(c.path, c.form, c.separator), c.normal);
    }
}

// The leading true marks the colour as valid; a default-constructed colour counts as absent.
wxHtmlBodyColour Colour(unsigned char red, unsigned char green, unsigned char blue) {
    return wxHtmlBodyColour{true, red, green, blue};
}

TEST(HtmlBody, TheTagHoldsTheValidColoursInTheirOrder) {
    const wxHtmlBodyColour none;
    // The attributes come out in the fixed order LINK, TEXT, BGCOLOR, and each absent colour is
    // left out. When all three are absent the result is a bare tag.
    EXPECT_EQ(wxMakeHtmlBodyTag(Colour(0x12, 0xAB, 0x3C), Colour(0, 0, 0), Colour(0xFF, 0xFE, 0xFD)),
              "<body LINK=\"#12ab3C\" TEXT=\"#000000\" BGCOLOR=\"#FFFEFD\">");
    EXPECT_EQ(wxMakeHtmlBodyTag(none, Colour(0xAA, 0xBB, 0xCC), none), "<body TEXT=\"#AABBCC\">");
    EXPECT_EQ(wxMakeHtmlBodyTag(none, none, none), "<body>");
}

TEST(HtmlBody, TheOpeningTagIsReplacedAndTheBodyClosed) {
    const wxString tag = "<body TEXT=\"#000000\">";
    struct SpliceCase {
        const char* page;
        const char* result;
    };
    // The page's first opening body tag, its attributes included, is replaced by the given tag,
    // and its closing tag is written in lower case. A page without a body tag is wrapped whole.
    // Text after the closing tag is kept, and non-ASCII text passes through UTF-8 unchanged.
    const std::vector<SpliceCase> cases = {
        {"<html><BODY bgcolor=red>hi</BODY></html>", "<html><body TEXT=\"#000000\">hi</body></html>"},
        {"plain text", "<body TEXT=\"#000000\">plain text</body>"},
        {"", "<body TEXT=\"#000000\"></body>"},
        // Without a closing tag the page is shown all the same, closed at its end.
        {"<body>update <b>2.1</b>", "<body TEXT=\"#000000\">update <b>2.1</b></body>"},
        {"<p><body", "<p><body TEXT=\"#000000\"></body>"},
        {"</body><body>", "</body><body>"},
        {"<body>\u00e9t\u00e9</body>tail", "<body TEXT=\"#000000\">\u00e9t\u00e9</body>tail"},
    };
    for (const SpliceCase& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(wxSpliceHtmlBody(wxString::FromUTF8(c.page), tag), wxString::FromUTF8(c.result));
    }
}

TEST(HtmlLinks, OnlyWebAndMailAddressesLeaveTheProgram) {
    // Only http, https (in any letter case) and mailto pass. A leading space, an option-like "-n",
    // local paths and every other scheme are refused.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"http://example.org/", true},
        {"HTTPS://example.org/update", true},
        {"mailto:support@example.org", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {"-n", false},
        {"ftp://example.org/", false},
        {"#anchor", false},
        {"", false},
        {" http://example.org/", false},
    };
    for (const auto& [link, openable] : cases) {
        SCOPED_TRACE(link);
        EXPECT_EQ(wxIsOpenableLink(link), openable);
    }
}

}  // namespace
