#include "ArchiveFile.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "ArchiveFileParts.h"
#include "ArchiveFolder.h"
#include "ArchiveGlobals.h"
#include "ArchiveSizes.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"

using namespace ArchiveFileParts;

FWClass* ArchiveFile::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveFile";
constexpr int kDroppedWithoutKeptLine = 645;
constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t DaysPerWeek = 7;
constexpr int32_t MonthsPerYear = 12;
const ArchiveFile& FileOf(const FWObject* object) {
    const ArchiveFile* file = dynamic_cast<const ArchiveFile*>(object);
    if (file == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *file;
}

// The gaps of two records, the first's before the second's, each once: a record written by a
// purge that did not live to delete the older copy may hold the older's already.
std::vector<ArchiveFileVersion::Gap> Joined(const std::vector<ArchiveFileVersion::Gap>& first,
                                            const std::vector<ArchiveFileVersion::Gap>& second) {
    std::vector<ArchiveFileVersion::Gap> gaps(first);
    for (const ArchiveFileVersion::Gap& gap : second) {
        if (std::none_of(first.begin(), first.end(), [&gap](const ArchiveFileVersion::Gap& known) {
                return known.from == gap.from && known.to == gap.to;
            })) {
            gaps.push_back(gap);
        }
    }
    return gaps;
}

}  // namespace

namespace ArchiveFileParts {

void Book(size_t bytes) {
    if (ArchiveIOLimiter) {
        ArchiveIOLimiter->Consume(static_cast<uint32_t>(bytes));
    }
}

void Yield() {
    if (ArchiveYieldCallback != nullptr && !ArchiveOnWorkerThread) {
        ArchiveYieldCallback();
    }
}

void Count(const char* key, int64_t amount) {
    ArchiveRunCounters.At(key) += amount;
}

std::string TimeText(FWTime time) {
    return FWStringConverter::Local().FormatDateTime(time, false);
}

std::string CantOpenText(const std::string& path, const char* mode, const std::string& reason) {
    return FWMessageCantOpen(path, mode, reason).GetText();
}

std::string ZlibErrorText(const std::string& path, int result) {
    return path + " (Zlib error " + std::to_string(result) + ")";
}

std::string ZipOpenFailureText(int openError, int libraryCode) {
    if (openError != 0) {
        return FWGetErrnoText(openError);
    }
    return "Zlib error " + std::to_string(libraryCode);
}

void DiscardFile(int directory, const std::string& name) {
    FWNotification ignored;
    FWFileDeleteAt(ignored, directory, name, true);
}

}  // namespace ArchiveFileParts

ArchiveSourceIdentity ArchiveSourceIdentity::Of(const FWPlatformFileStatus& status, FWFileTimeType timeType) {
    ArchiveSourceIdentity identity;
    identity.device = status.device;
    identity.inode = status.inode;
    identity.owner = status.owner;
    identity.size = status.size;
    identity.modifiedSeconds = status.modificationTime.seconds;
    identity.modifiedNanoseconds = status.modificationTime.nanoseconds;
    identity.changedNanoseconds = ArchiveSourceIdentity::NanosecondsOf(status.changeTime);
    identity.timeType = timeType;
    identity.mode = static_cast<uint16_t>(status.mode);
    return identity;
}

bool ArchiveSourceIdentity::Matches(const FWPlatformFileStatus& status) const {
    return FWPlatformIsFile(status, Id()) && size == status.size &&
           modifiedSeconds == status.modificationTime.seconds &&
           modifiedNanoseconds == status.modificationTime.nanoseconds &&
           changedNanoseconds == NanosecondsOf(status.changeTime);
}

FWPlatformTimestamp ArchiveSourceIdentity::ChangeTime() const {
    return {changedNanoseconds / NanosecondsPerSecond,
            static_cast<int32_t>(changedNanoseconds % NanosecondsPerSecond)};
}

FWTime ArchiveFile::SourceTimeStamp(FWTime modificationTime) {
    return FWFileTimeFromDosDateTime(FWFileTimeToDosDateTime(modificationTime, true), true);
}

void ArchiveFile::Redescribe(const FWPlatformFileStatus& status, FWFileTimeType timeType) {
    if (fileVersions_.empty()) {
        return;
    }
    FWFileStat stat;
    FWFileStat::Assign(status, stat, timeType);
    ArchiveFileVersion& version = **fileVersions_.begin();
    const FWTime time = SourceTimeStamp(stat.modificationTime);
    version.SetTimeStamp(time);
    version.SetValidThru(time);
    version.SetSize(ClampToInt(Kilobytes(stat.size)));
}

