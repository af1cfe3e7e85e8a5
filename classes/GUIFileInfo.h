// One row of the GUI's file views and file-size chart: a path (or an extension or a size class)
// with the number of versions counted and their size in kilobytes. Rows are never stored.
#pragma once

#include <memory>

#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"

class GUIFileInfo : public FWObject {
public:
    // Filled by the schema registration.
    static FWClass* ClassInfo;

    // An empty path and null counts.
    GUIFileInfo() = default;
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

private:
    FWString path_;
    FWInteger sumCount_;
    FWInteger sumSize_;
};
