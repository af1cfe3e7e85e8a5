/*
 * Drives a cursor over stored objects through the states Closed, Browse, Insert and Edit. Each
 * public operation checks the state and the Allow/Auto flags, denies with FWEOperationDenied when
 * it may not run, publishes a Before event, calls the storage's Do hook, updates position_, the
 * cached count_ and index_, then publishes the matching event. An edit keeps a Clone of the object
 * in oldObject_; CancelUpdate assigns it back and IsModified compares against it. The count is
 * fetched lazily through DoGetCount, and Insert, CancelInsert and Delete keep it in step while
 * countValid_ holds. Open must come before anything that reads the count or the current object.
 */
#include "FWObjectCursor.h"

#include <algorithm>
#include <exception>

#include "FWStringUtils.h"

FWObjectCursor::~FWObjectCursor() = default;

void FWObjectCursor::SetContext(std::unique_ptr<FWContext> context) {
    context_ = std::move(context);
}

// End means one past the last object, position_ == count_. While the count is unknown, the cursor
// is never at end, because no DoGetCount is made here.
bool FWObjectCursor::IsAtEnd() const {
    return state_ == FWCursorState::Closed || (countValid_ && position_ == count_);
}

// False while the count is unknown, even for empty storage.
bool FWObjectCursor::IsEmpty() const {
    return countValid_ && count_ == 0;
}

bool FWObjectCursor::IsEditing() const {
    return state_ == FWCursorState::Insert || state_ == FWCursorState::Edit;
}

bool FWObjectCursor::IsEditingChain() const {
    return IsEditing();
}

bool FWObjectCursor::CanDelete() {
    return AllowDelete && HasCurrentObject() && IsWritable();
}

bool FWObjectCursor::CanEdit() {
    return HasCurrentObject() ? CanUpdate() : CanInsert(nullptr);
}

// With a class set, null (a new default instance) or an instance of that class is acceptable.
// Without a class, only a given object is, since there is nothing to create one from. A running
// edit must also be possible to leave.
bool FWObjectCursor::CanInsert(const FWObject* object) {
    const bool acceptable =
        class_ != nullptr ? object == nullptr || class_->IsInstance(object) : object != nullptr;
    return acceptable && AllowInsert && MayLeaveEdit() && IsWritable();
}

bool FWObjectCursor::CanNavigate() {
    return AllowNavigate && MayLeaveEdit();
}

// Outside Insert or Edit there is nothing to post. Otherwise the messages are rebuilt, and
// AcceptInvalid lets an object with messages pass.
bool FWObjectCursor::IsValid() {
    if (!IsEditing()) {
        return false;
    }
    Validate();
    return messages_.empty() || AcceptInvalid;
}

bool FWObjectCursor::HasCurrentObject() const {
    return state_ != FWCursorState::Closed && !IsAtEnd();
}

bool FWObjectCursor::CanUpdate() {
    return AllowUpdate && HasCurrentObject() && state_ == FWCursorState::Browse && IsWritable();
}

// While editing this is always true. At the end an edit would insert, elsewhere it would update;
// each needs its matching InsertOnEdit or UpdateOnEdit flag.
bool FWObjectCursor::IsEditable() {
    if (IsEditingChain()) {
        return true;
    }
    if (IsAtEnd()) {
        return InsertOnEdit && CanInsert(nullptr);
    }
    return UpdateOnEdit && CanUpdate();
}

bool FWObjectCursor::IsModified() const {
    if (!IsEditing()) {
        return false;
    }
    // Compares the live object with the clone taken when the edit began.
    return !RequireCurrentObject()->IsEqual(oldObject_.get());
}

void FWObjectCursor::Open() {
    if (state_ != FWCursorState::Closed) {
        Deny("Open");
    }
    PublishEvent(FWCursorEvent::BeforeOpen);
    // Cleared before DoOpen so the count is fetched fresh from the opened storage. Browse is set
    // only after DoOpen returns, so a failing open leaves the cursor Closed.
    countValid_ = false;
    DoOpen();
    position_ = 0;
    state_ = FWCursorState::Browse;
    PublishEvent(FWCursorEvent::Open);
}

