#include "ArchiveRestoreChoice.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "ArchiveFileVersion.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// How near the snapshot the runs saw a version, larger for nearer: a run at or after the snapshot
// that found it, the earliest such run nearest; at ArchiveRestoreLatest the latest run.
using Lateness = std::pair<bool, FWTime>;

Lateness LatenessOf(const ArchiveFileVersion& version, int64_t snapshot) {
    const FWTime validThru = version.GetValidThru().ValueOr(0);
    if (snapshot != ArchiveRestoreLatest && validThru >= snapshot) {
        return Lateness(true, -validThru);
    }
    return Lateness(false, validThru);
}

// What the versions tell of the snapshot's own run: whether a version ends with it (that run
// found it), and whether a version covers it (found at or after it, made by then).
struct AtSnapshot {
    bool endsAt = false;
    bool covers = false;

    AtSnapshot(const ArchiveFileVersion& version, int64_t snapshot) {
        if (snapshot == ArchiveRestoreLatest) {
            return;
        }
        endsAt = version.GetValidThru().ValueOr(0) == snapshot;
        covers = version.Covers(snapshot);
    }
    AtSnapshot() = default;
    void Add(const AtSnapshot& other) {
        endsAt = endsAt || other.endsAt;
        covers = covers || other.covers;
    }
};

// Calls visit with the place of every file whose path is a folder on the path, outermost first.
template <typename Visit>
void ForEachFileAbove(std::string_view path, const std::unordered_map<std::string_view, size_t>& places,
                      Visit visit) {
    for (size_t slash = path.find(FWFileSeparator); slash != std::string_view::npos;
         slash = path.find(FWFileSeparator, slash + 1)) {
        const auto found = places.find(path.substr(0, slash));
        if (found != places.end()) {
            visit(found->second);
        }
    }
}

// Adds the dates after limit at which the version is restored: the moment its content was made,
// and the last run that found it, before its end and before each gap, where they give it. The second before
// that run, where the next content was made then, is added too where neither gives it (a content dated ahead,
// or put back), and where the file shares its name with a folder: at the last moment of its span it wins
// against the other wherever both cover a date.
void AddDatesOf(const ArchiveFileVersion& version, const ArchiveFileVersionList::Given& given, int64_t limit,
                bool sharesName, std::set<int64_t>& dates) {
    const FWTime validThru = version.GetValidThru().GetValue();
    const auto gives = [&](FWTime moment, bool givenThen) {
        const bool added = moment > limit && givenThen;
        if (added) {
            dates.insert(moment);
        }
        return added;
    };
    const bool made = gives(version.GetTimeStamp().GetValue(), given.made);
    if (!gives(validThru, given.lastRun) && (!made || sharesName)) {
        gives(validThru - 1, given.secondBefore);
    }
    // The last run that found it before each gap of its record.
    for (const ArchiveFileVersion::Gap& gap : version.GetGaps()) {
        gives(gap.from, version.Covers(gap.from));
    }
}

// Marks each file that is a folder on the path of another, and the files below it.
std::vector<bool> FilesSharingANameWithAFolder(const ArchiveRule::FileList& files) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const auto& file : files) {
        paths.push_back(file->GetPath());
    }
    std::unordered_map<std::string_view, size_t> places;
    places.reserve(files.size());
    for (size_t place = 0; place < paths.size(); ++place) {
        places.emplace(paths[place], place);
    }
    std::vector<bool> shares(files.size(), false);
    for (size_t place = 0; place < paths.size(); ++place) {
        ForEachFileAbove(paths[place], places, [&](size_t above) {
            shares[above] = true;
            shares[place] = true;
        });
    }
    return shares;
}

}  // namespace

int64_t ArchiveRestorePurgeLimit(const ArchiveRule& rule) {
    const FWInteger days = rule.GetPurgeDays();
    const FWDateTime lastRun = rule.GetTimeStamp();
    if (days.IsNull() || lastRun.IsNull()) {
        return 0;
    }
    return lastRun.GetValue() - static_cast<int64_t>(days.GetValue()) * kSecondsPerDay;
}

