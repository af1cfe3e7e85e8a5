/*
 * Implements one archived version: the FWObject copy, compare and cast hooks; the order and
 * coverage tests that decide which version stands for a moment; the found-after record kept in a
 * user attribute; the kept-time tests that judge whether a source may still hold this content; and
 * the 22-byte name suffix. The record is read by ReadRecord or set by SetRecord. While foundAfter_
 * equals RecordNotRead, GetFoundAfter and GetGaps throw FWEInternal, and so do FoundOnlyAfter,
 * GapHolding and Covers, which call them. The gaps vector is shared by copies and never changed in
 * place: SetRecord swaps in a new one.
 */
#include "ArchiveFileVersion.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FWException.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"
#include "platform/FWPlatformFile.h"

// Stays null until registration stores it, so GetClass returns null before then.
FWClass* ArchiveFileVersion::ClassInfo = nullptr;

namespace {

constexpr const char* ClassName = "ArchiveFileVersion";
// Where a record was asked for before it was read.
constexpr int kRecordNotReadLine = 1;

// Byte offsets within the suffix.
constexpr size_t TimeStampSeparator = 0;
constexpr size_t TimeStampDigits = 1;
constexpr size_t ValidThruSeparator = 9;
constexpr size_t ValidThruDigits = 10;
// In "_XXXXXXXX_XXXXXXXX.ext" the separators sit at 0 and 9, the digit fields at 1..8 and 10..17,
// the dot at 18, and the four extension bytes end at 22.
constexpr size_t ExtensionStart = 18;
constexpr size_t DigitCount = 8;
constexpr int Hexadecimal = 16;

// A null pointer also fails the dynamic_cast and throws FWEBadCast.
const ArchiveFileVersion& VersionOf(const FWObject* object) {
    const ArchiveFileVersion* version = dynamic_cast<const ArchiveFileVersion*>(object);
    if (version == nullptr) {
        FW_THROW(FWEBadCast, ClassName);
    }
    return *version;
}

// Appends eight upper-case hexadecimal digits.
void AppendDosDigits(std::string& text, FWTime time, bool gmt) {
    static const char Digits[] = "0123456789ABCDEF";
    const uint32_t dosDateTime = FWFileTimeToDosDateTime(time, gmt);
    // Emits the most significant nibble first: i = 8 shifts by 28 and i = 1 by 0, so 0x1A2B3C4D
    // gives "1A2B3C4D".
    for (size_t i = DigitCount; i > 0; --i) {
        text += Digits[(dosDateTime >> (4 * (i - 1))) & 0xF];
    }
}

// The digits are not checked: a field without any hexadecimal digit reads as 0.
FWTime TimeOfDigits(const std::string& suffix, size_t offset, bool gmt) {
    const uint32_t dosDateTime =
        FWStringConverter::Neutral().ToULong(suffix.substr(offset, DigitCount), Hexadecimal);
    return FWFileTimeFromDosDateTime(dosDateTime, gmt);
}

}  // namespace

std::unique_ptr<FWObject> ArchiveFileVersion::New() const {
    return std::make_unique<ArchiveFileVersion>();
}

std::unique_ptr<FWObject> ArchiveFileVersion::Clone() const {
    return std::make_unique<ArchiveFileVersion>(*this);
}

// The defaulted assignment copies every member, including run state and the shared gaps pointer,
// not only the four stored values.
void ArchiveFileVersion::Assign(const FWObject* source) {
    const ArchiveFileVersion& other = VersionOf(source);
    if (&other == this) {
        return;
    }
    FWObject::Assign(source);
    *this = other;
}

// Run state (kept times, mode, record) takes no part in equality.
bool ArchiveFileVersion::IsEqual(const FWObject* other) const {
    const ArchiveFileVersion& version = VersionOf(other);
    return FWObject::IsEqual(other) && GetSize() == version.GetSize() &&
           GetTimeStamp() == version.GetTimeStamp() && GetValidThru() == version.GetValidThru() &&
           GetZipped() == version.GetZipped();
}

FWObject* ArchiveFileVersion::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveFileVersion*>(object);
}

const FWObject* ArchiveFileVersion::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveFileVersion*>(object);
}

