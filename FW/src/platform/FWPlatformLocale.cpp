#include "platform/FWPlatformLocale.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

locale_t Handle(void* locale) {
    return static_cast<locale_t>(locale);
}

locale_t OpenLocale(const std::string& name) {
    locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }
    return locale;
}

bool IsASCII(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsUTF8Codeset(const std::string& codeset) {
    return codeset == "UTF-8" || codeset == "utf8";
}

// Text of a legacy character set to UTF-8; strict, so a partial result never escapes.
std::string ConvertToUTF8(const std::string& text, const std::string& codeset) {
    iconv_t converter = iconv_open("UTF-8", codeset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::string();
    }
    std::string input = text;
    std::vector<char> output(text.size() * 4 + 4);
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    const size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    if (result == static_cast<size_t>(-1) || inLeft != 0) {
        return std::string();
    }
    return std::string(output.data(), output.size() - outLeft);
}

// Longest text one strftime call may produce; beyond it the result is empty.
constexpr size_t MaxFormattedLength = 65536;

}  // namespace

FWLocale::FWLocale(const std::string& name) : locale_(OpenLocale(name)) {}

FWLocale::~FWLocale() {
    if (Handle(locale_) != static_cast<locale_t>(nullptr)) {
        freelocale(Handle(locale_));
    }
}

std::string FWLocale::Info(int item) const {
    const char* text = nl_langinfo_l(static_cast<nl_item>(item), Handle(locale_));
    return text == nullptr ? std::string() : std::string(text);
}

char FWLocale::GetDecimalPoint() const {
    const std::string point = Info(RADIXCHAR);
    return point.size() == 1 ? point[0] : '.';
}

std::string FWLocale::GetDateFormat() const {
    return Info(D_FMT);
}

std::string FWLocale::GetTimeFormat() const {
    return Info(T_FMT);
}

std::string FWLocale::FormatTime(const std::string& format, const struct tm& tm) const {
    if (format.empty()) {
        return std::string();
    }
    // strftime returns 0 both for "too small" and for an empty result (such as a lone "%p"
    // in a locale without am/pm), so grow the buffer a few times before taking it as empty.
    std::string text;
    for (size_t size = 256; size <= MaxFormattedLength; size *= 4) {
        std::vector<char> buffer(size);
        const size_t length = strftime_l(buffer.data(), buffer.size(), format.c_str(), &tm, Handle(locale_));
        if (length > 0) {
            text.assign(buffer.data(), length);
            break;
        }
    }
    if (IsASCII(text)) {
        return text;
    }
    const std::string codeset = Info(CODESET);
    return IsUTF8Codeset(codeset) ? text : ConvertToUTF8(text, codeset);
}

double FWLocaleReadDouble(const std::string& text) {
    static const FWLocale cLocale("C");
    return strtod_l(text.c_str(), nullptr, Handle(cLocale.locale_));
}

std::string FWLocaleFormatDouble(const char* format, double value) {
    static const FWLocale cLocale("C");
    // uselocale switches this thread only, so other threads keep their own locale meanwhile.
    const locale_t previous = uselocale(Handle(cLocale.locale_));
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = snprintf(buffer, sizeof buffer, format, value);
#pragma GCC diagnostic pop
    uselocale(previous);
    if (length < 0) {
        return std::string();
    }
    return std::string(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1));
}
