// One stored version of an archived file. Its time stamp, the end of its validity and whether it
// is zipped live only in the suffix of the version file's name, which this class builds and
// parses: the archive keeps no other record of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"

class ArchiveFileVersion : public FWObject {
public:
    // The registered description; the schema registration stores it here.
    static FWClass* ClassInfo;

    // "_" + TimeStamp + "_" + ValidThru + extension, each time as eight upper-case hexadecimal
    // digits of a DOS date-time.
    static constexpr size_t FileNameSuffixLength = 22;
    static constexpr const char* PlainExtension = ".vlf";
    static constexpr const char* ZippedExtension = ".zip";
    // The archive scan takes the files that match one of these for versions.
    static constexpr const char* PlainSuffixPattern = "_????????_????????.vlf";
    static constexpr const char* ZippedSuffixPattern = "_????????_????????.zip";

    ArchiveFileVersion() = default;
    ArchiveFileVersion(const ArchiveFileVersion&) = default;
    ArchiveFileVersion& operator=(const ArchiveFileVersion&) = default;
    ~ArchiveFileVersion() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    // Copies the four members with their null flags; another class raises
    // FWEBadCast "ArchiveFileVersion".
    void Assign(const FWObject* source) override;
    // Each member under nullable equality; another class raises FWEBadCast "ArchiveFileVersion".
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    FWClass* GetClass() const override { return ClassInfo; }

    // Kilobytes, (bytes + 1023) / 1024.
    FWInteger GetSize() const { return FWVariableOf(sizeNull_, size_); }
    void SetSize(const FWInteger& size) {
        sizeNull_ = size.IsNull();
        size_ = size.ValueOr(0);
    }
    // The source file's last-modified time, on the two-second grid of a DOS date-time.
    FWDateTime GetTimeStamp() const { return FWVariableOf(timeStampNull_, timeStamp_); }
    void SetTimeStamp(const FWDateTime& timeStamp) {
        timeStampNull_ = timeStamp.IsNull();
        timeStamp_ = timeStamp.ValueOr(0);
    }
    // The end of the span in which this version was the file's content as far as runs saw it.
    FWDateTime GetValidThru() const { return FWVariableOf(validThruNull_, validThru_); }
    void SetValidThru(const FWDateTime& validThru) {
        validThruNull_ = validThru.IsNull();
        validThru_ = validThru.ValueOr(0);
    }
    // True for a zip file with one entry, false for a plain copy.
    FWBoolean GetZipped() const { return FWVariableOf(zippedNull_, zipped_); }
    void SetZipped(const FWBoolean& zipped) {
        zippedNull_ = zipped.IsNull();
        zipped_ = zipped.ValueOr(false);
    }

