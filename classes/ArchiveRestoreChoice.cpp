#include "ArchiveRestoreChoice.h"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "ArchiveFileVersion.h"
#include "FWFileSystem.h"

namespace {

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

}  // namespace

ArchiveRestoreLeftOut ArchiveRestoreLeaveOutReplaced(std::vector<ArchiveFile*>& files, int64_t snapshot) {
    // The files a restore writes, those with a version, by their paths.
    std::vector<std::string> paths(files.size());
    std::unordered_map<std::string_view, size_t> places;
    places.reserve(files.size());
    std::vector<Lateness> lateness(files.size());
    for (size_t place = 0; place < files.size(); ++place) {
        paths[place] = files[place]->GetPath();
        if (const ArchiveFileVersion* newest = files[place]->GetNewestVersion()) {
            lateness[place] = LatenessOf(*newest, snapshot);
            places.emplace(paths[place], place);
        }
    }
    // Of each file that is a folder on the paths of others, the latest of the files below it.
    std::vector<Lateness> below(files.size());
    std::vector<bool> hasBelow(files.size(), false);
    bool anyBelow = false;
    for (const auto& entry : places) {
        const size_t place = entry.second;
        ForEachFileAbove(entry.first, places, [&](size_t above) {
            if (!hasBelow[above] || below[above] < lateness[place]) {
                below[above] = lateness[place];
                hasBelow[above] = true;
                anyBelow = true;
            }
        });
    }
    ArchiveRestoreLeftOut leftOut;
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
            out = hasBelow[place] && !wins[place];
            ForEachFileAbove(paths[place], places, [&](size_t above) { out = out || wins[above]; });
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
