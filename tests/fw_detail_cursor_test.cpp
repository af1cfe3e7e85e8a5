// Detail cursors over the child lists of a list cursor's current object, and details of details.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FWCursorTestSchema.h"
#include "FWDetailCursor.h"
#include "FWListCursor.h"
#include "FWStringConverter.h"

namespace {

using E = FWCursorEvent;
using S = FWCursorState;

// Each call registers the test schema before the lookup, so it also works in the fixture's member
// initialisers, which run before the constructor body.
FWMemberObject* Children() {
    RegisterCursorTestSchema();
    return TestMemberObject(TestParent::Class, "Children");
}

// The "Items" list of a child is what a detail of a detail walks; the schema is registered first
// for the same reason as in Children.
FWMemberObject* Items() {
    RegisterCursorTestSchema();
    return TestMemberObject(TestChild::Class, "Items");
}

// The owner is always "owner" with 0, and children are added in the order given.
std::unique_ptr<TestParent> Parent(const std::string& title, std::initializer_list<const char*> children) {
    auto parent = std::make_unique<TestParent>(title, "owner", 0);
    for (const char* name : children) {
        parent->AddChild(name);
    }
    return parent;
}

// Reads the name of the cursor's current object taken as a TestChild.
std::string NameOf(FWObjectCursor& cursor) {
    return cursor.GetCurrentObject<TestChild>()->GetName();
}

// The names of the stored children of the stored parent at the index.
std::vector<std::string> StoredChildren(const MemoryContext& context, int index) {
    // Index 0 is the first parent stored, A in the fixture; this reads the context's store rather
    // than the cursor, so it shows only what has been saved.
    auto it = context.stored.begin();
    std::advance(it, index);
    std::vector<std::string> names;
    for (const auto& child : dynamic_cast<TestParent&>(**it).Children()) {
        names.push_back(child->GetName());
    }
    return names;
}

// A master over parents A (children a1, a2, a3; a1 holds items x1 and x2), B (b1) and C (none),
// its detail over the children and the detail's own detail over the items; all open, the master
// on A, and three subscribers that have seen nothing yet.
class DetailCursorTest : public ::testing::Test {
protected:
    // The master takes ownership of the context while context_ keeps a plain pointer to inspect
    // the store and set failSave. The subscriptions come before Open, and TakeAll then drops the
    // open events so each test starts with empty logs.
    DetailCursorTest() {
        auto owned = std::make_unique<MemoryContext>();
        context_ = owned.get();
        context_->stored.push_back(Parent("A", {"a1", "a2", "a3"}));
        // a1 is A's first child, and the only child that gets items.
        TestChild* a1 = dynamic_cast<TestParent&>(*context_->stored.back()).Children().front().get();
        a1->Items().push_back(std::make_unique<TestChild>("x1"));
        a1->Items().push_back(std::make_unique<TestChild>("x2"));
        context_->stored.push_back(Parent("B", {"b1"}));
        context_->stored.push_back(Parent("C", {}));
        master_.SetClass(TestParent::Class);
        master_.SetContext(std::move(owned));
        master_.Subscribe(&masterLog_);
        detail_.Subscribe(&detailLog_);
        items_.Subscribe(&itemsLog_);
        master_.Open();
        TakeAll();
    }

    void TakeAll() {
        masterLog_.Take();
        detailLog_.Take();
        itemsLog_.Take();
    }
    FWMember* ChildName() { return TestMember(TestChild::Class, "Name"); }
    TestParent* MasterObject() { return master_.GetCurrentObject<TestParent>(); }

