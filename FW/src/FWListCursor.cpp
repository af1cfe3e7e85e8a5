#include "FWListCursor.h"

#include <algorithm>
#include <cstdint>

#include "FWClass.h"
#include "FWException.h"

namespace {

const char* const LoadOperation = "load";

}  // namespace

FWListCursor::FWListCursor() : current_(objects_.end()) {}

FWListCursor::~FWListCursor() = default;

void FWListCursor::DoFirst() {
    current_ = objects_.begin();
}

void FWListCursor::DoCancelInsert() {
    FW_CHECK(current_ != objects_.end());
    current_ = objects_.erase(current_);
}

void FWListCursor::DoCancelUpdate() {}

void FWListCursor::DoClose() {}

void FWListCursor::DoDelete() {
    DoCancelInsert();
    Save();
}

void FWListCursor::DoLast() {
    current_ = objects_.end();
}

int FWListCursor::DoGetCount() {
    return static_cast<int>(objects_.size());
}

FWObject* FWListCursor::DoGetCurrentObject() const {
    return current_ == objects_.end() ? nullptr : current_->get();
}

void FWListCursor::DoInsert(std::unique_ptr<FWObject> object) {
    current_ = objects_.insert(current_, std::move(object));
}

int FWListCursor::DoMove(int delta) {
    const int position = GetPosition();
    // Widened so that extreme deltas clamp instead of overflowing.
    const int target = static_cast<int>(std::clamp<int64_t>(int64_t{position} + delta, 0, GetCount()));
    for (int step = position; step < target; ++step) {
        ++current_;
    }
    for (int step = position; step > target; --step) {
        --current_;
    }
    return target - position;
}

void FWListCursor::DoOpen() {
    if (GetContext() != nullptr) {
        GetContext()->Load(objects_);
    }
    // An object of another class is refused, not dropped: the next save would write the list
    // without it (a hand-written section that lost its place under its parent, for one).
    if (GetClass() != nullptr) {
        size_t index = 0;
        for (const std::unique_ptr<FWObject>& object : objects_) {
            if (!GetClass()->IsInstance(object.get())) {
                FWRaiseObjectOfOtherClass(LoadOperation, *object, std::string(GetClass()->GetName()),
                                          GetContext() != nullptr ? GetContext()->GetObjectLine(index) : 0);
            }
            ++index;
        }
    }
    SetCount(static_cast<int>(objects_.size()));
    current_ = objects_.begin();
}

void FWListCursor::DoPostInsert() {
    Save();
}

void FWListCursor::DoPostUpdate() {
    Save();
}

void FWListCursor::DoSetCurrentObject(std::unique_ptr<FWObject> object) {
    FW_CHECK(current_ != objects_.end());
    if (object.get() == current_->get()) {
        // The list already owns it: the caller only announces a change made in place.
        object.release();
        return;
    }
    *current_ = std::move(object);
}

int FWListCursor::DoNavigate(int position) {
    return GetPosition() + DoMove(std::clamp(position, 0, GetCount()) - GetPosition());
}

void FWListCursor::DoUpdate() {}

void FWListCursor::Save() {
    if (GetContext() != nullptr) {
        GetContext()->Save(objects_);
    }
}