void ArchiveScannedFile::Redescribe(const FWPlatformFileStatus& status, FWFileTimeType timeType) {
    ArchiveFile::Redescribe(status, timeType);
    const bool throughLink = identity_.throughLink;
    identity_ = ArchiveSourceIdentity::Of(status, timeType);
    identity_.throughLink = throughLink;
}

ArchiveFile::ArchiveFile(const ArchiveFile& other)
    : FWObject(other),
      path_(other.path_),
      fileVersions_(other.fileVersions_),
      status_(other.status_),
      statusNull_(other.statusNull_) {}

std::unique_ptr<FWObject> ArchiveFile::New() const {
    return std::make_unique<ArchiveFile>();
}

std::unique_ptr<FWObject> ArchiveFile::Clone() const {
    return std::make_unique<ArchiveFile>(*this);
}

void ArchiveFile::Assign(const FWObject* source) {
    const ArchiveFile& other = FileOf(source);
    if (&other == this) {
        return;
    }
    path_ = other.path_;
    status_ = other.status_;
    statusNull_ = other.statusNull_;
    fileVersions_ = other.fileVersions_;
}

bool ArchiveFile::IsEqual(const FWObject* other) const {
    const ArchiveFile& same = FileOf(other);
    return path_ == same.path_ && GetStatus() == same.GetStatus() &&
           fileVersions_.IsEqual(same.fileVersions_);
}

FWObject* ArchiveFile::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveFile*>(object);
}

const FWObject* ArchiveFile::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveFile*>(object);
}

void ArchiveFile::Clear() {
    fileVersions_.Clear();
}

FWClass* ArchiveFile::GetClass() const {
    return ClassInfo;
}

void ArchiveFile::Validate(FWNotificationList& messages) const {
    fileVersions_.Validate(messages);
}

void ArchiveFile::KeepOnly(const ArchiveFileVersion& version) {
    std::vector<bool> others;
    others.reserve(fileVersions_.size());
    for (const ArchiveFileVersion* listed : fileVersions_) {
        others.push_back(listed != &version);
    }
    fileVersions_.Take(others);
}

std::string ArchiveFile::GetVersionPath(const std::string& archiveDirectory,
                                        const ArchiveFileVersion& version, bool gmt) const {
    std::string path;
    path.reserve(archiveDirectory.size() + path_.size() + ArchiveFileVersion::FileNameSuffixLength);
    return path.append(archiveDirectory).append(path_).append(version.GetFileNameSuffix(gmt));
}

void ArchiveFile::UpdateValidThru(const ArchiveFolder& archive, const ArchiveFileVersion& version,
                                  FWTime validThru, bool gmt) {
    if (version.GetValidThru() == FWDateTime(validThru)) {
        return;
    }
    int error = 0;
    const ArchiveMadeDirectories::Handle directory = VersionsDirectory(archive, error);
    if (!directory) {
        FW_THROW(FWECantUpdateBackup,
                 ArchiveNotifyCantUpdateBackup(GetVersionPath(archive.GetPath(), version, gmt),
                                               ArchiveFolderReason(error)));
    }
    UpdateValidThru(directory->fd.Get(), archive.GetPath(), version, validThru, gmt);
}

void ArchiveFile::UpdateValidThru(int directory, const std::string& archiveDirectory,
                                  const ArchiveFileVersion& version, FWTime validThru, bool gmt) {
    if (version.GetValidThru() == FWDateTime(validThru)) {
        return;
    }
    ArchiveFileVersion renamed(version);
    renamed.SetValidThru(validThru);
    FWNotification status;
    if (!FWFileRenameAt(status, directory, GetVersionName(version, gmt), GetVersionName(renamed, gmt))) {
        FW_THROW(FWECantUpdateBackup, ArchiveNotifyCantUpdateBackup(
                                          GetVersionPath(archiveDirectory, version, gmt), status.GetText()));
    }
    fileVersions_.Retime(version, validThru);
    Book(ArchiveEntryBookingBytes);
}

std::string ArchiveFile::GetVersionName(const ArchiveFileVersion& version, bool gmt) const {
    return FWFileGetNamePart(path_) + version.GetFileNameSuffix(gmt);
}

