// A cursor over a list of objects that it owns: filled from its context when it opens and
// written back through it after every post and delete. Without a context the list lives in
// memory only and survives Close and Open.
#pragma once

#include <memory>

#include "FWContext.h"
#include "FWObjectCursor.h"

class FWListCursor : public FWObjectCursor {
public:
    FWListCursor();
    // Deletes every object, an object being inserted included.
    ~FWListCursor() override;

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
    // Loads through the context; an object that is not of the cursor's class fails the open.
    void DoOpen() override;
    void DoPostInsert() override;
    void DoPostUpdate() override;
    void DoSetCurrentObject(std::unique_ptr<FWObject> object) override;
    int DoNavigate(int position) override;
    void DoUpdate() override;

private:
    void Save();

    FWObjectList objects_;
    // The entry at the cursor's position; the list's end at the end.
    FWObjectList::iterator current_;
};
