/*
 * Converts between text and flags, integers, doubles and times, keeping per-locale tables that
 * Init builds once: weekday and month names, the decimal point, the date-time format and the date
 * order. Init must fill the month names before it detects the date order, because ParseDateTime
 * matches month names against them. FormatDateTime expands its own "%c" and "%O" directives before
 * handing the format to the locale's strftime. ParseDateTime walks the text in digit and letter
 * runs and assigns them to the date-order fields and then to hour, minute, second and the am/pm
 * marker. The integer readers clamp or wrap to 32 bits in the way the header describes.
 */
#include "FWStringConverter.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "FWStringUtils.h"
#include "platform/FWPlatformLocale.h"

const char* const FWInvalidDateTimeText = "<invalid>";

namespace {

// glibc's "%c" in the C locale is "%a %b %e %H:%M:%S %Y"; files keep the two-digit form.
const char* const NeutralDateFormat = "%m/%d/%y";
const char* const NeutralTimeFormat = "%H:%M:%S";
// This gives ten significant digits, so 1.0/3 formats as "0.3333333333".
const char* const NumberFormat = "%.10g";
// The table is indexed by digit value; base 36 uses all 36 entries.
const char* const Digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char* const TrueStarts = "tTyY1";
// This is the set of characters that isspace accepts in the C locale.
const char* const WhiteSpace = " \t\n\v\f\r";
constexpr int MinBase = 2;
constexpr int MaxBase = 36;
constexpr int DaysPerWeek = 7;
constexpr int MonthsPerYear = 12;
constexpr int SecondsPerDay = 86400;
// Sunday 4 January 1970 and 1 February 1970, 00:00 UTC.
constexpr FWTime FirstSunday = 3 * SecondsPerDay;
// February 1 has a day and a month that differ (1 and 2), so reading the sample as "mdy" and as
// "dmy" gives different dates.
constexpr FWTime FirstOfFebruary = 31 * SecondsPerDay;
// Two-digit years from this value on are 19xx, below it 20xx.
constexpr int TwoDigitYearPivot = 69;
// Digit runs longer than this saturate instead of overflowing.
constexpr long MaxFieldValue = 999999999;
// A month name is recognised by its first three letters ("mär" for "März").
constexpr size_t MonthPrefixLength = 3;

// Only ASCII digits count; the locale plays no part.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The byte length of the first count UTF-8 characters of the text.
size_t PrefixBytes(const std::string& text, size_t count) {
    // An invalid lead byte counts as one byte. The result is clamped for a sequence cut off at the
    // end. For example, in "märz" the first three characters take 4 bytes, because "ä" takes 2.
    size_t bytes = 0;
    for (size_t i = 0; i < count && bytes < text.size(); ++i) {
        const int length = FWUTF8SequenceLength(static_cast<unsigned char>(text[bytes]));
        bytes += length > 0 ? static_cast<size_t>(length) : 1;
    }
    return bytes < text.size() ? bytes : text.size();
}

bool IsValidBase(int base) {
    return base >= MinBase && base <= MaxBase;
}

int YearFromDigits(long value, size_t digitCount) {
    // The digit count is the field width that was read, so "0021" of width 4 is the year 21 and
    // not 2021.
    if (digitCount > 2) {
        return static_cast<int>(value);
    }
    // The pivot splits two-digit years: 68 gives 2068 and 69 gives 1969.
    return static_cast<int>(value < TwoDigitYearPivot ? 2000 + value : 1900 + value);
}

// How many digits of a run a field takes. Runs of 8 or 14 digits in all (yyyymmdd[HHMMSS])
// give the year four, runs of 6 or 12 give it two.
size_t FieldWidth(char field, size_t runLength, const std::string& text) {
    if (field != 'y') {
        // Fields other than the year take at most two digits of a run, and the rest of the run
        // goes to the next field. For example, "0304" read at 'm' gives month 03, then 04 for the
        // field after it.
        return runLength > 2 ? 2 : runLength;
    }
    if (runLength <= 4) {
        return runLength;
    }
    // The count covers every digit of the whole text, not just this run. For example, "20210304"
    // has 8 digits, so its run of 8 gives the year the four digits 2021.
    size_t allDigits = 0;
    for (char c : text) {
        allDigits += IsDigit(c) ? 1 : 0;
    }
    if (allDigits == 8 || allDigits == 14) {
        return 4;
    }
    if (allDigits == 6 || allDigits == 12) {
        return 2;
    }
    return runLength;
}

// The zone offset as "+HHMM" for the "%O" directive; the breakdown of a local time carries it.
std::string ZoneOffsetText(const struct tm& brokenDown, bool utc) {
    // tm_gmtoff is in seconds east of UTC. For example, 3600 gives 60 minutes and "+0100", and
    // -5400 gives "-0130".
    const long minutes = utc ? 0 : brokenDown.tm_gmtoff / 60;
    return FWFormat("%+03ld%02ld", minutes / 60, std::labs(minutes % 60));
}

}  // namespace

