#include "FWStringUtils.h"

#include <algorithm>
#include <cstdio>

#include "FWException.h"

std::string FWFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result = FWFormatV(format, args);
    va_end(args);
    return result;
}

std::string FWFormatV(const char* format, va_list args) {
    char buffer[FWFormatMaxLength + 1];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) {
        return std::string();
    }
    // vsnprintf cuts at the buffer's size, which is the cap plus the terminator.
    return std::string(buffer, std::min(static_cast<size_t>(length), FWFormatMaxLength));
}

namespace {

const char* const WhiteSpace = " \t\n\v\f\r";

}  // namespace

std::string FWTrimLeft(const std::string& text) {
    const size_t first = text.find_first_not_of(WhiteSpace);
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string FWTrimRight(const std::string& text) {
    const size_t last = text.find_last_not_of(WhiteSpace);
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

std::string FWTrim(const std::string& text) { return FWTrimLeft(FWTrimRight(text)); }

int FWReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) {
        FW_THROW(FWEValueRequired, "search string");
    }
    if (search == replacement) {
        return 0;
    }
    std::string result;
    int count = 0;
    size_t from = 0;
    for (size_t hit = text.find(search); hit != std::string::npos; hit = text.find(search, from)) {
        result.append(text, from, hit - from).append(replacement);
        from = hit + search.size();
        ++count;
    }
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
        const size_t hit = result.find(search);
        if (hit != std::string::npos) {
            result.replace(hit, search.size(), replacement);
        }
    }
    return result;
}

void FWSplit(const std::string& text, std::vector<std::string>& items, const std::string& separator) {
    items.clear();
    if (text.empty()) {
        return;
    }
    if (separator.empty()) {
        items.push_back(text);
        return;
    }
    size_t from = 0;
    for (size_t hit = text.find(separator); hit != std::string::npos; hit = text.find(separator, from)) {
        items.push_back(text.substr(from, hit - from));
        from = hit + separator.size();
    }
    items.push_back(text.substr(from));
}

std::string FWQuote(const std::string& text) {
    if (!text.empty() && text[0] == '"') {
        return text;
    }
    return "\"" + text + "\"";
}

std::string FWUnquote(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}
