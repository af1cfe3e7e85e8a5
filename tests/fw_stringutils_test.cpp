/*
 * Tests the string helpers in table form: wildcard matching, printf-style formatting that shortens
 * long output, tokenising, replacing, trimming, splitting and joining, quoting, line-end
 * conversion, escaping, UTF-8 and UTF-16 conversion, ASCII and Unicode case handling, HTML
 * stripping and entity decoding, and zlib or gzip inflation under an output cap. Most tests loop
 * over an array of cases and stream the input into each failure message so the failing row can be
 * found. The byte-case tests read global tables that FWInitCaseTables fills. The inflate tests
 * build their input with SampleData and the Deflate helper, then check FWInflate's result, or its
 * exception, against the original bytes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "FWException.h"
#include "FWStringUtils.h"
#include "fw_zlib_fixture.h"

namespace {

// Strings with embedded zero bytes need their length spelled out.
std::string Bytes(const char* data, size_t size) {
    // The two-argument constructor copies exactly size bytes, so Bytes("a\0b", 3) has size 3 where
    // converting the plain literal would stop at the zero byte and give size 1.
    return std::string(data, size);
}

// The rows pin a whole-text, case-sensitive match: "ab" does not match "abc", "*.txt" does not
// match "A.TXT", a star may match nothing ("*" against ""), and each question mark needs exactly
// one byte ("*?" against "" fails).
TEST(Wildcards, MatchWholeTextWithStarAndQuestionMark) {
    struct Case {
        std::string pattern;
        std::string text;
        bool matches;
    };
    // In "a*b*c" against "aXbYbZc" the second star has to take "YbZ" before the final c matches,
    // while "aXbYcZ" fails because the pattern has nothing left for the trailing Z; the zero-byte
    // rows read Bytes("a\0b", 3) as "a" and Bytes("*\0x", 3) as "*".
    const Case cases[] = {
        {"*", "", true},
        {"a*", "a", true},
        {"*.txt", "A.TXT", false},
        {"*.txt", "notes.txt", true},
        {"?", "", false},
        {"?", "x", true},
        {"", "", true},
        {"", "a", false},
        {"abc", "abc", true},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"**", "", true},
        {"*?", "", false},
        {"*?", "a", true},
        {"a*b", "ab", true},
        {"*x", "abc", false},
        // A star must give back bytes it took when the rest fails further on.
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*ab", "aab", true},
        {"*aab", "aaab", true},
        {"*a*b", "xaxxab", true},
        {"a*bc*de", "abXbcYbcZde", true},
        {"a*bc*de", "abXbcYbcZd", false},
        {"*?*?c", "abc", true},
        // Both are read only up to their first zero byte.
        {Bytes("a\0b", 3), "a", true},
        {"ab", Bytes("ab\0c", 4), true},
        {Bytes("*\0x", 3), "anything", true},
    };
    for (const Case& c : cases) {
        // The streamed text names the pattern and text of a failing row, since the loop reports no
        // index.
        EXPECT_EQ(FWWildcardMatch(c.pattern, c.text), c.matches)
            << '"' << c.pattern << "\" vs \"" << c.text << '"';
    }
}

TEST(Format, FormatsLikePrintf) {
    // Each conversion keeps its printf meaning: %5.2f turns 3.14159 into " 3.14", %-3s pads "a" on
    // the right to "a  ", and %03X writes 255 as "0FF".
    EXPECT_EQ(FWFormat("%d-%s-%5.2f|%-3s|%03X", 7, "x", 3.14159, "a", 255), "7-x- 3.14|a  |0FF");
    EXPECT_EQ(FWFormat("%s", ""), "");
}

// Longer output loses its middle: the end, where a message gives its reason, stays.
TEST(Format, CutsLongOutputTo3999BytesKeepingItsEnd) {
    // Builds 5000 bytes of repeating a to z, so any slice can be compared against substr of the
    // same string.
    std::string expansion;
    for (int i = 0; i < 5000; ++i) {
        expansion += static_cast<char>('a' + i % 26);
    }
    const std::string result = FWFormat("%s", expansion.c_str());
    EXPECT_EQ(result.size(), 3999u);
    // The 5000-byte output is cut to 3999: the first 2996 bytes, three dots, and the last 1000
    // bytes (substr(4000)), which gives 2996 + 3 + 1000 = 3999.
    EXPECT_EQ(result, expansion.substr(0, 2996) + "..." + expansion.substr(4000));

    const std::string exact = expansion.substr(0, 3999);
    // Output of exactly 3999 bytes is the limit and comes back whole.
    EXPECT_EQ(FWFormat("%s", exact.c_str()), exact);
    const std::string oneMore = expansion.substr(0, 3998);
    // 3998 bytes plus "!!" make 4000, one over the limit: the result keeps 2996 bytes, the dots,
    // then the last 1000 bytes of the full output (998 from the argument plus "!!"), dropping four
    // bytes in the middle.
    EXPECT_EQ(FWFormat("%s!!", oneMore.c_str()),
              oneMore.substr(0, 2996) + "..." + oneMore.substr(3000) + "!!");
    // The 21-byte suffix " (File name too long)" must be the last 21 bytes of the 3999-byte
    // result, so the text that follows an overlong argument survives the cut.
    EXPECT_EQ(
        FWFormat("Cannot add backup file %s (%s)", expansion.c_str(), "File name too long").substr(3999 - 21),
        " (File name too long)");

    // No UTF-8 sequence is cut on either side of the mark.
    const std::string wide =
        std::string(2995, 'a') + "\xC3\xA9" + std::string(2000, 'b') + "\xC3\xA9" + std::string(999, 'c');
    // Here the string is 5998 bytes with two-byte sequences at offsets 2995 and 4997: the
    // 2996-byte head would end inside the first one, so it shrinks to 2995 bytes, and the
    // 1000-byte tail would start on the continuation byte at 4998, so it starts at 4999 instead,
    // giving 2995 + 3 + 999 = 3997 bytes.
    const std::string cut = FWFormat("%s", wide.c_str());
    EXPECT_EQ(cut, std::string(2995, 'a') + "..." + std::string(999, 'c'));
}

TEST(NextToken, SkipsWhiteSpaceAndStopsBehindTheToken) {
    // Offsets: "ab" sits at 2 and 3, "cd" at 6 and 7, "e" at 12, and the string is 14 bytes long;
    // every C-locale white space byte appears between the tokens.
    const std::string text = " \tab  cd\r\n\v\fe ";
    size_t position = 0;
    // The position stops right behind the token (4), not behind the white space that follows it;
    // the next call skips that white space itself.
    EXPECT_EQ(FWNextToken(text, position), "ab");
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(FWNextToken(text, position), "cd");
    EXPECT_EQ(position, 8u);
    EXPECT_EQ(FWNextToken(text, position), "e");
    EXPECT_EQ(position, 13u);
    // When only white space is left, the result is empty and the position moves to the end (14).
    EXPECT_EQ(FWNextToken(text, position), "");
    EXPECT_EQ(position, text.size());

    // A position past the end is pulled back to the text size rather than left as it was.
    position = 100;
    EXPECT_EQ(FWNextToken(text, position), "");
    EXPECT_EQ(position, text.size());
    position = 0;
    EXPECT_EQ(FWNextToken("word", position), "word");
    EXPECT_EQ(position, 4u);
}

// Hits are found left to right and a scan resumes behind the inserted replacement: "aaaa" with
// "aa" to "a" replaces at 0 and 2 and gives "aa", never "a"; and "abc" with "b" to "bb" stops
// after one hit instead of looping on the new b.
TEST(Replace, ReplaceAllCountsNonOverlappingHitsWithoutRescanning) {
    struct Case {
        std::string text;
        std::string search;
        std::string replacement;
        std::string result;
        int count;
    };
    // A replacement equal to its search string, as in the "x" row, leaves the text as it is and is
    // counted as 0.
    const Case cases[] = {
        {"aaaa", "aa", "a", "aa", 2},  {"aaa", "aa", "b", "ba", 1},        {"x", "x", "x", "x", 0},
        {"abc", "b", "bb", "abbc", 1}, {"abab", "ab", "", "", 2},          {"abc", "z", "y", "abc", 0},
        {"", "a", "b", "", 0},         {"a.b.c", ".", "::", "a::b::c", 2},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(FWReplaceAll(text, c.search, c.replacement), c.count) << c.text << " / " << c.search;
        EXPECT_EQ(text, c.result) << c.text << " / " << c.search;
    }
}

TEST(Replace, ReplaceTakesTheFirstOrEveryHitAndCopies) {
    // FWReplace takes the text as const and returns a copy; the last argument chooses between the
    // first hit only and every hit.
    const std::string text = "one two one two";
    EXPECT_EQ(FWReplace(text, "one", "1", false), "1 two one two");
    EXPECT_EQ(FWReplace(text, "one", "1", true), "1 two 1 two");
    EXPECT_EQ(FWReplace(text, "two", "two", true), text);
    EXPECT_EQ(FWReplace(text, "two", "two", false), text);
    EXPECT_EQ(FWReplace(text, "three", "3", false), text);
    // Only the first "a" becomes "aa", which gives four bytes; the inserted bytes are not searched
    // again.
    EXPECT_EQ(FWReplace("aaa", "a", "aa", false), "aaaa");
    // Checks that none of the calls above changed the caller's string.
    EXPECT_EQ(text, "one two one two");
}

// An empty search string would match at every position, so each overload throws before touching
// the text.
TEST(Replace, EmptySearchRaisesValueRequiredAndLeavesTheText) {
    std::string text = "abc";
    try {
        FWReplaceAll(text, "", "x");
        FAIL();
    } catch (const FWEValueRequired& e) {
        // Both the message text and the code are fixed, so callers may test either one.
        EXPECT_EQ(e.GetText(), "search string must not be empty");
        EXPECT_EQ(e.GetCode(), FWCodeValueRequired);
    }
    EXPECT_EQ(text, "abc");
    EXPECT_THROW(FWReplace(text, "", "", true), FWEValueRequired);
    EXPECT_THROW(FWReplace(text, "", "x", false), FWEValueRequired);
}

// The pairs fromSet[i] to toSet[i] run one after another over the whole text, so a later pair sees
// the output of earlier ones: in "a" with "ab" to "bc", the a becomes b and that b then becomes c.
TEST(TranslateChars, AppliesEachPairInTurnOverTheWholeText) {
    struct Case {
        std::string text;
        std::string fromSet;
        std::string toSet;
        std::string result;
    };
    // A toSet shorter than fromSet reuses its last byte ("abcd" with "abc" to "xy" gives "xyyd"),
    // and an empty toSet deletes every byte of fromSet ("abcabc" gives "cc").
    const Case cases[] = {
        {"ab", "ab", "b", "bb"},
        {"a", "ab", "bc", "c"},
        {"abcabc", "ab", "", "cc"},
        {"abcd", "abc", "xy", "xyyd"},
        {"a/b\\c", "\\/", "__", "a_b_c"},
        {"text", "", "xyz", "text"},
        {"", "a", "b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWTranslateChars(c.text, c.fromSet, c.toSet), c.result)
            << c.text << " " << c.fromSet << " -> " << c.toSet;
    }
}

// Only the six C-locale white space bytes (space, \t, \n, \v, \f and \r) are trimmed, and each
// side is tested on its own.
TEST(Trim, RemovesCLocaleWhiteSpaceAtTheEnds) {
    struct Case {
        std::string text;
        std::string both;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        {" \t\n\v\f\ra b\r\n\t ", "a b", "a b\r\n\t ", " \t\n\v\f\ra b"},
        {"x", "x", "x", "x"},
        {"", "", "", ""},
        {" \t ", "", "", ""},
        // A non-breaking space and a zero byte are no white space in the C locale.
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {Bytes(" \0 ", 3), Bytes("\0", 1), Bytes("\0 ", 2), Bytes(" \0", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWTrim(c.text), c.both);
        EXPECT_EQ(FWTrimLeft(c.text), c.left);
        EXPECT_EQ(FWTrimRight(c.text), c.right);
    }
}

// The rows pin how pieces are counted: n separators give n + 1 pieces, empty pieces included, yet
// an empty text gives no pieces at all, and an empty separator gives the whole text as one piece.
TEST(Split, PiecesBetweenSeparatorsIncludingEmptyOnes) {
    struct Case {
        std::string text;
        std::string separator;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"a,", ",", {"a", ""}},
        {",", ",", {"", ""}},
        {"abc", ",", {"abc"}},
        {"a::b::", "::", {"a", "b", ""}},
        {"a:::b", "::", {"a", ":b"}},
    };
    for (const Case& c : cases) {
        // The output starts with a stale item, so each row also checks that FWSplit clears the
        // vector instead of appending.
        std::vector<std::string> items = {"left over"};
        FWSplit(c.text, items, c.separator);
        EXPECT_EQ(items, c.items) << c.text << " at " << c.separator;
    }
}

TEST(Join, PutsTheSeparatorBetweenNeighbours) {
    EXPECT_EQ(FWJoin(std::vector<std::string>{"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(FWJoin(std::vector<std::string>{"a"}, ","), "a");
    EXPECT_EQ(FWJoin(std::vector<std::string>{}, ","), "");
    const std::list<std::string> items = {"x", "y"};
    // The iterator overload works on any container of strings, shown here with a std::list.
    EXPECT_EQ(FWJoin(items.begin(), items.end(), "|"), "x|y");

    std::vector<std::string> pieces;
    FWSplit("a,,b,", pieces, ",");
    // Split and join invert each other, keeping the empty piece between the commas and the one
    // after the trailing comma.
    EXPECT_EQ(FWJoin(pieces, ","), "a,,b,");
}

TEST(Quote, QuotesUnlessAlreadyQuotedAndUnquotesOnePair) {
    const std::pair<std::string, std::string> quoted[] = {
        {"abc", "\"abc\""}, {"", "\"\""}, {"\"abc", "\"abc"}, {"\"abc\"", "\"abc\""}, {"a\"b", "\"a\"b\""},
    };
    for (const auto& c : quoted) {
        EXPECT_EQ(FWQuote(c.first), c.second) << c.first;
    }
    const std::pair<std::string, std::string> unquoted[] = {
        {"\"abc\"", "abc"}, {"\"\"", ""},           {"\"", "\""},   {"\"abc", "\"abc"},
        {"abc\"", "abc\""}, {"\"\"x\"\"", "\"x\""}, {"abc", "abc"}, {"", ""},
    };
    for (const auto& c : unquoted) {
        EXPECT_EQ(FWUnquote(c.first), c.second) << c.first;
    }
}

TEST(LineEnds, ConvertBetweenLFAndCRLF) {
    struct Case {
        std::string text;
        std::string crlf;
        std::string lf;
    };
    // Each lone \r, lone \n and \r\n counts as one line end: "\r\r\n\n" holds three (\r, \r\n,
    // \n), as does "\n\r\n\r" (\n, \r\n, \r).
    const Case cases[] = {
        {"a\rb\nc\r\n", "a\r\nb\r\nc\r\n", "a\nb\nc\n"},
        {"\n\r", "\r\n\r\n", "\n\n"},
        {"\r\r\n\n", "\r\n\r\n\r\n", "\n\n\n"},
        {"\n\r\n\r", "\r\n\r\n\r\n", "\n\n\n"},
        {"plain", "plain", "plain"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWToCRLF(c.text), c.crlf);
        EXPECT_EQ(FWToLF(c.text), c.lf);
    }
    // Converting to CRLF and back to LF gives one \n per original line end.
    EXPECT_EQ(FWToLF(FWToCRLF("a\rb\nc\r\n")), "a\nb\nc\n");
}

TEST(LineEnds, EnsureNewlineAndChomp) {
    const std::pair<std::string, std::string> ensured[] = {
        {"x", "x\n"}, {"x\n", "x\n"}, {"", ""}, {"x\r", "x\r\n"}, {"\n", "\n"},
    };
    for (const auto& c : ensured) {
        EXPECT_EQ(FWEnsureNewline(c.first), c.second) << c.first;
    }
    const std::pair<std::string, std::string> chomped[] = {
        {"x\r\n", "x"}, {"x\n\n", "x\n"}, {"x\r", "x\r"}, {"x", "x"},
        {"\n", ""},     {"\r\n", ""},     {"", ""},       {"x\r\r\n", "x\r"},
    };
    for (const auto& c : chomped) {
        EXPECT_EQ(FWChomp(c.first), c.second) << c.first;
    }
}

TEST(LineEnds, PrefixLinesPutsThePrefixAfterEveryLF) {
    // The prefix goes at the start and behind every \n, including a final one, so "" gives "P" and
    // "\n\n" gives three prefixes; \r alone starts no line.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\n", "Pa\nPb\nP"}, {"a", "Pa"}, {"", "P"}, {"\n\n", "P\nP\nP"}, {"a\r\nb", "Pa\r\nPb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWPrefixLines(c.first, "P"), c.second) << c.first;
    }
    EXPECT_EQ(FWPrefixLines("a\nb", "(x) "), "(x) a\n(x) b");
}

// Widths are in bytes; a text already at or above the width comes back unchanged, never shortened.
TEST(Padding, PadsUpToTheWidthButNeverCuts) {
    EXPECT_EQ(FWPadLeft("7", 3, '0'), "007");
    EXPECT_EQ(FWPadLeft("1234", 3, '0'), "1234");
    EXPECT_EQ(FWPadLeft("123", 3, '0'), "123");
    EXPECT_EQ(FWPadLeft("", 2, ' '), "  ");
    EXPECT_EQ(FWPadRight("7", 3, '.'), "7..");
    EXPECT_EQ(FWPadRight("1234", 3, '.'), "1234");
    EXPECT_EQ(FWPadRight("ab", 0, '.'), "ab");
}

TEST(InsertEvery, SeparatesPiecesOfNBytes) {
    struct Case {
        std::string text;
        size_t count;
        std::string result;
    };
    // The separator goes between pieces of count bytes and never after the last one; a count of 0,
    // or one at or above the text length, leaves the text as it is.
    const Case cases[] = {
        {"abcdef", 2, "ab-cd-ef"}, {"abcde", 2, "ab-cd-e"}, {"abc", 0, "abc"},
        {"abc", 3, "abc"},         {"abc", 5, "abc"},       {"", 2, ""},
        {"abc", 1, "a-b-c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWInsertEvery(c.text, c.count, "-"), c.result) << c.text << " " << c.count;
    }
    // A separator of more than one byte goes in whole.
    EXPECT_EQ(FWInsertEvery("0011AABB", 2, ":\n"), "00:\n11:\nAA:\nBB");
}

// Every byte outside space to tilde, 0x7F and 0x80 upward included, becomes two uppercase hex
// digits in angle brackets, with \r and \n as the only exceptions; tab is escaped.
TEST(EscapeNonPrintable, WritesUnprintableBytesAsHexInAngleBrackets) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb", "a<09>b"},
        {"caf\xE9", "caf<E9>"},
        {"line\r\nnext\n", "line\r\nnext\n"},
        {" ~", " ~"},
        {"\x7F\x1F\xFF\x80", "<7F><1F><FF><80>"},
        {Bytes("\0", 1), "<00>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWEscapeNonPrintable(c.first), c.second) << c.second;
    }
}

TEST(EscapeControlChars, WritesControlBytesAsBackslashEscapesAndKeepsEveryOtherByte) {
    // \n, \r and \t get letter escapes, other control bytes and 0x7F become \x with two uppercase
    // hex digits, and a zero byte in the middle is escaped rather than ending the text.
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"a\tb", "a\\tb"},
        {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
        {Bytes("a\0b", 3), "a\\x00b"},
        {" ~", " ~"},
        // The C1 controls and the line and paragraph separators, which end or rewrite a line
        // as a control byte does, by their code points; their neighbours stay.
        {"a\xC2\x85"
         "b\xC2\x9B"
         "2K",
         "a\\u0085b\\u009B2K"},
        {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},
        {"\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA", "\xC2\xA0\xE2\x80\xA7\xE2\x80\xAA"},
        {"\xC2", "\xC2"},
        {"\xE2\x80", "\xE2\x80"},
        // UTF-8, invalid UTF-8 and bytes from 0x80 stay as they are.
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE9\x80\xFF", "\xE9\x80\xFF"},
        // A backslash stays: escaping what is escaped changes nothing.
        {"a\\nb", "a\\nb"},
        {"C:\\x01", "C:\\x01"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWEscapeControlChars(c.first), c.second) << c.second;
        // Feeding the expected output back in must return it unchanged: the escapes contain only
        // printable bytes and a backslash is never escaped, so escaping is idempotent.
        EXPECT_EQ(FWEscapeControlChars(c.second), c.second) << c.second;
    }
}

TEST(FormatLine, EveryTextArgumentStaysOnItsLineAndNumbersComeInAsTheyAre) {
    // Only the %s arguments are escaped, std::string arguments included; the \n written in the
    // format string itself stays a real line break.
    EXPECT_EQ(FWFormatLine("%s: %d of %s\n%s", "/s/a\nb\x1B", 3, std::string("c\xE2\x80\xA8"), ""),
              "/s/a\\nb\\x1B: 3 of c\\u2028\n");
    // Numbers pass through printf unchanged: 1LL << 40 prints as 1099511627776.
    EXPECT_EQ(FWFormatLine("%5d %lld %.1f", 7, 1LL << 40, 0.5), "    7 1099511627776 0.5");
    // A message shows an empty argument as "<unset>"; a line leaves it empty.
    EXPECT_EQ(FWFormatMessage("%s (%s)", "/s/\r", std::string()), "/s/\\r (<unset>)");
    // FWFormatLine passes an empty std::string through as empty, unlike FWFormatMessage above.
    EXPECT_EQ(FWFormatLine("(%s) ", std::string()), "() ");
}

TEST(UTF8, ValidTextConvertsBothWays) {
    // The rows sit at the edges of the one-, two-, three- and four-byte forms and on both sides of
    // the surrogate block, for example u"\x7FF" in two bytes next to u"\x800" in three, with
    // four-byte forms mapping to surrogate pairs.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {Bytes("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\x7F", u"\x7F"},
        {"\xC2\x80", u"\x80"},
        {"\xC3\xA9", u"\xE9"},
        {"\xDF\xBF", u"\x7FF"},
        {"\xE0\xA0\x80", u"\x800"},
        {"\xE2\x82\xAC", u"\x20AC"},
        {"\xED\x9F\xBF", u"\xD7FF"},
        {"\xEE\x80\x80", u"\xE000"},
        {"\xEF\xBF\xBF", u"\xFFFF"},
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"\xF0\x9D\x84\x9E", u"\xD834\xDD1E"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
    };
    for (const auto& c : cases) {
        // The escaped input goes into the failure message so that raw high bytes do not garble the
        // test log.
        EXPECT_EQ(FWFromUTF8(c.first), c.second) << FWEscapeNonPrintable(c.first);
        EXPECT_EQ(FWToUTF8(c.second), c.first) << FWEscapeNonPrintable(c.first);
    }
}

// Any bad sequence anywhere yields an empty result, never a partial one, so an empty result cannot
// tell an empty input from invalid input.
TEST(UTF8, InvalidSequencesGiveAnEmptyResult) {
    const std::string cases[] = {
        "\x80",                      // stray continuation byte
        "ab\xBF",                    // stray continuation byte at the end
        "\xC3\xA9\xA9",              // one continuation byte too many
        "\xC0\xAF",                  // overlong "/"
        "\xC1\xBF",                  // overlong U+007F
        "\xE0\x80\xAF",              // overlong "/" in three bytes
        "\xE0\x9F\xBF",              // overlong U+07FF
        "\xF0\x80\x80\xAF",          // overlong "/" in four bytes
        "\xF0\x8F\xBF\xBF",          // overlong U+FFFF
        "\xED\xA0\x80",              // U+D800
        "\xED\xBF\xBF",              // U+DFFF
        "\xED\xA0\xBD\xED\xB2\xA9",  // a surrogate pair encoded one by one
        "\xF4\x90\x80\x80",          // U+110000
        "\xF5\x80\x80\x80",          // lead byte beyond U+10FFFF
        "\xF7\xBF\xBF\xBF",          // lead byte beyond U+10FFFF
        "\xF8\x88\x80\x80\x80",      // five-byte form
        "\xFC\x84\x80\x80\x80\x80",  // six-byte form
        "\xFE",                      // never a lead byte
        "\xFF",                      // never a lead byte
        "\xC3",                      // truncated two-byte sequence
        "\xE2\x82",                  // truncated three-byte sequence
        "\xF0\x9D\x84",              // truncated four-byte sequence
        "abc\xE2\x82",               // truncated at the end of valid text
        "\xC3"
        "a",  // continuation byte missing
        "\xE2\x82"
        "a",  // continuation byte missing
        "\xE2"
        "a"
        "\xAC",                      // continuation byte missing
        "valid \xC3\xA9 then \xFF",  // one bad byte spoils the whole text
    };
    for (const std::string& c : cases) {
        EXPECT_EQ(FWFromUTF8(c), u"") << FWEscapeNonPrintable(c);
        // FWToWide with the UTF-8 code page must reject the same inputs as FWFromUTF8.
        EXPECT_EQ(FWToWide(c, FWCodePageUTF8), u"") << FWEscapeNonPrintable(c);
    }
}

TEST(UTF8, EveryCodePageReadsAsUTF8) {
    // Whatever the code page argument, the bytes are decoded as UTF-8: the single byte \xE9 is
    // rejected instead of being mapped through a byte table.
    for (const unsigned codePage : {0u, 437u, 1252u, FWCodePageUTF8}) {
        EXPECT_EQ(FWToWide("caf\xC3\xA9", codePage), u"caf\xE9") << codePage;
        EXPECT_EQ(FWToWide("caf\xE9", codePage), u"") << codePage;
        EXPECT_EQ(FWToWide("", codePage), u"") << codePage;
    }
}

TEST(UTF8, LoneSurrogatesInWideTextGiveAnEmptyResult) {
    // High and low surrogates alone, in the wrong order, doubled, or left over after a complete
    // pair (the last row) all make FWToUTF8 return an empty string.
    const std::u16string cases[] = {
        u"\xD800",
        u"\xDBFF",
        u"\xDC00",
        u"\xDFFF",
        u"a\xD800"
        u"b",
        u"a\xDC00"
        u"b",
        u"\xDC00\xD800",
        u"\xD800\xD800\xDC00",
        u"\xD834\xDD1E\xDD1E",
    };
    for (const std::u16string& c : cases) {
        EXPECT_EQ(FWToUTF8(c), "") << c.size();
    }
}

TEST(UTF8, SequenceLengthFollowsTheFirstByte) {
    for (int b = 0; b < 256; ++b) {
        // 0x80 to 0xC1 give 0 because they are continuation bytes or leads of overlong two-byte
        // forms; 0xF0 to 0xF7 all give 4, so a nonzero length does not prove a valid lead, and
        // 0xF5 and 0xF7 are still rejected by the conversion tests.
        const int expected = b <= 0x7F   ? 1
                             : b <= 0xC1 ? 0
                             : b <= 0xDF ? 2
                             : b <= 0xEF ? 3
                             : b <= 0xF7 ? 4
                                         : 0;
        EXPECT_EQ(FWUTF8SequenceLength(static_cast<unsigned char>(b)), expected) << b;
        // The exported table and the function must agree for all 256 byte values.
        EXPECT_EQ(FWUTF8LengthTable[b], expected) << b;
    }
}

TEST(ByteCase, TablesMapOnlyASCIILetters) {
    // Fills the global case tables before their entries are read below.
    FWInitCaseTables();
    for (int b = 0; b < 256; ++b) {
        // Only A to Z and a to z differ by 32; every other byte, 0x80 upward included, maps to
        // itself.
        const int lower = b >= 'A' && b <= 'Z' ? b + 32 : b;
        const int upper = b >= 'a' && b <= 'z' ? b - 32 : b;
        EXPECT_EQ(FWLowerCaseTable[b], lower) << b;
        EXPECT_EQ(FWUpperCaseTable[b], upper) << b;
        EXPECT_EQ(static_cast<unsigned char>(FWToUpperASCIIChar(static_cast<char>(b))), upper) << b;
    }
}

TEST(ByteCase, InitialisingAgainChangesNothing) {
    // Copies both tables before the extra calls, so the comparison shows that repeated
    // initialisation rewrites neither table.
    const std::vector<unsigned char> lower(FWLowerCaseTable, FWLowerCaseTable + 256);
    const std::vector<unsigned char> lengths(FWUTF8LengthTable, FWUTF8LengthTable + 256);
    FWInitCaseTables();
    FWInitCaseTables();
    EXPECT_EQ(std::vector<unsigned char>(FWLowerCaseTable, FWLowerCaseTable + 256), lower);
    EXPECT_EQ(std::vector<unsigned char>(FWUTF8LengthTable, FWUTF8LengthTable + 256), lengths);
}

TEST(ByteCase, ConvertsAndComparesASCIIOnly) {
    // The bytes next to the letters, such as @ [ ` and {, and all multibyte letters stay unchanged
    // in both directions.
    EXPECT_EQ(FWToLowerASCII("ABC xyz 09 [@`{] \xC3\x84\xC3\xA4"), "abc xyz 09 [@`{] \xC3\x84\xC3\xA4");
    EXPECT_EQ(FWToUpperASCII("ABC xyz 09 [@`{] \xC3\x84\xC3\xA4"), "ABC XYZ 09 [@`{] \xC3\x84\xC3\xA4");
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Type", "content-type", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"@", "`", false},
        {"[", "{", false},
        {"\xC3\x84", "\xC3\xA4", false},
        {Bytes("a\0", 2), Bytes("A\0", 2), true},
        {Bytes("a\0x", 3), Bytes("A\0y", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWEqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(ToLower, MapsEachUTF16UnitToItsSimpleLowerCase) {
    // Each UTF-16 unit is lowered alone with no context, which is why a final sigma never appears;
    // units of a surrogate pair are left alone, and any invalid UTF-8 gives an empty result.
    const std::pair<std::string, std::string> cases[] = {
        {"ABC xyz 123", "abc xyz 123"},
        {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ
        {"Stra\xC3\x9F"
         "E",
         "stra\xC3\x9F"
         "e"},                                                     // ß has no lower case of its own
        {"\xE1\xBA\x9E", "\xC3\x9F"},                              // capital sharp s
        {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x83"},  // ΣΑΣ: no final sigma per unit
        {"\xC4\xB0", "i"},                                         // İ
        {"\xE2\x84\xAA", "k"},                                     // Kelvin sign
        {"\xE2\x84\xA6", "\xCF\x89"},                              // Ohm sign
        {"\xD0\x96\xD0\xB8\xD0\xA8", "\xD0\xB6\xD0\xB8\xD1\x88"},  // ЖиШ
        {"\xC7\x85", "\xC7\x86"},                                  // title case Dž
        {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                          // fullwidth A
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\x80"},                  // beyond the BMP: units unchanged
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},
        {"", ""},
        {"A\xFF", ""},
        {"ABC\xC3", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWToLower(c.first), c.second) << FWEscapeNonPrintable(c.first);
    }
}

TEST(Letters, LetterAtTellsLettersOfTheBMP) {
    struct Case {
        std::string text;
        size_t position;
        bool letter;
    };
    // True only when the position is the start of a complete, valid sequence for a letter inside
    // the BMP; a position past the end, inside a sequence, or on a four-byte character gives
    // false.
    const Case cases[] = {
        {"a", 0, true},
        {"Z", 0, true},
        {"1", 0, false},
        {" ", 0, false},
        {"_", 0, false},
        {"x1", 1, false},
        {"a", 1, false},
        {"", 0, false},
        {"\xC3\xA9", 0, true},           // é
        {"\xC3\xA9", 1, false},          // inside a character
        {"\xC2\xAA", 0, true},           // ª, Lo
        {"\xCA\xB0", 0, true},           // ʰ, Lm
        {"\xC7\x85", 0, true},           // ǅ, Lt
        {"\xC3\x97", 0, false},          // ×
        {"\xE4\xB8\xAD", 0, true},       // 中, inside a range of ideographs
        {"\xED\x95\x9C", 0, true},       // 한, inside the Hangul syllables
        {"\xE2\x82\xAC", 0, false},      // €
        {"\xD9\xA3", 0, false},          // Arabic-Indic digit three
        {"\xF0\x9D\x90\x80", 0, false},  // mathematical bold A takes two units
        {"\xC3", 0, false},              // truncated at the end
        {"a\xE4\xB8", 1, false},         // truncated at the end
        {"\xC0\x81", 0, false},          // no lead byte
        {"\xE0\x81\x81", 0, false},      // overlong
        {"\xC3"
         "a",
         0, false},  // continuation byte missing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWIsLetterAt(c.text, c.position), c.letter)
            << FWEscapeNonPrintable(c.text) << " at " << c.position;
    }
}

TEST(CaseFolding, FoldsByCommonAndFullRows) {
    // Folding uses the common rows plus the full ones, so one character may grow into several: ß
    // becomes "ss" and the three-unit row gives three code points.
    const std::pair<std::string, std::string> cases[] = {
        {"ABC xyz", "abc xyz"},
        {"\xC3\x9F", "ss"},      // ß
        {"\xE1\xBA\x9E", "ss"},  // capital sharp s
        {"Stra\xC3\x9F"
         "e",
         "strasse"},
        {"\xCF\x82", "\xCF\x83"},      // final sigma
        {"\xCE\xA3", "\xCF\x83"},      // capital sigma
        {"\xE2\x84\xAA", "k"},         // Kelvin sign
        {"\xE2\x84\xAB", "\xC3\xA5"},  // Angstrom sign
        {"\xC2\xB5", "\xCE\xBC"},      // micro sign
        {"\xC5\xBF", "s"},             // long s
        {"\xC5\x89",
         "\xCA\xBC"
         "n"},                                     // ŉ
        {"\xC4\xB0", "i\xCC\x87"},                 // İ: full row, not the Turkic one
        {"\xCE\x90", "\xCE\xB9\xCC\x88\xCC\x81"},  // ΐ: three units
        {"\xEF\xAC\x80", "ff"},                    // ﬀ
        {"\xD0\x81", "\xD1\x91"},                  // Ё
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},          // no row
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\x80"},  // beyond the BMP: no rows
        {"", ""},
        {"ABC\x80", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWCaseFold(c.first), c.second) << FWEscapeNonPrintable(c.first);
    }
}

TEST(CaseFolding, EqualsCaseFoldedComparesFoldedTexts) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    const Case cases[] = {
        {"STRASSE",
         "stra\xC3\x9F"
         "e",
         true},
        {"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
         "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", true},  // ΣΊΣΥΦΟΣ / σίσυφος
        {"\xE2\x84\xAA"
         "elvin",
         "KELVIN", true},
        {"Readme.TXT", "README.txt", true},
        {"a", "b", false},
        {"a", "a ", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWEqualsCaseFolded(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

TEST(HTML, StripHTMLKeepsTextAndTurnsFiveTagsIntoLineBreaks) {
    // Tag names are matched case-sensitively: "<LI>" and "<BR>" are removed without a break, as
    // are look-alikes such as "<bra>", "<//p>" and "<p/>"; attributes and a space before the
    // closing bracket are allowed.
    const std::pair<std::string, std::string> cases[] = {
        {"<p>Hello<br/>World</p>", "Hello\nWorld"},
        {"<LI>a<BR>b", "ab"},
        {"<ul><li>a</li><li>b</li></ul>", "- a\n- b"},
        {"<b>bold</b> and <i>italic</i>", "bold and italic"},
        {"a<br>b<br />c", "a\nb\nc"},
        {"x<p class=\"n\">y</p >z", "x\ny\nz"},
        {"<pre>code</pre>", "code"},
        {"<bra>x", "x"},
        {"<//p>x", "x"},
        {"<p/>x", "x"},
        {"a < b", "a  b"},
        {"<p", "p"},
        {"x<", "x"},
        {"<>", ""},
        {"  plain text  ", "plain text"},
        {"", ""},
        {"a > b", "a > b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWStripHTML(c.first), c.second) << c.first;
    }
}

TEST(HTML, DecodeEntitiesReplacesCharacterReferences) {
    const std::pair<std::string, std::string> cases[] = {
        {"&amp;lt;", "&lt;"},
        {"&#x41;&#66;", "AB"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&AMP;", "?"},
        {"salt & pepper", "salt ? pepper"},
        {"a & b; c", "a ? c"},
        {"&#1114112;", "?"},
        {"&lt;&gt;&quot;&apos;&amp;", "<>\"'&"},
        {"&nbsp;", "\xC2\xA0"},
        {"&Eacute;&eacute;", "\xC3\x89\xC3\xA9"},
        {"&euro;&trade;&hellip;", "\xE2\x82\xAC\xE2\x84\xA2\xE2\x80\xA6"},
        {"&lang;&rang;", "\xE3\x80\x88\xE3\x80\x89"},
        {"&diams;&zwnj;", "\xE2\x99\xA6\xE2\x80\x8C"},
        {"&#X41;", "A"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#65abc;", "A"},
        {"&#x4G;", "\x04"},
        {"&#;", Bytes("\0", 1)},
        {"&#x;", Bytes("\0", 1)},
        {"&#0;", Bytes("\0", 1)},
        {"&#xD800;", "?"},
        {"&#57343;", "?"},
        {"&#xFFFF;", "\xEF\xBF\xBF"},
        {"&#99999999999999999999999;", "?"},
        {"&;", "?"},
        {"&", "?"},
        {"x&", "x?"},
        {"&#", "?#"},
        {"&unknown;", "?"},
        {"&amp", "?amp"},
        {"&am;p;", "?p;"},
        {"no references", "no references"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FWDecodeHTMLEntities(c.first), c.second) << c.first;
    }
}

TEST(HTML, EntitiesAcrossTheTableDecodeCaseSensitively) {
    // A sample across the sorted table: its first and last names, Greek, arrows and symbols.
    const std::pair<const char*, const char*> cases[] = {
        {"AElig", "\xC3\x86"},     {"Alpha", "\xCE\x91"}, {"alefsym", "\xE2\x84\xB5"},
        {"crarr", "\xE2\x86\xB5"}, {"fnof", "\xC6\x92"},  {"le", "\xE2\x89\xA4"},
        {"thetasym", "\xCF\x91"},  {"yuml", "\xC3\xBF"},  {"zwj", "\xE2\x80\x8D"},
        {"sigmaf", "\xCF\x82"},    {"OElig", "\xC5\x92"}, {"copy", "\xC2\xA9"},
        {"alpha", "\xCE\xB1"},
    };
    for (const auto& c : cases) {
        // "Alpha" and "alpha" give different letters, so lookup must not fold case.
        EXPECT_EQ(FWDecodeHTMLEntities(std::string("&") + c.first + ";"), c.second) << c.first;
    }
}

// Stripping comes first, so the decoded "<b>" in the second call stays as text instead of being
// taken for a tag.
TEST(HTML, HTMLToTextStripsThenDecodes) {
    EXPECT_EQ(FWHTMLToText("<p>Fish &amp; chips</p>"), "Fish & chips");
    EXPECT_EQ(FWHTMLToText("<ul><li>&lt;b&gt;</li></ul>"), "- <b>");
    EXPECT_EQ(FWHTMLToText("Size&nbsp;<b>1&#160;KB</b>"),
              "Size\xC2\xA0"
              "1\xC2\xA0KB");
    EXPECT_EQ(FWHTMLToText(""), "");
}

// Text of many short words, compressible but not trivially so.
std::string SampleData(size_t size) {
    // Words are picked by a fixed pseudo-random sequence that starts from the same state on every
    // call, so a given size always yields the same bytes.
    static const char* const words[] = {"archive", "version",          "rule ", "backup\n", "file",
                                        "0x7F ",   "\xC3\xA9t\xC3\xA9"};
    std::string data;
    uint32_t state = 12345;
    while (data.size() < size) {
        // uint32_t arithmetic wraps modulo 2 to the 32nd, which keeps the sequence well defined.
        state = state * 1103515245u + 12345u;
        data += words[(state >> 16) % (sizeof words / sizeof words[0])];
        data += static_cast<char>('a' + (state >> 8) % 26);
    }
    // The last word may overshoot, so the result is cut back to exactly size bytes.
    data.resize(size);
    return data;
}

// A cap of SIZE_MAX can never be reached, so calls with it test inflation without a limit.
constexpr size_t NoCap = SIZE_MAX;

TEST(Inflate, InflatesZlibAndGzipStreamsLargerThanOneBuffer) {
    const std::string data = SampleData(345678);
    for (const bool gzip : {false, true}) {
        const std::string compressed = Deflate(data, gzip ? GzipBits : ZlibBits);
        // Checks that the data compresses to under half its size before relying on it.
        ASSERT_LT(compressed.size(), data.size() / 2);
        EXPECT_EQ(FWInflate(compressed, gzip, NoCap), data) << gzip;
        // A cap equal to the inflated size must succeed, so output of exactly the cap is allowed.
        EXPECT_EQ(FWInflate(compressed, gzip, data.size()), data) << gzip;
    }
    // compress() writes the zlib wrapper as well.
    std::string compressed(compressBound(data.size()), '\0');
    uLongf length = compressed.size();
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(&compressed[0]), &length,
                       reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    compressed.resize(length);
    EXPECT_EQ(FWInflate(compressed, false, NoCap), data);
}

TEST(Inflate, HighlyCompressedDataInflatesCompletely) {
    // Three million zero bytes shrink to a small stream; the whole of it must come back.
    const std::string zeros(3000000, '\0');
    for (const bool gzip : {false, true}) {
        EXPECT_EQ(FWInflate(Deflate(zeros, gzip ? GzipBits : ZlibBits), gzip, NoCap), zeros) << gzip;
    }
}

TEST(Inflate, TruncatedStreamYieldsWhatWasInflatedBefore) {
    const std::string data = SampleData(250000);
    for (const bool gzip : {false, true}) {
        const std::string compressed = Deflate(data, gzip ? GzipBits : ZlibBits);
        // Half a stream throws nothing and returns a non-empty prefix of the data.
        const std::string result = FWInflate(compressed.substr(0, compressed.size() / 2), gzip, NoCap);
        EXPECT_GT(result.size(), 0u) << gzip;
        EXPECT_LT(result.size(), data.size()) << gzip;
        EXPECT_EQ(result, data.substr(0, result.size())) << gzip;
        // Without the trailer (checksum, and the length for gzip) all data is there but unchecked.
        const size_t trailer = gzip ? 8 : 4;
        // Only the trailer is missing here, and the full data comes back without a checksum
        // failure.
        EXPECT_EQ(FWInflate(compressed.substr(0, compressed.size() - trailer), gzip, NoCap), data) << gzip;
    }
}

TEST(Inflate, InputThatCannotStartYieldsNothing) {
    const std::string data = SampleData(1000);
    const std::string zlibData = Deflate(data, ZlibBits);
    const std::string gzipData = Deflate(data, GzipBits);
    struct Case {
        std::string input;
        bool gzip;
    };
    // Empty input, plain text, a stream of the other wrapper, and a header cut short (one byte for
    // zlib, five for gzip) all yield an empty string rather than an exception, so the gzip flag
    // must match the stream.
    const Case cases[] = {
        {"", false},
        {"", true},
        {"not compressed at all", false},
        {"not compressed at all", true},
        {zlibData, true},
        {gzipData, false},
        {zlibData.substr(0, 1), false},
        {gzipData.substr(0, 5), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWInflate(c.input, c.gzip, NoCap), "") << c.input.size() << " " << c.gzip;
    }
}

TEST(Inflate, OutputBeyondTheCapRaisesSizeExceeded) {
    const std::string data = SampleData(250000);
    for (const bool gzip : {false, true}) {
        const std::string compressed = Deflate(data, gzip ? GzipBits : ZlibBits);
        // Every cap below the inflated size throws, from 0 up to one byte short of the data.
        for (const size_t cap : {size_t{0}, size_t{1000}, size_t{100000}, data.size() - 1}) {
            try {
                FWInflate(compressed, gzip, cap);
                ADD_FAILURE() << "no exception for cap " << cap;
            } catch (const FWESizeExceeded& e) {
                EXPECT_EQ(e.GetText(), "Size exceeded (inflated data)");
                EXPECT_EQ(e.GetCode(), FWCodeSizeExceeded);
            }
        }
    }
    // Twenty million 'x' bytes deflate to under 100000, yet the 1000000-byte cap still stops
    // inflation with an exception.
    const std::string bomb = Deflate(std::string(20000000, 'x'), ZlibBits);
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_THROW(FWInflate(bomb, false, 1000000), FWESizeExceeded);
    // An empty stream inflates to nothing, so a cap of 0 is enough for it.
    EXPECT_EQ(FWInflate(Deflate("", ZlibBits), false, 0), "");
}

}  // namespace