ArchiveMadeDirectories::Handle ArchiveFile::VersionsDirectory(const ArchiveFolder& archive,
                                                              int& error) const {
    return ArchiveMadeDirectories::Find(archive, FWFileGetDirectoryPart(path_), error);
}

void ArchiveFile::DeleteVersion(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                                const ArchiveFileVersion& version, bool gmt) const {
    const std::string versionPath = GetVersionPath(archive.GetPath(), version, gmt);
    // Opened at the first version that goes, so that a file with nothing to purge costs nothing.
    int error = 0;
    if (!directory) {
        directory = VersionsDirectory(archive, error);
    }
    if (!directory) {
        FW_THROW(FWECantPurgeBackup, ArchiveNotifyCantPurgeBackup(versionPath, ArchiveFolderReason(error)));
    }
    FWNotification status;
    if (!FWFileDeleteAt(status, directory->fd.Get(), GetVersionName(version, gmt), true)) {
        FW_THROW(FWECantPurgeBackup, ArchiveNotifyCantPurgeBackup(versionPath, status.GetText()));
    }
    Book(ArchiveEntryBookingBytes);
}

bool ArchiveFile::KeepRecord(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                             ArchiveFileVersion& version, FWTime foundAfter,
                             std::vector<ArchiveFileVersion::Gap> gaps, bool gmt) const {
    int error = 0;
    if (!directory) {
        directory = VersionsDirectory(archive, error);
    }
    return directory && KeepRecordAt(directory->fd.Get(), GetVersionName(version, gmt), version, foundAfter,
                                     std::move(gaps));
}

bool ArchiveFile::KeepRecordAt(int directory, const std::string& name, ArchiveFileVersion& version,
                               FWTime foundAfter, std::vector<ArchiveFileVersion::Gap> gaps) {
    FWPlatformFd file;
    FWPlatformFileStatus status;
    if (gaps.size() > ArchiveFileVersion::MostGaps ||
        FWPlatformOpenRegularFileAt(directory, name, file, status) != 0) {
        return false;
    }
    const auto write = [&]() {
        const char* const attribute = ArchiveFileVersion::FoundAfterAttribute;
        return foundAfter == 0 && gaps.empty()
                   ? FWPlatformRemoveUserAttribute(file.Get(), attribute)
                   : FWPlatformSetUserAttribute(file.Get(), attribute,
                                                ArchiveFileVersion::RecordText(foundAfter, gaps));
    };
    int error = write();
    // Only root may change the attributes of a file without its write bit (a version of a
    // read-only source): its owner lifts the bit while it writes them, as for a zip's entry.
    if (error == EACCES && (status.mode & FWPlatformOwnerWriteBit) == 0 &&
        FWPlatformChangeModeFd(file.Get(), status.mode | FWPlatformOwnerWriteBit) == 0) {
        error = write();
        const int modeError = FWPlatformChangeModeFd(file.Get(), status.mode);
        error = error != 0 ? error : modeError;
    }
    if (error != 0) {
        return false;
    }
    version.SetRecord(foundAfter, std::move(gaps));
    return true;
}

int ArchiveFile::OpenVersions(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory) const {
    int error = 0;
    if (!directory) {
        directory = VersionsDirectory(archive, error);
    }
    return directory ? directory->fd.Get() : -1;
}

bool ArchiveFile::KeepGap(int directory, const ArchiveFileVersion& version, FWTime lastLooked, bool gmt) {
    const FWTime end = version.GetValidThru().ValueOr(0);
    const auto at = fileVersions_.Find(version);
    if (lastLooked <= end || at == fileVersions_.versions_.end()) {
        return false;
    }
    const FWTime foundAfter = RecordOf(directory, version, gmt);
    // A gap from the end on is one a run added and did not live to rename after: this one.
    std::vector<ArchiveFileVersion::Gap> gaps;
    for (const ArchiveFileVersion::Gap& gap : version.GetGaps()) {
        if (gap.to < end) {
            gaps.push_back(gap);
        }
    }
    gaps.push_back(ArchiveFileVersion::Gap{end, lastLooked});
    return KeepRecordAt(directory, GetVersionName(version, gmt), **at, foundAfter, std::move(gaps));
}