void FWObjectCursor::Close() {
    // A pending insert or edit is cancelled, with its own events, before BeforeClose. Deny raises,
    // so Closed never falls through to Insert.
    switch (state_) {
        case FWCursorState::Closed:
            Deny("Close");
        case FWCursorState::Insert:
            CancelInsert();
            break;
        case FWCursorState::Edit:
            CancelUpdate();
            break;
        case FWCursorState::Browse:
            break;
        default:
            FW_CHECK(false);
    }
    PublishEvent(FWCursorEvent::BeforeClose);
    DoClose();
    state_ = FWCursorState::Closed;
    index_.Clear();
    countValid_ = false;
    PublishEvent(FWCursorEvent::Close);
}

int FWObjectCursor::Navigate(int position) {
    // The same position returns at once, without leaving an edit or publishing. Otherwise
    // position_ becomes whatever DoNavigate returns, which may differ from the request.
    if (position == position_) {
        return position_;
    }
    BeginNavigate();
    position_ = DoNavigate(position);
    PublishEvent(FWCursorEvent::Navigate);
    return position_;
}

void FWObjectCursor::Append(std::unique_ptr<FWObject> object) {
    BeginNavigate();
    DoLast();
    // Placing position_ at the count puts the insert after the last object: with 3 objects, the
    // new one goes in at position 3.
    position_ = GetCount();
    PublishEvent(FWCursorEvent::Navigate);
    Insert(std::move(object));
}

void FWObjectCursor::BeginNavigate() {
    if (!CanNavigate()) {
        Deny("Navigate");
    }
    // With AutoPost, a valid edit is posted first. If AutoPost is off or the object was invalid,
    // AutoCancel drops the edit. CanNavigate has already required that one of these can leave the
    // edit.
    if (AutoPost && IsValid()) {
        Post();
    }
    if (AutoCancel && IsEditing()) {
        Cancel();
    }
    PublishEvent(FWCursorEvent::BeforeNavigate);
}

void FWObjectCursor::EndNavigate() {
    PublishEvent(FWCursorEvent::Navigate);
}

void FWObjectCursor::Insert(std::unique_ptr<FWObject> object) {
    if (!CanInsert(object.get())) {
        Deny("Insert");
    }
    // Same post-or-cancel order as BeginNavigate, so at most one pending change exists when the
    // new one starts.
    if (AutoPost && IsValid()) {
        Post();
    }
    if (AutoCancel && IsEditing()) {
        Cancel();
    }
    if (object == nullptr) {
        // CanInsert allows a null object only when a class is set, so the object is created from
        // that class.
        FW_CHECK(class_ != nullptr);
        object = class_->CreateInstance();
    }
    // Copied before the storage takes the object, so a failed copy leaves nothing half done.
    std::unique_ptr<FWObject> old = object->Clone();
    PublishEvent(FWCursorEvent::BeforeInsert);
    DoInsert(std::move(object));
    // An unknown count stays unknown and is fetched from the storage on next use.
    if (countValid_) {
        ++count_;
    }
    oldObject_ = std::move(old);
    state_ = FWCursorState::Insert;
    index_.Insert(static_cast<unsigned>(position_));
    PublishEvent(FWCursorEvent::Insert);
}

void FWObjectCursor::Update() {
    if (!CanUpdate()) {
        Deny("Update");
    }
    PublishEvent(FWCursorEvent::BeforeUpdate);
    // The clone is taken before the state turns to Edit and before DoUpdate, so CancelUpdate
    // restores the object as it was when editing began.
    oldObject_ = RequireCurrentObject()->Clone();
    state_ = FWCursorState::Edit;
    DoUpdate();
    PublishEvent(FWCursorEvent::Update);
}

