#include "FWEncoders.h"

#include <algorithm>

#include "FWStringUtils.h"

namespace {

const char* const LowerHexDigits = "0123456789abcdef";
const char* const URIComponentKeepSet = ".-_~";

// JSON "\u" escapes carry exactly this many hex digits.
constexpr size_t UnicodeEscapeDigits = 4;
constexpr long HighSurrogateFirst = 0xD800;
constexpr long LowSurrogateFirst = 0xDC00;
constexpr long LowSurrogateLast = 0xDFFF;
constexpr long SupplementaryFirst = 0x10000;
constexpr unsigned ReplacementCharacter = 0xFFFD;

// Plain ASCII tests: the locale's classification would let bytes above 0x7F through.
bool IsASCIILetterOrDigit(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The value of the four hex digits at position, or -1 when fewer than four are there.
long ReadUnicodeEscape(const std::string& text, size_t position) {
    // Too short a rest fails here: two digits at position 0 of "12" give 2 < 4.
    if (text.size() < position + UnicodeEscapeDigits) {
        return -1;
    }
    long value = 0;
    for (size_t i = position; i < position + UnicodeEscapeDigits; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) {
            return -1;
        }
        // "00e9" reads 0, 0, 14, then 14 * 16 + 9 = 233.
        value = value * 16 + digit;
    }
    return value;
}

bool IsHighSurrogate(long unit) {
    return unit >= HighSurrogateFirst && unit < LowSurrogateFirst;
}
bool IsLowSurrogate(long unit) {
    return unit >= LowSurrogateFirst && unit <= LowSurrogateLast;
}

// Decodes the "\u" escape whose digits start at position and moves position behind it. A high
// surrogate joins the low surrogate escape that follows it at once. A lone surrogate, or fewer
// than four hex digits, gives U+FFFD: a single byte would be invalid UTF-8 and dropping the
// escape would hide that the input was damaged.
unsigned DecodeUnicodeEscape(const std::string& text, size_t& position) {
    const long unit = ReadUnicodeEscape(text, position);
    // A damaged escape still consumes its four bytes, or the rest of a shorter text.
    position = std::min(position + UnicodeEscapeDigits, text.size());
    if (unit < 0 || IsLowSurrogate(unit)) {
        return ReplacementCharacter;
    }
    if (!IsHighSurrogate(unit)) {
        return static_cast<unsigned>(unit);
    }
    if (text.compare(position, 2, "\\u") != 0) {
        return ReplacementCharacter;
    }
    const long low = ReadUnicodeEscape(text, position + 2);
    if (!IsLowSurrogate(low)) {
        // Left for the next escape to decode on its own.
        return ReplacementCharacter;
    }
    position += 2 + UnicodeEscapeDigits;
    return static_cast<unsigned>(SupplementaryFirst + ((unit - HighSurrogateFirst) << 10) +
                                 (low - LowSurrogateFirst));
}

struct XMLEntity {
    const char* name;  // with its ";"
    char byte;
};

const XMLEntity XMLEntities[] = {
    {"amp;", '&'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'},
};

}  // namespace

std::string FWPercentEncode(const std::string& text, const std::string& keepSet) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Each byte is classed on its own, so a multi-byte UTF-8 character becomes several
        // escapes, "é" giving "%c3%a9".
        if (IsASCIILetterOrDigit(byte) || keepSet.find(c) != std::string::npos) {
            result += c;
        } else {
            result += '%';
            // High nibble first, then low: byte 0x2F becomes "%2f".
            result += LowerHexDigits[byte >> 4];
            result += LowerHexDigits[byte & 0x0F];
        }
    }
    return result;
}

std::string FWEncodeURIComponent(const std::string& text) {
    return FWPercentEncode(text, URIComponentKeepSet);
}

std::string FWPercentDecode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '+') {
            result += ' ';
            ++i;
        } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65.
            result += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 3;
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

std::string FWEncodeXML(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '"':
                result += "&quot;";
                break;
            case '&':
                result += "&amp;";
                break;
            case '\'':
                result += "&apos;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '\t':
            case '\n':
            case '\r':
                // Tab, newline and carriage return are the control bytes XML 1.0 can carry, so
                // they pass unchanged.
                result += c;
                break;
            default:
                // XML 1.0 has no way to carry the other control bytes.
                if (static_cast<unsigned char>(c) >= 0x20) {
                    result += c;
                }
                break;
        }
    }
    return result;
}

std::string FWDecodeXML(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    // Each pass copies the text up to the next "&" and then requires a known entity right after
    // it.
    for (size_t amp = text.find('&'); amp != std::string::npos; amp = text.find('&', from)) {
        result.append(text, from, amp - from);
        const XMLEntity* found = nullptr;
        for (const XMLEntity& entity : XMLEntities) {
            // Names are matched with their ";", so "&amp" without a semicolon matches nothing.
            if (text.compare(amp + 1, std::char_traits<char>::length(entity.name), entity.name) == 0) {
                found = &entity;
                break;
            }
        }
        if (found == nullptr) {
            // The whole result is dropped, not only the bad entity: "a&b" gives the empty text.
            return std::string();
        }
        result += found->byte;
        // Resumes after the ";", and a decoded "&" is not rescanned, so "&amp;lt;" gives "&lt;".
        from = amp + 1 + std::char_traits<char>::length(found->name);
    }
    result.append(text, from, std::string::npos);
    return result;
}

std::string FWEncodeJSON(const std::string& text) {
    std::string result;
    // Two extra bytes for the quotes FWQuote adds.
    result.reserve(text.size() + 2);
    for (const char c : text) {
        switch (c) {
            case '"':
                result += "\\\"";
                break;
            case '\\':
                result += "\\\\";
                break;
            case '\b':
                result += "\\b";
                break;
            case '\t':
                result += "\\t";
                break;
            case '\n':
                result += "\\n";
                break;
            case '\f':
                result += "\\f";
                break;
            case '\r':
                result += "\\r";
                break;
            default:
                result += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
                break;
        }
    }
    return FWQuote(result);
}

std::string FWDecodeJSON(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\') {
            result += text[i++];
            continue;
        }
        // A trailing lone backslash ends decoding and is dropped.
        if (i + 1 == text.size()) {
            break;
        }
        const char escape = text[i + 1];
        i += 2;
        switch (escape) {
            case '"':
            case '\\':
                result += escape;
                break;
            case 'b':
                result += '\b';
                break;
            case 'f':
                result += '\f';
                break;
            case 'n':
                result += '\n';
                break;
            case 'r':
                result += '\r';
                break;
            case 't':
                result += '\t';
                break;
            case 'u':
                // i already points at the four hex digits; DecodeUnicodeEscape moves it past them,
                // or past a following low surrogate escape.
                FWAppendUTF8(result, DecodeUnicodeEscape(text, i));
                break;
            default:
                // Unknown escapes, "\/" among them, are dropped with their backslash.
                break;
        }
    }
    return FWUnquote(result);
}