    // master_ is declared before detail_ and items_, and detail_ before items_, because each
    // detail is built from the address of its master during member initialisation.
    FWListCursor master_;
    FWDetailCursor detail_{&master_, Children()};
    FWDetailCursor items_{&detail_, Items()};
    EventLog masterLog_;
    EventLog detailLog_;
    EventLog itemsLog_;
    MemoryContext* context_ = nullptr;
};

// A detail over Children takes the list's item class, TestChild, and has AutoPost and AutoOpen on
// by default.
TEST_F(DetailCursorTest, ADetailHoldsTheItemClassAndPostsAutomatically) {
    EXPECT_EQ(detail_.GetClass(), TestChild::Class);
    EXPECT_TRUE(detail_.AutoPost);
    EXPECT_TRUE(detail_.AutoOpen);
    EXPECT_EQ(detail_.GetMaster(), &master_);
    EXPECT_EQ(detail_.GetMemberObject(), Children());
}

// Opening the master opened the detail on A's three children at a1 and the items on a1's two items
// at x1; reopening sends BeforeOpen and Open once to each level.
TEST_F(DetailCursorTest, OpeningTheMasterOpensItsDetailsOnTheCurrentObject) {
    EXPECT_EQ(detail_.GetState(), S::Browse);
    EXPECT_EQ(detail_.GetCount(), 3);
    EXPECT_EQ(NameOf(detail_), "a1");
    EXPECT_EQ(items_.GetState(), S::Browse);
    EXPECT_EQ(items_.GetCount(), 2);
    EXPECT_EQ(NameOf(items_), "x1");

    master_.Close();
    TakeAll();
    master_.Open();
    EXPECT_EQ(masterLog_.Take(), Codes({E::BeforeOpen, E::Open}));
    EXPECT_EQ(detailLog_.Take(), Codes({E::BeforeOpen, E::Open}));
    EXPECT_EQ(itemsLog_.Take(), Codes({E::BeforeOpen, E::Open}));
}

// With AutoOpen off the detail gets no events from the master's open and stays Closed until it is
// opened itself, then it loads A's three children.
TEST_F(DetailCursorTest, ADetailWithoutAutoOpenStaysClosed) {
    master_.Close();
    detail_.AutoOpen = false;
    TakeAll();
    master_.Open();
    EXPECT_TRUE(detailLog_.Take().empty());
    EXPECT_EQ(detail_.GetState(), S::Closed);
    detail_.Open();
    EXPECT_EQ(detail_.GetCount(), 3);
}

// A master with no context opens on no objects, so its detail opens in Browse with nothing to
// show.
TEST(DetailCursorOpenTest, AMasterAtItsEndGivesAnOpenEmptyDetail) {
    FWListCursor master;
    FWDetailCursor detail(&master, Children());
    master.SetClass(TestParent::Class);
    master.Open();
    EXPECT_EQ(detail.GetState(), S::Browse);
    EXPECT_EQ(detail.GetCount(), 0);
    EXPECT_TRUE(detail.IsEmpty());
    EXPECT_TRUE(detail.IsAtEnd());
    EXPECT_FALSE(detail.HasCurrentObject());
}

// The detail sees its own BeforeClose and Close and then a Validate relayed from the master.
TEST_F(DetailCursorTest, ClosingTheMasterClosesItsDetailsFirst) {
    master_.Close();
    EXPECT_EQ(masterLog_.Take(), Codes({E::BeforeClose, E::Close}));
    EXPECT_EQ(detailLog_.Take(), Codes({E::BeforeClose, E::Close, E::Validate}));
    // The items hear the detail's own Close and then relay the master's.
    EXPECT_EQ(itemsLog_.Take(), Codes({E::BeforeClose, E::Close, E::Validate, E::Validate}));
    EXPECT_EQ(detail_.GetState(), S::Closed);
    EXPECT_EQ(items_.GetState(), S::Closed);
}

// One master move with the detail's expected count, position and current child.
struct FollowStep {
    int masterPosition;
    int detailCount;
    int detailPosition;
    // The current child, empty at the end.
    std::string child;
};

// The detail keeps its index as far as the new list allows, so it ends up at the end of a
// shorter one; each move is announced with BeforeRefresh and Refresh.
TEST_F(DetailCursorTest, DetailsFollowTheirMastersNavigation) {
    // Starting from a3 at 2: B has one child, so the position drops to 1, its end; C has none,
    // giving 0 of 0; from there A, B and A again keep position 0, showing a1, b1, a1.
    detail_.Navigate(2);
    TakeAll();
    const std::vector<FollowStep> steps = {
        {1, 1, 1, ""}, {2, 0, 0, ""}, {0, 3, 0, "a1"}, {1, 1, 0, "b1"}, {0, 3, 0, "a1"},
    };
    for (const FollowStep& step : steps) {
        SCOPED_TRACE(step.masterPosition);
        master_.Navigate(step.masterPosition);
        EXPECT_EQ(detailLog_.Take(), Codes({E::BeforeRefresh, E::Refresh}));
        EXPECT_EQ(itemsLog_.Take(), Codes({E::BeforeRefresh, E::Refresh}));
        EXPECT_EQ(detail_.GetState(), S::Browse);
        EXPECT_EQ(detail_.GetCount(), step.detailCount);
        EXPECT_EQ(detail_.GetPosition(), step.detailPosition);
        if (step.child.empty()) {
            EXPECT_TRUE(detail_.IsAtEnd());
        } else {
            EXPECT_EQ(NameOf(detail_), step.child);
        }
    }
}

// Items start on x2 at 1; a2 has no items, so the items cursor ends at 0 of 0, and back on a1 it
// starts again at x1 instead of keeping 1.
TEST_F(DetailCursorTest, DetailsOfDetailsFollowTheDetailsNavigation) {
    items_.Navigate(1);
    TakeAll();
    detail_.Navigate(1);
    EXPECT_EQ(itemsLog_.Take(), Codes({E::BeforeRefresh, E::Refresh}));
    EXPECT_EQ(items_.GetCount(), 0);
    EXPECT_TRUE(items_.IsAtEnd());
    detail_.Navigate(0);
    EXPECT_EQ(items_.GetCount(), 2);
    EXPECT_EQ(NameOf(items_), "x1");
}

// The insert first puts the master into Edit, then the detail validates and inserts; the new child
// is already in the master object's list of four while the store still holds three.
TEST_F(DetailCursorTest, AnInsertIntoTheDetailPutsTheMasterIntoAnEditFirst) {
    auto child = std::make_unique<TestChild>("new");
    detail_.Insert(std::move(child));
    EXPECT_EQ(masterLog_.Take(), Codes({E::BeforeUpdate, E::Update}));
    EXPECT_EQ(detailLog_.Take(), Codes({E::Validate, E::BeforeInsert, E::Insert}));
    EXPECT_EQ(master_.GetState(), S::Edit);
    EXPECT_EQ(detail_.GetState(), S::Insert);
    EXPECT_TRUE(detail_.IsEditingChain());
    EXPECT_EQ(detail_.GetCount(), 4);
    EXPECT_EQ(MasterObject()->Children().size(), 4u);
    EXPECT_EQ(StoredChildren(*context_, 0), (std::vector<std::string>{"a1", "a2", "a3"}));

    // Posting the master posts the detail's pending insert first and saves the whole tree.
    master_.Post();
    EXPECT_EQ(detail_.GetState(), S::Browse);
    EXPECT_EQ(master_.GetState(), S::Browse);
    // "new" comes first because the detail was on a1 at position 0 when it inserted.
    EXPECT_EQ(StoredChildren(*context_, 0), (std::vector<std::string>{"new", "a1", "a2", "a3"}));
}

// With AutoPost on the master, moving it posts the detail's pending insert before the detail
// refreshes onto B's children, and the master's post saves "new" into A.
TEST_F(DetailCursorTest, MovingTheMasterPostsAValidPendingInsertOfTheDetail) {
    master_.AutoPost = true;
    detail_.Insert(std::make_unique<TestChild>("new"));
    TakeAll();
    master_.Navigate(1);
    const std::vector<int> events = detailLog_.Take();
    // Only the order is asserted before the refresh; from BeforeRefresh on, the detail must see
    // exactly BeforeRefresh and Refresh.
    const auto posted = std::find(events.begin(), events.end(), static_cast<int>(E::PostInsert));
    const auto refreshing = std::find(events.begin(), events.end(), static_cast<int>(E::BeforeRefresh));
    ASSERT_NE(posted, events.end());
    ASSERT_NE(refreshing, events.end());
    EXPECT_LT(posted, refreshing);
    EXPECT_EQ(std::vector<int>(refreshing, events.end()), Codes({E::BeforeRefresh, E::Refresh}));
    EXPECT_EQ(master_.GetPosition(), 1);
    EXPECT_EQ(NameOf(detail_), "b1");
    EXPECT_EQ(StoredChildren(*context_, 0), (std::vector<std::string>{"new", "a1", "a2", "a3"}));
}

struct BlockedCase {
    const char* name;
    std::function<void(FWListCursor&)> change;
};

// An invalid pending edit of the detail refuses the master's change before the master changes
// anything; the detail keeps its edit so the user can correct it.
TEST(DetailCursorBlockTest, AnInvalidPendingEditOfTheDetailBlocksTheMastersChange) {
    // The master is changed three ways: replacing its object, publishing BeforeRefresh directly,
    // and navigating with AutoPost and AcceptInvalid on.
    const std::vector<BlockedCase> cases = {
        {"set the current object", [](FWListCursor& m) { m.SetCurrentObject(Parent("Z", {})); }},
        {"refresh", [](FWListCursor& m) { m.PublishCode(static_cast<int>(E::BeforeRefresh)); }},
        {"navigate after posting an invalid master",
         [](FWListCursor& m) {
             m.AutoPost = true;
             m.AcceptInvalid = true;
             m.Navigate(1);
         }},
    };
    for (const BlockedCase& test : cases) {
        SCOPED_TRACE(test.name);
        FWListCursor master;
        FWDetailCursor detail(&master, Children());
        master.SetClass(TestParent::Class);
        master.Open();
        // The master holds A at 0 with a1 and a2 and B at 1; the detail's pending insert on A
        // makes the count 3 shown in the message.
        master.Insert(Parent("A", {"a1", "a2"}));
        master.Post();
        master.Append(Parent("B", {}));
        master.Post();
        master.Navigate(0);
        // The child created by Insert(nullptr) has an empty name, and the master's change is
        // refused while that insert is pending.
        detail.Insert(nullptr);
        EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { test.change(master); }),
                  "Change denied (State: 2 at 0/3 TestChild)");
        EXPECT_EQ(master.GetPosition(), 0);
        EXPECT_EQ(std::string(master.GetCurrentObject<TestParent>()->GetTitle()), "A");
        EXPECT_EQ(detail.GetState(), S::Insert);
        // Once the detail's object is corrected, the change posts it and goes through.
        detail.GetCurrentObject<TestChild>()->SetName(FWString("fixed"));
        test.change(master);
        EXPECT_EQ(detail.GetState(), S::Browse);
    }
}

