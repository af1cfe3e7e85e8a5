/*
 * Window-free helpers for the restore tree: the snapshot texts with zone names where the local
 * texts repeat, the keys of directory and version items, a prefix test on the sorted selection
 * map, and the status line's text.
 */
#include "VelsumRestoreSelection.h"

#include <memory>
#include <unordered_map>

#include "ArchiveGlobals.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"

namespace {

constexpr int kDecimal = 10;
const char* const kNothingSelected = "No files selected";
const char* const kZoneName = "%Z";

bool HasPrefix(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::vector<std::string> VelsumRestoreSnapshotTexts(const std::set<int64_t>& dates) {
    const FWStringConverter& local = FWStringConverter::Local();
    std::vector<std::string> texts;
    texts.reserve(dates.size());
    std::unordered_map<std::string, int> uses;
    uses.reserve(dates.size());
    for (auto date = dates.rbegin(); date != dates.rend() && !ArchiveCancelFlag; ++date) {
        // The engine yields before the text at each multiple of the batch: 0, 1024, 2048 and so
        // on.
        if (texts.size() % VelsumRestoreTextsPerYield == 0 && ArchiveYieldCallback != nullptr) {
            ArchiveYieldCallback();
        }
        texts.push_back(local.FormatDateTime(*date, false));
        ++uses[texts.back()];
    }
    auto date = dates.rbegin();
    for (std::string& text : texts) {
        // Every repeat gets the zone, the first one too. The second pass walks the dates again
        // from the newest, so each text meets its own date, even when a cancel left fewer texts
        // than dates.
        if (uses[text] > 1) {
            text += " " + local.FormatDateTime(*date, kZoneName, false);
        }
        ++date;
    }
    return texts;
}

std::string VelsumRestoreDirectoryKey(const std::string& path) {
    return FWFileGetDirectoryPart(FWFileRemoveSeparator(path));
}

std::string VelsumRestoreVersionKey(const std::string& path, const ArchiveFileVersion& version) {
    return path + std::string(1, '\0') + std::string(version.GetFileNameSuffix(true));
}

bool VelsumRestoreHasSelectionBelow(const VelsumRestoreSelectionMap& selection,
                                    const std::string& directory) {
    // The map is sorted, so keys that begin with the directory follow it directly. It is enough to
    // test the first key not less than it: for "a/", with keys "a/x" and "b/y", that key is "a/x".
    // For "" the first key is the begin, which always matches.
    const auto first = selection.lower_bound(directory);
    return first != selection.end() && HasPrefix(first->first, directory);
}

std::string VelsumRestoreFormatSelection(int directories, int files) {
    // With no files the directory count is ignored.
    if (files == 0) {
        return kNothingSelected;
    }
    const FWStringConverter& converter = FWStringConverter::Neutral();
    return converter.FromLong(directories, kDecimal) +
           (directories == 1 ? " directory, " : " directories, ") + converter.FromLong(files, kDecimal) +
           (files == 1 ? " file" : " files");
}
