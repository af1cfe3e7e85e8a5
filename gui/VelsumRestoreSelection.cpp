#include "VelsumRestoreSelection.h"

#include <memory>

#include "FWFileSystem.h"
#include "FWStringConverter.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kDecimal = 10;
const char* const kNothingSelected = "No files selected";
const char* const kZoneName = "%Z";

bool HasPrefix(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int64_t VelsumRestorePurgeLimit(const ArchiveRule& rule) {
    const FWInteger days = rule.GetPurgeDays();
    const FWDateTime lastRun = rule.GetTimeStamp();
    if (days.IsNull() || lastRun.IsNull()) {
        return 0;
    }
    return lastRun.GetValue() - static_cast<int64_t>(days.GetValue()) * kSecondsPerDay;
}

std::set<int64_t> VelsumRestoreSnapshotDates(const ArchiveRule& rule) {
    std::set<int64_t> dates;
    const int64_t limit = VelsumRestorePurgeLimit(rule);
    if (limit != 0) {
        dates.insert(limit);
    }
    bool anyRun = false;
    int64_t lastRun = 0;
    for (const auto& file : rule.GetTargetFiles()) {
        bool found = false;
        int64_t lastFound = 0;
        for (const auto& version : file->GetFileVersions()) {
            const FWDateTime timeStamp = version->GetTimeStamp();
            if (!timeStamp.IsNull() && timeStamp.GetValue() > limit) {
                dates.insert(timeStamp.GetValue());
            }
            const FWDateTime validThru = version->GetValidThru();
            if (!validThru.IsNull() && (!found || validThru.GetValue() > lastFound)) {
                found = true;
                lastFound = validThru.GetValue();
            }
        }
        if (found && lastFound > limit) {
            dates.insert(lastFound);
        }
        if (found && (!anyRun || lastFound > lastRun)) {
            anyRun = true;
            lastRun = lastFound;
        }
    }
    // A time stamp after the last run belongs to a file written while that run went on (or
    // dated ahead of the clock): no run saw that moment, and the run's own date holds the file.
    if (anyRun) {
        dates.erase(dates.upper_bound(lastRun), dates.end());
    }
    return dates;
}

std::vector<std::string> VelsumRestoreSnapshotTexts(const std::set<int64_t>& dates) {
    const FWStringConverter& local = FWStringConverter::Local();
    std::vector<std::string> texts;
    std::map<std::string, int> uses;
    for (auto date = dates.rbegin(); date != dates.rend(); ++date) {
        texts.push_back(local.FormatDateTime(*date, false));
        ++uses[texts.back()];
    }
    auto date = dates.rbegin();
    for (std::string& text : texts) {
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
    const auto first = selection.lower_bound(directory);
    return first != selection.end() && HasPrefix(first->first, directory);
}

std::string VelsumRestoreFormatSelection(int directories, int files) {
    if (files == 0) {
        return kNothingSelected;
    }
    const FWStringConverter& converter = FWStringConverter::Neutral();
    return converter.FromLong(directories, kDecimal) +
           (directories == 1 ? " directory, " : " directories, ") + converter.FromLong(files, kDecimal) +
           (files == 1 ? " file" : " files");
}