FWTime ArchiveFile::RecordOf(int directory, const ArchiveFileVersion& version, bool gmt) {
    if (!version.IsRecordRead()) {
        const auto at = fileVersions_.Find(version);
        if (at != fileVersions_.versions_.end()) {
            if (directory < 0) {
                (*at)->SetFoundAfter(0);
            } else {
                (*at)->ReadRecord(directory, GetVersionName(version, gmt));
            }
        }
    }
    return version.GetFoundAfter();
}

const ArchiveFileVersion* ArchiveFile::SourceVersion() const {
    return sourceTimeStampNull_ ? nullptr : GetNewestVersionOf(FWDateTime(sourceTimeStamp_));
}

const ArchiveFileVersion* ArchiveFile::GetVersionAt(int64_t moment) const {
    return moment == ArchiveRestoreLatest ? fileVersions_.Newest() : fileVersions_.At(moment);
}

const ArchiveFileVersion* ArchiveFile::GetVersionAt(int64_t moment, int64_t since) const {
    return moment == ArchiveRestoreLatest ? fileVersions_.Newest() : fileVersions_.At(moment, since);
}

bool ArchiveFile::ContinuesAt(const ArchiveFileVersion& version, FWTime runTime, bool gmt) const {
    if (&version == GetNewestVersion()) {
        return true;
    }
    ArchiveFileVersion copy(version);
    copy.SetValidThru(runTime);
    return copy.GetFileNameSuffix(gmt) == version.GetFileNameSuffix(gmt);
}

int ArchiveFile::Purge(const ArchiveFolder& archive, FWTime cutoff, bool gmt, int versionsToKeep) {
    // One version, as nearly always: only its age can make it go, and not from the source.
    if (fileVersions_.size() <= 1 &&
        (fileVersions_.empty() || !sourceTimeStampNull_ ||
         !fileVersions_.front()->GetValidThru().IsLessOrEqual(FWDateTime(cutoff)))) {
        return 0;
    }
    const ArchiveFileVersionList& versions = fileVersions_;
    const ArchiveFileVersion* const source = SourceVersion();
    const ArchiveFileVersion* const newest = versions.Newest();
    const bool inSource = !sourceTimeStampNull_;
    const auto stays = [&](const ArchiveFileVersion* version) {
        return version == source || (inSource && version == newest);
    };
    std::vector<bool> goes(versions.size(), false);
    const auto drop = [&](size_t at) { goes[at] = true; };
    // Copies of one content (the same bytes, HoldSameContent) that follow each other: the runs that found the
    // older one go on in the newer (a copy of the run's own two-second slot made again, a file made again
    // after a gap), and the older goes. A copy dated ahead of the runs that found it stays where the newer
    // copy is not: the newer one counts only from its TimeStamp on. Where the newer's record names when it
    // was first found, it takes the older's record first, with the runs between the two (a gap: they found
    // no file, or a content no version keeps now) as a gap of its record; where its file cannot take that,
    // both stay.
    ArchiveMadeDirectories::Handle directory;
    size_t at = 0;
    for (auto older = fileVersions_.begin(), newer = std::next(older); newer != fileVersions_.end();
         ++older, ++newer, ++at) {
        ArchiveFileVersion& kept = **newer;
        if (stays(*older) || (!kept.IsDatedAhead() && (*older)->IsDatedAhead()) ||
            !(*older)->MayHoldSameContent(kept)) {
            continue;
        }
        // The records are read here, where two copies may meet: the archive scan of a run reads none.
        const int directoryFd = OpenVersions(archive, directory);
        RecordOf(directoryFd, kept, gmt);
        const FWTime olderRecord = RecordOf(directoryFd, **older, gmt);
        if (!HoldSameContent(archive, directory, **older, kept, gmt)) {
            continue;
        }
        // The kept one takes the older's record with its gaps, and the runs between the two, which
        // found neither, as one gap more.
        const FWTime olderEnd = (*older)->GetValidThru().ValueOr(0);
        const bool foundLater = kept.FoundOnlyAfter(olderEnd);
        std::vector<ArchiveFileVersion::Gap> gaps = (*older)->GetGaps();
        if (foundLater && kept.GetFoundAfter() != olderEnd) {
            gaps.push_back(ArchiveFileVersion::Gap{olderEnd, kept.GetFoundAfter()});
        }
        if ((foundLater || !gaps.empty()) &&
            !KeepRecord(archive, directory, kept, foundLater ? olderRecord : kept.GetFoundAfter(),
                        Joined(gaps, kept.GetGaps()), gmt)) {
            continue;
        }
        drop(at);
    }
    // Beyond the number to keep, the contents whose last copy is oldest, each with every copy:
    // the copies of one content count once, so a content that came back costs no other one. A
    // content of which a copy stays, stays whole.
    if (versionsToKeep > 0) {
        const std::vector<const ArchiveFileVersion*> listed(versions.begin(), versions.end());
        // The place of the last copy kept of each version's content.
        std::vector<size_t> last(listed.size());
        std::vector<size_t> contents;
        for (size_t place = 0; place < listed.size(); ++place) {
            last[place] = place;
            for (size_t later = place + 1; later < listed.size(); ++later) {
                if (!goes[later] &&
                    HoldSameContent(archive, directory, *listed[later], *listed[place], gmt)) {
                    last[place] = later;
                }
            }
            if (!goes[place] && last[place] == place) {
                contents.push_back(place);
            }
        }
        const size_t keep = static_cast<size_t>(versionsToKeep);
        size_t excess = contents.size() > keep ? contents.size() - keep : 0;
        for (size_t content = 0; content < contents.size() && excess > 0; ++content) {
            const auto ofContent = [&](size_t place) {
                return !goes[place] && last[place] == contents[content];
            };
            bool staysWhole = false;
            for (size_t place = 0; place < listed.size(); ++place) {
                staysWhole = staysWhole || (ofContent(place) && stays(listed[place]));
            }
            if (staysWhole) {
                continue;
            }
            for (size_t place = 0; place < listed.size(); ++place) {
                if (ofContent(place)) {
                    drop(place);
                }
            }
            --excess;
        }
    }
    // By age, up to the source's version and, for a file in the source, its newest.
    at = 0;
    for (auto version = versions.begin(); version != versions.end(); ++version, ++at) {
        if (goes[at]) {
            continue;
        }
        if (stays(*version) || !(*version)->GetValidThru().IsLessOrEqual(FWDateTime(cutoff))) {
            break;
        }
        drop(at);
    }

    // Out of the list before any file goes, whatever the deletes do.
    std::vector<std::unique_ptr<ArchiveFileVersion>> marked = fileVersions_.Take(goes);
    int count = 0;
    for (std::unique_ptr<ArchiveFileVersion>& version : marked) {
        const std::unique_ptr<ArchiveFileVersion> gone = std::move(version);
        DeleteVersion(archive, directory, *gone, gmt);
        const int64_t size = gone->GetSize().ValueOr(0);
        Count(ArchiveKeyPurgeCount, 1);
        Count(ArchiveKeyPurgeSize, size);
        Count(ArchiveKeyArchiveCount, -1);
        Count(ArchiveKeyArchiveSize, -size);
        ++count;
    }
    return count;
}

