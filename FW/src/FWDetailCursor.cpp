/*
 * Puts each change to the master's current object's child list through a VirtualAccessor that the
 * member object makes for that object. Each change waits until the master is editing. The Can...
 * rules combine the base cursor's rules with Applies or FitsMasterClass and the master's
 * IsEditable. Master notifications arrive through Notify and are mapped in OnMasterNotify.
 * Before-events post or refuse the detail's pending edit, and after-events reload the list or only
 * re-publish Validate.
 */
#include "FWDetailCursor.h"

#include <algorithm>
#include <cstdint>

#include "FWClassRegistry.h"
#include "FWException.h"

FWDetailCursor::FWDetailCursor(FWObjectCursor* master, FWMemberObject* memberObject)
    : accessor_(std::make_unique<NullAccessor>()), master_(master), memberObject_(memberObject) {
    if (master_ != nullptr) {
        // The subscription is what makes Notify receive the master's events.
        master_->Subscribe(this);
    }
    if (memberObject_ != nullptr) {
        // FindClass gives null for an item class that is not registered.
        SetClass(FWClassRegistry::Instance().FindClass(memberObject_->GetClassName()));
    }
    // PrepareForMasterChange posts a valid pending edit only while this is set.
    AutoPost = true;
}

FWDetailCursor::~FWDetailCursor() {
    // Only the link to the master: the detail's own subscribers are unlinked by the publisher.
    FWSubscriber::UnsubscribeAll();
}

bool FWDetailCursor::IsEditingChain() const {
    // Each detail also asks its own master, so the chain is editing only when every cursor up to
    // the top is.
    return FWObjectCursor::IsEditingChain() && Applies() && master_->IsEditingChain();
}

bool FWDetailCursor::CanDelete() {
    return FWObjectCursor::CanDelete() && Applies() && master_->IsEditable();
}

bool FWDetailCursor::CanInsert(const FWObject* object) {
    // FitsMasterClass is used instead of Applies, so the master does not need a current object
    // here. The class tested is that of what the master would insert or edit.
    return FWObjectCursor::CanInsert(object) && FitsMasterClass() && master_->IsEditable();
}

bool FWDetailCursor::CanNavigate() {
    return FWObjectCursor::CanNavigate() && Applies();
}

bool FWDetailCursor::HasCurrentObject() const {
    return FWObjectCursor::HasCurrentObject() && Applies();
}

bool FWDetailCursor::CanUpdate() {
    return FWObjectCursor::CanUpdate() && Applies() && master_->IsEditable();
}

void FWDetailCursor::Delete() {
    if (!CanDelete()) {
        Deny("Delete");
    }
    // The check runs before the master is touched. The master is put into an edit only when its
    // chain is not already editing.
    if (!master_->IsEditingChain()) {
        master_->Edit();
    }
    FWObjectCursor::Delete();
}

void FWDetailCursor::Edit() {
    if (!CanEdit()) {
        Deny("Update");
    }
    if (!master_->IsEditingChain()) {
        master_->Edit();
    }
    FWObjectCursor::Edit();
}

void FWDetailCursor::Insert(std::unique_ptr<FWObject> object) {
    if (!CanInsert(object.get())) {
        Deny("Insert");
    }
    if (!master_->IsEditingChain()) {
        master_->Edit();
    }
    FWObjectCursor::Insert(std::move(object));
}

void FWDetailCursor::Update() {
    if (!CanUpdate()) {
        Deny("Update");
    }
    if (!master_->IsEditingChain()) {
        master_->Edit();
    }
    FWObjectCursor::Update();
}

void FWDetailCursor::SetCurrentObject(std::unique_ptr<FWObject> object) {
    if (!IsEditingChain()) {
        // The refusal must not delete the current object, which the master's list still owns.
        ReleaseIfCurrent(object);
        Deny("SetCurrentObject");
    }
    FWObjectCursor::SetCurrentObject(std::move(object));
}

void FWDetailCursor::RequestDelete() {
    // The request is refused when the delete is already allowed, so there is nothing to ask for,
    // or when the list does not apply at all.
    if (CanDelete() || !Applies()) {
        Deny("RequestDelete");
    }
    // The detail's own subscribers hear of it only when the detail's own rules refuse. The master
    // is asked only when it cannot edit.
    if (!FWObjectCursor::CanDelete()) {
        PublishEvent(FWCursorEvent::RequestDelete);
    }
    if (!master_->CanEdit()) {
        master_->RequestEdit();
    }
}

