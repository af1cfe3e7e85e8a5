/*
 * Implements the byte-string, UTF-8/UTF-16 and HTML helpers declared in the header, plus zlib
 * inflation. Most byte helpers treat a std::string as plain bytes. The Unicode helpers decode
 * strictly through DecodeUTF8, work one UTF-16 unit at a time against the generated tables from
 * FWUnicodeTables.inc, and encode back through FWAppendUTF8, so invalid input collapses to an
 * empty result. Those tables are compile-time constants, and static_asserts prove them sorted,
 * which the binary searches over them rely on. FWInflate drives a zlib stream held by a
 * scope-bound wrapper whose destructor ends it on return or exception.
 */
#include "FWStringUtils.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "FWException.h"

namespace {

// The C locale's white space.
constexpr std::string_view WhiteSpace = " \t\n\v\f\r";
// Upper-case digits indexed by a nibble 0-15; both escape functions use them.
constexpr char HexDigits[] = "0123456789ABCDEF";
// DEL is the one byte at or above 0x20 that FWEscapeControlChars still escapes.
constexpr unsigned char DeleteByte = 0x7F;

// Only the six C-locale bytes count, so bytes of 0x80 and up never split a token; a UTF-8 no-break
// space (C2 A0) stays inside one.
bool IsWhiteSpace(char c) {
    return WhiteSpace.find(c) != std::string_view::npos;
}

}  // namespace

bool FWWildcardMatch(const std::string& pattern, const std::string& text) {
    // Reading through c_str() stops both at their first zero byte, which also ends the strings.
    const char* p = pattern.c_str();
    const char* t = text.c_str();
    // Before the first star nothing can be retried, so bytes must pair off one to one; "?" takes
    // any byte but never the end of the text.
    while (*t != '\0' && *p != '*') {
        if (*p != *t && *p != '?') {
            return false;
        }
        ++p;
        ++t;
    }
    // Only the latest star is retried: whatever an earlier star could still take, a later star
    // can take instead.
    const char* afterStar = nullptr;
    const char* retryText = nullptr;
    // On each mismatch the pattern restarts just after the latest star, which swallows one more
    // byte. For "a*c" against "abbc", "c" fails on the first and second "b" and then matches the
    // final "c".
    while (*t != '\0') {
        if (*p == '*') {
            // A star that ends the pattern takes whatever text is left, so the match succeeds at
            // once.
            if (*++p == '\0') {
                return true;
            }
            afterStar = p;
            // The star first takes nothing (t stays where it is); retryText is where the text
            // resumes if that fails, with the star holding one more byte.
            retryText = t + 1;
        } else if (*p == *t || *p == '?') {
            ++p;
            ++t;
        } else {
            // afterStar is set whenever this branch runs: the first loop stops on a star or at the
            // end of the text, and at the end of the text this loop never runs.
            p = afterStar;
            t = retryText++;
        }
    }
    // With the text used up, only stars may remain, each matching nothing.
    while (*p == '*') {
        ++p;
    }
    return *p == '\0';
}

// Forwards to FWFormatV, so the same length cap and middle cut apply.
std::string FWFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FWFormatV(format, args);
    va_end(args);
    return result;
}

std::string FWFormatV(const char* format, va_list args) {
    va_list again;
    // vsnprintf consumes args, so a copy is kept for the second pass that an over-long output
    // needs.
    va_copy(again, args);
    char buffer[FWFormatMaxLength + 1];
    // The return value is the full length the output needs, even when the buffer cut it; a
    // negative value is a format error and yields an empty string.
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0 || static_cast<size_t>(length) <= FWFormatMaxLength) {
        va_end(again);
        return length < 0 ? std::string() : std::string(buffer, static_cast<size_t>(length));
    }
    // Too long: the middle goes, so that the end of a message (the reason after a long path)
    // stays. No UTF-8 sequence is cut.
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(whole.data(), whole.size(), format, again);
    va_end(again);
    // Drops the terminating zero that vsnprintf wrote into the extra byte.
    whole.resize(static_cast<size_t>(length));
    const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    // head, the mark and the kept end add up to the cap: for a 5000-byte output head is 3999 -
    // 1000 - 3 = 2996 and tail is 4000, giving 2996 + 3 + 1000 = 3999 bytes.
    size_t head = FWFormatMaxLength - FWFormatKeptEnd - FWFormatCutMark.size();
    // whole[head] is the first dropped byte. If it continues a sequence, head steps back to that
    // sequence's lead so the whole character goes. Steps only shrink the result, so it stays
    // within the cap.
    while (head > 0 && isContinuation(whole[head])) {
        --head;
    }
    size_t tail = whole.size() - FWFormatKeptEnd;
    // Likewise the kept end skips continuation bytes, so it starts on a lead or ASCII byte.
    while (tail < whole.size() && isContinuation(whole[tail])) {
        ++tail;
    }
    return whole.substr(0, head) + std::string(FWFormatCutMark) + whole.substr(tail);
}