FWStringConverter::FWStringConverter(bool neutral, const std::string& localeName)
    : locale_(std::make_shared<const FWLocale>(neutral ? std::string("C") : localeName)), neutral_(neutral) {
    Init();
}

FWStringConverter::~FWStringConverter() = default;

const FWStringConverter& FWStringConverter::Neutral() {
    // This is a function-local static, built on the first call and shared from then on.
    static const FWStringConverter neutral(true);
    return neutral;
}

const FWStringConverter& FWStringConverter::Local() {
    static const FWStringConverter local(false);
    return local;
}

void FWStringConverter::Init() {
    // A neutral converter always uses '.', whatever the locale reports.
    decimalPoint_ = neutral_ ? '.' : locale_->GetDecimalPoint();
    digits_ = Digits;
    numberFormat_ = NumberFormat;
    for (int day = 0; day < DaysPerWeek; ++day) {
        // Sunday January 4 1970 plus day days covers Sunday to Saturday. The names are formatted
        // in UTC so that no zone offset moves a time onto the neighbouring day.
        const FWTime time = FirstSunday + static_cast<FWTime>(day) * SecondsPerDay;
        shortWeekdayNames_.push_back(FormatDateTime(time, "%a", true));
        longWeekdayNames_.push_back(FormatDateTime(time, "%A", true));
    }
    for (int month = 0; month < MonthsPerYear; ++month) {
        struct tm first = {};
        first.tm_year = 70;
        first.tm_mon = month;
        first.tm_mday = 1;
        // Each name comes from the first day of its month in 1970 at 00:00 UTC.
        const FWTime time = FWTimeFromTm(first, true);
        shortMonthNames_.push_back(FormatDateTime(time, "%b", true));
        longMonthNames_.push_back(FormatDateTime(time, "%B", true));
    }
    std::string dateFormat = neutral_ ? NeutralDateFormat : locale_->GetDateFormat();
    std::string timeFormat = neutral_ ? NeutralTimeFormat : locale_->GetTimeFormat();
    // An empty locale form falls back to its neutral part, so the format always holds a date, a
    // blank and a time.
    dateTimeFormat_ = (dateFormat.empty() ? NeutralDateFormat : dateFormat) + " " +
                      (timeFormat.empty() ? NeutralTimeFormat : timeFormat);
    // This comes last because the parse inside it compares month names with the tables filled
    // above.
    dateOrder_ = DetectDateOrder();
}

bool FWStringConverter::ToBool(const std::string& text) const {
    // Only the first character is checked, so "10" and "yes" read as true, while "0" and the empty
    // text read as false.
    return !text.empty() && std::string(TrueStarts).find(text[0]) != std::string::npos;
}

int32_t FWStringConverter::ToLong(const std::string& text, int base) const {
    // The value is read in 64 bits and then clamped, so "3000000000" gives INT32_MAX.
    const long long value = std::strtoll(text.c_str(), nullptr, base);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

uint32_t FWStringConverter::ToULong(const std::string& text, int base) const {
    // strtoull would read the whole 64-bit range; take the sign here and range-check the magnitude.
    size_t position = text.find_first_not_of(WhiteSpace);
    if (position == std::string::npos) {
        return 0;
    }
    bool negative = false;
    // The sign is handled here and only the magnitude goes to strtoull. A second sign or a blank
    // after the sign gives 0; for example, "- 5" reads as 0.
    if (text[position] == '+' || text[position] == '-') {
        negative = text[position] == '-';
        ++position;
        // strtoull would skip blanks or take a second sign here; strtoul after a sign does not.
        if (position < text.size() && (std::strchr(WhiteSpace, text[position]) != nullptr ||
                                       text[position] == '+' || text[position] == '-')) {
            return 0;
        }
    }
    // errno is reset so that an ERANGE can only come from this strtoull call.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text.c_str() + position, nullptr, base);
    if (errno == ERANGE || magnitude > UINT32_MAX) {
        return UINT32_MAX;
    }
    const uint32_t value = static_cast<uint32_t>(magnitude);
    // The negation wraps modulo 2^32, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

int64_t FWStringConverter::ToInt64(const std::string& text, int base) const {
    return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, base));
}