// Closing the master first cancels the master's edit; the detail cancels its insert and refreshes
// before closing. After reopening A still has three children, so the insert never reached the
// store.
TEST_F(DetailCursorTest, ClosingTheMasterCancelsThePendingEditOfTheDetail) {
    detail_.Insert(nullptr);
    TakeAll();
    master_.Close();
    EXPECT_EQ(masterLog_.Take(), Codes({E::BeforeCancelUpdate, E::CancelUpdate, E::BeforeClose, E::Close}));
    EXPECT_EQ(detailLog_.Take(), Codes({E::BeforeCancelInsert, E::CancelInsert, E::BeforeRefresh, E::Refresh,
                                        E::BeforeClose, E::Close, E::Validate}));
    EXPECT_EQ(detail_.GetState(), S::Closed);
    master_.Open();
    EXPECT_EQ(MasterObject()->Children().size(), 3u);
}

// Cancelling the master cancels the detail's update and reloads it at the same position 1, where
// a2 has its old name again.
TEST_F(DetailCursorTest, CancellingTheMastersEditCancelsTheDetailsEditAndRestoresTheChildren) {
    detail_.Navigate(1);
    detail_.Update();
    detail_.SetCurrentMember("changed", ChildName(), FWStringConverter::Neutral());
    TakeAll();
    master_.Cancel();
    EXPECT_EQ(detailLog_.Take(),
              Codes({E::BeforeCancelUpdate, E::CancelUpdate, E::BeforeRefresh, E::Refresh}));
    EXPECT_EQ(detail_.GetState(), S::Browse);
    EXPECT_EQ(detail_.GetPosition(), 1);
    EXPECT_EQ(NameOf(detail_), "a2");
}