uint32_t ArchiveFileVersion::TimeMark(int64_t seconds) {
    // Computed once, in UTC, as the earliest time a name can hold.
    static const FWTime first = FWFileTimeFromDosDateTime(FWDosDateTimeMin, true);
    if (seconds >= first && seconds <= FWTimeMax) {
        return 0;
    }
    // Both halves count, the upper one spread by an odd factor, so that times far apart rarely
    // share a mark; 0 stays free.
    constexpr uint32_t Spread = 0x9E3779B1;
    const uint64_t bits = static_cast<uint64_t>(seconds);
    // Multiplication binds before XOR, so only the upper half is spread. For seconds = -1 both
    // halves are 0xFFFFFFFF, the product is 0x61C8864F, and the mark is 0x9E3779B0.
    const uint32_t mark = static_cast<uint32_t>(bits) ^ static_cast<uint32_t>(bits >> 32) * Spread;
    // A mix that comes out as 0 becomes 1, keeping 0 for "in range".
    return mark != 0 ? mark : 1;
}

bool ArchiveFileVersion::IsOlderThan(const ArchiveFileVersion& other) const {
    const FWTime validThru = validThruNull_ ? 0 : validThru_;
    const FWTime otherValidThru = other.validThruNull_ ? 0 : other.validThru_;
    if (validThru != otherValidThru) {
        // The ValidThru decides first; the dated-ahead test and the TimeStamp only break ties.
        return validThru < otherValidThru;
    }
    // At one end, a content dated ahead gave way to one the run of that end found.
    if (IsDatedAhead() != other.IsDatedAhead()) {
        // At one ValidThru, the dated-ahead version sorts first.
        return IsDatedAhead();
    }
    return (timeStampNull_ ? 0 : timeStamp_) < (other.timeStampNull_ ? 0 : other.timeStamp_);
}

bool ArchiveFileVersion::IsDatedAhead() const {
    return !timeStampNull_ && !validThruNull_ && timeStamp_ > validThru_;
}

bool ArchiveFileVersion::Covers(int64_t moment) const {
    // FoundOnlyAfter and GapHolding read the record, so this throws while the record is unread.
    return (validThruNull_ ? 0 : validThru_) >= moment &&
           (IsDatedAhead() || (timeStampNull_ ? 0 : timeStamp_) <= moment) && !FoundOnlyAfter(moment) &&
           GapHolding(moment) == 0;
}

FWTime ArchiveFileVersion::GetFoundAfter() const {
    if (foundAfter_ == RecordNotRead) {
        throw FWEInternal(ClassName, kRecordNotReadLine, FWLocation(ClassName, kRecordNotReadLine));
    }
    // A found-after time at or past ValidThru cannot be true and reads as 0: with foundAfter 500
    // and validThru 400 the result is 0.
    return foundAfter_ > 0 && foundAfter_ < (validThruNull_ ? 0 : validThru_) ? foundAfter_ : 0;
}

const std::vector<ArchiveFileVersion::Gap>& ArchiveFileVersion::GetGaps() const {
    // A static empty vector lets the returned reference outlive the call when there are no gaps.
    static const std::vector<Gap> none;
    if (foundAfter_ == RecordNotRead) {
        throw FWEInternal(ClassName, kRecordNotReadLine, FWLocation(ClassName, kRecordNotReadLine));
    }
    return gaps_ != nullptr ? *gaps_ : none;
}

void ArchiveFileVersion::SetRecord(FWTime foundAfter, std::vector<Gap> gaps) {
    foundAfter_ = foundAfter;
    // Empty gaps store no vector at all. A new vector replaces the old one, so copies that share
    // the old one keep it.
    gaps_ = gaps.empty() ? nullptr : std::make_shared<const std::vector<Gap>>(std::move(gaps));
}

// length goes in as the buffer size and comes back as the text length. When the read fails, or
// RecordOf rejects the text, the record becomes 0 without gaps, which also ends the RecordNotRead
// state.
void ArchiveFileVersion::ReadRecord(int directory, const std::string& name) {
    char text[RecordLength];
    size_t length = sizeof text;
    FWTime foundAfter = 0;
    std::vector<Gap> gaps;
    if (FWPlatformGetUserAttributeAt(directory, name, FoundAfterAttribute, text, length) == 0) {
        RecordOf(text, length, foundAfter, gaps);
    }
    SetRecord(foundAfter, std::move(gaps));
}

