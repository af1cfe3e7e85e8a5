// The persistence context that a cursor owns: where a list of reflected objects, or a single
// object, is loaded from and saved to. The ini context is one implementation.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include "FWObject.h"

// A list that owns its objects, in the order they are stored.
using FWObjectList = std::list<std::unique_ptr<FWObject>>;

// Raises FWEOperationFailed of the operation for a stored object that is not of the class the
// reader expects: taken for one by itself, it would be gone from the store at the next save.
// The text names both classes ("an object of class C outside every E") and, where known (not 0),
// the line of the store where the object begins (", line N").
[[noreturn]] void FWRaiseObjectOfOtherClass(const std::string& operation, const FWObject& object,
                                            const std::string& expectedClass, int line = 0);

class FWContext {
public:
    virtual ~FWContext() = default;

    // A cursor refuses inserts, updates and deletes while this is true.
    virtual bool IsReadOnly() const = 0;
    // Replaces the objects in the list by the stored ones.
    virtual void Load(FWObjectList& objects) = 0;
    // Stores the whole list in its order.
    virtual void Save(const FWObjectList& objects) = 0;
    // Loads into the object in place.
    virtual void LoadObject(FWObject* object) = 0;
    virtual void SaveObject(const FWObject* object) = 0;
    // The line (from 1) of the store where the object at the index of the last Load begins; 0
    // where the store has no lines or the index is none of them.
    virtual int GetObjectLine(size_t /*index*/) const { return 0; }

protected:
    FWContext() = default;
    FWContext(const FWContext&) = default;
    FWContext& operator=(const FWContext&) = default;
};
