// A cursor over one child list of another cursor's current object (a master-detail pair). The
// detail owns none of the data: its changes reach storage when the master's object is posted.
// It follows its master: it reloads when the master moves or changes, finishes or refuses its
// own pending edit before the master changes, and opens and closes with the master.
#pragma once

#include <memory>

#include "FWAccessor.h"
#include "FWMember.h"
#include "FWNotification.h"
#include "FWObjectCursor.h"

class FWDetailCursor : public FWObjectCursor, public FWSubscriber {
public:
    // The detail opens itself when its master opens.
    bool AutoOpen = true;

    // The master must outlive the detail. The class is the registered item class of the list.
    FWDetailCursor(FWObjectCursor* master, FWMemberObject* memberObject);
    ~FWDetailCursor() override;

    // The rules of every cursor, and the member object must apply to the master's current
    // object, whose cursor must allow the change (IsEditable).
    bool IsEditingChain() const override;
    bool CanDelete() override;
    bool CanInsert(const FWObject* object) override;
    bool CanNavigate() override;
    bool HasCurrentObject() const override;
    bool CanUpdate() override;

    // Changes of the list put the master into an edit first.
    void Delete() override;
    void Edit() override;
    void Insert(std::unique_ptr<FWObject> object) override;
    void Update() override;
    // Denied unless the whole chain is editing.
    void SetCurrentObject(std::unique_ptr<FWObject> object) override;

    // Requests go to the detail's own subscribers and then to its master.
    void RequestDelete() override;
    void RequestInsert() override;
    void RequestUpdate() override;

    FWObjectCursor* GetMaster() const { return master_; }
    FWMemberObject* GetMemberObject() const { return memberObject_; }

    // Follows the master's notifications.
    void Notify(const FWNotification& notification, FWPublisher* publisher) override;

protected:
    void DoFirst() override;
    void DoCancelInsert() override;
    void DoCancelUpdate() override;
    void DoClose() override;
    void DoDelete() override;
    void DoLast() override;
    int DoGetCount() override;
    FWObject* DoGetCurrentObject() const override;
    void DoInsert(std::unique_ptr<FWObject> object) override;
    int DoMove(int delta) override;
    void DoOpen() override;
    void DoPostInsert() override;
    void DoPostUpdate() override;
    void DoSetCurrentObject(std::unique_ptr<FWObject> object) override;
    int DoNavigate(int position) override;
    void DoUpdate() override;

private:
    // The master stands on an object whose class has the member object.
    bool Applies() const;
    // The member object belongs to the class of what the master would insert or edit.
    bool FitsMasterClass() const;
    // Loads the children of the master's new current object, keeping the position as far as
    // the new list allows.
    void Reload();
    // Before the master changes: posts a valid pending edit, refuses the change otherwise.
    void PrepareForMasterChange();
    void OnMasterNotify(FWCursorEvent event);

    std::unique_ptr<VirtualAccessor> accessor_;
    FWObjectCursor* master_;
    FWMemberObject* memberObject_;
};