// The delete also puts the master into Edit; the detail moves on to a2 with two children left, and
// a1 leaves the store only when the master posts.
TEST_F(DetailCursorTest, ADeleteInTheDetailPutsTheMasterIntoAnEditFirst) {
    detail_.Delete();
    EXPECT_EQ(masterLog_.Take(), Codes({E::BeforeUpdate, E::Update}));
    EXPECT_EQ(detailLog_.Take(), Codes({E::Validate, E::BeforeDelete, E::Delete}));
    EXPECT_EQ(detail_.GetCount(), 2);
    EXPECT_EQ(NameOf(detail_), "a2");
    EXPECT_EQ(StoredChildren(*context_, 0), (std::vector<std::string>{"a1", "a2", "a3"}));
    master_.Post();
    EXPECT_EQ(StoredChildren(*context_, 0), (std::vector<std::string>{"a2", "a3"}));
}

// In Update, SetCurrentObject keeps the current child at the same address and gives it the name z,
// which reaches the store after both posts.
TEST_F(DetailCursorTest, AnUpdateInTheDetailEditsTheChildInPlace) {
    TestChild* first = detail_.GetCurrentObject<TestChild>();
    detail_.Update();
    EXPECT_EQ(masterLog_.Take(), Codes({E::BeforeUpdate, E::Update}));
    EXPECT_EQ(detailLog_.Take(), Codes({E::Validate, E::BeforeUpdate, E::Update}));
    detail_.SetCurrentObject(std::make_unique<TestChild>("z"));
    EXPECT_EQ(detail_.GetCurrentObject(), first);
    EXPECT_EQ(std::string(first->GetName()), "z");
    detail_.Post();
    master_.Post();
    EXPECT_EQ(StoredChildren(*context_, 0), (std::vector<std::string>{"z", "a2", "a3"}));
}

