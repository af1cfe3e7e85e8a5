// One row of the GUI's file views and file-size chart: a path (or an extension or a size class)
// with the number of versions counted and their size in kilobytes. Rows are never stored.
#pragma once

#include <memory>

#include "ArchiveFile.h"
#include "ArchiveObjectList.h"
#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"

class GUIFileInfo : public FWObject {
public:
    using InfoList = ArchiveObjectList<GUIFileInfo>;
    using FileList = ArchiveObjectList<ArchiveFile>;

    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // An empty path and null counts.
    GUIFileInfo() = default;
    // The file's path, the number of its versions and the sum of their sizes (0 and 0 without
    // versions).
    explicit GUIFileInfo(const ArchiveFile& file);
    GUIFileInfo(const GUIFileInfo& other) = default;
    GUIFileInfo& operator=(const GUIFileInfo&) = delete;
    ~GUIFileInfo() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    void Assign(const FWObject* source) override;
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    FWClass* GetClass() const override;

    FWString GetPath() const { return path_; }
    void SetPath(const FWString& value) { path_ = value; }
    FWInteger GetSumCount() const { return sumCount_; }
    void SetSumCount(const FWInteger& value) { sumCount_ = value; }
    FWInteger GetSumSize() const { return sumSize_; }
    void SetSumSize(const FWInteger& value) { sumSize_ = value; }

    // The rows of the file views and the size chart, built from the files of a scan. Every
    // version counts once; a builder first empties its output list. Sums beyond the range of the
    // 32-bit members stay at its largest value.
    // One row per file, in the files' order.
    static void BuildFileList(InfoList& rows, const FileList& files);
    // One row per directory that holds a version below it, ending with "/", the top one with
    // the empty path; in path order.
    static void BuildDirectoryTotals(InfoList& rows, const FileList& files);
    // One row per file-name extension with its dot, lower-cased (empty for names without one);
    // in path order.
    static void BuildExtensionTotals(InfoList& rows, const FileList& files);
    // Seven rows, "1KB" to "1GB", each counting the versions of up to 3, 30, 300, 3072, 30720 and
    // 307200 kilobytes and, in the last, of more.
    static void BuildSizeHistogram(InfoList& rows, const FileList& files);

private:
    FWString path_;
    FWInteger sumCount_;
    FWInteger sumSize_;
};