std::string FWNextToken(const std::string& text, size_t& position) {
    // A position beyond the text is clamped, which gives an empty token.
    size_t begin = std::min(position, text.size());
    while (begin < text.size() && IsWhiteSpace(text[begin])) {
        ++begin;
    }
    size_t end = begin;
    while (end < text.size() && !IsWhiteSpace(text[end])) {
        ++end;
    }
    // For "  ab cd" from 0 the token is "ab" and position becomes 4, where the next call skips the
    // space. At the end the token is empty and position equals the size.
    position = end;
    return text.substr(begin, end - begin);
}

std::string FWTrimLeft(const std::string& text) {
    // Empty or all-white-space text yields an empty string.
    const size_t first = text.find_first_not_of(WhiteSpace);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string FWTrimRight(const std::string& text) {
    const size_t last = text.find_last_not_of(WhiteSpace);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string FWTrim(const std::string& text) {
    return FWTrimLeft(FWTrimRight(text));
}

int FWReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) {
        FW_THROW(FWEValueRequired, "search string");
    }
    // Equal search and replacement would change nothing, so 0 is returned without counting
    // matches.
    if (search == replacement) {
        return 0;
    }
    std::string result;
    int count = 0;
    size_t from = 0;
    // Matches are found left to right without overlap, and the search resumes behind each match in
    // the original text. A replacement containing the search is never scanned again, and "aaa"
    // with "aa" gives one hit.
    for (size_t hit = text.find(search); hit != std::string::npos; hit = text.find(search, from)) {
        result.append(text, from, hit - from).append(replacement);
        from = hit + search.size();
        ++count;
    }
    // text is swapped only when something matched, so text without a hit is not touched.
    if (count > 0) {
        result.append(text, from, std::string::npos);
        text.swap(result);
    }
    return count;
}

std::string FWReplace(const std::string& text, const std::string& search, const std::string& replacement,
                      bool all) {
    if (search.empty()) {
        FW_THROW(FWEValueRequired, "search string");
    }
    std::string result = text;
    if (all) {
        FWReplaceAll(result, search, replacement);
    } else if (search != replacement) {
        // With all false only the leftmost match is replaced, in the copy; the caller's text never
        // changes.
        const size_t hit = result.find(search);
        if (hit != std::string::npos) {
            result.replace(hit, search.size(), replacement);
        }
    }
    return result;
}

void FWSplit(const std::string& text, std::vector<std::string>& items, const std::string& separator) {
    // items is cleared first, so nothing from an earlier call survives.
    items.clear();
    if (text.empty()) {
        return;
    }
    if (separator.empty()) {
        items.push_back(text);
        return;
    }
    // Every separator makes a cut, so "a,,b," split on "," gives "a", "", "b" and "". Empty text
    // gives no items, while non-empty text without a separator gives one.
    size_t from = 0;
    for (size_t hit = text.find(separator); hit != std::string::npos; hit = text.find(separator, from)) {
        items.push_back(text.substr(from, hit - from));
        from = hit + separator.size();
    }
    items.push_back(text.substr(from));
}

std::string FWQuote(const std::string& text) {
    // Only the first byte is checked: text starting with a quote comes back as it is, even with no
    // closing quote.
    if (!text.empty() && text[0] == '"') {
        return text;
    }
    return "\"" + text + "\"";
}