// An insert into the items puts the detail and then the master into Edit; a single master post
// saves the chain, leaving a1 with three items.
TEST_F(DetailCursorTest, AChangeInADetailOfADetailPutsTheWholeChainIntoAnEdit) {
    items_.Insert(std::make_unique<TestChild>("x0"));
    EXPECT_EQ(master_.GetState(), S::Edit);
    EXPECT_EQ(detail_.GetState(), S::Edit);
    EXPECT_EQ(items_.GetState(), S::Insert);
    EXPECT_TRUE(items_.IsEditingChain());
    master_.Post();
    EXPECT_EQ(items_.GetState(), S::Browse);
    EXPECT_EQ(detail_.GetState(), S::Browse);
    auto& stored = dynamic_cast<TestParent&>(*context_->stored.front());
    EXPECT_EQ(stored.Children().front()->Items().size(), 3u);
}

struct DetailDenialCase {
    const char* name;
    std::function<void(FWListCursor&, FWDetailCursor&)> act;
    std::string text;
};

// With the master refusing updates, each change of the detail is denied with a message naming the
// operation, state 0, position 0 and count 3; neither cursor changes state and no subscriber hears
// anything.
TEST_F(DetailCursorTest, ChangesAreDeniedWhileTheMasterCannotEdit) {
    master_.AllowUpdate = false;
    const std::vector<DetailDenialCase> cases = {
        {"update", [](FWListCursor&, FWDetailCursor& d) { d.Update(); },
         "Update denied (State: 0 at 0/3 TestChild)"},
        {"edit", [](FWListCursor&, FWDetailCursor& d) { d.Edit(); },
         "Update denied (State: 0 at 0/3 TestChild)"},
        {"insert", [](FWListCursor&, FWDetailCursor& d) { d.Insert(nullptr); },
         "Insert denied (State: 0 at 0/3 TestChild)"},
        {"delete", [](FWListCursor&, FWDetailCursor& d) { d.Delete(); },
         "Delete denied (State: 0 at 0/3 TestChild)"},
        {"set the current object", [](FWListCursor&, FWDetailCursor& d) { d.SetCurrentObject(nullptr); },
         "SetCurrentObject denied (State: 0 at 0/3 TestChild)"},
    };
    for (const DetailDenialCase& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { test.act(master_, detail_); }), test.text);
        EXPECT_EQ(master_.GetState(), S::Browse);
        EXPECT_EQ(detail_.GetState(), S::Browse);
        EXPECT_TRUE(masterLog_.Take().empty());
        EXPECT_TRUE(detailLog_.Take().empty());
    }
}

// The detail refuses its own current child while the master cannot edit; the child stays in the
// master's list, undeleted.
TEST_F(DetailCursorTest, ARefusedSetCurrentObjectOfTheCurrentChildLeavesItToTheList) {
    // The denied call receives a pointer to the list's own current child; the live TestChild
    // count, the detail's current object, the master's list and the stored name must all be
    // unchanged afterwards.
    master_.AllowUpdate = false;
    const int before = TestChild::Live;
    FWObject* const child = detail_.GetCurrentObject();
    EXPECT_EQ(
        RaisedText<FWEOperationDenied>([&] { detail_.SetCurrentObject(std::unique_ptr<FWObject>(child)); }),
        "SetCurrentObject denied (State: 0 at 0/3 TestChild)");
    EXPECT_EQ(TestChild::Live, before);
    EXPECT_EQ(detail_.GetCurrentObject(), child);
    EXPECT_EQ(MasterObject()->Children().front().get(), child);
    EXPECT_EQ(detail_.GetCurrentMember(ChildName(), FWStringConverter::Neutral()), "a1");
}