int ArchiveFile::PurgeSmart(const ArchiveFolder& archive, FWTime now, bool gmt) {
    int dropped = 0;
    // The ages of the version walked before, in each unit; -1 before the first.
    int64_t lastDays = -1;
    int64_t lastWeeks = -1;
    int64_t lastMonths = -1;
    int64_t lastYears = -1;
    const ArchiveFileVersion* kept = nullptr;
    const ArchiveFileVersionList& versions = fileVersions_;
    const ArchiveFileVersion* const newest = versions.Newest();
    const ArchiveFileVersion* const source = SourceVersion();
    ArchiveMadeDirectories::Handle directory;
    for (auto at = versions.begin(); at != versions.end();) {
        const ArchiveFileVersion& version = **at;
        ++at;  // before the version may leave the list
        const FWDateTime timeStamp = version.GetTimeStamp();
        const FWDateTime validThru = version.GetValidThru();
        // The current version and everything newer stay; so do the source's version and the
        // newest version, also of a file that left the source (it stands where the current one
        // would), and all after them.
        if ((!validThru.IsNull() && validThru.GetValue() >= now) || &version == source ||
            &version == newest) {
            break;
        }
        // Without times, or dated after now, a version has no age: it stays, and the ages after
        // it are counted anew.
        if (timeStamp.IsNull() || validThru.IsNull() || timeStamp.GetValue() > now) {
            kept = &version;
            lastDays = lastWeeks = lastMonths = lastYears = -1;
            continue;
        }
        const int64_t days = (now - timeStamp.GetValue()) / SecondsPerDay;
        const int64_t weeks = days / DaysPerWeek;
        const int64_t months = FWTimeMonthsBetween(timeStamp.GetValue(), now, true);
        const int64_t years = months / MonthsPerYear;
        bool drop = false;
        if (days > 0 && weeks > 0) {
            if (months <= 0) {
                drop = weeks == lastWeeks;
            } else if (years > 0) {
                drop = years == lastYears;
            } else {
                drop = months == lastMonths;
            }
        } else {
            drop = days > 0 && days == lastDays;
        }
        lastDays = days;
        lastWeeks = weeks;
        lastMonths = months;
        lastYears = years;
        if (drop && kept == nullptr) {
            throw FWEInternal(kSourceName, kDroppedWithoutKeptLine,
                              FWLocation(kSourceName, kDroppedWithoutKeptLine));
        }
        // Never shorter: a kept content that came back later already reaches further.
        const FWTime takenOver = drop ? std::max(kept->GetValidThru().ValueOr(0), validThru.GetValue()) : 0;
        if (drop) {
            // The records of the two, which the archive scan of a run does not read.
            const int directoryFd = OpenVersions(archive, directory);
            RecordOf(directoryFd, *kept, gmt);
            RecordOf(directoryFd, version, gmt);
        }
        // The kept one takes the dropped one's gaps along with its dates.
        if (!drop ||
            !CanTakeOver(archive, directory, *kept, version, takenOver, at != versions.end() ? *at : nullptr,
                         gmt) ||
            (!version.GetGaps().empty() &&
             !KeepRecord(archive, directory, **fileVersions_.Find(*kept), kept->GetFoundAfter(),
                         Joined(kept->GetGaps(), version.GetGaps()), gmt))) {
            kept = &version;
            continue;
        }

        // The takeover first, then the delete: killed between them, both end at the same run and
        // the kept one comes first, so its dates stand and the next run drops the other again. A
        // copy of the same content may take the dropped one's very name: the rename replaces it.
        ArchiveFileVersion longer(*kept);
        longer.SetValidThru(takenOver);
        const bool replaced = GetVersionName(longer, gmt) == GetVersionName(version, gmt);
        UpdateValidThru(archive, *kept, takenOver, gmt);
        if (!replaced) {
            DeleteVersion(archive, directory, version, gmt);
        }
        const std::unique_ptr<ArchiveFileVersion> gone = fileVersions_.Erase(version);
        ++dropped;
        const int64_t size = gone->GetSize().ValueOr(0);
        Count(ArchiveKeyPurgeCount, 1);
        Count(ArchiveKeyPurgeSize, size);
        Count(ArchiveKeyArchiveCount, -1);
        Count(ArchiveKeyArchiveSize, -size);
    }
    return dropped;
}