double FWStringConverter::ToDouble(const std::string& text) const {
    std::string cText = text;
    // The conversion works on a copy. With ',' as the decimal point, "3,5" becomes "3.5" before
    // the C-locale read.
    if (decimalPoint_ != '.') {
        for (char& c : cText) {
            if (c == decimalPoint_) {
                c = '.';
            }
        }
    }
    return FWLocaleReadDouble(cText);
}

std::string FWStringConverter::FromBool(bool value) const {
    return value ? "true" : "false";
}

std::string FWStringConverter::FromDouble(double value) const {
    std::string text = FWLocaleFormatDouble(numberFormat_.c_str(), value);
    for (char& c : text) {
        if (c == '.') {
            c = decimalPoint_;
        }
    }
    return text;
}

std::string FWStringConverter::FormatDigits(uint64_t magnitude, int base) const {
    std::string text;
    // Digits come out least significant first and are reversed at the end. The do-while writes "0"
    // for a magnitude of 0.
    do {
        text += digits_[magnitude % static_cast<uint64_t>(base)];
        magnitude /= static_cast<uint64_t>(base);
    } while (magnitude != 0);
    return std::string(text.rbegin(), text.rend());
}

std::string FWStringConverter::FromLong(int32_t value, int base) const {
    if (!IsValidBase(base)) {
        return std::string();
    }
    if (base == 10 && value < 0) {
        // Widening to 64 bits before negating lets INT32_MIN become 2147483648 without overflow.
        return "-" + FormatDigits(0 - static_cast<uint64_t>(static_cast<int64_t>(value)), base);
    }
    // In other bases the value's 32-bit pattern is written, so -1 in base 16 gives "FFFFFFFF".
    return FormatDigits(static_cast<uint32_t>(value), base);
}

std::string FWStringConverter::FromInt64(int64_t value, int base) const {
    if (!IsValidBase(base)) {
        return std::string();
    }
    if (base == 10 && value < 0) {
        // Negating as an unsigned value handles INT64_MIN, giving 9223372036854775808.
        return "-" + FormatDigits(0 - static_cast<uint64_t>(value), base);
    }
    return FormatDigits(static_cast<uint64_t>(value), base);
}

std::string FWStringConverter::FromULong(uint32_t value, int base) const {
    if (!IsValidBase(base)) {
        return std::string();
    }
    return FormatDigits(value, base);
}

std::string FWStringConverter::FormatDateTime(FWTime time, const std::string& format, bool utc) const {
    if (time < 0) {
        return FWInvalidDateTimeText;
    }
    struct tm brokenDown = {};
    FWTimeToTm(brokenDown, time, utc);
    if (brokenDown.tm_mday < 1) {
        // Beyond what the calendar functions can break down: no fields to print.
        return FWInvalidDateTimeText;
    }
    // Expand our own directives; "%%" pairs pass untouched so "%%c" stays a literal "%c".
    std::string expanded;
    expanded.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        // A lone '%' at the end of the format is copied as it is.
        if (format[i] != '%' || i + 1 == format.size()) {
            expanded += format[i];
            continue;
        }
        const char directive = format[++i];
        if (directive == 'c') {
            // The inserted date-time form is not scanned again. Its directives go straight to the
            // locale's formatter.
            expanded += dateTimeFormat_;
        } else if (directive == 'O') {
            expanded += ZoneOffsetText(brokenDown, utc);
        } else {
            expanded += '%';
            expanded += directive;
        }
    }
    return locale_->FormatTime(expanded, brokenDown);
}

std::string FWStringConverter::FormatDateTime(FWTime time, bool utc) const {
    return FormatDateTime(time, dateTimeFormat_, utc);
}

