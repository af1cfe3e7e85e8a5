/*
 * Gives the null accessor its behaviour: it keeps no state, so Clone makes a fresh one, and each
 * operation but IsEqual throws with its own word.
 */
#include "FWAccessor.h"

std::unique_ptr<VirtualAccessor> NullAccessor::Clone() const {
    return std::make_unique<NullAccessor>();
}

void NullAccessor::Decrement() {
    FW_THROW(FWEOperationNotAvailable, "decrement");
}

std::unique_ptr<FWObject> NullAccessor::Delete() {
    FW_THROW(FWEOperationNotAvailable, "delete");
}

FWObject* NullAccessor::Get() const {
    FW_THROW(FWEOperationNotAvailable, "get");
}

void NullAccessor::Increment() {
    FW_THROW(FWEOperationNotAvailable, "increment");
}

void NullAccessor::Insert(std::unique_ptr<FWObject>&&) {
    FW_THROW(FWEOperationNotAvailable, "insert");
}

bool NullAccessor::IsEqual(const VirtualAccessor* other) const {
    // Begin and End of a missing list therefore compare equal, so a walk ends at once.
    return dynamic_cast<const NullAccessor*>(other) != nullptr;
}
