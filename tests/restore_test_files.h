// Archive files held in memory for the restore wizard's tests: a path and its versions as spans
// of validity, oldest first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "fw_temp_tree.h"

struct RestoreSpan {
    int64_t timeStamp;
    int64_t validThru;
};

// Plain versions of the size in kilobytes.
inline std::unique_ptr<ArchiveFile> MakeArchiveFile(const std::string& path,
                                                    const std::vector<RestoreSpan>& spans, int size = 1) {
    auto file = std::make_unique<ArchiveFile>();
    file->SetPath(path);
    for (const RestoreSpan& span : spans) {
        auto version = std::make_unique<ArchiveFileVersion>();
        version->SetTimeStamp(span.timeStamp);
        version->SetValidThru(span.validThru);
        version->SetZipped(false);
        version->SetSize(size);
        file->AddVersion(std::move(version));
    }
    return file;
}

// Files of a few bytes spread over the top and folders d1, d2 ... of a source, the path and
// content of each, as a restore of many files in several folders meets them.
struct SpreadFile {
    std::string path;
    std::string content;
};
inline std::vector<SpreadFile> SpreadFiles(int files, int folders) {
    std::vector<SpreadFile> spread;
    for (int i = 0; i < files; ++i) {
        const int folder = i % folders;
        spread.push_back(
            {(folder == 0 ? "" : "d" + std::to_string(folder) + "/") + "f" + std::to_string(i) + ".txt",
             "file " + std::to_string(i)});
    }
    return spread;
}

// Two version files of one file with the same time stamp, as a run in the file's own two-second
// slot and a later run leave them until a purge: the older copy valid through its time stamp,
// the newer one through the later run. Names relative to the archive's root.
struct SameTimeStampCopies {
    static constexpr int64_t kTimeStamp = 1700000000;  // on the two-second grid
    static constexpr int64_t kLaterRun = kTimeStamp + 10;
    static constexpr const char* kOlderContent = "older copy";
    static constexpr const char* kNewerContent = "newer copy, written later in the same slot";
    std::string older;
    std::string newer;
};

// Writes both copies of path (GMT names, plain) into the archive, the newer one first.
inline SameTimeStampCopies WriteSameTimeStampCopies(const TempTree& archive, const std::string& path) {
    const auto name = [&path](int64_t validThru) {
        ArchiveFileVersion version;
        version.SetTimeStamp(SameTimeStampCopies::kTimeStamp);
        version.SetValidThru(validThru);
        version.SetZipped(false);
        return path + std::string(version.GetFileNameSuffix(true));
    };
    SameTimeStampCopies copies;
    copies.older = name(SameTimeStampCopies::kTimeStamp);
    copies.newer = name(SameTimeStampCopies::kLaterRun);
    archive.WriteFile(copies.newer, SameTimeStampCopies::kNewerContent);
    archive.WriteFile(copies.older, SameTimeStampCopies::kOlderContent);
    return copies;
}
