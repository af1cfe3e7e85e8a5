// Positions in the child list of a reflected object, handed out by FWMemberObject::Begin and End.
// Callers walk a list with Begin, End, IsEqual, Get and Increment: the position is at the end
// exactly when it IsEqual the accessor that End returned.
#pragma once

#include <list>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "FWException.h"
#include "FWObject.h"

class VirtualAccessor {
public:
    virtual ~VirtualAccessor() = default;
    // A new accessor at the same position of the same list.
    virtual std::unique_ptr<VirtualAccessor> Clone() const = 0;
    virtual void Decrement() = 0;
    // Unlinks the entry at the position and moves to the next one. The child is not deleted:
    // it is handed to the caller.
    virtual std::unique_ptr<FWObject> Delete() = 0;
    virtual FWObject* Get() const = 0;
    virtual void Increment() = 0;
    // Inserts the object before the position and moves onto it; the list owns it from then on.
    // The object is taken only when it is inserted: after a failure the caller still holds it
    // (pass a std::unique_ptr<FWObject>; a pointer to a derived class converts to a temporary,
    // which then owns the refused object).
    virtual void Insert(std::unique_ptr<FWObject>&& object) = 0;
    // Same list and same position.
    virtual bool IsEqual(const VirtualAccessor* other) const = 0;

protected:
    VirtualAccessor() = default;
    VirtualAccessor(const VirtualAccessor&) = default;
    VirtualAccessor& operator=(const VirtualAccessor&) = default;
};

// The accessor of a list that does not exist: every movement, Get, Delete and Insert raises
// FWEOperationNotAvailable with the operation's word.
class NullAccessor : public VirtualAccessor {
public:
    NullAccessor() = default;
    std::unique_ptr<VirtualAccessor> Clone() const override;
    void Decrement() override;
    std::unique_ptr<FWObject> Delete() override;
    FWObject* Get() const override;
    void Increment() override;
    void Insert(std::unique_ptr<FWObject>&& object) override;
    // True for another NullAccessor.
    bool IsEqual(const VirtualAccessor* other) const override;
};

// Child lists hold their children either as owning raw pointers or as std::unique_ptr.
namespace FWAccessorDetail {

template <class Y>
Y* Raw(Y* const& item) {
    return item;
}
template <class Y>
Y* Raw(const std::unique_ptr<Y>& item) {
    return item.get();
}
template <class Y>
std::unique_ptr<Y> Release(Y*& item) {
    return std::unique_ptr<Y>(std::exchange(item, nullptr));
}
template <class Y>
std::unique_ptr<Y> Release(std::unique_ptr<Y>& item) {
    return std::move(item);
}

}  // namespace FWAccessorDetail

// The class of the children of list type L (std::list<Y*> or std::list<std::unique_ptr<Y>>).
template <class L>
using FWListItemType =
    std::remove_pointer_t<decltype(FWAccessorDetail::Raw(std::declval<const typename L::value_type&>()))>;

// A position in a std::list of children, the end position included. It stays valid as long as
// the parent object and the entry at the position live. Get, Delete and Increment at the end
// and Decrement at the first entry raise FWEOperationNotAvailable instead of leaving the list.
template <class L>
class FWTypedAccessor : public VirtualAccessor {
public:
    using Item = FWListItemType<L>;
    using Iterator = typename L::iterator;

    FWTypedAccessor(L* list, Iterator position) : list_(list), position_(position) {}

    std::unique_ptr<VirtualAccessor> Clone() const override {
        return std::make_unique<FWTypedAccessor>(list_, position_);
    }
    void Decrement() override {
        if (position_ == list_->begin()) {
            FW_THROW(FWEOperationNotAvailable, "decrement");
        }
        --position_;
    }
    std::unique_ptr<FWObject> Delete() override {
        RequireEntry("delete");
        std::unique_ptr<Item> child = FWAccessorDetail::Release(*position_);
        position_ = list_->erase(position_);
        return child;
    }
    FWObject* Get() const override {
        RequireEntry("get");
        return FWAccessorDetail::Raw(*position_);
    }
    void Increment() override {
        RequireEntry("increment");
        ++position_;
    }
    void Insert(std::unique_ptr<FWObject>&& object) override {
        Item* child = dynamic_cast<Item*>(object.get());
        if (child == nullptr) {
            FW_THROW(FWEBadCast, "container member class");
        }
        // The entry exists before the list takes the child, so a failed insert leaks nothing.
        const Iterator entry = list_->insert(position_, typename L::value_type());
        object.release();
        *entry = typename L::value_type(child);
        position_ = entry;
    }
    bool IsEqual(const VirtualAccessor* other) const override {
        const FWTypedAccessor* same = dynamic_cast<const FWTypedAccessor*>(other);
        if (same == nullptr) {
            FW_THROW(FWEBadCast, "accessor type");
        }
        return list_ == same->list_ && position_ == same->position_;
    }

    L* GetList() const { return list_; }
    Iterator GetPosition() const { return position_; }

private:
    void RequireEntry(const char* operation) const {
        if (position_ == list_->end()) {
            FW_THROW(FWEOperationNotAvailable, operation);
        }
    }

    L* list_;
    Iterator position_;
};