std::string FWUnquote(const std::string& text) {
    // At least two bytes are required, so a lone quote, which is both first and last, stays as it
    // is.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

std::string FWTranslateChars(const std::string& text, const std::string& fromSet, const std::string& toSet) {
    std::string result = text;
    std::string replacement;
    // Each byte pair is applied to the whole result in turn, so a later pair also rewrites the
    // output of an earlier one: from "ab" to "bc" turns "a" into "b" and then into "c".
    for (size_t i = 0; i < fromSet.size(); ++i) {
        // A short to-set repeats its last byte; an empty one deletes.
        if (i < toSet.size()) {
            replacement.assign(1, toSet[i]);
        }
        FWReplaceAll(result, std::string(1, fromSet[i]), replacement);
    }
    return result;
}

std::string FWToCRLF(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR, LF and CRLF each become one CRLF. A CR directly followed by LF consumes both, so
        // "\r\r\n" gives two line ends, not three.
        if (c == '\r') {
            result += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            result += "\r\n";
        } else {
            result += c;
        }
    }
    return result;
}

std::string FWToLF(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Every CR and every CRLF becomes a single LF, so no CR is left in the output.
        if (c == '\r') {
            result += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            result += c;
        }
    }
    return result;
}

std::string FWEnsureNewline(const std::string& text) {
    if (text.empty() || text.back() == '\n') {
        return text;
    }
    return text + '\n';
}

std::string FWChomp(const std::string& text) {
    if (text.empty() || text.back() != '\n') {
        return text;
    }
    size_t length = text.size() - 1;
    // Removes exactly one trailing LF and a CR just before it; text ending in a lone CR comes back
    // unchanged.
    if (length > 0 && text[length - 1] == '\r') {
        --length;
    }
    return text.substr(0, length);
}

std::string FWPrefixLines(const std::string& text, const std::string& prefix) {
    // The prefix goes before the first line and after every LF, the last one included: "a\n" with
    // "> " gives "> a\n> ", and empty text gives just the prefix.
    std::string result = prefix;
    for (const char c : text) {
        result += c;
        if (c == '\n') {
            result += prefix;
        }
    }
    return result;
}

std::string FWPadLeft(const std::string& text, size_t width, char fill) {
    // Never truncates: text of width bytes or more comes back unchanged. Widths count bytes, not
    // characters.
    return text.size() >= width ? text : std::string(width - text.size(), fill) + text;
}

std::string FWPadRight(const std::string& text, size_t width, char fill) {
    return text.size() >= width ? text : text + std::string(width - text.size(), fill);
}

std::string FWInsertEvery(const std::string& text, size_t count, const std::string& separator) {
    if (count == 0) {
        return text;
    }
    std::string result;
    // "abcdefg" with 3 and "-" gives "abc-def-g". The last group may be shorter, and no separator
    // goes at either end.
    for (size_t from = 0; from < text.size(); from += count) {
        if (from > 0) {
            result += separator;
        }
        result.append(text, from, count);
    }
    return result;
}

std::string FWEscapeNonPrintable(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // CR and LF pass raw. Tab, other controls and every byte from 0x7F up become two
        // upper-case hex digits in angle brackets, as 0x09 gives "<09>".
        if ((byte >= 0x20 && byte <= 0x7E) || c == '\r' || c == '\n') {
            result += c;
        } else {
            result += '<';
            result += HexDigits[byte >> 4];
            result += HexDigits[byte & 0xF];
            result += '>';
        }
    }
    return result;
}

namespace {

// The C1 control or the line or paragraph separator whose UTF-8 bytes start at position, or 0.
char32_t WideControlAt(const std::string& text, size_t position) {
    const auto byteAt = [&text](size_t at) {
        // Bytes past the end read as 0, which fits no pattern, so a sequence cut off at the end is
        // not taken.
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u;
    };
    const unsigned first = byteAt(position);
    if (first == 0xC2 && byteAt(position + 1) >= 0x80 && byteAt(position + 1) <= 0x9F) {
        // For U+0080-U+009F the second byte equals the code point: C2 85 is U+0085.
        return byteAt(position + 1);
    }
    if (first == 0xE2 && byteAt(position + 1) == 0x80 &&
        (byteAt(position + 2) == 0xA8 || byteAt(position + 2) == 0xA9)) {
        // E2 80 A8 gives 0x2000 + 0x28 = U+2028; A9 gives U+2029.
        return 0x2000 + (byteAt(position + 2) - 0x80);
    }
    return 0;
}

}  // namespace

