#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FWEncoders.h"

namespace {

using std::string_literals::operator""s;

struct TextCase {
    std::string input;
    std::string expected;
};

// Every byte value once, for round trips.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes += static_cast<char>(b);
    }
    return bytes;
}

TEST(PercentEncoding, EncodesAllButLettersDigitsAndTheKeepSet) {
    struct Case {
        std::string text;
        std::string keepSet;
        std::string expected;
    };
    const Case cases[] = {
        {"a b/\xc3\xbc", "", "a%20b%2f%c3%bc"},
        {"a b/\xc3\xbc", "/", "a%20b/%c3%bc"},
        {"AZaz09", "", "AZaz09"},
        {"\0\x7f\xff"s, "", "%00%7f%ff"},
        {"+%=&", "", "%2b%25%3d%26"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FWPercentEncode(c.text, c.keepSet), c.expected);
    }
}

TEST(PercentEncoding, URIComponentKeepsUnreservedMarks) {
    const TextCase cases[] = {
        {"a.b-c_d~e", "a.b-c_d~e"},
        {"a&b=c d/e", "a%26b%3dc%20d%2fe"},
        {"\xc3\xa9", "%c3%a9"},
        {"+*'()!", "%2b%2a%27%28%29%21"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWEncodeURIComponent(c.input), c.expected);
    }
}

TEST(PercentEncoding, DecodesEscapesAndPlusAndCopiesMalformedEscapes) {
    const TextCase cases[] = {
        {"%2F%2f", "//"},
        {"%C3%A9", "\xc3\xa9"},
        {"%00", "\0"s},
        {"", ""},
        // A "%" without two hex digits behind it stays.
        {"a+b%41%4", "a bA%4"},
        {"100%", "100%"},
        {"%zz", "%zz"},
        {"%4g", "%4g"},
        {"%%41", "%A"},
        {"%", "%"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWPercentDecode(c.input), c.expected);
    }
}

TEST(PercentEncoding, DecodingReversesEncoding) {
    const std::string texts[] = {"", "a b+c", "100%", "\xc3\xa9t\xc3\xa9 & more", AllBytes()};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FWPercentDecode(FWPercentEncode(text, "")), text);
        EXPECT_EQ(FWPercentDecode(FWEncodeURIComponent(text)), text);
    }
}

TEST(XMLEncoding, EscapesSpecialsAndDropsControlBytes) {
    const TextCase cases[] = {
        {"<a&b>", "&lt;a&amp;b&gt;"},
        {"\"'", "&quot;&apos;"},
        // Control bytes other than tab, LF and CR have no XML form.
        {"a\x01z", "az"},
        {"a\0b\x1f"s, "ab"},
        {"\t\n\r", "\t\n\r"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"\x7f\xff", "\x7f\xff"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWEncodeXML(c.input), c.expected);
    }
}

TEST(XMLEncoding, DecodesTheFiveEntitiesAndRejectsAnyOtherAmpersand) {
    const TextCase cases[] = {
        {"a &lt; b", "a < b"},
        {"&amp;&apos;&lt;&gt;&quot;", "&'<>\""},
        {"&amp;lt;", "&lt;"},
        {"no entities here", "no entities here"},
        {"", ""},
        {"a &#60; b", ""},
        {"a & b", ""},
        {"&quot", ""},
        {"&AMP;", ""},
        {"tail &", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWDecodeXML(c.input), c.expected);
    }
}

TEST(XMLEncoding, DecodingReversesEncoding) {
    const std::string texts[] = {"", "<a href=\"x\">Tom & Jerry's</a>", "&amp;",
                                 "line\r\n\ttab \xc3\xa9\x7f"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FWDecodeXML(FWEncodeXML(text)), text);
    }
}

TEST(JSONEncoding, EncodesAQuotedStringLiteral) {
    const TextCase cases[] = {
        {"", R"("")"},
        {"\t", R"("\t")"},
        {"\x01", R"("?")"},
        {"\0"s, R"("?")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"\"starts quoted\"", R"("\"starts quoted\"")"},
        {"a/b\x7f\xc3\xa9", "\"a/b\x7f\xc3\xa9\""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWEncodeJSON(c.input), c.expected);
    }
}

TEST(JSONEncoding, DecodesEscapesAndDropsUnknownOnes) {
    const TextCase cases[] = {
        {R"(a\nb)", "a\nb"},
        {R"(\u0041)", "A"},
        {R"(a\/b)", "ab"},
        {R"(a\)", "a"},
        {R"("quoted")", "quoted"},
        {R"("a\"b")", "a\"b"},
        {R"(\"\\\b\f\n\r\t)", "\"\\\b\f\n\r\t"},
        {R"(a\xb)", "ab"},
        {R"("unbalanced)", "\"unbalanced"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWDecodeJSON(c.input), c.expected);
    }
}

TEST(JSONEncoding, DecodesUnicodeEscapesToUTF8) {
    const std::string replacement = "\xef\xbf\xbd";
    const TextCase cases[] = {
        {R"(\u00e9)", "\xc3\xa9"},
        {R"(\u00E9)", "\xc3\xa9"},
        {R"(\u0080)", "\xc2\x80"},
        {R"(\u007f)", "\x7f"},
        {R"(\u0000)", "\0"s},
        {R"(\u20AC)", "\xe2\x82\xac"},
        {R"(\uffff)", "\xef\xbf\xbf"},
        // A surrogate pair is one code point.
        {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
        {R"(\uD800\uDC00)", "\xf0\x90\x80\x80"},
        {R"(\udbff\udfff)", "\xf4\x8f\xbf\xbf"},
        // Lone surrogates.
        {R"(\ud83d)", replacement},
        {R"(\ude00)", replacement},
        {R"(\ud83dx)", replacement + "x"},
        {R"(\ud83d\u0041)", replacement + "A"},
        {R"(\ud83d\ud83d\ude00)", replacement + "\xf0\x9f\x98\x80"},
        {R"(\ud83d\n)", replacement + "\n"},
        // Fewer than four hex digits: the escape still takes four bytes, or the rest.
        {R"(\u41)", replacement},
        {R"(\u)", replacement},
        {R"(\u41zzq)", replacement + "q"},
        {R"(\u+041)", replacement},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(FWDecodeJSON(c.input), c.expected);
    }
}

TEST(JSONEncoding, DecodingReversesEncoding) {
    const std::string texts[] = {
        "",
        "plain",
        "\"inner quotes\"",
        "back\\slash",
        "\b\f\n\r\t",
        "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        "a/b\x7f",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FWDecodeJSON(FWEncodeJSON(text)), text);
    }
}

}  // namespace