bool ArchiveFile::CanTakeOver(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                              const ArchiveFileVersion& kept, const ArchiveFileVersion& dropped,
                              FWTime validThru, const ArchiveFileVersion* next, bool gmt) const {
    ArchiveFileVersion longer(kept);
    longer.SetValidThru(validThru);
    if (longer.IsDatedAhead() != kept.IsDatedAhead() || (next != nullptr && !longer.IsOlderThan(*next)) ||
        dropped.FoundAfterGapSince(kept)) {
        return false;
    }
    if (HoldSameContent(archive, directory, kept, dropped, gmt)) {
        return true;
    }
    return longer.IsOlderThan(dropped) && fileVersions_.Newest([&](const ArchiveFileVersion& version) {
        return &version != &dropped && HoldSameContent(archive, directory, version, dropped, gmt);
    }) == nullptr;
}

bool ArchiveFile::HoldSameContent(const ArchiveFolder& archive, ArchiveMadeDirectories::Handle& directory,
                                  const ArchiveFileVersion& first, const ArchiveFileVersion& second,
                                  bool gmt) const {
    if (!first.MayHoldSameContent(second)) {
        return false;
    }
    int error = 0;
    if (!directory) {
        directory = VersionsDirectory(archive, error);
    }
    FWPlatformFd files[2];
    const ArchiveFileVersion* const versions[] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        FWPlatformFileStatus status;
        if (!directory || FWPlatformOpenRegularFileAt(directory->fd.Get(), GetVersionName(*versions[i], gmt),
                                                      files[i], status) != 0) {
            return false;
        }
    }
    return SameContent(files[0].Get(), first.GetZipped().ValueOr(false), files[1].Get(),
                       second.GetZipped().ValueOr(false));
}