std::string FWEscapeControlChars(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const unsigned char byte = static_cast<unsigned char>(c);
        // The wide check comes first because its lead bytes 0xC2 and 0xE2 are at or above 0x20 and
        // would otherwise be copied.
        const char32_t wide = WideControlAt(text, i);
        if (wide != 0) {
            result += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                result += HexDigits[(wide >> shift) & 0xF];
            }
            // Skips the rest of the sequence: one more byte for the two-byte C1 controls (below
            // 0x800) and two for the three-byte separators; the loop's ++i then passes the last
            // byte.
            i += wide < 0x800 ? 1 : 2;
        } else if (byte >= 0x20 && byte != DeleteByte) {
            result += c;
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else {
            result += "\\x";
            result += HexDigits[byte >> 4];
            result += HexDigits[byte & 0xF];
        }
    }
    return result;
}

namespace FWLineArg {

std::string Text(const std::string& text, bool message) {
    // The placeholder is returned unescaped, and only when message is true; with message false
    // empty text stays empty.
    return message && text.empty() ? std::string("<unset>") : FWEscapeControlChars(text);
}

}  // namespace FWLineArg

// The byte tables are constant data, so no first use can race with another.
namespace {

// Only A-Z and a-z change, as in the C locale; every byte from 0x80 up maps to itself.
constexpr unsigned char LowerOf(int byte) {
    return static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
}

constexpr unsigned char UpperOf(int byte) {
    return static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
}

constexpr unsigned char UTF8LengthOf(int byte) {
    // Continuation bytes 0x80-0xBF get 0, as do 0xC0 and 0xC1, which could start only overlong
    // forms, and 0xF8-0xFF. A 0xF5-0xF7 lead gets 4 here, but DecodeUTF8 rejects its value as
    // above U+10FFFF.
    return byte <= 0x7F ? 1 : byte <= 0xC1 ? 0 : byte <= 0xDF ? 2 : byte <= 0xEF ? 3 : byte <= 0xF7 ? 4 : 0;
}

}  // namespace

// Expands f over sixteen consecutive bytes. FW_BYTE_TABLE stacks sixteen rows, so the initializer
// holds f(0) through f(255) in order and entry i of each table is f(i).
#define FW_BYTE_ROW(f, row)                                                                               \
    f(row + 0x0), f(row + 0x1), f(row + 0x2), f(row + 0x3), f(row + 0x4), f(row + 0x5), f(row + 0x6),     \
        f(row + 0x7), f(row + 0x8), f(row + 0x9), f(row + 0xA), f(row + 0xB), f(row + 0xC), f(row + 0xD), \
        f(row + 0xE), f(row + 0xF)
#define FW_BYTE_TABLE(f)                                                                        \
    FW_BYTE_ROW(f, 0x00), FW_BYTE_ROW(f, 0x10), FW_BYTE_ROW(f, 0x20), FW_BYTE_ROW(f, 0x30),     \
        FW_BYTE_ROW(f, 0x40), FW_BYTE_ROW(f, 0x50), FW_BYTE_ROW(f, 0x60), FW_BYTE_ROW(f, 0x70), \
        FW_BYTE_ROW(f, 0x80), FW_BYTE_ROW(f, 0x90), FW_BYTE_ROW(f, 0xA0), FW_BYTE_ROW(f, 0xB0), \
        FW_BYTE_ROW(f, 0xC0), FW_BYTE_ROW(f, 0xD0), FW_BYTE_ROW(f, 0xE0), FW_BYTE_ROW(f, 0xF0)

extern const unsigned char FWLowerCaseTable[256] = {FW_BYTE_TABLE(LowerOf)};
extern const unsigned char FWUpperCaseTable[256] = {FW_BYTE_TABLE(UpperOf)};
extern const unsigned char FWUTF8LengthTable[256] = {FW_BYTE_TABLE(UTF8LengthOf)};

#undef FW_BYTE_TABLE
#undef FW_BYTE_ROW

void FWInitCaseTables() {
    // The tables are filled at compile time; kept for callers that still ask for them.
}

int FWUTF8SequenceLength(unsigned char firstByte) {
    // Gives 0 for a byte that starts no sequence; DecodeUTF8 and FWIsLetterAt treat that as
    // failure.
    return FWUTF8LengthTable[firstByte];
}

bool FWIsPlainASCII(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string FWToLowerASCII(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        c = static_cast<char>(FWLowerCaseTable[static_cast<unsigned char>(c)]);
    }
    return result;
}

std::string FWToUpperASCII(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        c = FWToUpperASCIIChar(c);
    }
    return result;
}

char FWToUpperASCIIChar(char c) {
    return static_cast<char>(FWUpperCaseTable[static_cast<unsigned char>(c)]);
}