void FWObjectCursor::Edit() {
    // With nothing current, for example at the end, editing means inserting a new default object.
    if (HasCurrentObject()) {
        Update();
    } else {
        Insert(nullptr);
    }
}

void FWObjectCursor::BeginEdit() {
    // A running insert or edit is joined, not restarted.
    if (!IsEditingChain()) {
        Edit();
    }
}

void FWObjectCursor::Post() {
    switch (state_) {
        case FWCursorState::Insert:
            PostInsert();
            break;
        case FWCursorState::Edit:
            PostUpdate();
            break;
        default:
            Deny("Post");
    }
}

void FWObjectCursor::PostInsert() {
    if (state_ != FWCursorState::Insert) {
        Deny("PostInsert");
    }
    // Validity is checked before BeforePostInsert, so an invalid object raises FWECantPost, with
    // the messages joined by ", ", and no event is published.
    if (!IsValid()) {
        FW_THROW(FWECantPost, FWJoinNotificationTexts(messages_, ", "));
    }
    PublishEvent(FWCursorEvent::BeforePostInsert);
    DoPostInsert();
    oldObject_.reset();
    state_ = FWCursorState::Browse;
    PublishEvent(FWCursorEvent::PostInsert);
}

void FWObjectCursor::PostUpdate() {
    if (state_ != FWCursorState::Edit) {
        Deny("PostUpdate");
    }
    // Unlike PostInsert, BeforePostUpdate is published before validation, so subscribers see it
    // even when posting then fails.
    PublishEvent(FWCursorEvent::BeforePostUpdate);
    if (!IsValid()) {
        FW_THROW(FWECantPost, FWJoinNotificationTexts(messages_, ", "));
    }
    DoPostUpdate();
    oldObject_.reset();
    state_ = FWCursorState::Browse;
    PublishEvent(FWCursorEvent::PostUpdate);
}

void FWObjectCursor::Cancel() {
    switch (state_) {
        case FWCursorState::Insert:
            CancelInsert();
            break;
        case FWCursorState::Edit:
            CancelUpdate();
            break;
        default:
            Deny("Cancel");
    }
}

void FWObjectCursor::CancelInsert() {
    if (state_ != FWCursorState::Insert) {
        Deny("CancelInsert");
    }
    PublishEvent(FWCursorEvent::BeforeCancelInsert);
    // Undoes Insert: the count and index_ step back at position_ and the clone is dropped.
    DoCancelInsert();
    if (countValid_) {
        --count_;
    }
    oldObject_.reset();
    index_.Remove(static_cast<unsigned>(position_));
    state_ = FWCursorState::Browse;
    PublishEvent(FWCursorEvent::CancelInsert);
}

void FWObjectCursor::CancelUpdate() {
    if (state_ != FWCursorState::Edit) {
        Deny("CancelUpdate");
    }
    PublishEvent(FWCursorEvent::BeforeCancelUpdate);
    DoCancelUpdate();
    // Runs after DoCancelUpdate; the live object ends with its member values from before the edit.
    RequireCurrentObject()->Assign(oldObject_.get());
    oldObject_.reset();
    state_ = FWCursorState::Browse;
    PublishEvent(FWCursorEvent::CancelUpdate);
}

void FWObjectCursor::Delete() {
    if (!CanDelete()) {
        Deny("Delete");
    }
    // Deleting during an insert only cancels it. During an edit, the edit is cancelled first, so
    // BeforeDelete subscribers see the values from before the edit.
    if (state_ == FWCursorState::Insert) {
        CancelInsert();
        return;
    }
    if (state_ == FWCursorState::Edit) {
        CancelUpdate();
    }
    PublishEvent(FWCursorEvent::BeforeDelete);
    // The failure is held rather than rethrown at once, so the count and position are reconciled
    // first.
    std::exception_ptr failure;
    try {
        DoDelete();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure != nullptr) {
        // The storage may have dropped the object before persisting failed. Count again, so
        // the position never designates an object that is gone, and let the views reload.
        const int count = DoGetCount();
        if (!countValid_ || count != count_) {
            SetCount(count);
            index_.Remove(static_cast<unsigned>(position_));
            // With 5 objects and position 4, a recount of 4 leaves position 4, which is now the
            // end.
            position_ = std::min(position_, count);
            PublishEvent(FWCursorEvent::Delete);
        }
        std::rethrow_exception(failure);
    }
    if (countValid_) {
        --count_;
    }
    index_.Remove(static_cast<unsigned>(position_));
    PublishEvent(FWCursorEvent::Delete);
}

