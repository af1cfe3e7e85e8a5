// What the restore wizard's file tree decides without a window: the texts of the snapshot dates,
// the keys of the tree's items and whether a directory holds a selected file. The dates offered
// (ArchiveRestoreDates) and the version a tick selects at one (ArchiveFile::GetVersionAt) are
// the engine's.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ArchiveRule.h"

// File path (relative to the archive's source) to the one version to restore.
using VelsumRestoreSelectionMap = std::map<std::string, const ArchiveFileVersion*>;

// The snapshot meaning "the last version of every file".
constexpr int64_t VelsumRestoreLatest = ArchiveRestoreLatest;

// Dates made into texts between two calls of the engine's yield (ArchiveYieldCallback), so that a
// progress box they are made under still draws and takes its Cancel.
constexpr size_t VelsumRestoreTextsPerYield = 1024;

// The dates as the snapshot choice shows them (ArchiveRestoreDates), newest first, in the user's
// locale. Texts that repeat (the hour that daylight saving gives back) carry the zone's name, so
// that the user can tell them apart. Yields as it goes and stops at ArchiveCancelFlag, the texts
// then incomplete.
std::vector<std::string> VelsumRestoreSnapshotTexts(const std::set<int64_t>& dates);
// The key of the directory item that holds the path (a file, or a directory ending with "/"):
// its directory part without the path's own trailing separator; empty for the root.
std::string VelsumRestoreDirectoryKey(const std::string& path);
// The key of a version's item. A NUL byte, which no path holds, keeps it apart from the key of a
// file whose name happens to end like a version.
std::string VelsumRestoreVersionKey(const std::string& path, const ArchiveFileVersion& version);
// Whether a selected file lies below the directory key (anything selected for the root's "").
bool VelsumRestoreHasSelectionBelow(const VelsumRestoreSelectionMap& selection, const std::string& directory);
// "No files selected", "2 directories, 15 files" or "1 directory, 1 file".
std::string VelsumRestoreFormatSelection(int directories, int files);