bool FWEqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters fold, through the C-locale table; other bytes must be equal, and
        // strings of different byte lengths never match.
        if (FWLowerCaseTable[static_cast<unsigned char>(a[i])] !=
            FWLowerCaseTable[static_cast<unsigned char>(b[i])]) {
            return false;
        }
    }
    return true;
}

namespace {

constexpr char32_t MaxCodePoint = 0x10FFFF;
constexpr char32_t FirstSurrogate = 0xD800;
constexpr char32_t FirstLowSurrogate = 0xDC00;
constexpr char32_t LastSurrogate = 0xDFFF;
constexpr char32_t FirstSupplementary = 0x10000;

constexpr bool IsSurrogate(char32_t c) {
    return c >= FirstSurrogate && c <= LastSurrogate;
}

// Decodes the sequence at position and moves behind it. Only the shortest form of a scalar
// value passes: overlong forms, surrogates, values above U+10FFFF, truncated sequences and
// stray continuation bytes fail.
bool DecodeUTF8(const std::string& text, size_t& position, char32_t& codePoint) {
    // Both arrays are indexed by sequence length: leadBits keeps the payload bits of the lead
    // byte, and shortest is the least value that needs that many bytes.
    static constexpr unsigned char leadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Needs position < text.size(). A zero length or a sequence running past the end fails before
    // any byte past the end is read.
    const size_t length = FWUTF8SequenceLength(static_cast<unsigned char>(text[position]));
    if (length == 0 || text.size() - position < length) {
        return false;
    }
    char32_t value = static_cast<unsigned char>(text[position]) & leadBits[length];
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[position + i]);
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and fails as overlong; ED A0 80 gives the surrogate
    // 0xD800; F4 90 80 80 gives 0x110000, beyond the maximum.
    if (value < shortest[length] || value > MaxCodePoint || IsSurrogate(value)) {
        return false;
    }
    codePoint = value;
    // On failure position and codePoint are left unchanged.
    position += length;
    return true;
}

// Rows of the generated tables.
struct DeltaRange {
    // A row covers first through last inclusive. Only units at a multiple of stride from first are
    // mapped, by adding delta, which may be negative.
    char16_t first;
    char16_t last;
    unsigned char stride;
    int delta;
};

struct UnitRange {
    char16_t first;
    char16_t last;
};

struct CaseFoldExpansion {
    char16_t unit;
    // Up to three folded units; a shorter expansion ends at its first zero.
    char16_t folded[3];
};

struct HTMLEntity {
    // Matched against the text between "&" and ";" of a reference.
    const char* name;
    char16_t character;
};

#include "FWUnicodeTables.inc"

template <class Row, size_t Count, class Less>
constexpr bool IsSorted(const Row (&rows)[Count], Less less) {
    // Each neighbouring pair must satisfy less. With a strict before-relation this proves both
    // order and, for ranges, that no two overlap.
    for (size_t i = 1; i < Count; ++i) {
        if (!less(rows[i - 1], rows[i])) {
            return false;
        }
    }
    return true;
}

constexpr bool RangeBefore(const DeltaRange& a, const DeltaRange& b) {
    // Strict: rows sharing even one unit fail the check.
    return a.last < b.first;
}
constexpr bool UnitRangeBefore(const UnitRange& a, const UnitRange& b) {
    return a.last < b.first;
}
constexpr bool ExpansionBefore(const CaseFoldExpansion& a, const CaseFoldExpansion& b) {
    return a.unit < b.unit;
}
constexpr bool EntityBefore(const HTMLEntity& a, const HTMLEntity& b) {
    return std::string_view(a.name) < std::string_view(b.name);
}

static_assert(IsSorted(LowerCaseRanges, RangeBefore), "lower-case ranges sorted and disjoint");
static_assert(IsSorted(CaseFoldRanges, RangeBefore), "case-folding ranges sorted and disjoint");
static_assert(IsSorted(CaseFoldExpansions, ExpansionBefore), "case-folding expansions sorted");
static_assert(IsSorted(LetterRanges, UnitRangeBefore), "letter ranges sorted and disjoint");
static_assert(IsSorted(HTMLEntities, EntityBefore), "entities sorted by name");
static_assert(std::size(HTMLEntities) == 253, "the HTML 4.01 entities plus apos");