bool ArchiveFileVersion::FoundOnlyAfter(int64_t moment) const {
    const FWTime foundAfter = GetFoundAfter();
    // 0 means unknown and never counts as "found after".
    return foundAfter != 0 && foundAfter >= moment;
}

std::string ArchiveFileVersion::RecordText(FWTime foundAfter, const std::vector<Gap>& gaps) {
    // foundAfter 1000 with one gap 1100..1200 gives "1000,1100-1200".
    std::string text = std::to_string(foundAfter);
    for (const Gap& gap : gaps) {
        text += ',' + std::to_string(gap.from) + '-' + std::to_string(gap.to);
    }
    return text;
}

namespace {

// The number at the start of text, up to a character that is no digit; false for none, or for
// more digits than a time can have.
bool TakeNumber(const char*& text, const char* end, FWTime& value) {
    constexpr size_t MostDigits = 18;
    const char* const start = text;
    value = 0;
    while (text != end && *text >= '0' && *text <= '9') {
        value = value * 10 + (*text - '0');
        // Reading a 19th digit gives false.
        if (static_cast<size_t>(++text - start) > MostDigits) {
            return false;
        }
    }
    // No digit at all gives false.
    return text != start;
}

}  // namespace

bool ArchiveFileVersion::RecordOf(const char* text, size_t length, FWTime& foundAfter,
                                  std::vector<Gap>& gaps) {
    const char* at = text;
    const char* const end = text + length;
    foundAfter = 0;
    gaps.clear();
    FWTime first = 0;
    bool read = TakeNumber(at, end, first);
    // The loop stops after MostGaps gaps. A ninth gap then leaves text unread, and the test below
    // rejects the record.
    while (read && at != end && gaps.size() < MostGaps) {
        Gap gap;
        // Each gap must be ",from-to" with to greater than from: "1000,1200-1100" and a trailing
        // "1000," both fail.
        read = *at++ == ',' && TakeNumber(at, end, gap.from) && at != end && *at++ == '-' &&
               TakeNumber(at, end, gap.to) && gap.to > gap.from;
        // A half-read gap is pushed too, but the failure branch below clears the list.
        gaps.push_back(gap);
    }
    if (!read || at != end) {
        gaps.clear();
        return false;
    }
    // foundAfter is set only once the whole text has parsed.
    foundAfter = first;
    return true;
}

FWTime ArchiveFileVersion::GapHolding(int64_t moment) const {
    for (const Gap& gap : GetGaps()) {
        // Gaps are half-open (from, to]: for the gap 1100..1200, moment 1100 gives 0, while 1150
        // and 1200 give 1100.
        if (gap.from < moment && moment <= gap.to) {
            return gap.from;
        }
    }
    return 0;
}

namespace {

constexpr int64_t NanosecondsPerSecond = 1000000000;

// The tick a time was kept with, in nanoseconds, as its digits tell: a time without a fraction
// may be cut to whole seconds, and an even one to the two seconds of FAT; else the largest
// power of ten that divides the fraction.
int64_t KeptTick(int64_t seconds, int64_t nanoseconds) {
    if (nanoseconds == 0) {
        return seconds % 2 == 0 ? 2 * NanosecondsPerSecond : NanosecondsPerSecond;
    }
    int64_t tick = 1;
    // The tick stops at 10^8. 500000000 ns gives 10^8, and 123456000 ns gives 1000.
    while (tick < NanosecondsPerSecond / 10 && nanoseconds % (tick * 10) == 0) {
        tick *= 10;
    }
    return tick;
}

int64_t FloorHalf(int64_t seconds) {
    // Rounds toward minus infinity: -1 gives -1, -3 gives -2, and 3 gives 1.
    return seconds >= 0 ? seconds / 2 : -((1 - seconds) / 2);
}

}  // namespace

