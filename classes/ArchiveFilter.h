// One wildcard pattern of an archive's include or exclude list.
#pragma once

#include <memory>

#include "FWBaseType.h"
#include "FWClass.h"
#include "FWObject.h"

class ArchiveFilter : public FWObject {
public:
    // The registered description; the schema registration stores it here.
    static FWClass* ClassInfo;

    ArchiveFilter() = default;
    ArchiveFilter(const ArchiveFilter&) = default;
    ArchiveFilter& operator=(const ArchiveFilter&) = default;
    ~ArchiveFilter() override = default;

    std::unique_ptr<FWObject> New() const override;
    std::unique_ptr<FWObject> Clone() const override;
    // Another class raises FWEBadCast "ArchiveFilter".
    void Assign(const FWObject* source) override;
    // The patterns byte for byte; another class raises FWEBadCast "ArchiveFilter".
    bool IsEqual(const FWObject* other) const override;
    FWObject* Cast(FWObject* object) const override;
    const FWObject* Cast(const FWObject* object) const override;
    FWClass* GetClass() const override { return ClassInfo; }
    // An empty pattern gives "Filter Pattern must not be empty".
    void Validate(FWNotificationList& messages) const override;

    // "?" stands for any one byte and "*" for any run of bytes; matched against paths relative
    // to the source directory. Null (empty) in a new filter.
    FWString GetValue() const { return value_; }
    void SetValue(const FWString& value) { value_ = value; }

private:
    FWString value_;
};