// The mapped unit when a range holds the unit, else null.
template <size_t Count>
const DeltaRange* FindDeltaRange(const DeltaRange (&ranges)[Count], char16_t unit) {
    // upper_bound finds the first row starting after unit, so the row before it is the last one
    // starting at or before unit, the only one that can hold it.
    const DeltaRange* it = std::upper_bound(std::begin(ranges), std::end(ranges), unit,
                                            [](char16_t u, const DeltaRange& r) { return u < r.first; });
    if (it == std::begin(ranges)) {
        return nullptr;
    }
    --it;
    // For a row {0x100, 0x12E, 2, 1}, 0x102 maps to 0x103, while 0x101 falls between strided units
    // and is not mapped.
    if (unit > it->last || (unit - it->first) % it->stride != 0) {
        return nullptr;
    }
    return it;
}

char16_t LowerCaseUnit(char16_t unit) {
    const DeltaRange* range = FindDeltaRange(LowerCaseRanges, unit);
    return range == nullptr ? unit : static_cast<char16_t>(unit + range->delta);
}

bool IsLetterUnit(char16_t unit) {
    const UnitRange* it = std::upper_bound(std::begin(LetterRanges), std::end(LetterRanges), unit,
                                           [](char16_t u, const UnitRange& r) { return u < r.first; });
    // Same search as FindDeltaRange without a stride: the unit is a letter when the last range
    // starting at or before it reaches it.
    return it != std::begin(LetterRanges) && unit <= (it - 1)->last;
}

void AppendCaseFolded(std::u16string& text, char16_t unit) {
    // Multi-unit expansions are looked up first and win over any single-unit range; a unit found
    // in neither table is appended as it is.
    const CaseFoldExpansion* expansion =
        std::lower_bound(std::begin(CaseFoldExpansions), std::end(CaseFoldExpansions), unit,
                         [](const CaseFoldExpansion& e, char16_t u) { return e.unit < u; });
    if (expansion != std::end(CaseFoldExpansions) && expansion->unit == unit) {
        for (const char16_t folded : expansion->folded) {
            if (folded == 0) {
                break;
            }
            text += folded;
        }
        return;
    }
    const DeltaRange* range = FindDeltaRange(CaseFoldRanges, unit);
    text += range == nullptr ? unit : static_cast<char16_t>(unit + range->delta);
}

const HTMLEntity* FindHTMLEntity(std::string_view name) {
    // Names compare byte by byte and so case-sensitively; a name matches only as the table spells
    // it.
    const HTMLEntity* entity = std::lower_bound(
        std::begin(HTMLEntities), std::end(HTMLEntities), name,
        [](const HTMLEntity& e, std::string_view n) { return std::string_view(e.name) < n; });
    if (entity == std::end(HTMLEntities) || std::string_view(entity->name) != name) {
        return nullptr;
    }
    return entity;
}

}  // namespace

void FWAppendUTF8(std::string& text, char32_t c) {
    // Expects a scalar value up to U+10FFFF. The branch follows how many bits the value needs:
    // U+20AC takes the three-byte branch and gives E2 82 AC.
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < FirstSupplementary) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// codePage is ignored. The first invalid sequence discards all output, so an empty result stands
// for empty or invalid input alike.
std::u16string FWToWide(const std::string& text, unsigned /*codePage*/) {
    std::u16string result;
    result.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        char32_t c;
        if (!DecodeUTF8(text, position, c)) {
            return std::u16string();
        }
        if (c < FirstSupplementary) {
            result += static_cast<char16_t>(c);
        } else {
            // U+1F600 minus 0x10000 is 0xF600; its high ten bits 0x3D give D83D and its low ten
            // bits 0x200 give DE00.
            c -= FirstSupplementary;
            result += static_cast<char16_t>(FirstSurrogate + (c >> 10));
            result += static_cast<char16_t>(FirstLowSurrogate + (c & 0x3FF));
        }
    }
    return result;
}

std::u16string FWFromUTF8(const std::string& text) {
    return FWToWide(text, FWCodePageUTF8);
}

std::string FWToUTF8(const std::u16string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (!IsSurrogate(unit)) {
            FWAppendUTF8(result, unit);
            continue;
        }
        // A surrogate passes only as a high one directly followed by a low one; a lone low or
        // unpaired high surrogate empties the whole result.
        const bool highWithLow = unit < FirstLowSurrogate && i + 1 < text.size() &&
                                 text[i + 1] >= FirstLowSurrogate && text[i + 1] <= LastSurrogate;
        if (!highWithLow) {
            return std::string();
        }
        const char32_t low = text[++i];
        // Reverses the split in FWToWide: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600.
        FWAppendUTF8(result,
                     FirstSupplementary + ((unit - FirstSurrogate) << 10) + (low - FirstLowSurrogate));
    }
    return result;
}

