// What a restore as of a date offers and writes: the dates that reach every content the archive
// keeps, and which of the files given to a restore it writes. A name can be a file in one version
// and a folder on the path of other files in another (a folder replaced by a file, or the other
// way): both cannot be written, and the one that the run of the restore's date saw is.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ArchiveFile.h"

class ArchiveRule;

// The rule's TimeStamp (its last run) less its PurgeDays when it has both: the oldest moment the
// archive still covers completely; else 0.
int64_t ArchiveRestorePurgeLimit(const ArchiveRule& rule);

// The dates a restore can be as of, for the rule's TargetFiles: the purge limit (when there is
// one) and the moments after it at which ArchiveFile::GetVersionAt gives a version: its
// TimeStamp and the last run that found it (ValidThru), or where that is where the next content
// was made, the second before. That last moment stands also where neither other gives it (a
// content dated ahead, or put back), and for every version of a name that is both a file and a
// folder, as there it wins against the other. So every content that a run found and the archive
// keeps is reached. With them each file's last run, the greatest of which, the newest date, is
// the last run of the archive: no date lies after it. Walks each file's versions once, in their
// order (ArchiveFileVersionList::ForEachGiven).
std::set<int64_t> ArchiveRestoreDates(const ArchiveRule& rule);

// Which of a file and a folder of one name a restore wrote.
enum class ArchiveRestoreKept {
    // At the newest versions: the one a later run found.
    LaterRun,
    // As of a date: the one the run of that date found.
    RunOfTheDate,
    // As of a date that both cover only through runs after it that found them (one came back
    // with an old time stamp): the one that a run found soonest after the date.
    FoundSoonest,
};

// The words of a note for what was kept: "the one the run of that date found" and so on.
const char* ArchiveRestoreKeptText(ArchiveRestoreKept kept);

struct ArchiveRestoreLeftOut {
    int count = 0;
    // The path of the first file left out, in the order of the files.
    std::string first;
    // What was written instead, as far as the archive tells.
    ArchiveRestoreKept kept = ArchiveRestoreKept::LaterRun;
};

// Removes from files, each to be written at its newest version, the files that a file or folder
// of the same name replaced as of the snapshot. Of a file and the files below a folder of its
// name, the one the run nearest the snapshot found wins: the earliest run at or after the
// snapshot (the snapshot's own run), and at ArchiveRestoreLatest the last run (by the versions'
// ValidThru). On a tie the folder stays. Where the winner's run comes after the snapshot and the
// other one covers the snapshot too, kept tells so (FoundSoonest). Each file is looked up by the
// folders on its path, so that the cost grows with the files, not with their pairs.
ArchiveRestoreLeftOut ArchiveRestoreLeaveOutReplaced(std::vector<ArchiveFile*>& files, int64_t snapshot);