struct DetailRequestCase {
    const char* name;
    std::function<void(FWListCursor&, FWDetailCursor&)> prepare;
    std::function<void(FWDetailCursor&)> request;
    std::vector<int> detailEvents;
    std::vector<int> masterEvents;
    std::string denied;
};

// The detail asks its own subscribers when its own rules refuse the operation, then its master
// when the master cannot edit.
TEST(DetailCursorRequestTest, RequestsGoToTheDetailsSubscribersAndThenToTheMaster) {
    // noMasterUpdate lets only the detail change; neither refuses on both levels; noDetailRights
    // refuses only in the detail; nothing allows all, so there is no one to ask and each request
    // is denied. The detail's subscribers are asked only when its own rules refuse, and the master
    // gets RequestUpdate only when it cannot edit.
    const auto noMasterUpdate = [](FWListCursor& m, FWDetailCursor&) { m.AllowUpdate = false; };
    const auto neither = [](FWListCursor& m, FWDetailCursor& d) {
        m.AllowUpdate = false;
        d.AllowInsert = false;
        d.AllowDelete = false;
        d.AllowUpdate = false;
    };
    const auto noDetailRights = [](FWListCursor&, FWDetailCursor& d) {
        d.AllowInsert = false;
        d.AllowDelete = false;
        d.AllowUpdate = false;
    };
    const auto nothing = [](FWListCursor&, FWDetailCursor&) {};
    const auto insert = [](FWDetailCursor& d) { d.RequestInsert(); };
    const auto update = [](FWDetailCursor& d) { d.RequestUpdate(); };
    const auto remove = [](FWDetailCursor& d) { d.RequestDelete(); };
    const std::vector<DetailRequestCase> cases = {
        {"insert while the master cannot update", noMasterUpdate, insert, {}, Codes({E::RequestUpdate}), ""},
        {"update while the master cannot update", noMasterUpdate, update, {}, Codes({E::RequestUpdate}), ""},
        {"delete while the master cannot update", noMasterUpdate, remove, {}, Codes({E::RequestUpdate}), ""},
        {"insert while neither may change", neither, insert, Codes({E::RequestInsert}),
         Codes({E::RequestUpdate}), ""},
        {"delete while neither may change", neither, remove, Codes({E::RequestDelete}),
         Codes({E::RequestUpdate}), ""},
        {"insert while only the detail refuses", noDetailRights, insert, Codes({E::RequestInsert}), {}, ""},
        {"update while only the detail refuses", noDetailRights, update, Codes({E::RequestUpdate}), {}, ""},
        {"insert while allowed", nothing, insert, {}, {}, "RequestInsert denied (State: 0 at 0/1 TestChild)"},
        {"update while allowed", nothing, update, {}, {}, "RequestUpdate denied (State: 0 at 0/1 TestChild)"},
        {"delete while allowed", nothing, remove, {}, {}, "RequestDelete denied (State: 0 at 0/1 TestChild)"},
    };
    for (const DetailRequestCase& test : cases) {
        SCOPED_TRACE(test.name);
        FWListCursor master;
        FWDetailCursor detail(&master, Children());
        EventLog masterLog;
        EventLog detailLog;
        master.SetClass(TestParent::Class);
        master.Open();
        master.Insert(Parent("A", {"a1"}));
        master.Post();
        test.prepare(master, detail);
        // The logs subscribe after the setup, so they hold only the request's events.
        master.Subscribe(&masterLog);
        detail.Subscribe(&detailLog);
        if (test.denied.empty()) {
            test.request(detail);
        } else {
            EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { test.request(detail); }), test.denied);
        }
        EXPECT_EQ(detailLog.Take(), test.detailEvents);
        EXPECT_EQ(masterLog.Take(), test.masterEvents);
        // No request, granted or denied, changes the state of either cursor.
        EXPECT_EQ(master.GetState(), S::Browse);
        EXPECT_EQ(detail.GetState(), S::Browse);
    }
}

