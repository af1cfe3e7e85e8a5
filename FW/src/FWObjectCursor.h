// The data-set cursor through which editors see and change reflected objects: a position in an
// ordered set of objects of one class, a state, the rules for when each operation is allowed,
// and a notification before and after every operation so that any number of views keep in step.
// Where the objects live is left to the storage hooks of the subclasses.
#pragma once

#include <memory>
#include <string>

#include "FWBaseType.h"
#include "FWClass.h"
#include "FWContext.h"
#include "FWException.h"
#include "FWMember.h"
#include "FWNotification.h"
#include "FWObject.h"
#include "FWObjectIndex.h"
#include "FWStringConverter.h"

enum class FWCursorState : int {
    Browse = 0,
    Closed = 1,
    Insert = 2,
    Edit = 3,
};

// The codes of the cursor's notifications (severity Event). Each operation publishes its
// before-code, the after-code plus FWCursorBeforeOffset, before it changes anything, and its
// after-code when it has finished. The requests are published alone.
enum class FWCursorEvent : int {
    CancelInsert = 0,
    CancelUpdate = 1,
    Refresh = 2,
    SetCurrentMember = 3,
    SetCurrentObject = 4,
    Close = 5,
    Delete = 6,
    Insert = 7,
    Navigate = 8,
    Open = 9,
    PostInsert = 10,
    PostUpdate = 11,
    Update = 12,
    Validate = 13,
    BeforeCancelInsert = 14,
    BeforeCancelUpdate = 15,
    BeforeRefresh = 16,
    BeforeSetCurrentMember = 17,
    BeforeSetCurrentObject = 18,
    BeforeClose = 19,
    BeforeDelete = 20,
    BeforeInsert = 21,
    BeforeNavigate = 22,
    BeforeOpen = 23,
    BeforePostInsert = 24,
    BeforePostUpdate = 25,
    BeforeUpdate = 26,
    BeforeValidate = 27,
    RequestDelete = 28,
    RequestInsert = 29,
    RequestUpdate = 33,
};

constexpr int FWCursorBeforeOffset = 14;

// The before-code of an operation's after-code.
constexpr FWCursorEvent FWCursorBefore(FWCursorEvent after) {
    return static_cast<FWCursorEvent>(static_cast<int>(after) + FWCursorBeforeOffset);
}

class FWObjectCursor : public FWPublisher {
public:
    // What the owner permits; set directly. The values are those of a new cursor.
    bool AllowDelete = true;
    // Inserts and moves cancel a pending insert or update instead of being denied.
    bool AutoCancel = false;
    // Setting an object or a member starts an edit instead of being denied.
    bool AutoEdit = false;
    // Inserts and moves post a valid pending insert or update first.
    bool AutoPost = false;
    bool AllowInsert = true;
    // Editing at the end inserts a new object.
    bool InsertOnEdit = true;
    // Editing on an object updates it.
    bool UpdateOnEdit = true;
    bool AllowNavigate = true;
    // Invalid objects may be posted.
    bool AcceptInvalid = false;
    bool AllowUpdate = true;

    FWObjectCursor() = default;
    FWObjectCursor(const FWObjectCursor&) = delete;
    FWObjectCursor& operator=(const FWObjectCursor&) = delete;
    // Deletes the context and the old object and unlinks the subscribers; a pending edit is
    // neither cancelled nor published.
    ~FWObjectCursor() override;

    FWCursorState GetState() const { return state_; }
    // 0-based; equal to the count at the end, after the last object.
    int GetPosition() const { return position_; }
    // The class whose instances the cursor holds; not owned, null for any class.
    FWClass* GetClass() const { return class_; }
    void SetClass(FWClass* cls) { class_ = cls; }
    // Takes the context and deletes the previous one.
    void SetContext(std::unique_ptr<FWContext> context);
    FWContext* GetContext() const { return context_.get(); }
    // The messages of the last validation.
    const FWNotificationList& GetMessages() const { return messages_; }

    // Predicates change neither state nor position. Those that are not const may validate a
    // pending edit (with AutoPost), which publishes the validation events.
    bool IsAtEnd() const;
    bool IsEmpty() const;
    virtual bool IsEditing() const;
    // The current object may be changed now.
    virtual bool IsEditingChain() const;
    virtual bool CanDelete();
    virtual bool CanEdit();
    // A null object stands for a new instance of the class.
    virtual bool CanInsert(const FWObject* object);
    virtual bool CanNavigate();
    // In Insert or Edit only: validates, then true when nothing was found or AcceptInvalid.
    virtual bool IsValid();
    virtual bool HasCurrentObject() const;
    virtual bool CanUpdate();
    // The editors ask it whether a control may be changed.
    bool IsEditable();
    // In Insert or Edit only: the current object differs from the copy taken when editing began.
    bool IsModified() const;

    void Open();
    void Close();

    // Moves to the position, clamped to 0..count, and returns the position reached. Moving to
    // the current position does nothing.
    int Navigate(int position);
    // Moves to the end and inserts the object there (null: a new instance of the class).
    virtual void Append(std::unique_ptr<FWObject> object);
    // The first and the last step of every move.
    void BeginNavigate();
    void EndNavigate();
    // Stands on the first object of type T for which the predicate holds, or at the end.
    template <class T, class Predicate>
    bool Locate(Predicate predicate);