std::string FWToLower(const std::string& text) {
    // Invalid UTF-8 becomes an empty wide string and so an empty result. Each unit maps to exactly
    // one unit, so lengths never change here.
    std::u16string wide = FWFromUTF8(text);
    for (char16_t& unit : wide) {
        unit = LowerCaseUnit(unit);
    }
    return FWToUTF8(wide);
}

bool FWIsLetterAt(const std::string& text, size_t position) {
    if (position >= text.size()) {
        return false;
    }
    // A byte that starts no sequence, or a sequence that would run past the end, is no letter.
    const size_t length = FWUTF8SequenceLength(static_cast<unsigned char>(text[position]));
    if (length == 0 || position + length - 1 >= text.size()) {
        return false;
    }
    // A character beyond the BMP takes two units and so is no letter here, as in the one-unit
    // conversion this test stands for.
    char32_t c;
    // position is a copy, so DecodeUTF8 moving it past the character does not reach the caller.
    return DecodeUTF8(text, position, c) && c < FirstSupplementary && IsLetterUnit(static_cast<char16_t>(c));
}

std::string FWCaseFold(const std::string& text) {
    // Invalid UTF-8 folds to an empty string, so FWEqualsCaseFolded finds it equal to empty text.
    const std::u16string wide = FWFromUTF8(text);
    std::u16string folded;
    folded.reserve(wide.size());
    for (const char16_t unit : wide) {
        AppendCaseFolded(folded, unit);
    }
    return FWToUTF8(folded);
}

bool FWEqualsCaseFolded(const std::string& a, const std::string& b) {
    return FWCaseFold(a) == FWCaseFold(b);
}