void FWDetailCursor::RequestInsert() {
    if (CanInsert(nullptr) || !FitsMasterClass()) {
        Deny("RequestInsert");
    }
    if (!FWObjectCursor::CanInsert(nullptr)) {
        PublishEvent(FWCursorEvent::RequestInsert);
    }
    if (!master_->CanEdit()) {
        master_->RequestEdit();
    }
}

void FWDetailCursor::RequestUpdate() {
    if (CanUpdate() || !Applies()) {
        Deny("RequestUpdate");
    }
    if (!FWObjectCursor::CanUpdate()) {
        PublishEvent(FWCursorEvent::RequestUpdate);
    }
    if (!master_->CanEdit()) {
        master_->RequestEdit();
    }
}

void FWDetailCursor::Notify(const FWNotification& notification, FWPublisher* publisher) {
    // Notifications from any other publisher are ignored. The master's notification code is taken
    // as a cursor event.
    if (publisher != master_) {
        return;
    }
    OnMasterNotify(static_cast<FWCursorEvent>(notification.GetCode()));
}

void FWDetailCursor::DoFirst() {
    // Each call makes a fresh accessor at the start of the master's current object's list. DoLast
    // does the same at the end.
    accessor_ = memberObject_->Begin(master_->GetCurrentObject());
}

void FWDetailCursor::DoCancelInsert() {
    accessor_->Delete();
}

void FWDetailCursor::DoCancelUpdate() {}

void FWDetailCursor::DoClose() {
    // Any accessor into the master's previous object is dropped.
    accessor_ = std::make_unique<NullAccessor>();
}

void FWDetailCursor::DoDelete() {
    accessor_->Delete();
}

void FWDetailCursor::DoLast() {
    accessor_ = memberObject_->End(master_->GetCurrentObject());
}

int FWDetailCursor::DoGetCount() {
    // Without a list to walk, the count is 0 and the null accessor is never asked.
    if (!Applies()) {
        return 0;
    }
    FWObject* parent = master_->GetCurrentObject();
    std::unique_ptr<VirtualAccessor> child = memberObject_->Begin(parent);
    const std::unique_ptr<VirtualAccessor> end = memberObject_->End(parent);
    int count = 0;
    // The count is found by walking from Begin to End, one step per child.
    while (!child->IsEqual(end.get())) {
        child->Increment();
        ++count;
    }
    return count;
}

FWObject* FWDetailCursor::DoGetCurrentObject() const {
    return HasCurrentObject() ? accessor_->Get() : nullptr;
}

void FWDetailCursor::DoInsert(std::unique_ptr<FWObject> object) {
    accessor_->Insert(std::move(object));
}

int FWDetailCursor::DoMove(int delta) {
    if (delta == 0) {
        return 0;
    }
    const int position = GetPosition();
    // Widened so that extreme deltas clamp instead of overflowing.
    const int target = static_cast<int>(std::clamp<int64_t>(int64_t{position} + delta, 0, GetCount()));
    for (int step = position; step < target; ++step) {
        accessor_->Increment();
    }
    for (int step = position; step > target; --step) {
        accessor_->Decrement();
    }
    return target - position;
}

void FWDetailCursor::DoOpen() {
    if (Applies()) {
        // When the list does not apply, the accessor stays the null one set by DoClose or the
        // constructor.
        DoFirst();
    }
    SetCount(DoGetCount());
}

void FWDetailCursor::DoPostInsert() {}

void FWDetailCursor::DoPostUpdate() {}

void FWDetailCursor::DoSetCurrentObject(std::unique_ptr<FWObject> object) {
    FWObject* child = accessor_->Get();
    if (object.get() == child) {
        // The list already owns it: the caller only announces a change made in place.
        object.release();
        return;
    }
    // The child stays the same object in the list, so the master's other views keep it.
    child->Assign(object.get());
}

int FWDetailCursor::DoNavigate(int position) {
    // For example, at position 1 with a target of 10 and count 3, the move is clamped to 2 steps
    // and 3 is returned.
    return GetPosition() + DoMove(std::clamp(position, 0, GetCount()) - GetPosition());
}

