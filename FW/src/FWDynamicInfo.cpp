/*
 * Expands templates by scanning for bracketed spans: a plain name is looked up through the
 * subclass's Lookup, and a span starting with "Expand." is read as a prefix expression cut into
 * tokens one ";" at a time. EvaluateNested takes the next token and EvaluateOperator pulls as many
 * operands as the operator needs by recursing with one shared position, so the expression is read
 * strictly left to right. Every value produced and the growing result are checked against
 * FWExpandMaxSize, which raises instead of building oversized text.
 */
#include "FWDynamicInfo.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FWEncoders.h"
#include "FWException.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"
#include "FWVersion.h"

namespace {

const char ExpandPrefix[] = "Expand.";
const size_t ExpandPrefixLength = sizeof ExpandPrefix - 1;
const int MaxExpressionDepth = 256;
const char* const ExpandedText = "expanded text";

void CheckExpandedSize(size_t size) {
    if (size > FWExpandMaxSize) {
        FW_THROW(FWESizeExceeded, ExpandedText);
    }
}

// The length of text with every search replaced, counted before the text is built.
size_t ReplacedSize(const std::string& text, const std::string& search, const std::string& replacement) {
    // When the replacement is not longer than the search, the text cannot grow, so its own length
    // is the bound.
    if (search.empty() || replacement.size() <= search.size()) {
        return text.size();
    }
    size_t count = 0;
    // Hits are counted without overlap: "aaaa" with search "aa" gives 2, and with replacement
    // "xyz" the size is 4 + 2 * 1 = 6.
    for (size_t hit = text.find(search); hit != std::string::npos;
         hit = text.find(search, hit + search.size())) {
        ++count;
    }
    return text.size() + count * (replacement.size() - search.size());
}

bool IsNumeric(const std::string& text) {
    // Only the first byte is tested, so "7x" is numeric and reads as 7, while "-3" is not numeric.
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// Leading decimal digits as a 32-bit number; larger values read as INT32_MAX.
int32_t ReadNumber(const std::string& text) {
    // Callers pass only texts starting with a digit, so the value is never negative; "3000000000"
    // reads as 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// 32-bit arithmetic that wraps on overflow, as the expressions define it.
int32_t Wrap(int64_t value) {
    // Keeps the low 32 bits: 2147483647 + 1 gives -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

std::string Arithmetic(const std::string& op, const std::string& a, const std::string& b) {
    if (!IsNumeric(a) || !IsNumeric(b)) {
        // Non-numeric operands make "+" concatenate and the other operators give the empty text:
        // "+;ab;1" gives "ab1".
        return op == "+" ? a + b : std::string();
    }
    const int64_t x = ReadNumber(a);
    // Widened to 64 bits so the sum, difference or product of two 32-bit values is exact before
    // wrapping.
    const int64_t y = ReadNumber(b);
    int32_t result = 0;
    if (op == "+") {
        result = Wrap(x + y);
    } else if (op == "-") {
        result = Wrap(x - y);
    } else if (op == "*") {
        result = Wrap(x * y);
    } else {
        // By OperandCount only "/" reaches here; division by zero gives INT32_MAX instead of
        // trapping.
        result = y == 0 ? INT32_MAX : Wrap(x / y);
    }
    return std::to_string(result);
}

bool Compare(const std::string& op, const std::string& a, const std::string& b) {
    // std::string compares bytes as unsigned char, a proper prefix first.
    const int order = a.compare(b);
    if (op == "GT")
        return order > 0;
    if (op == "LT")
        return order < 0;
    if (op == "GE")
        return order >= 0;
    if (op == "LE")
        return order <= 0;
    if (op == "EQ")
        return order == 0;
    return order != 0;
}

bool IsFalse(const std::string& text) {
    // The empty text, or one whose leading digits read 0, is false: "0", "00" and "0abc" are
    // false, "abc" is true.
    return text.empty() || (IsNumeric(text) && ReadNumber(text) == 0);
}

std::string Encode(const std::string& op, const std::string& a) {
    if (op == "Encode")
        return FWPercentEncode(a, "");
    if (op == "Decode")
        return FWPercentDecode(a);
    if (op == "EncodeURI")
        return FWEncodeURIComponent(a);
    if (op == "DecodeJSON")
        return FWDecodeJSON(a);
    if (op == "EncodeJSON")
        return FWEncodeJSON(a);
    if (op == "DecodeXML")
        return FWDecodeXML(a);
    return FWEncodeXML(a);
}

int OperandCount(const std::string& token) {
    static const char* const binary[] = {"+", "-", "*", "/", "GT", "LT", "GE", "LE", "EQ", "NE"};
    static const char* const unary[] = {"Encode",     "Decode",    "EncodeURI", "DecodeJSON",
                                        "EncodeJSON", "DecodeXML", "EncodeXML"};
    for (const char* op : binary) {
        if (token == op)
            return 2;
    }
    if (token == "IF" || token == "ReplaceAll")
        return 3;
    for (const char* op : unary) {
        if (token == op)
            return 1;
    }
    // Any other token is a literal or a "$" reference.
    return 0;
}

}  // namespace

std::string FWDynamicInfo::GetValue(const std::string& name) const {
    return Lookup(name).second;
}

std::string FWDynamicInfo::Expand(const std::string& templateText) const {
    std::string result;
    size_t scan = 0;
    while (true) {
        const size_t open = templateText.find('[', scan);
        // Text from an unmatched "[" on, or after a "[" with no later "]", is copied unchanged
        // below.
        if (open == std::string::npos) {
            break;
        }
        const size_t close = templateText.find(']', open);
        if (close == std::string::npos) {
            break;
        }
        result.append(templateText, scan, open - scan);
        const std::string inside = templateText.substr(open + 1, close - open - 1);
        if (inside.compare(0, ExpandPrefixLength, ExpandPrefix) == 0) {
            result += EvaluateExpression(inside.substr(ExpandPrefixLength));
        } else {
            const FWLookupResult found = Lookup(inside);
            // An unknown name keeps its brackets: "[Nope]" stays "[Nope]".
            result += found.first ? found.second : templateText.substr(open, close - open + 1);
        }
        // Checked after each span, so the result is stopped soon after it passes the limit.
        CheckExpandedSize(result.size());
        // Scanning resumes after the "]", so brackets brought in by a value are not expanded
        // again.
        scan = close + 1;
    }
    CheckExpandedSize(result.size() + templateText.size() - scan);
    result.append(templateText, scan, std::string::npos);
    return result;
}

std::string FWDynamicInfo::EvaluateExpression(const std::string& expression) const {
    size_t position = 0;
    return Evaluate(expression, position);
}

std::string FWDynamicInfo::Evaluate(const std::string& text, size_t& position) const {
    return EvaluateNested(text, position, 0);
}

std::string FWDynamicInfo::EvaluateNested(const std::string& text, size_t& position, int depth) const {
    std::string token;
    // Past the end the token stays empty, so missing operands read as empty texts: "+;5" gives
    // "5".
    if (position < text.size()) {
        const size_t end = text.find(';', position);
        if (end == std::string::npos) {
            token = text.substr(position);
            position = text.size();
        } else {
            token = text.substr(position, end - position);
            position = end + 1;
        }
    }
    // Operands nested deeper than this read as empty texts, so a long chain of operators cannot
    // exhaust the stack.
    if (depth >= MaxExpressionDepth) {
        return std::string();
    }
    std::string value = EvaluateOperator(token, text, position, depth);
    CheckExpandedSize(value.size());
    return value;
}

std::string FWDynamicInfo::EvaluateOperator(const std::string& token, const std::string& text,
                                            size_t& position, int depth) const {
    switch (OperandCount(token)) {
        case 2: {
            // Operands are evaluated in order, each advancing the shared position past its own
            // tokens.
            const std::string a = EvaluateNested(text, position, depth + 1);
            const std::string b = EvaluateNested(text, position, depth + 1);
            // The arithmetic operators are one byte long, the comparisons two.
            if (token.size() == 1) {
                return Arithmetic(token, a, b);
            }
            return Compare(token, a, b) ? "1" : "0";
        }
        case 3: {
            const std::string a = EvaluateNested(text, position, depth + 1);
            const std::string b = EvaluateNested(text, position, depth + 1);
            const std::string c = EvaluateNested(text, position, depth + 1);
            if (token == "IF") {
                // All three operands were evaluated and size-checked before the choice, so both
                // branches consume their tokens.
                return IsFalse(a) ? c : b;
            }
            // Each level of nested replacements can multiply the length.
            CheckExpandedSize(ReplacedSize(a, b, c));
            return FWReplace(a, b, c, true);
        }
        case 1:
            return Encode(token, EvaluateNested(text, position, depth + 1));
        default:
            if (!token.empty() && token[0] == '$') {
                return GetValue(token.substr(1));
            }
            return token;
    }
}

FWLookupResult FWDynamicVariables::Lookup(const std::string& name) const {
    const auto it = variables_.find(name);
    if (it == variables_.end()) {
        return {false, std::string()};
    }
    return {true, it->second};
}

FWLookupResult FWRuntimeInfo::Lookup(const std::string& name) const {
    // Any name starting with "LocalTime" matches; a shorter name simply compares unequal.
    if (name.compare(0, 9, "LocalTime") == 0) {
        return {true, FWStringConverter::Local().FormatDateTime(FWTimeNowMs() / 1000, false)};
    }
    return FWGetVersion().Lookup(name);
}