namespace {

void AppendTagText(std::string& result, std::string_view tagName) {
    // Names must match exactly in lower case, so "BR" or "P" adds nothing; every other tag
    // vanishes without trace.
    if (tagName == "br" || tagName == "p" || tagName == "/p" || tagName == "/li") {
        result += '\n';
    } else if (tagName == "li") {
        result += "- ";
    }
}

bool IsASCIILetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string FWStripHTML(const std::string& html) {
    std::string result;
    size_t position = 0;
    while (position < html.size()) {
        const size_t open = html.find('<', position);
        if (open == std::string::npos) {
            result.append(html, position, std::string::npos);
            break;
        }
        result.append(html, position, open - position);
        // The ">" is searched from the "<" onwards, so a "<" in plain text swallows everything up
        // to the next ">" wherever that is.
        const size_t close = html.find('>', open);
        // Without a closing ">" only the "<" is dropped and the rest reads as text.
        const size_t tagEnd = close == std::string::npos ? open + 1 : close + 1;
        size_t nameEnd = open + 1;
        // The name is an optional "/" plus the ASCII letters after it: "<br/>" reads as "br" and
        // "<h1>" as "h". A lone "<" gives an empty name and adds nothing.
        if (nameEnd < tagEnd && html[nameEnd] == '/') {
            ++nameEnd;
        }
        while (nameEnd < tagEnd && IsASCIILetter(html[nameEnd])) {
            ++nameEnd;
        }
        AppendTagText(result, std::string_view(html).substr(open + 1, nameEnd - open - 1));
        position = tagEnd;
    }
    // Trimming removes line ends added by a leading "<p>" or a trailing "</p>": "<p>Hi</p>" gives
    // "Hi".
    return FWTrim(result);
}

std::string FWDecodeHTMLEntities(const std::string& text) {
    // A reference needs at least "&", one byte and ";". "&;" and an "&" with no later ";" are
    // shorter and become the unknown mark.
    static constexpr size_t shortestReference = 3;
    const char* const unknown = "?";
    std::string result;
    size_t position = 0;
    while (position < text.size()) {
        const size_t ampersand = text.find('&', position);
        if (ampersand == std::string::npos) {
            result.append(text, position, std::string::npos);
            break;
        }
        result.append(text, position, ampersand - position);
        const size_t semicolon = text.find(';', ampersand);
        // The reference runs to the next ";" anywhere after the "&": in "a & b;" all of "& b;" is
        // one unknown reference, giving "a ?".
        const size_t end = semicolon == std::string::npos ? ampersand + 1 : semicolon + 1;
        position = end;
        const std::string reference = text.substr(ampersand, end - ampersand);
        if (reference.size() < shortestReference) {
            result += unknown;
        } else if (reference[1] == '#') {
            // An "x" or "X" right after "#" selects hex, so "&#x41;" and "&#65;" both give "A";
            // strtoul stops at the ";".
            const bool hex = FWLowerCaseTable[static_cast<unsigned char>(reference[2])] == 'x';
            const unsigned long value =
                std::strtoul(reference.c_str() + (hex ? 3 : 2), nullptr, hex ? 16 : 10);
            // strtoul returns ULONG_MAX on overflow, so over-long numbers land in the same range
            // check as values beyond U+10FFFF.
            if (value > MaxCodePoint || IsSurrogate(static_cast<char32_t>(value))) {
                result += unknown;
            } else {
                FWAppendUTF8(result, static_cast<char32_t>(value));
            }
        } else {
            const HTMLEntity* entity =
                FindHTMLEntity(std::string_view(reference).substr(1, reference.size() - 2));
            if (entity == nullptr) {
                result += unknown;
            } else {
                FWAppendUTF8(result, entity->character);
            }
        }
    }
    return result;
}

std::string FWHTMLToText(const std::string& html) {
    // Tags are stripped before entities are decoded, so "&lt;b&gt;" ends up as the text "<b>"
    // instead of being taken for a tag.
    return FWDecodeHTMLEntities(FWStripHTML(html));
}

namespace {

constexpr int ZlibWindowBits = 15;
// Adding 16 to the window bits tells zlib to expect a gzip header and trailer instead of a zlib
// one; 15 is the largest window.
constexpr int GzipWindowBits = 15 + 16;
// Output bytes per inflate call, and so also the step at which maxOutput is checked.
constexpr size_t InflateChunk = 100000;

class InflateStream {
public:
    // stream_ starts zeroed, which gives zlib null allocator fields (its defaults) and no input,
    // as inflateInit2 requires.
    explicit InflateStream(int windowBits) { ready_ = inflateInit2(&stream_, windowBits) == Z_OK; }
    ~InflateStream() {
        // Only a stream that initialized is ended, so a failed init leaves nothing to free.
        if (ready_) {
            inflateEnd(&stream_);
        }
    }
    // A copy would share zlib's internal state and end it twice.
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool IsReady() const { return ready_; }
    z_stream& Get() { return stream_; }

private:
    z_stream stream_{};
    bool ready_;
};

}  // namespace

std::string FWInflate(const std::string& data, bool gzip, size_t maxOutput) {
    InflateStream inflater(gzip ? GzipWindowBits : ZlibWindowBits);
    if (!inflater.IsReady()) {
        return std::string();
    }
    z_stream& stream = inflater.Get();
    std::string result;
    std::vector<Bytef> buffer(InflateChunk);
    size_t offered = 0;
    int status;
    do {
        // avail_in is 32 bits wide: offer very large input in pieces.
        if (stream.avail_in == 0 && offered < data.size()) {
            const size_t piece = std::min<size_t>(data.size() - offered, UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offered));
            stream.avail_in = static_cast<uInt>(piece);
            offered += piece;
        }
        // Once every byte has been handed over, Z_FINISH tells zlib that no more input follows.
        const bool inputLeft = stream.avail_in > 0 || offered < data.size();
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, inputLeft ? Z_NO_FLUSH : Z_FINISH);
        const size_t produced = buffer.size() - stream.avail_out;
        // result never exceeds maxOutput, so the subtraction cannot wrap. A chunk that would pass
        // the limit throws before it is appended: with maxOutput 150000 the first full 100000-byte
        // chunk fits and the second throws.
        if (produced > maxOutput - result.size()) {
            FW_THROW(FWESizeExceeded, "inflated data");
        }
        result.append(reinterpret_cast<const char*>(buffer.data()), produced);
        // With Z_FINISH zlib reports a full output buffer as Z_BUF_ERROR although it made
        // progress; only a buffer that is not full means the stream is cut short.
    } while (status == Z_OK || (status == Z_BUF_ERROR && stream.avail_out == 0));
    // Z_STREAM_END, a data error or a cut-off stream all leave the loop with what was inflated so
    // far. Empty input ends at once on Z_BUF_ERROR with an unused buffer and gives an empty
    // string.
    return result;
}