void FWDetailCursor::DoUpdate() {}

bool FWDetailCursor::Applies() const {
    if (master_ == nullptr || memberObject_ == nullptr || !master_->HasCurrentObject()) {
        return false;
    }
    const FWClass* cls = master_->GetCurrentClass();
    // The class of the master's current object must have this member object, or the list does not
    // apply.
    return cls != nullptr && memberObject_->IsMemberOf(cls);
}

bool FWDetailCursor::FitsMasterClass() const {
    if (master_ == nullptr || memberObject_ == nullptr) {
        return false;
    }
    const FWClass* cls = master_->GetObjectClass();
    return cls != nullptr && memberObject_->IsMemberOf(cls);
}

void FWDetailCursor::Reload() {
    if (GetState() == FWCursorState::Closed) {
        return;
    }
    // The before-events make the detail finish its edit; an edit still pending here would
    // hold an object the master has just replaced or removed.
    FW_CHECK(!IsEditing());
    // The old position is kept so it can be re-applied to the new list.
    const int remembered = GetPosition();
    DoClose();
    GetIndex().Clear();
    InvalidateCount();
    DoOpen();
    // DoOpen leaves a new accessor at the start, so the position is reset to match it first.
    SetPosition(0);
    if (Applies()) {
        // DoMove clamps to the new count: a remembered 5 in a list of 3 ends at 3.
        SetPosition(DoMove(remembered));
    }
    PublishEvent(FWCursorEvent::Refresh);
}

void FWDetailCursor::PrepareForMasterChange() {
    if (IsValid() && AutoPost) {
        Post();
    }
    if (IsEditing()) {
        // An edit that could not be posted, because it was invalid or AutoPost is off, stops the
        // master's change.
        Deny("Change");
    }
    // The detail's own subscribers, such as nested details, prepare in turn before this detail
    // reloads.
    PublishEvent(FWCursorEvent::BeforeRefresh);
}

void FWDetailCursor::OnMasterNotify(FWCursorEvent event) {
    switch (event) {
        case FWCursorEvent::CancelInsert:
        case FWCursorEvent::CancelUpdate:
        case FWCursorEvent::Refresh:
        case FWCursorEvent::SetCurrentObject:
        case FWCursorEvent::Delete:
        case FWCursorEvent::Insert:
        case FWCursorEvent::Navigate:
            // The master's current object or its list changed, so the children are read again.
            Reload();
            break;
        case FWCursorEvent::SetCurrentMember:
        case FWCursorEvent::Close:
        case FWCursorEvent::PostInsert:
        case FWCursorEvent::PostUpdate:
        case FWCursorEvent::Update:
        case FWCursorEvent::Validate:
            // The views re-check what may be edited.
            PublishEvent(FWCursorEvent::Validate);
            break;
        case FWCursorEvent::Open:
            if (GetState() == FWCursorState::Closed && AutoOpen) {
                Open();
            }
            break;
        case FWCursorEvent::BeforeCancelInsert:
        case FWCursorEvent::BeforeCancelUpdate:
            // The master's edit is being undone, so the detail's edit is cancelled rather than
            // posted. PrepareForMasterChange then finds nothing pending.
            if (IsEditing()) {
                Cancel();
            }
            PrepareForMasterChange();
            break;
        case FWCursorEvent::BeforeRefresh:
        case FWCursorEvent::BeforeSetCurrentObject:
        case FWCursorEvent::BeforeDelete:
        case FWCursorEvent::BeforeInsert:
        case FWCursorEvent::BeforeNavigate:
            PrepareForMasterChange();
            break;
        case FWCursorEvent::BeforeClose:
            if (GetState() != FWCursorState::Closed) {
                Close();
            }
            break;
        case FWCursorEvent::BeforePostInsert:
        case FWCursorEvent::BeforePostUpdate:
            // Children are posted into the master's object before it is stored. An invalid edit is
            // left pending without a refusal.
            if (IsValid()) {
                Post();
            }
            break;
        case FWCursorEvent::BeforeValidate:
            PublishEvent(FWCursorEvent::BeforeValidate);
            break;
        default:
            // Any other event leaves the detail as it is.
            break;
    }
}
