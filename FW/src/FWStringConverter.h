// Conversions between text and flags, numbers and date-times, in the C locale (Neutral: files,
// protocols, the log) or in the user's locale (Local: display and input).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FWTime.h"

class FWLocale;

// The text a negative date-time formats as.
extern const char* const FWInvalidDateTimeText;

class FWStringConverter {
public:
    // A neutral converter uses the C locale. Any other uses the named locale, the user's
    // locale from the environment when the name is empty.
    explicit FWStringConverter(bool neutral, const std::string& localeName = std::string());
    FWStringConverter(const FWStringConverter&) = default;
    FWStringConverter& operator=(const FWStringConverter&) = default;
    virtual ~FWStringConverter();

    // Process-wide instances, built on first use; make the first call before other threads run.
    static const FWStringConverter& Neutral();
    static const FWStringConverter& Local();

    bool IsNeutral() const { return neutral_; }
    // "mdy", "dmy" or "ymd".
    std::string GetDateOrder() const { return dateOrder_; }
    char GetDecimalPoint() const { return decimalPoint_; }
    // The strftime form of a date with time: fixed "%m/%d/%y %H:%M:%S" when neutral, the
    // locale's date form, a blank and its time form otherwise.
    const std::string& GetDateTimeFormat() const { return dateTimeFormat_; }
    // Sunday first.
    const std::vector<std::string>& GetShortWeekdayNames() const { return shortWeekdayNames_; }
    const std::vector<std::string>& GetLongWeekdayNames() const { return longWeekdayNames_; }
    // January first.
    const std::vector<std::string>& GetShortMonthNames() const { return shortMonthNames_; }
    const std::vector<std::string>& GetLongMonthNames() const { return longMonthNames_; }

    // True when the text begins with one of "tTyY1".
    bool ToBool(const std::string& text) const;
    // strtol in base 0 to 36 as on a 32-bit platform: out of range gives the nearest limit.
    int32_t ToLong(const std::string& text, int base) const;
    // strtoul as on a 32-bit platform: "-" negates modulo 2^32, overflow gives 4294967295.
    uint32_t ToULong(const std::string& text, int base) const;
    int64_t ToInt64(const std::string& text, int base) const;
    // The converter's decimal point counts as "."; the rest reads as in the C locale.
    double ToDouble(const std::string& text) const;

    std::string FromBool(bool value) const;
    // "%.10g" with the converter's decimal point.
    std::string FromDouble(double value) const;
    // Bases 2 to 36, digits in upper case; in bases other than 10 a negative number is written
    // as the bit pattern of its width. Any other base gives the empty text.
    std::string FromLong(int32_t value, int base) const;
    std::string FromInt64(int64_t value, int base) const;
    std::string FromULong(uint32_t value, int base) const;

    // strftime in the converter's locale, UTF-8 result. "%c" stands for the converter's
    // date-time form and "%O" for the zone offset ("+0100"). A negative time, or one too large
    // to break down, gives "<invalid>".
    std::string FormatDateTime(FWTime time, const std::string& format, bool utc) const;
    std::string FormatDateTime(FWTime time, bool utc) const;
    // Reads the digit runs of the text as the fields of the date order, then hour, minute and
    // second; separators are skipped, month names and "pm" are understood. Two-digit years are
    // 1969 to 2068. A text that gives no time from 1970 on reads as -1. Never raises.
    FWTime ParseDateTime(const std::string& text, const std::string& dateOrder, bool utc) const;
    // The order in which the converter's locale writes a date.
    std::string DetectDateOrder() const;
    // The order of the date fields that a strftime format writes; may have fewer than three letters.
    std::string DateOrderFromFormat(const std::string& format) const;

private:
    void Init();
    std::string FormatDigits(uint64_t magnitude, int base) const;

    std::shared_ptr<const FWLocale> locale_;
    bool neutral_;
    std::vector<std::string> shortWeekdayNames_;
    std::vector<std::string> longWeekdayNames_;
    std::vector<std::string> shortMonthNames_;
    std::vector<std::string> longMonthNames_;
    std::string numberFormat_;
    std::string dateTimeFormat_;
    std::string dateOrder_;
    char decimalPoint_ = '.';
    std::string digits_;
};
