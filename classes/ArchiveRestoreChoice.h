// Which of the files given to a restore it writes. A name can be a file in one version and a
// folder on the path of other files in another (a folder replaced by a file, or the other way):
// both cannot be written, and the one that the run of the restore's date saw is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ArchiveFile.h"

struct ArchiveRestoreLeftOut {
    int count = 0;
    // The path of the first file left out, in the order of the files.
    std::string first;
};

// Removes from files, each to be written at its newest version, the files that a file or folder
// of the same name replaced as of the snapshot. Of a file and the files below a folder of its
// name, the one the run nearest the snapshot found wins: the earliest run at or after the
// snapshot (the snapshot's own run), and at ArchiveRestoreLatest the last run (by the versions'
// ValidThru). On a tie the folder stays. Each file is looked up by the folders on its path, so
// that the cost grows with the files, not with their pairs.
ArchiveRestoreLeftOut ArchiveRestoreLeaveOutReplaced(std::vector<ArchiveFile*>& files, int64_t snapshot);