bool ArchiveFileVersion::KeptTimeDiffers(int64_t seconds, int32_t nanoseconds) const {
    // An unknown kept fraction tells nothing, so the time never counts as different.
    if (keptModifiedNanoseconds_ < 0) {
        return false;
    }
    // Only a time its source could have had tells: a version file dated otherwise (one copied
    // without its times) kept nothing of it.
    const bool beyond = TimeMark(seconds) != 0;
    if (beyond != (TimeMark(keptModifiedSeconds_) != 0) ||
        (!beyond && FloorHalf(keptModifiedSeconds_) != FloorHalf(seconds))) {
        return false;
    }
    const int64_t apart = seconds - keptModifiedSeconds_;
    if (apart < -2 || apart > 2) {
        return true;
    }
    const int64_t after = apart * NanosecondsPerSecond + (nanoseconds - keptModifiedNanoseconds_);
    // Kept 100 s with no fraction has a tick of 2 s. A source at 101.5 s is 1.5e9 ns after it,
    // inside the tick, so not different; one before the kept time always differs.
    return after < 0 || after >= KeptTick(keptModifiedSeconds_, keptModifiedNanoseconds_);
}

bool ArchiveFileVersion::MayHoldContentOf(const FWDateTime& timeStamp, int64_t seconds, int32_t nanoseconds,
                                          int64_t kilobytes) const {
    // A negative nanoseconds value skips the kept-time test; only the time stamps are compared
    // then.
    if (GetTimeStamp() != timeStamp || (nanoseconds >= 0 && KeptTimeDiffers(seconds, nanoseconds))) {
        return false;
    }
    // Sizes are compared only for a plain copy whose size and the caller's size are both known.
    return zipped_ || sizeNull_ || kilobytes < 0 || size_ == kilobytes;
}

bool ArchiveFileVersion::MayHoldSameContent(const ArchiveFileVersion& other) const {
    const auto kilobytesOf = [](const ArchiveFileVersion& version) -> int64_t {
        // -1 makes the other side skip the size test for zipped copies and unknown sizes.
        return version.zipped_ || version.sizeNull_ ? -1 : version.size_;
    };
    const auto holds = [&](const ArchiveFileVersion& one, const ArchiveFileVersion& another) {
        return one.MayHoldContentOf(another.GetTimeStamp(), another.keptModifiedSeconds_,
                                    another.keptModifiedNanoseconds_, kilobytesOf(another));
    };
    return holds(*this, other) || holds(other, *this);
}

bool ArchiveFileVersion::FoundAfterGapSince(const ArchiveFileVersion& older) const {
    const FWTime end = older.GetValidThru().ValueOr(0);
    // Together with the inequality this needs a found-after strictly later than the older
    // version's ValidThru; a found-after exactly at it does not count.
    return FoundOnlyAfter(end) && GetFoundAfter() != end;
}

bool ArchiveFileVersion::ChangedSince(int64_t changedNanoseconds) const {
    // 0 means the kept change time is unknown, and the answer is then false.
    if (keptSince_ == 0) {
        return false;
    }
    const int64_t seconds = keptSince_ / NanosecondsPerSecond;
    // keptSince 10.5 s has a tick of 10^8 ns, so a change at 10.55 s (5e7 ns later) is not
    // counted.
    return changedNanoseconds - keptSince_ >= KeptTick(seconds, keptSince_ % NanosecondsPerSecond);
}

FWString ArchiveFileVersion::GetFileNameSuffix(bool gmt) const {
    FWString suffix;
    suffix.reserve(FileNameSuffixLength);
    suffix += '_';
    // Null times are written as 0, and a null Zipped as a plain extension.
    AppendDosDigits(suffix, GetTimeStamp().ValueOr(0), gmt);
    suffix += '_';
    AppendDosDigits(suffix, GetValidThru().ValueOr(0), gmt);
    suffix += GetZipped().ValueOr(false) ? ZippedExtension : PlainExtension;
    return suffix;
}

bool ArchiveFileVersion::ParseFileNameSuffix(const FWString& suffix, bool gmt) {
    if (suffix.size() != FileNameSuffixLength || suffix[TimeStampSeparator] != '_' ||
        suffix[ValidThruSeparator] != '_' || suffix[ExtensionStart] != '.') {
        return false;
    }
    // Case matters: only ".zip" in lower case marks a zipped version.
    SetZipped(suffix.compare(ExtensionStart, std::string::npos, ZippedExtension) == 0);
    SetTimeStamp(TimeOfDigits(suffix, TimeStampDigits, gmt));
    SetValidThru(TimeOfDigits(suffix, ValidThruDigits, gmt));
    // The members are already set, so a false result here still leaves them changed.
    return timeStamp_ >= 0 && validThru_ >= 0;
}