// Items belongs to TestChild, not to the master's TestParent, so this detail finds no list: it
// stays empty, cannot insert or navigate, and its requests are denied with count 0.
TEST_F(DetailCursorTest, AListThatDoesNotBelongToTheMastersClassLeavesTheDetailEmpty) {
    FWDetailCursor wrong(&master_, Items());
    wrong.Open();
    EXPECT_EQ(wrong.GetCount(), 0);
    EXPECT_FALSE(wrong.HasCurrentObject());
    EXPECT_FALSE(wrong.CanInsert(nullptr));
    EXPECT_FALSE(wrong.CanNavigate());
    EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { wrong.RequestInsert(); }),
              "RequestInsert denied (State: 0 at 0/0 TestChild)");
    EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { wrong.RequestDelete(); }),
              "RequestDelete denied (State: 0 at 0/0 TestChild)");
}

// The master's Validate reaches the detail as BeforeValidate and Validate, while its Update and a
// member change reach it only as Validate, with no refresh.
TEST_F(DetailCursorTest, TheMastersValidationAndEditsReachTheDetailsViews) {
    master_.Validate();
    EXPECT_EQ(detailLog_.Take(), Codes({E::BeforeValidate, E::Validate}));
    master_.Update();
    EXPECT_EQ(detailLog_.Take(), Codes({E::Validate}));
    master_.SetCurrentMember("A2", TestMember(TestParent::Class, "Title"), FWStringConverter::Neutral());
    EXPECT_EQ(detailLog_.Take(), Codes({E::Validate}));
}

// Replacing the master's object during its Update reloads the detail from Z's children, keeping
// position 1 and so landing on z2.
TEST_F(DetailCursorTest, ReplacingTheMastersObjectReloadsTheDetail) {
    detail_.Navigate(1);
    master_.Update();
    TakeAll();
    master_.SetCurrentObject(Parent("Z", {"z1", "z2"}));
    EXPECT_EQ(detailLog_.Take(), Codes({E::BeforeRefresh, E::Refresh}));
    EXPECT_EQ(detail_.GetCount(), 2);
    EXPECT_EQ(NameOf(detail_), "z2");
}

// The save fails and the delete raises, yet the master already holds two parents and is on B; the
// detail reloads on b1, and the items are empty because b1 has none.
TEST_F(DetailCursorTest, AMasterDeleteWhoseSaveFailsStillReloadsTheDetail) {
    context_->failSave = true;
    EXPECT_EQ(RaisedText<FWEOperationFailed>([&] { master_.Delete(); }), "save operation failed (disk full)");
    EXPECT_EQ(detailLog_.Take(), Codes({E::BeforeRefresh, E::Refresh}));
    EXPECT_EQ(master_.GetCount(), 2);
    EXPECT_EQ(detail_.GetCount(), 1);
    EXPECT_EQ(NameOf(detail_), "b1");
    EXPECT_EQ(items_.GetCount(), 0);
}

// The extra detail is destroyed at the end of the block, and moving the master afterwards must
// still update the fixture's detail.
TEST_F(DetailCursorTest, ADestroyedDetailNoLongerFollowsItsMaster) {
    {
        FWDetailCursor extra(&master_, Children());
        extra.Open();
        EXPECT_EQ(extra.GetCount(), 3);
    }
    master_.Navigate(1);
    EXPECT_EQ(detail_.GetCount(), 1);
}

// The empty child inserted at position 1 pushes a2 and a3 to 2 and 3, and position 4 lies past the
// end. GetObjectAt reads them without moving the detail, changing its state or sending any event,
// and the closing Cancel drops the insert.
TEST_F(DetailCursorTest, ADetailReadsAnObjectByPositionDuringAnInsertWithoutMoving) {
    detail_.Navigate(1);
    detail_.Insert(nullptr);
    TakeAll();
    const std::vector<std::pair<int, const char*>> cases = {{0, "a1"}, {1, ""}, {2, "a2"}, {3, "a3"}};
    for (const auto& [position, name] : cases) {
        SCOPED_TRACE(position);
        FWObject* object = detail_.GetObjectAt(position);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(dynamic_cast<TestChild*>(object)->GetName(), name);
    }
    EXPECT_EQ(detail_.GetObjectAt(4), nullptr);
    EXPECT_EQ(detail_.GetPosition(), 1);
    EXPECT_EQ(detail_.GetState(), FWCursorState::Insert);
    EXPECT_TRUE(detailLog_.Take().empty());
    EXPECT_TRUE(masterLog_.Take().empty());
    detail_.Cancel();
}

}  // namespace