std::set<int64_t> ArchiveRestoreDates(const ArchiveRule& rule) {
    std::set<int64_t> dates;
    const int64_t limit = ArchiveRestorePurgeLimit(rule);
    if (limit != 0) {
        dates.insert(limit);
    }
    const std::vector<bool> sharesName = FilesSharingANameWithAFolder(rule.GetTargetFiles());
    size_t place = 0;
    for (const auto& file : rule.GetTargetFiles()) {
        file->GetFileVersions().ForEachGiven(
            [&](const ArchiveFileVersion& version, const ArchiveFileVersionList::Given& given) {
                if (!version.GetTimeStamp().IsNull() && !version.GetValidThru().IsNull()) {
                    AddDatesOf(version, given, limit, sharesName[place], dates);
                }
            });
        ++place;
        // The last run that found the file: the newest version ends with it.
        const ArchiveFileVersion* newest = file->GetNewestVersion();
        if (newest != nullptr && !newest->GetValidThru().IsNull() &&
            newest->GetValidThru().GetValue() > limit) {
            dates.insert(newest->GetValidThru().GetValue());
        }
    }
    return dates;
}

const char* ArchiveRestoreKeptText(ArchiveRestoreKept kept) {
    switch (kept) {
        case ArchiveRestoreKept::RunOfTheDate:
            return "the one the run of that date found";
        case ArchiveRestoreKept::FoundSoonest:
            return "the one a run found soonest after that date";
        case ArchiveRestoreKept::LaterRun:
        default:
            return "the one of the later run";
    }
}

ArchiveRestoreLeftOut ArchiveRestoreLeaveOutReplaced(std::vector<ArchiveFile*>& files, int64_t snapshot) {
    // The files a restore writes, those with a version, by their paths.
    std::vector<std::string> paths(files.size());
    std::unordered_map<std::string_view, size_t> places;
    places.reserve(files.size());
    std::vector<Lateness> lateness(files.size());
    std::vector<AtSnapshot> at(files.size());
    for (size_t place = 0; place < files.size(); ++place) {
        paths[place] = files[place]->GetPath();
        if (const ArchiveFileVersion* newest = files[place]->GetNewestVersion()) {
            lateness[place] = LatenessOf(*newest, snapshot);
            at[place] = AtSnapshot(*newest, snapshot);
            places.emplace(paths[place], place);
        }
    }
    // Of each file that is a folder on the paths of others, the latest of the files below it.
    std::vector<Lateness> below(files.size());
    std::vector<AtSnapshot> atBelow(files.size());
    std::vector<bool> hasBelow(files.size(), false);
    bool anyBelow = false;
    for (const auto& entry : places) {
        const size_t place = entry.second;
        ForEachFileAbove(entry.first, places, [&](size_t above) {
            atBelow[above].Add(at[place]);
            if (!hasBelow[above] || below[above] < lateness[place]) {
                below[above] = lateness[place];
                hasBelow[above] = true;
                anyBelow = true;
            }
        });
    }
    ArchiveRestoreLeftOut leftOut;
    leftOut.kept =
        snapshot == ArchiveRestoreLatest ? ArchiveRestoreKept::LaterRun : ArchiveRestoreKept::RunOfTheDate;
    if (!anyBelow) {
        return leftOut;  // no name is both: the common case
    }
    // A file wins against the folder of its name as a whole, and takes every file below it along;
    // the latest file below a folder always stays unless a file above it wins.
    std::vector<bool> wins(files.size(), false);
    for (size_t place = 0; place < files.size(); ++place) {
        wins[place] = hasBelow[place] && below[place] < lateness[place];
    }
    size_t kept = 0;
    for (size_t place = 0; place < files.size(); ++place) {
        // A file without a version is passed over by the restore, here too.
        bool out = false;
        if (!files[place]->GetFileVersions().empty()) {
            bool outByAbove = false;
            ForEachFileAbove(paths[place], places,
                             [&](size_t above) { outByAbove = outByAbove || wins[above]; });
            out = outByAbove || (hasBelow[place] && !wins[place]);
            // The winner was not seen by the snapshot's own run, and the other side was there then
            // as far as its versions tell: which one that run found is not known.
            const AtSnapshot& winner = wins[place] ? at[place] : atBelow[place];
            const AtSnapshot& loser = wins[place] ? atBelow[place] : at[place];
            if (hasBelow[place] && !outByAbove && leftOut.kept == ArchiveRestoreKept::RunOfTheDate &&
                !winner.endsAt && loser.covers) {
                leftOut.kept = ArchiveRestoreKept::FoundSoonest;
            }
        }
        if (!out) {
            files[kept++] = files[place];
        } else if (leftOut.count++ == 0) {
            leftOut.first = paths[place];
        }
    }
    files.resize(kept);
    return leftOut;
}