FWTime FWStringConverter::ParseDateTime(const std::string& originalText, const std::string& dateOrder,
                                        bool utc) const {
    // After the three date letters come hour, minute, second and the am/pm marker, in that order.
    // Parsing stops once every field is used, and any text after that is ignored.
    const std::string fields = FWToLowerASCII(dateOrder) + "HMSp";
    const std::string text = FWToLower(originalText);
    struct tm brokenDown = {};
    // Fields the text never gives keep these defaults: January 1 1970 at 00:00:00.
    brokenDown.tm_year = 70;
    brokenDown.tm_mday = 1;
    size_t field = 0;
    size_t position = 0;
    while (position < text.size() && field < fields.size()) {
        const char current = fields[field];
        if (IsDigit(text[position])) {
            size_t run = 0;
            while (position + run < text.size() && IsDigit(text[position + run])) {
                ++run;
            }
            // The width can be shorter than the run. The digits left over stay at position and are
            // read for the next field.
            const size_t width = FieldWidth(current, run, text);
            long value = 0;
            for (size_t i = 0; i < width; ++i) {
                value = value * 10 + (text[position + i] - '0');
                // Capping the value at each digit keeps a long run from overflowing the long.
                if (value > MaxFieldValue) {
                    value = MaxFieldValue;
                }
            }
            const int number = static_cast<int>(value);
            switch (current) {
                case 'H':
                    brokenDown.tm_hour = number;
                    break;
                case 'M':
                    brokenDown.tm_min = number;
                    break;
                case 'S':
                    brokenDown.tm_sec = number;
                    break;
                case 'd':
                    brokenDown.tm_mday = number;
                    break;
                case 'm':
                    // tm_mon counts from 0 and tm_year from 1900.
                    brokenDown.tm_mon = number - 1;
                    break;
                case 'y':
                    brokenDown.tm_year = YearFromDigits(value, width) - 1900;
                    break;
                default:
                    break;
            }
            ++field;
            position += width;
        } else if (FWIsLetterAt(text, position)) {
            size_t end = position;
            while (end < text.size() && FWIsLetterAt(text, end)) {
                const int length = FWUTF8SequenceLength(static_cast<unsigned char>(text[end]));
                end += length > 0 ? static_cast<size_t>(length) : 1;
            }
            if (end > text.size()) {
                end = text.size();
            }
            const std::string letters = text.substr(position, end - position);
            // A marker counts only once the hour has been read. For example, in "2:30 pm" the
            // letters come while the field is 'S', and the hour becomes 14.
            if (current == 'M' || current == 'S' || current == 'p') {
                const std::string marker = FWToLowerASCII(letters);
                if (brokenDown.tm_hour < 12 && marker.find('p') != std::string::npos) {
                    brokenDown.tm_hour += 12;
                } else if (brokenDown.tm_hour == 12 && marker[0] == 'a') {
                    // "12:30 am" is half past midnight.
                    brokenDown.tm_hour = 0;
                }
            }
            // A matched name fills the month and moves on to the next field. An unmatched word
            // leaves the field at 'm'. For example, "1 feb 1970" in "dmy" gives day 1, February,
            // then the year 1970.
            if (current == 'm' && letters.size() >= MonthPrefixLength) {
                const std::string prefix = letters.substr(0, PrefixBytes(letters, MonthPrefixLength));
                for (int month = 0; month < MonthsPerYear; ++month) {
                    if (FWEqualsCaseFolded(prefix, shortMonthNames_[month]) ||
                        FWEqualsCaseFolded(prefix, longMonthNames_[month])) {
                        brokenDown.tm_mon = month;
                        ++field;
                        break;
                    }
                }
            }
            position = end;
        } else {
            // Any other byte is a separator and is skipped one byte at a time.
            ++position;
        }
    }
    // -1 leaves it to the time conversion to decide whether daylight saving applies.
    brokenDown.tm_isdst = -1;
    const FWTime time = FWTimeFromTm(brokenDown, utc);
    return time < 0 ? -1 : time;
}

std::string FWStringConverter::DetectDateOrder() const {
    // The locale's "%x" form of February 1 1970 is tried against each order in turn. For example,
    // "02/01/70" read as "mdy" gives February 1 back, so the order is "mdy". When neither "mdy"
    // nor "dmy" matches, the order falls back to "ymd".
    const std::string sample = FormatDateTime(FirstOfFebruary, "%x", true);
    if (ParseDateTime(sample, "mdy", true) == FirstOfFebruary) {
        return "mdy";
    }
    if (ParseDateTime(sample, "dmy", true) == FirstOfFebruary) {
        return "dmy";
    }
    return "ymd";
}

std::string FWStringConverter::DateOrderFromFormat(const std::string& format) const {
    std::string order;
    // The i + 1 bound keeps a trailing '%' from reading past the end. The scan stops once three
    // letters are found, so "%d.%m.%Y" gives "dmy".
    for (size_t i = 0; i + 1 < format.size() && order.size() < 3; ++i) {
        if (format[i] != '%') {
            continue;
        }
        // Skipping the directive character means that in "%%d" the 'd' follows a literal percent
        // and is not counted.
        const char directive = format[++i];
        switch (directive) {
            case 'b':
            case 'B':
            case 'm':
                order += 'm';
                break;
            case 'Y':
            case 'y':
                order += 'y';
                break;
            case 'd':
                order += 'd';
                break;
            case 'c':
            case 'x':
                // A format that writes the locale's whole date takes the detected order.
                return DetectDateOrder();
            default:
                break;
        }
    }
    return order;
}
