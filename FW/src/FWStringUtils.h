// Free functions over text. Text is a byte string holding UTF-8; wide text is UTF-16.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#define FW_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))

// Longest text FWFormat returns; longer output loses its middle, marked by FWFormatCutMark, and
// keeps its last FWFormatKeptEnd bytes (where a message gives its reason).
constexpr size_t FWFormatMaxLength = 3999;
constexpr size_t FWFormatKeptEnd = 1000;
constexpr std::string_view FWFormatCutMark = "...";
// The code page of UTF-8.
constexpr unsigned FWCodePageUTF8 = 65001;

// Wildcards: "*" any run of bytes, "?" one byte; case-sensitive; reads up to the first zero byte.
bool FWWildcardMatch(const std::string& pattern, const std::string& text);

std::string FWFormat(const char* format, ...) FW_PRINTF_FORMAT(1, 2);
std::string FWFormatV(const char* format, va_list args);

// Skips white space from position, returns the bytes up to the next white space and leaves
// position just behind them.
std::string FWNextToken(const std::string& text, size_t& position);

// Replaces every occurrence in place; returns the count. Raises FWEValueRequired for an empty search.
int FWReplaceAll(std::string& text, const std::string& search, const std::string& replacement);
std::string FWReplace(const std::string& text, const std::string& search, const std::string& replacement,
                      bool all);
std::string FWTranslateChars(const std::string& text, const std::string& fromSet, const std::string& toSet);

std::string FWTrim(const std::string& text);
std::string FWTrimLeft(const std::string& text);
std::string FWTrimRight(const std::string& text);

void FWSplit(const std::string& text, std::vector<std::string>& items, const std::string& separator);

template <class Iterator>
std::string FWJoin(Iterator begin, Iterator end, const std::string& separator) {
    std::string result;
    for (Iterator it = begin; it != end; ++it) {
        if (it != begin) {
            result += separator;
        }
        result += *it;
    }
    return result;
}
inline std::string FWJoin(const std::vector<std::string>& items, const std::string& separator) {
    return FWJoin(items.begin(), items.end(), separator);
}

std::string FWQuote(const std::string& text);
std::string FWUnquote(const std::string& text);
std::string FWToCRLF(const std::string& text);
std::string FWToLF(const std::string& text);
std::string FWEnsureNewline(const std::string& text);
std::string FWChomp(const std::string& text);
std::string FWPrefixLines(const std::string& text, const std::string& prefix);
std::string FWPadLeft(const std::string& text, size_t width, char fill);
std::string FWPadRight(const std::string& text, size_t width, char fill);
std::string FWInsertEvery(const std::string& text, size_t count, const std::string& separator);
// Bytes outside 0x20-0x7E other than CR and LF become "<%2.2X>".
std::string FWEscapeNonPrintable(const std::string& text);
// For a name put into a line of the log, a report or a mail: LF, CR and tab become \n, \r and \t,
// the other bytes below 0x20 and DEL \xNN, the C1 controls (U+0080-U+009F) and the line and
// paragraph separators (U+2028, U+2029) \uNNNN; every other byte stays, a backslash too, so that
// escaping twice changes nothing.
std::string FWEscapeControlChars(const std::string& text);

namespace FWLineArg {
// A text argument of FWFormatLine and FWFormatMessage: escaped, for a message "<unset>" when empty.
std::string Text(const std::string& text, bool message);
inline std::string Text(const char* text, bool message) {
    return Text(std::string(text), message);
}
template <class T>
std::enable_if_t<std::is_arithmetic_v<T>, T> Text(T value, bool) {
    return value;
}
inline const char* Pass(const std::string& text) {
    return text.c_str();
}
template <class T>
T Pass(T value) {
    return value;
}
}  // namespace FWLineArg

// FWFormat for a line of the log or a report: every text argument (a name, a reason) comes in
// through FWEscapeControlChars, so that it stays on the line it enters and only the format's own
// line ends start lines; numbers come in as they are.
template <class... Args>
std::string FWFormatLine(const char* format, const Args&... args) {
    return FWFormat(format, FWLineArg::Pass(FWLineArg::Text(args, false))...);
}
// FWFormatLine for a notification's text: an empty text argument prints as "<unset>".
template <class... Args>
std::string FWFormatMessage(const char* format, const Args&... args) {
    return FWFormat(format, FWLineArg::Pass(FWLineArg::Text(args, true))...);
}

// Strict conversions: invalid input gives an empty result. Every code page reads as UTF-8 here.
std::u16string FWToWide(const std::string& text, unsigned codePage);
std::u16string FWFromUTF8(const std::string& text);
std::string FWToUTF8(const std::u16string& text);
// Appends the UTF-8 bytes of a Unicode scalar value.
void FWAppendUTF8(std::string& text, char32_t codePoint);

// Lower case by the per-unit UTF-16 mapping; invalid UTF-8 gives an empty result.
std::string FWToLower(const std::string& text);
std::string FWToLowerASCII(const std::string& text);
// True when every byte of the text is plain ASCII (below 0x80).
bool FWIsPlainASCII(const std::string& text);
std::string FWToUpperASCII(const std::string& text);
char FWToUpperASCIIChar(char c);
bool FWEqualsNoCase(const std::string& a, const std::string& b);

// The C locale's byte case tables and the UTF-8 sequence lengths by first byte (0 for a byte
// that starts no sequence). They are filled at compile time, so FWInitCaseTables has nothing
// left to do and any thread may read them at any time.
extern const unsigned char FWLowerCaseTable[256];
extern const unsigned char FWUpperCaseTable[256];
extern const unsigned char FWUTF8LengthTable[256];
void FWInitCaseTables();
int FWUTF8SequenceLength(unsigned char firstByte);

// True when the character at position is a letter of the BMP (general category L*).
bool FWIsLetterAt(const std::string& text, size_t position);

// Unicode case folding (status C and F rows).
std::string FWCaseFold(const std::string& text);
bool FWEqualsCaseFolded(const std::string& a, const std::string& b);

// Drops tags; "br", "p", "/p" and "/li" become LF, "li" becomes "- ".
std::string FWStripHTML(const std::string& html);
// Unknown, malformed, surrogate and out-of-range references become "?".
std::string FWDecodeHTMLEntities(const std::string& text);
std::string FWHTMLToText(const std::string& html);

// Inflates zlib (gzip false) or gzip data. Corrupt or truncated input gives what was inflated
// before the error; output beyond maxOutput bytes raises FWESizeExceeded.
std::string FWInflate(const std::string& data, bool gzip, size_t maxOutput);