    // Inserts the object (null: a new instance of the class) before the position and edits it.
    virtual void Insert(std::unique_ptr<FWObject> object);
    virtual void Update();
    // Update on an object, Insert at the end.
    virtual void Edit();
    // Nothing when the current object may already be changed, else Edit.
    void BeginEdit();
    void Post();
    void PostInsert();
    void PostUpdate();
    void Cancel();
    void CancelInsert();
    void CancelUpdate();
    // A pending insert is cancelled instead: an object never posted is simply dropped.
    virtual void Delete();

    // Replaces the current object by the given one. Passing the current object itself only
    // publishes the change.
    virtual void SetCurrentObject(std::unique_ptr<FWObject> object);
    // Sets the member of the current object from the text (an empty text makes it null).
    void SetCurrentMember(const std::string& text, const FWMember* member,
                          const FWStringConverter& converter);
    std::string GetCurrentMember(const FWMember* member, const FWStringConverter& converter) const;

    int GetCount();
    // The object at the position, read without moving the cursor and without publishing
    // anything (views that only show objects); null while Closed and outside 0..count-1.
    FWObject* GetObjectAt(int position);
    FWObject* GetCurrentObject() const;
    // The current object as T; another class raises FWEBadCast with T's name.
    template <class T>
    T* GetCurrentObject() const;
    FWObject* GetOldObject() const;
    FWClass* GetCurrentClass() const;
    // The class of the current object, else the cursor's class.
    FWClass* GetObjectClass() const;

    // Collects the current object's messages.
    void Validate();
    // A request asks the subscribers to make an operation possible; it is allowed only while
    // the operation itself is not, and changes nothing in the cursor.
    virtual void RequestDelete();
    virtual void RequestInsert();
    virtual void RequestUpdate();
    void RequestEdit();

protected:
    // Storage hooks.
    virtual void DoFirst() = 0;
    // Deletes the inserted object at the position; the storage then stands at the one after it.
    virtual void DoCancelInsert() = 0;
    // Before the old object is copied back.
    virtual void DoCancelUpdate() = 0;
    virtual void DoClose() = 0;
    // Deletes the object at the position, stands at the one after it, and persists the change.
    virtual void DoDelete() = 0;
    virtual void DoLast() = 0;
    virtual int DoGetCount() = 0;
    // Null at the end.
    virtual FWObject* DoGetCurrentObject() const = 0;
    // The storage owns the object from now on and stands on it.
    virtual void DoInsert(std::unique_ptr<FWObject> object) = 0;
    // Moves by the delta, clamped to 0..count, and returns how far it moved.
    virtual int DoMove(int delta) = 0;
    // Makes the data available, stands on the first object and sets the count.
    virtual void DoOpen() = 0;
    virtual void DoPostInsert() = 0;
    virtual void DoPostUpdate() = 0;
    // Replaces the object at the position; the storage owns the new one.
    virtual void DoSetCurrentObject(std::unique_ptr<FWObject> object) = 0;
    // Moves to the position and returns the position reached.
    virtual int DoNavigate(int position) = 0;
    // After the state became Edit.
    virtual void DoUpdate() = 0;

    // FWEOperationDenied with "State: %d at %d/%d" and the class name.
    [[noreturn]] void Deny(const std::string& operation) const;
    void PublishEvent(FWCursorEvent event, const std::string& text = std::string());
    // The count as known, valid from now on.
    void SetCount(int count);
    void InvalidateCount() { countValid_ = false; }
    bool IsCountValid() const { return countValid_; }
    void SetPosition(int position) { position_ = position; }
    FWObjectIndex<unsigned>& GetIndex() { return index_; }
    // The current object where the state guarantees one: FWEInternal when there is none.
    FWObject* RequireCurrentObject() const;
    // Lets go of the object when it is the current one, which the storage owns, so that nothing
    // that raises afterwards deletes it; true when it was.
    bool ReleaseIfCurrent(std::unique_ptr<FWObject>& object) const;

private:
    // Browse, or a pending edit that AutoCancel or AutoPost may finish first.
    bool MayLeaveEdit();
    // No context, or one that is not read-only.
    bool IsWritable() const;
    // The current object's class, checked against the member: FWEBadMember when it is not one
    // of its members.
    FWClass* CheckMember(const FWMember* member) const;

    FWObjectIndex<unsigned> index_;
    FWClass* class_ = nullptr;
    std::unique_ptr<FWContext> context_;
    int count_ = 0;
    bool countValid_ = false;
    int position_ = 0;
    std::unique_ptr<FWObject> oldObject_;
    FWCursorState state_ = FWCursorState::Closed;
    FWNotificationList messages_;
};

template <class T, class Predicate>
bool FWObjectCursor::Locate(Predicate predicate) {
    BeginNavigate();
    DoFirst();
    position_ = 0;
    bool found = false;
    while (!IsAtEnd()) {
        if (predicate(GetCurrentObject<T>())) {
            found = true;
            break;
        }
        const int moved = DoMove(1);
        if (moved == 0) {
            break;
        }
        position_ += moved;
    }
    EndNavigate();
    return found;
}

template <class T>
T* FWObjectCursor::GetCurrentObject() const {
    FWObject* object = GetCurrentObject();
    T* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) {
        FW_THROW(FWEBadCast, FWTypeName(typeid(T)));
    }
    return typed;
}

// The predicate of Locate that finds an object by an unsigned member, such as a transient
// identifier; two nulls count as equal.
template <class T>
class FWMemberEqual {
public:
    using Getter = FWUnsigned (T::*)() const;

    FWMemberEqual(Getter getter, const FWUnsigned& value) : getter_(getter), value_(value) {}

    bool operator()(const T* object) const { return (object->*getter_)() == value_; }

private:
    Getter getter_;
    FWUnsigned value_;
};
