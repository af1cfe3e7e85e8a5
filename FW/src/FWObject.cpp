/*
 * Base defaults: Assign and Clear do nothing, IsEqual is always true, Cast returns its argument,
 * GetClass is null and Validate adds nothing.
 */
#include "FWObject.h"

void FWObject::Assign(const FWObject*) {}

bool FWObject::IsEqual(const FWObject*) const {
    return true;
}

FWObject* FWObject::Cast(FWObject* object) const {
    return object;
}

const FWObject* FWObject::Cast(const FWObject* object) const {
    return object;
}

void FWObject::Clear() {}

FWClass* FWObject::GetClass() const {
    return nullptr;
}

void FWObject::Validate(FWNotificationList&) const {}