void FWObjectCursor::SetCurrentObject(std::unique_ptr<FWObject> object) {
    if (object == nullptr) {
        throw FWECastFromNull(__FILE__, __LINE__);
    }
    const FWObject* const given = object.get();
    // Before anything can raise: the current object itself still belongs to the storage.
    const bool current = ReleaseIfCurrent(object);
    if (class_ != nullptr && !class_->IsInstance(given)) {
        FW_THROW(FWEBadCast, class_->GetName());
    }
    // Outside an edit, AutoEdit starts one (an update, or an insert when nothing is current);
    // otherwise the change is denied.
    if (!IsEditingChain()) {
        if (AutoEdit && CanEdit()) {
            Edit();
        } else {
            Deny("SetCurrentObject");
        }
    }
    PublishEvent(FWCursorEvent::BeforeSetCurrentObject);
    // The current object itself was changed in place: only the change is published.
    if (!current) {
        DoSetCurrentObject(std::move(object));
    }
    PublishEvent(FWCursorEvent::SetCurrentObject);
}

bool FWObjectCursor::ReleaseIfCurrent(std::unique_ptr<FWObject>& object) const {
    // Ownership is given up only when the pointer is the storage's current object, so the
    // unique_ptr never deletes an object the storage holds. Any other object stays owned by the
    // caller's pointer.
    if (object == nullptr || !HasCurrentObject() || object.get() != DoGetCurrentObject()) {
        return false;
    }
    object.release();
    return true;
}

void FWObjectCursor::SetCurrentMember(const std::string& text, const FWMember* member,
                                      const FWStringConverter& converter) {
    CheckMember(member);
    if (!IsEditingChain()) {
        if (AutoEdit && CanEdit()) {
            Edit();
        } else {
            Deny("SetCurrentMember");
        }
    }
    const std::string name = member->GetName();
    // Both events carry the member's name as text, so subscribers know which member changed.
    PublishEvent(FWCursorEvent::BeforeSetCurrentMember, name);
    member->SetText(RequireCurrentObject(), text, converter);
    PublishEvent(FWCursorEvent::SetCurrentMember, name);
}

std::string FWObjectCursor::GetCurrentMember(const FWMember* member,
                                             const FWStringConverter& converter) const {
    CheckMember(member);
    return member->GetText(RequireCurrentObject(), converter);
}

int FWObjectCursor::GetCount() {
    if (state_ == FWCursorState::Closed) {
        Deny("GetCount");
    }
    // Fetched once, then cached until Open or Close invalidates it or a failed Delete recounts.
    if (!countValid_) {
        SetCount(DoGetCount());
    }
    return count_;
}

FWObject* FWObjectCursor::GetObjectAt(int position) {
    // When closed or out of range, this returns null instead of denying.
    if (state_ == FWCursorState::Closed || position < 0 || position >= GetCount()) {
        return nullptr;
    }
    const int here = position_;
    // The storage walks there and back; the cursor's own position never changes on the way.
    const int moved = DoMove(position - here);
    // DoMove reports how far it actually moved, and the walk back uses that distance. For example,
    // from 2 to 7 a move of 5 is undone by a move of -5, and position_ returns to 2.
    position_ = here + moved;
    FWObject* object = DoGetCurrentObject();
    position_ += DoMove(-moved);
    FW_CHECK(position_ == here);
    return object;
}