    // Run state, never stored or compared: what the version file keeps beyond its name. Its
    // modification time is its source's as the copy saw it, to the precision of the archive's
    // file system (nanoseconds -1: unknown); its birth is a moment after the run that wrote it
    // had seen the source, so that a source changed since has a later change time even where
    // its modification time was set back (where the file system keeps no birth, the version
    // file's change time, the last moment a run wrote, renamed or narrowed it; 0: unknown, in
    // nanoseconds since 1970).
    int64_t GetKeptModifiedSeconds() const { return keptModifiedSeconds_; }
    int32_t GetKeptModifiedNanoseconds() const { return keptModifiedNanoseconds_; }
    int64_t GetKeptSince() const { return keptSince_; }
    void SetKeptTimes(int64_t modifiedSeconds, int32_t modifiedNanoseconds, int64_t since) {
        keptModifiedSeconds_ = modifiedSeconds;
        keptModifiedNanoseconds_ = modifiedNanoseconds;
        keptSince_ = since;
    }
    // Whether a source last modified at the time (seconds, nanoseconds since 1970) may hold
    // another content than this copy: the modification time the version file kept is its
    // source's (in the source's two-second slot, or like it beyond the years the names hold) and
    // the time lies outside the tick it was kept with. A kept time without a fraction of a second
    // may be one cut to whole or even seconds by its file system, and counts as such.
    bool KeptTimeDiffers(int64_t seconds, int32_t nanoseconds) const;
    // Whether a source whose change time is this (nanoseconds since 1970) changed after the
    // version file last did, by more than the tick that time was kept with.
    bool ChangedSince(int64_t changedNanoseconds) const;
    // Run state as well: the permission bits of the version file as the archive scan or the
    // write found them (a version keeps its source's), -1 when unknown.
    int GetKeptMode() const { return keptMode_; }
    void SetKeptMode(int mode) { keptMode_ = static_cast<int16_t>(mode); }
    // Run state as well, kept in the version file's user attribute FoundAfterAttribute: the time
    // of the last run that looked at the file before the run that first found this content
    // without a break (decimal seconds since 1970 UTC, whatever the names' GMT choice); 0 when
    // unknown (no record, or none that reads as one, or one at or after the last run that found
    // it, which cannot be). A content that run did not find came after it. A run's own archive
    // scan reads no record: until one is read (RecordNotRead) GetFoundAfter, GetGaps, and so
    // Covers, raise FWEInternal rather than guess.
    static constexpr const char* FoundAfterAttribute = "user.velsum.previousrun";
    static constexpr FWTime RecordNotRead = -1;
    FWTime GetFoundAfter() const;
    void SetFoundAfter(FWTime foundAfter) { foundAfter_ = foundAfter; }
    bool IsRecordRead() const { return foundAfter_ != RecordNotRead; }
    // After the first run that found it, runs that looked at the file and found none, which the
    // record names after the time (",from-to" each, in the order they came): the runs after from, the last
    // one that found the content before, up to to, the last one that found no file. A content
    // back unchanged goes on in its version file, which thus stands for no moment of a gap.
    struct Gap {
        FWTime from = 0;
        FWTime to = 0;
    };
    // A record names no more gaps: a file back once more is copied again.
    static constexpr size_t MostGaps = 8;
    // Room for the attribute's text: any longer one is no record.
    static constexpr size_t RecordLength = 24 + MostGaps * 40;
    const std::vector<Gap>& GetGaps() const;
    // Sets the record: the time and the gaps.
    void SetRecord(FWTime foundAfter, std::vector<Gap> gaps);
    // Reads the record of the version file name in the open directory: none where it has none
    // or its file system keeps none.
    void ReadRecord(int directory, const std::string& name);
    // The record's text, and the record of a text (false, and foundAfter 0 without gaps, for one
    // that is not a plain positive number followed by no more than MostGaps gaps, each from an
    // earlier time to a later one).
    static std::string RecordText(FWTime foundAfter, const std::vector<Gap>& gaps);
    static bool RecordOf(const char* text, size_t length, FWTime& foundAfter, std::vector<Gap>& gaps);
    // The gap of the record that holds the moment, by the last run that found the content
    // before it (its from); 0 for none.
    FWTime GapHolding(int64_t moment) const;
    // Whether the record tells that the runs first found this content after the moment.
    bool FoundOnlyAfter(int64_t moment) const;
    // A mark of a modification time in seconds that the names cannot hold (before 1980 or after
    // 2107), never 0; 0 for a time the names hold.
    static uint32_t TimeMark(int64_t seconds);
    // Older: an earlier run last found it (an earlier ValidThru); at one ValidThru, one dated
    // ahead (IsDatedAhead) before one that is not, else an earlier TimeStamp. The last in this
    // order is the content the last run that found the file saw, also one put back under its old
    // TimeStamp or dated ahead of the clock. A null time counts as 0. The one order in which an
    // archived file keeps its versions, and in which they are newest, restored as of a date,
    // looked up, checked against and purged.
    bool IsOlderThan(const ArchiveFileVersion& other) const;
    // Dated after the last run that found it (a file dated ahead of the clock, or written while
    // its run went on): the runs that found it saw it whatever its TimeStamp says. False while
    // either time is null.
    bool IsDatedAhead() const;
    // Whether, as far as this version tells, the file held it as of the moment: a run at or after
    // the moment found it, its content was made by then, the run before the one that first found
    // it (its record, where it has one) was before the moment, and no gap of its record holds the
    // moment. One dated ahead counts as made.
    bool Covers(int64_t moment) const;
    // The one rule of what tells a content from this version's without reading its bytes: a
    // content of the time stamp, last modified at the time (seconds, nanoseconds since 1970;
    // nanoseconds -1: unknown) and of the size in kilobytes (-1: unknown) may be this one unless
    // the time stamps differ, the kept modification time differs (KeptTimeDiffers), or this is
    // a plain copy of another size. The backup takes a source it holds for as unchanged where
    // nothing wrote the source since; the purge merges two copies it holds for only where their
    // bytes are the same.
    bool MayHoldContentOf(const FWDateTime& timeStamp, int64_t seconds, int32_t nanoseconds,
                          int64_t kilobytes) const;
    // MayHoldContentOf for the content of another version, by what its file kept: both ways, as
    // a kept time cut to whole seconds may be the other's.
    bool MayHoldSameContent(const ArchiveFileVersion& other) const;
    // Whether the runs first found this content only after a run that found neither it nor the
    // older version, so that neither stands for the runs in between: the thinning never gives a
    // copy of it the older's dates, nor the older its own (the purge joins two copies of one
    // content only with those runs as a gap of the record).
    bool FoundAfterGapSince(const ArchiveFileVersion& older) const;

    // The 22-byte suffix of the version file's name, the times as clock readings in UTC (gmt) or
    // in local time, clamped to 1980..2107. Meant for versions whose times and Zipped are set.
    FWString GetFileNameSuffix(bool gmt) const;
    // Sets TimeStamp, ValidThru and Zipped from a suffix built with the same gmt choice. A text
    // without the suffix's length and separators gives false and changes nothing; otherwise the
    // three members are set and the result tells whether both times converted. Size stays.
    bool ParseFileNameSuffix(const FWString& suffix, bool gmt);

private:
    // Plain values with a flag each (a null value holds 0 or false): every archived file and
    // every scanned one holds a version, half the bytes of heap this way that variables take.
    FWTime timeStamp_ = 0;
    FWTime validThru_ = 0;
    int64_t keptModifiedSeconds_ = 0;
    int64_t keptSince_ = 0;
    FWTime foundAfter_ = 0;
    // Shared between copies, never changed: most versions have none.
    std::shared_ptr<const std::vector<Gap>> gaps_;
    int size_ = 0;
    int32_t keptModifiedNanoseconds_ = -1;
    int16_t keptMode_ = -1;
    bool sizeNull_ = true;
    bool timeStampNull_ = true;
    bool validThruNull_ = true;
    bool zipped_ = false;
    bool zippedNull_ = true;
};
