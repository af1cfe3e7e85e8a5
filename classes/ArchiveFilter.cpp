/*
 * Implements the FWObject protocol for one filter pattern. New, Clone, Assign and IsEqual build or
 * compare whole filters; Assign and IsEqual reach the other object through FilterOf, which raises
 * FWEBadCast for another class, while Cast returns null for one.
 */
#include "ArchiveFilter.h"

#include "FWException.h"

// Null until the schema registration stores the description; GetClass hands back whatever is
// stored here.
FWClass* ArchiveFilter::ClassInfo = nullptr;

namespace {

constexpr const char* ClassName = "ArchiveFilter";
constexpr const char* ValueLabel = "Filter Pattern";

const ArchiveFilter& FilterOf(const FWObject* object) {
    const ArchiveFilter* filter = dynamic_cast<const ArchiveFilter*>(object);
    if (filter == nullptr) {
        FW_THROW(FWEBadCast, ClassName);
    }
    return *filter;
}

}  // namespace

std::unique_ptr<FWObject> ArchiveFilter::New() const {
    return std::make_unique<ArchiveFilter>();
}

std::unique_ptr<FWObject> ArchiveFilter::Clone() const {
    return std::make_unique<ArchiveFilter>(*this);
}

void ArchiveFilter::Assign(const FWObject* source) {
    const ArchiveFilter& other = FilterOf(source);
    // Assigning a filter to itself returns before the base class copies anything.
    if (&other == this) {
        return;
    }
    FWObject::Assign(source);
    value_ = other.value_;
}

bool ArchiveFilter::IsEqual(const FWObject* other) const {
    const ArchiveFilter& filter = FilterOf(other);
    return FWObject::IsEqual(other) && static_cast<const std::string&>(value_) == filter.value_;
}

FWObject* ArchiveFilter::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveFilter*>(object);
}

const FWObject* ArchiveFilter::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveFilter*>(object);
}

void ArchiveFilter::Validate(FWNotificationList& messages) const {
    // Only a null value is reported; any pattern that is not null passes.
    if (value_.IsNull()) {
        messages.push_back(FWMessageValueRequired(ValueLabel));
    }
}