FWObject* FWObjectCursor::GetCurrentObject() const {
    if (!HasCurrentObject()) {
        Deny("GetCurrentObject");
    }
    return RequireCurrentObject();
}

FWObject* FWObjectCursor::GetOldObject() const {
    if (!IsEditing()) {
        Deny("GetOldObject");
    }
    return oldObject_.get();
}

FWClass* FWObjectCursor::GetCurrentClass() const {
    if (!HasCurrentObject()) {
        Deny("GetCurrentClass");
    }
    return RequireCurrentObject()->GetClass();
}

FWClass* FWObjectCursor::GetObjectClass() const {
    // Unlike GetCurrentClass, this falls back to the cursor's class when nothing is current.
    return HasCurrentObject() ? RequireCurrentObject()->GetClass() : class_;
}

void FWObjectCursor::Validate() {
    // Cleared first, so the messages describe only the current object. With no current object the
    // list stays empty.
    messages_.clear();
    if (!HasCurrentObject()) {
        return;
    }
    PublishEvent(FWCursorEvent::BeforeValidate);
    RequireCurrentObject()->Validate(messages_);
    PublishEvent(FWCursorEvent::Validate);
}

void FWObjectCursor::RequestDelete() {
    if (CanDelete()) {
        Deny("RequestDelete");
    }
    PublishEvent(FWCursorEvent::RequestDelete);
}

void FWObjectCursor::RequestInsert() {
    if (CanInsert(nullptr)) {
        Deny("RequestInsert");
    }
    PublishEvent(FWCursorEvent::RequestInsert);
}

void FWObjectCursor::RequestUpdate() {
    if (CanUpdate()) {
        Deny("RequestUpdate");
    }
    PublishEvent(FWCursorEvent::RequestUpdate);
}

void FWObjectCursor::RequestEdit() {
    if (CanEdit()) {
        Deny("RequestEdit");
    }
    if (state_ == FWCursorState::Closed || IsAtEnd()) {
        RequestInsert();
    } else {
        RequestUpdate();
    }
}

void FWObjectCursor::Deny(const std::string& operation) const {
    // The reason records the state number, position and count, as "State: 2 at 3/5", plus the
    // class name when a class is set.
    std::string reason = FWFormat("State: %d at %d/%d", static_cast<int>(state_), position_, count_);
    if (class_ != nullptr) {
        reason += " " + class_->GetName();
    }
    FW_THROW(FWEOperationDenied, operation, reason);
}

void FWObjectCursor::PublishEvent(FWCursorEvent event, const std::string& text) {
    PublishText(text, static_cast<int>(event));
}

void FWObjectCursor::SetCount(int count) {
    count_ = count;
    countValid_ = true;
}

FWObject* FWObjectCursor::RequireCurrentObject() const {
    // Callers have already checked for a current object; FW_CHECK guards the storage's answer.
    FWObject* object = DoGetCurrentObject();
    FW_CHECK(object != nullptr);
    return object;
}

bool FWObjectCursor::MayLeaveEdit() {
    // True when no edit is pending, or a pending one could be cancelled (AutoCancel) or posted
    // (AutoPost with a valid object).
    return state_ == FWCursorState::Browse || (AutoCancel && IsEditing()) || (AutoPost && IsValid());
}

bool FWObjectCursor::IsWritable() const {
    // Without a context, the cursor is writable.
    return context_ == nullptr || !context_->IsReadOnly();
}

FWClass* FWObjectCursor::CheckMember(const FWMember* member) const {
    // GetCurrentClass denies when nothing is current, so members are checked only against an
    // actual object's class. A null member raises FWEBadMember with "<NULL>".
    FWClass* cls = GetCurrentClass();
    if (member == nullptr) {
        FW_THROW(FWEBadMember, "<NULL>", cls != nullptr ? std::string(cls->GetName()) : std::string("NULL"));
    }
    if (!member->IsMemberOf(cls)) {
        FW_THROW(FWEBadMember, member->GetName(), cls->GetName());
    }
    return cls;
}
