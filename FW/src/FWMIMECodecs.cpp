/*
 * Base-64 encoding and decoding and quoted-printable encoding of byte strings. Decoding reports a
 * malformed text by returning FWMIMEError's marked message in place of the bytes rather than
 * raising. Quoted-printable encoding splits the text at each CR, LF or CRLF, encodes every line on
 * its own with soft breaks, and joins the lines with CRLF.
 */
#include "FWMIMECodecs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace {

// FWMIMEError wraps a message between these, giving "<MIME error: base-64 decode failed>" for a
// bad base-64 text.
const char* const MIMEErrorStart = "<MIME error: ";
const char* const MIMEErrorEnd = ">";
const char* const Base64DecodeFailed = "base-64 decode failed";

constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char Base64Pad = '=';
constexpr size_t Base64GroupBytes = 3;
constexpr size_t Base64GroupChars = 4;
constexpr size_t Base64DecodeTableSize = 128;

// Each alphabet character's 6-bit value; every other character 0. Filled at compile time, so
// any thread may decode at any time.
constexpr std::array<unsigned char, Base64DecodeTableSize> MakeBase64DecodeTable() {
    std::array<unsigned char, Base64DecodeTableSize> table{};
    for (unsigned char value = 0; value < 64; ++value) {
        table[static_cast<unsigned char>(Base64Alphabet[value])] = value;
    }
    return table;
}
constexpr std::array<unsigned char, Base64DecodeTableSize> Base64DecodeTable = MakeBase64DecodeTable();

const char* const CRLF = "\r\n";
const char* const HexDigits = "0123456789ABCDEF";
constexpr char QuotedPrintableEscape = '=';
// RFC 2045 6.7: encoded lines of at most 76 characters; a soft break takes one of them.
constexpr size_t QuotedPrintableLineLength = 76;
constexpr size_t QuotedPrintableEscapeLength = 3;

// One line (without its break) in quoted-printable, with soft breaks where it is too long.
void AppendQuotedPrintableLine(const std::string& text, size_t start, size_t end, std::string& out) {
    size_t lineLength = 0;
    for (size_t i = start; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool last = i + 1 == end;
        // A blank is literal only inside the line; at its end it is escaped, so a trailing space
        // becomes "=20".
        const bool blank = byte == ' ' || byte == '\t';
        const bool literal =
            (byte >= '!' && byte <= '~' && byte != QuotedPrintableEscape) || (blank && !last);
        const size_t length = literal ? 1 : QuotedPrintableEscapeLength;
        // The last piece of the line may use the column the soft break would take.
        const size_t room = last ? QuotedPrintableLineLength : QuotedPrintableLineLength - 1;
        // Example: at a column of 73, a 3-character escape that is not last would reach 76, over
        // the 75 allowed, so a soft break comes first.
        if (lineLength + length > room) {
            out += QuotedPrintableEscape;
            out += CRLF;
            lineLength = 0;
        }
        if (literal) {
            out += static_cast<char>(byte);
        } else {
            out += QuotedPrintableEscape;
            out += HexDigits[byte >> 4];
            out += HexDigits[byte & 0x0F];
        }
        lineLength += length;
    }
}

}  // namespace

std::string FWBase64Encode(const std::string& bytes) {
    std::string text;
    // Four characters per started group of three bytes; 4 bytes make 2 groups and 8 characters.
    text.reserve((bytes.size() + Base64GroupBytes - 1) / Base64GroupBytes * Base64GroupChars);
    for (size_t position = 0; position < bytes.size(); position += Base64GroupBytes) {
        const size_t count = std::min(Base64GroupBytes, bytes.size() - position);
        uint32_t group = 0;
        // Shifted three times whatever the count, so a short final group is zero-filled on the
        // right: one byte 0x4D gives 0x4D0000.
        for (size_t i = 0; i < Base64GroupBytes; ++i) {
            group <<= 8;
            if (i < count) {
                group |= static_cast<unsigned char>(bytes[position + i]);
            }
        }
        // count bytes carry count + 1 characters; the rest of the group is padding.
        for (size_t i = 0; i < Base64GroupChars; ++i) {
            // One byte yields two characters and "==", two bytes three characters and "=".
            text += i <= count ? Base64Alphabet[(group >> (18 - 6 * i)) & 0x3F] : Base64Pad;
        }
    }
    return text;
}

std::string FWBase64Decode(const std::string& text) {
    // Only whole groups of four are accepted; an empty text fails too.
    if (text.empty() || text.size() % Base64GroupChars != 0) {
        return FWMIMEError(Base64DecodeFailed);
    }
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= Base64DecodeTableSize) {
            return FWMIMEError(Base64DecodeFailed);
        }
    }
    std::string bytes;
    bytes.reserve(text.size() / Base64GroupChars * Base64GroupBytes);
    for (size_t position = 0; position < text.size(); position += Base64GroupChars) {
        uint32_t group = 0;
        for (size_t i = 0; i < Base64GroupChars; ++i) {
            // '=' looks up as 0, so padding adds zero bits that the trimming below removes.
            group = (group << 6) | Base64DecodeTable[static_cast<unsigned char>(text[position + i])];
        }
        bytes += static_cast<char>((group >> 16) & 0xFF);
        bytes += static_cast<char>((group >> 8) & 0xFF);
        bytes += static_cast<char>(group & 0xFF);
    }
    // Each trailing pad drops one byte of the last group; "TQ==" decodes to three bytes, then two
    // are popped. The size is at least 4 here, so both indexes are in range.
    if (text[text.size() - 1] == Base64Pad) {
        bytes.pop_back();
        if (text[text.size() - 2] == Base64Pad) {
            bytes.pop_back();
        }
    }
    return bytes;
}

std::string FWMIMEError(const std::string& text) {
    return MIMEErrorStart + text + MIMEErrorEnd;
}

std::string FWQuotedPrintableEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t start = 0;
    // "<=" lets an empty text, or one ending in a break, still pass through once; the empty last
    // line adds nothing.
    while (start <= text.size()) {
        // Either CR or LF ends a line; when neither is found, npos is cut back to the text's end.
        const size_t breakAt = std::min(text.find_first_of(CRLF, start), text.size());
        AppendQuotedPrintableLine(text, start, breakAt, out);
        if (breakAt == text.size()) {
            break;
        }
        out += CRLF;
        // A CR followed by LF is one break; a lone CR or LF also becomes one CRLF, so "\r\r" gives
        // two breaks.
        const bool pair = text[breakAt] == '\r' && breakAt + 1 < text.size() && text[breakAt + 1] == '\n';
        start = breakAt + (pair ? 2 : 1);
    }
    return out;
}
