#include "GUIFileInfo.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <string>

#include "ArchiveSizes.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringUtils.h"

FWClass* GUIFileInfo::ClassInfo = nullptr;

namespace {

const char* const kClassName = "GUIFileInfo";

// The size classes of the histogram: their names and the largest size, in kilobytes, that each
// takes; the last takes every larger one.
struct SizeClass {
    const char* name;
    int64_t largest;
};
const SizeClass kSizeClasses[] = {
    {"1KB", 3},      {"10KB", 30},      {"100KB", 300},     {"1MB", 3072},
    {"10MB", 30720}, {"100MB", 307200}, {"1GB", INT64_MAX},
};

// A row's sums while they are collected, wider than the row's members.
struct Totals {
    int64_t count = 0;
    int64_t size = 0;

    void Add(const ArchiveFile& file) {
        for (const auto& version : file.GetFileVersions()) {
            count += 1;
            size += version->GetSize().ValueOr(0);
        }
    }
};

struct PathOrder {
    bool operator()(const std::string& a, const std::string& b) const { return FWFilePathLess(a, b); }
};
using TotalsByPath = std::map<std::string, Totals, PathOrder>;

std::unique_ptr<GUIFileInfo> MakeRow(const std::string& path, const Totals& totals) {
    auto row = std::make_unique<GUIFileInfo>();
    row->SetPath(path);
    row->SetSumCount(ClampToInt(totals.count));
    row->SetSumSize(ClampToInt(totals.size));
    return row;
}

void AppendRows(GUIFileInfo::InfoList& rows, const TotalsByPath& totals) {
    for (const auto& [path, sums] : totals) {
        rows.push_back(MakeRow(path, sums));
    }
}

// Lower case for the extension rows; a name that is no valid UTF-8 keeps its other bytes rather
// than joining the row of names without an extension.
std::string LowerExtension(const std::string& extension) {
    const std::string lowered = FWToLower(extension);
    return lowered.empty() ? FWToLowerASCII(extension) : lowered;
}

const GUIFileInfo& InfoOf(const FWObject* object) {
    const GUIFileInfo* info = dynamic_cast<const GUIFileInfo*>(object);
    if (info == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *info;
}

}  // namespace

GUIFileInfo::GUIFileInfo(const ArchiveFile& file) : path_(file.GetPath()) {
    Totals totals;
    totals.Add(file);
    sumCount_ = ClampToInt(totals.count);
    sumSize_ = ClampToInt(totals.size);
}

std::unique_ptr<FWObject> GUIFileInfo::New() const {
    return std::make_unique<GUIFileInfo>();
}

std::unique_ptr<FWObject> GUIFileInfo::Clone() const {
    return std::make_unique<GUIFileInfo>(*this);
}

void GUIFileInfo::Assign(const FWObject* source) {
    const GUIFileInfo& other = InfoOf(source);
    if (&other == this) {
        return;
    }
    path_ = other.path_;
    sumCount_ = other.sumCount_;
    sumSize_ = other.sumSize_;
}

bool GUIFileInfo::IsEqual(const FWObject* other) const {
    const GUIFileInfo& same = InfoOf(other);
    return path_ == same.path_ && sumCount_ == same.sumCount_ && sumSize_ == same.sumSize_;
}

FWObject* GUIFileInfo::Cast(FWObject* object) const {
    return dynamic_cast<GUIFileInfo*>(object);
}

const FWObject* GUIFileInfo::Cast(const FWObject* object) const {
    return dynamic_cast<const GUIFileInfo*>(object);
}

FWClass* GUIFileInfo::GetClass() const {
    return ClassInfo;
}

void GUIFileInfo::BuildFileList(InfoList& rows, const FileList& files) {
    rows.clear();
    for (const auto& file : files) {
        rows.push_back(std::make_unique<GUIFileInfo>(*file));
    }
}

void GUIFileInfo::BuildDirectoryTotals(InfoList& rows, const FileList& files) {
    rows.clear();
    TotalsByPath totals;
    // The files of one directory stand together in a scan's list: their sums go up the
    // directories once for the run, not once for each file.
    std::string directory;
    Totals run;
    bool inRun = false;
    const auto addRun = [&totals, &directory, &run, &inRun] {
        if (!inRun) {
            return;
        }
        // The directory and every one above it, the top one (the empty path) included; each
        // step is shorter than the one before.
        std::string current = directory;
        for (;;) {
            Totals& sums = totals[current];
            sums.count += run.count;
            sums.size += run.size;
            if (current.empty()) {
                break;
            }
            std::string parent = FWFileGetDirectoryPart(FWFileRemoveSeparator(current));
            if (parent.size() >= current.size()) {
                break;
            }
            current = std::move(parent);
        }
        run = Totals();
        inRun = false;
    };
    for (const auto& file : files) {
        if (file->GetFileVersions().empty()) {
            continue;
        }
        const std::string path = file->GetPath();
        std::string parent = FWFileGetDirectoryPart(FWFileRemoveSeparator(path));
        if (parent.size() >= path.size()) {
            continue;
        }
        if (!inRun || parent != directory) {
            addRun();
            directory = std::move(parent);
            inRun = true;
        }
        run.Add(*file);
    }
    addRun();
    AppendRows(rows, totals);
}

void GUIFileInfo::BuildExtensionTotals(InfoList& rows, const FileList& files) {
    rows.clear();
    TotalsByPath totals;
    for (const auto& file : files) {
        if (!file->GetFileVersions().empty()) {
            totals[LowerExtension(FWFileGetExtension(file->GetPath()))].Add(*file);
        }
    }
    AppendRows(rows, totals);
}

void GUIFileInfo::BuildSizeHistogram(InfoList& rows, const FileList& files) {
    rows.clear();
    Totals totals[std::size(kSizeClasses)];
    for (const auto& file : files) {
        for (const auto& version : file->GetFileVersions()) {
            const int64_t size = version->GetSize().ValueOr(0);
            size_t index = 0;
            while (size > kSizeClasses[index].largest) {
                ++index;
            }
            totals[index].count += 1;
            totals[index].size += size;
        }
    }
    for (size_t index = 0; index < std::size(kSizeClasses); ++index) {
        rows.push_back(MakeRow(kSizeClasses[index].name, totals[index]));
    }
}
