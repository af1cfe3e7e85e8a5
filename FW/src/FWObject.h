// The root of every reflected object: the data model's classes derive from FWObject, and the
// class registry describes them so that persistence, cursors and editors reach their data by name.
#pragma once

#include <memory>

#include "FWNotification.h"

class FWClass;

class FWObject {
public:
    // A new object of the same class in its default state.
    virtual std::unique_ptr<FWObject> New() const = 0;
    // A deep copy, child lists included.
    virtual std::unique_ptr<FWObject> Clone() const = 0;
    virtual ~FWObject() = default;
    // Derived classes raise FWEBadCast with their class name when the source is not one of
    // theirs, do nothing when it is the object itself, and call their base's Assign first.
    virtual void Assign(const FWObject* source);
    // Same rules as Assign for the argument.
    virtual bool IsEqual(const FWObject* other) const;
    // The object as this object's class, or null when it is none.
    virtual FWObject* Cast(FWObject* object) const;
    virtual const FWObject* Cast(const FWObject* object) const;
    // Deletes the objects of the child lists and empties them.
    virtual void Clear();
    // The registered description of a data class; null for classes that are not registered.
    virtual FWClass* GetClass() const;
    // Appends one message per problem; never raises.
    virtual void Validate(FWNotificationList& messages) const;

protected:
    FWObject() = default;
    FWObject(const FWObject&) = default;
    FWObject& operator=(const FWObject&) = default;
};

// True when each element of the first range IsEqual the element at the same position of the
// second; the caller compares the sizes first. Elements are FWObject pointers, raw or owning.
template <class Iterator1, class Iterator2>
bool FWObjectListsEqual(Iterator1 first, Iterator1 last, Iterator2 other) {
    for (; first != last; ++first, ++other) {
        if (!(*first)->IsEqual(&**other)) {
            return false;
        }
    }
    return true;
}
