// Locale data of the C library, read through a locale object of its own so that nothing
// depends on the process's global locale (which a toolkit may change at any time).
#pragma once

#include <ctime>
#include <string>

// Reads a floating-point number as strtod does in the C locale: leading white space skipped,
// reading stops at the first byte that does not fit, no number gives 0.
double FWLocaleReadDouble(const std::string& text);
// snprintf of one double in the C locale (the format takes exactly one double).
std::string FWLocaleFormatDouble(const char* format, double value);

class FWLocale {
public:
    // "C" for the C locale, "" for the user's locale as the environment names it (LC_ALL,
    // LC_*, LANG). A locale that cannot be loaded gives the C locale.
    explicit FWLocale(const std::string& name);
    ~FWLocale();
    FWLocale(const FWLocale&) = delete;
    FWLocale& operator=(const FWLocale&) = delete;

    // The first byte of the locale's decimal point; "." when the locale's is no single byte.
    char GetDecimalPoint() const;
    // The strftime forms of a date and of a time of day (nl_langinfo D_FMT and T_FMT).
    std::string GetDateFormat() const;
    std::string GetTimeFormat() const;
    // strftime of the broken-down time in this locale, converted to UTF-8 from the locale's
    // character set; text that does not convert gives the empty text.
    std::string FormatTime(const std::string& format, const struct tm& tm) const;

private:
    friend double FWLocaleReadDouble(const std::string& text);
    friend std::string FWLocaleFormatDouble(const char* format, double value);
    std::string Info(int item) const;

    void* locale_;  // locale_t, kept out of this header
};
