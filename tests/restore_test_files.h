// Archive files held in memory for the restore wizard's tests: a path and its versions as spans
// of validity, oldest first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"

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
        file->GetFileVersions().push_back(std::move(version));
    }
    return file;
}
