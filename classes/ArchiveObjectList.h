// The owned child lists of the data classes: a list owns its objects, so copying a list copies
// them and comparing two lists compares them element by element.
#pragma once

#include <list>
#include <memory>

#include "FWNotification.h"
#include "FWObject.h"

template <class Y>
using ArchiveObjectList = std::list<std::unique_ptr<Y>>;

// Replaces the target's objects by clones of the source's, in order.
template <class Y>
void ArchiveCopyObjectList(ArchiveObjectList<Y>& target, const ArchiveObjectList<Y>& source) {
    if (&target == &source) {
        return;
    }
    ArchiveObjectList<Y> copies;
    for (const auto& item : source) {
        // Clone keeps the dynamic class of the child, which is a Y or derives from it.
        copies.push_back(std::unique_ptr<Y>(static_cast<Y*>(item->Clone().release())));
    }
    target.swap(copies);
}

template <class Y>
bool ArchiveObjectListsEqual(const ArchiveObjectList<Y>& a, const ArchiveObjectList<Y>& b) {
    return a.size() == b.size() && FWObjectListsEqual(a.begin(), a.end(), b.begin());
}

template <class Y>
void ArchiveValidateObjectList(const ArchiveObjectList<Y>& list, FWNotificationList& messages) {
    for (const auto& item : list) {
        item->Validate(messages);
    }
}
