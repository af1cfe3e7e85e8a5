// Which of the files given to a restore it writes. A name can be a file in one version and a
// folder on the path of other files in another (a folder replaced by a file, or the other way):
// both cannot be written, and the one that runs saw later is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ArchiveFile.h"

// The moment of a restore that gives the newest version of every file, at no date.
constexpr int64_t ArchiveRestoreLatest = -1;

struct ArchiveRestoreLeftOut {
    int count = 0;
    // The path of the first file left out, in the order of the files.
    std::string first;
};

// Removes from files, each to be written at its newest version, the files that a file or folder
// of the same name seen later replaced. Of a file and the files below a folder of its name, the
// later is the one whose span (ArchiveFileVersion::GetSpan) ends later, at most at the snapshot,
// and of equal ends the one that began later: at ArchiveRestoreLatest the one a later run saw, at
// a snapshot date the newer of the two seen then. On a tie the folder stays. Each file is looked
// up by the folders on its path, so that the cost grows with the files, not with their pairs.
ArchiveRestoreLeftOut ArchiveRestoreLeaveOutReplaced(std::vector<ArchiveFile*>& files, int64_t snapshot);
