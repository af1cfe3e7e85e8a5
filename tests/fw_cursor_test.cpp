// The object cursor's rules and notifications, seen through the list cursor over the tests'
// own schema and an in-memory persistence context.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FWCursorTestSchema.h"
#include "FWListCursor.h"
#include "FWObjectIndex.h"
#include "FWStringConverter.h"

namespace {

using E = FWCursorEvent;
using S = FWCursorState;
using Action = std::function<void(FWListCursor&)>;

// The owner defaults to a non-empty value, so a Parent with a non-empty title passes validation
// and can be posted. An empty title or owner each adds a message.
std::unique_ptr<TestParent> Parent(const std::string& title, const std::string& owner = "owner",
                                   unsigned id = 0) {
    return std::make_unique<TestParent>(title, owner, id);
}

// The member description of TestParent with this name, from the registered test schema, for
// SetCurrentMember and GetCurrentMember.
FWMember* ParentMember(const std::string& name) {
    return TestMember(TestParent::Class, name);
}

// A list cursor of TestParent over a context that holds A, B and C (ids 1, 2, 3), open at 0,
// with a subscriber that has seen nothing yet.
struct Scene {
    FWListCursor cursor;
    EventLog log;
    // The cursor owns the context after SetContext. This plain pointer lets tests read and change
    // the stored objects and the failure switches, and it stays valid only as long as the cursor
    // lives.
    MemoryContext* context = nullptr;

    Scene() {
        RegisterCursorTestSchema();
        auto owned = std::make_unique<MemoryContext>();
        context = owned.get();
        // Ids 1, 2 and 3 follow the title order; Locate and the member-reading tests rely on them.
        unsigned id = 1;
        for (const char* title : {"A", "B", "C"}) {
            context->stored.push_back(Parent(title, "owner", id++));
        }
        cursor.SetClass(TestParent::Class);
        cursor.SetContext(std::move(owned));
        // Subscribed before Open, so the log sees the open. Take then drops those events, so each
        // test starts with an empty log.
        cursor.Subscribe(&log);
        cursor.Open();
        log.Take();
    }
};

// Fixture over one Scene. The reference members are declared after scene_, so they bind to parts
// that are already built.
class ListCursorTest : public ::testing::Test {
protected:
    Scene scene_;
    FWListCursor& cursor_ = scene_.cursor;
    EventLog& log_ = scene_.log;
    MemoryContext*& context_ = scene_.context;

    // Raises when the cursor is at the end, because reading the current object is denied there.
    std::string Title() { return cursor_.GetCurrentObject<TestParent>()->GetTitle(); }
    // The titles in the cursor's list, walked from the first object; the cursor ends at 0.
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        cursor_.Navigate(0);
        while (cursor_.HasCurrentObject()) {
            titles.push_back(Title());
            cursor_.Navigate(cursor_.GetPosition() + 1);
        }
        // Going back to 0 and emptying the log leaves no trace of the walk. Navigate is denied
        // during an edit, so this helper works only in browse.
        cursor_.Navigate(0);
        log_.Take();
        return titles;
    }
    FWMember* Member(const std::string& name) { return ParentMember(name); }
};

// A new cursor has no class, so its denial text ends after position and count; state 1 is Closed.
// It counts as at the end, yet not as empty.
TEST(ObjectCursorTest, NewCursorIsClosedAtTheEndAndDeniesReading) {
    FWListCursor cursor;
    EXPECT_EQ(cursor.GetState(), S::Closed);
    EXPECT_TRUE(cursor.IsAtEnd());
    EXPECT_FALSE(cursor.HasCurrentObject());
    EXPECT_FALSE(cursor.IsEmpty());
    EXPECT_EQ(cursor.GetPosition(), 0);
    EXPECT_EQ(cursor.GetClass(), nullptr);
    EXPECT_EQ(cursor.GetContext(), nullptr);
    EXPECT_TRUE(cursor.GetMessages().empty());
    EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { cursor.GetCount(); }),
              "GetCount denied (State: 1 at 0/0)");
    EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { cursor.Update(); }), "Update denied (State: 1 at 0/0)");
}

TEST(ObjectCursorTest, NewCursorHasTheDocumentedOptions) {
    FWListCursor cursor;
    EXPECT_TRUE(cursor.AllowDelete);
    EXPECT_FALSE(cursor.AutoCancel);
    EXPECT_FALSE(cursor.AutoEdit);
    EXPECT_FALSE(cursor.AutoPost);
    EXPECT_TRUE(cursor.AllowInsert);
    EXPECT_TRUE(cursor.InsertOnEdit);
    EXPECT_TRUE(cursor.UpdateOnEdit);
    EXPECT_TRUE(cursor.AllowNavigate);
    EXPECT_FALSE(cursor.AcceptInvalid);
    EXPECT_TRUE(cursor.AllowUpdate);
}

// FWCursorBefore maps an operation's code to its before-code. The numbers are fixed: denial texts
// print the state numbers, and the logs compare codes as ints.
TEST(ObjectCursorTest, EventCodesFollowTheOperationsAndTheirBeforeCodes) {
    EXPECT_EQ(static_cast<int>(FWCursorBefore(E::CancelInsert)), 14);
    EXPECT_EQ(FWCursorBefore(E::SetCurrentMember), E::BeforeSetCurrentMember);
    EXPECT_EQ(static_cast<int>(FWCursorBefore(E::Validate)), 27);
    EXPECT_EQ(static_cast<int>(E::RequestDelete), 28);
    EXPECT_EQ(static_cast<int>(E::RequestInsert), 29);
    EXPECT_EQ(static_cast<int>(E::RequestUpdate), 33);
    EXPECT_EQ(static_cast<int>(S::Browse), 0);
    EXPECT_EQ(static_cast<int>(S::Closed), 1);
    EXPECT_EQ(static_cast<int>(S::Insert), 2);
    EXPECT_EQ(static_cast<int>(S::Edit), 3);
}

// A denial reads "<operation> denied (State: <state> at <position>/<count> <class>)". Even when
// closed, the cursor still reports the count of its last list.
TEST_F(ListCursorTest, DenialOfAClosedCursorNamesStatePositionCountAndClass) {
    cursor_.Close();
    EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { cursor_.Update(); }),
              "Update denied (State: 1 at 0/3 TestParent)");
    EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { cursor_.Close(); }),
              "Close denied (State: 1 at 0/3 TestParent)");
}

// Opening reloads from the context: once the last stored object is removed while the cursor is
// closed, the reopened list holds two.
TEST_F(ListCursorTest, OpenAndCloseNotifyAndLoadFromTheContext) {
    cursor_.Close();
    EXPECT_EQ(log_.Take(), Codes({E::BeforeClose, E::Close}));
    EXPECT_EQ(cursor_.GetState(), S::Closed);
    context_->stored.pop_back();
    cursor_.Navigate(0);
    cursor_.Open();
    EXPECT_EQ(log_.Take(), Codes({E::BeforeOpen, E::Open}));
    EXPECT_EQ(cursor_.GetState(), S::Browse);
    EXPECT_EQ(cursor_.GetCount(), 2);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A", "B"}));
}

// With AutoEdit, setting a member in browse first starts an update. Member events carry the
// member's name as text, update events carry empty text, and every notification has Event
// severity.
TEST_F(ListCursorTest, NotificationsAreEventsWithTheMemberNameAsText) {
    cursor_.AutoEdit = true;
    cursor_.SetCurrentMember("Z", Member("Title"), FWStringConverter::Neutral());
    EXPECT_EQ(log_.codes,
              Codes({E::BeforeUpdate, E::Update, E::BeforeSetCurrentMember, E::SetCurrentMember}));
    EXPECT_EQ(log_.texts, (std::vector<std::string>{"", "", "Title", "Title"}));
    for (FWNotificationSeverity severity : log_.severities) {
        EXPECT_EQ(severity, FWNotificationSeverity::Event);
    }
    EXPECT_EQ(Title(), "Z");
}

// Prepare brings a fresh cursor to its starting point, and act is the operation whose events are
// compared. A count of -1 skips the count check, since GetCount is denied on a closed cursor.
struct OperationCase {
    const char* name;
    Action prepare;
    Action act;
    std::vector<int> events;
    S state;
    int position;
    int count;
};

// Navigate clamps to 0 and to the count. An insert raises the count at once, and cancelling lowers
// it again. Delete during an insert only cancels the insert; during an update it cancels the
// update and then deletes.
TEST(ListCursorTableTest, OperationsPublishTheirCodesAndReachTheirState) {
    const auto nothing = [](FWListCursor&) {};
    const auto makeInvalid = [](FWListCursor& c) {
        c.SetCurrentMember("", ParentMember("Title"), FWStringConverter::Neutral());
    };
    const std::vector<OperationCase> cases = {
        {"navigate forward", nothing, [](FWListCursor& c) { c.Navigate(2); },
         Codes({E::BeforeNavigate, E::Navigate}), S::Browse, 2, 3},
        {"navigate past the count stops at the end", nothing, [](FWListCursor& c) { c.Navigate(10); },
         Codes({E::BeforeNavigate, E::Navigate}), S::Browse, 3, 3},
        {"navigate before the start stops at 0", [](FWListCursor& c) { c.Navigate(2); },
         [](FWListCursor& c) { c.Navigate(-1); }, Codes({E::BeforeNavigate, E::Navigate}), S::Browse, 0, 3},
        {"navigate to the current position does nothing",
         nothing,
         [](FWListCursor& c) { c.Navigate(0); },
         {},
         S::Browse,
         0,
         3},
        {"insert before the current object", nothing, [](FWListCursor& c) { c.Insert(nullptr); },
         Codes({E::BeforeInsert, E::Insert}), S::Insert, 0, 4},
        {"insert at the end", [](FWListCursor& c) { c.Navigate(3); },
         [](FWListCursor& c) { c.Insert(Parent("D")); }, Codes({E::BeforeInsert, E::Insert}), S::Insert, 3,
         4},
        {"append moves to the end and inserts", nothing, [](FWListCursor& c) { c.Append(nullptr); },
         Codes({E::BeforeNavigate, E::Navigate, E::BeforeInsert, E::Insert}), S::Insert, 3, 4},
        {"update", nothing, [](FWListCursor& c) { c.Update(); }, Codes({E::BeforeUpdate, E::Update}), S::Edit,
         0, 3},
        {"edit on an object updates", nothing, [](FWListCursor& c) { c.Edit(); },
         Codes({E::BeforeUpdate, E::Update}), S::Edit, 0, 3},
        {"edit at the end inserts", [](FWListCursor& c) { c.Navigate(3); }, [](FWListCursor& c) { c.Edit(); },
         Codes({E::BeforeInsert, E::Insert}), S::Insert, 3, 4},
        {"begin edit in browse updates", nothing, [](FWListCursor& c) { c.BeginEdit(); },
         Codes({E::BeforeUpdate, E::Update}), S::Edit, 0, 3},
        {"begin edit while editing does nothing",
         [](FWListCursor& c) { c.Update(); },
         [](FWListCursor& c) { c.BeginEdit(); },
         {},
         S::Edit,
         0,
         3},
        {"post a valid insert validates first", [](FWListCursor& c) { c.Insert(Parent("D")); },
         [](FWListCursor& c) { c.Post(); },
         Codes({E::BeforeValidate, E::Validate, E::BeforePostInsert, E::PostInsert}), S::Browse, 0, 4},
        {"post a valid update validates after its before-code", [](FWListCursor& c) { c.Update(); },
         [](FWListCursor& c) { c.Post(); },
         Codes({E::BeforePostUpdate, E::BeforeValidate, E::Validate, E::PostUpdate}), S::Browse, 0, 3},
        {"cancel an insert", [](FWListCursor& c) { c.Insert(nullptr); }, [](FWListCursor& c) { c.Cancel(); },
         Codes({E::BeforeCancelInsert, E::CancelInsert}), S::Browse, 0, 3},
        {"cancel an update", [](FWListCursor& c) { c.Update(); }, [](FWListCursor& c) { c.Cancel(); },
         Codes({E::BeforeCancelUpdate, E::CancelUpdate}), S::Browse, 0, 3},
        {"delete", nothing, [](FWListCursor& c) { c.Delete(); }, Codes({E::BeforeDelete, E::Delete}),
         S::Browse, 0, 2},
        {"delete during an insert cancels the insert", [](FWListCursor& c) { c.Insert(nullptr); },
         [](FWListCursor& c) { c.Delete(); }, Codes({E::BeforeCancelInsert, E::CancelInsert}), S::Browse, 0,
         3},
        {"delete during an update cancels it, then deletes", [](FWListCursor& c) { c.Update(); },
         [](FWListCursor& c) { c.Delete(); },
         Codes({E::BeforeCancelUpdate, E::CancelUpdate, E::BeforeDelete, E::Delete}), S::Browse, 0, 2},
        {"validate", nothing, [](FWListCursor& c) { c.Validate(); }, Codes({E::BeforeValidate, E::Validate}),
         S::Browse, 0, 3},
        {"set current object while editing", [](FWListCursor& c) { c.Update(); },
         [](FWListCursor& c) { c.SetCurrentObject(Parent("X")); },
         Codes({E::BeforeSetCurrentObject, E::SetCurrentObject}), S::Edit, 0, 3},
        {"set current object with AutoEdit starts an update", [](FWListCursor& c) { c.AutoEdit = true; },
         [](FWListCursor& c) { c.SetCurrentObject(Parent("X")); },
         Codes({E::BeforeUpdate, E::Update, E::BeforeSetCurrentObject, E::SetCurrentObject}), S::Edit, 0, 3},
        {"AutoPost posts a valid update before a move",
         [](FWListCursor& c) {
             // The move validates twice before posting, and the post validates again after its
             // before-code, so three validations come before PostUpdate.
             c.AutoPost = true;
             c.Update();
         },
         [](FWListCursor& c) { c.Navigate(1); },
         Codes({E::BeforeValidate, E::Validate, E::BeforeValidate, E::Validate, E::BeforePostUpdate,
                E::BeforeValidate, E::Validate, E::PostUpdate, E::BeforeNavigate, E::Navigate}),
         S::Browse, 1, 3},
        {"AutoPost and AutoCancel cancel an invalid update before a move",
         [makeInvalid](FWListCursor& c) {
             // The empty title makes the single validation fail, so the update is cancelled rather
             // than posted, and the move still takes place.
             c.AutoPost = true;
             c.AutoCancel = true;
             c.Update();
             makeInvalid(c);
         },
         [](FWListCursor& c) { c.Navigate(1); },
         Codes({E::BeforeValidate, E::Validate, E::BeforeCancelUpdate, E::CancelUpdate, E::BeforeNavigate,
                E::Navigate}),
         S::Browse, 1, 3},
        {"AutoCancel cancels an insert before a move",
         [](FWListCursor& c) {
             // The insert is cancelled without validating. The count falls back to 3 before the
             // cursor moves to 2.
             c.AutoCancel = true;
             c.Insert(Parent("D"));
         },
         [](FWListCursor& c) { c.Navigate(2); },
         Codes({E::BeforeCancelInsert, E::CancelInsert, E::BeforeNavigate, E::Navigate}), S::Browse, 2, 3},
        {"AutoPost posts a valid insert before the next insert",
         [](FWListCursor& c) {
             // The second insert first posts D, after three validations, then inserts E before the
             // current object at 0, bringing the count to 5.
             c.AutoPost = true;
             c.Insert(Parent("D"));
         },
         [](FWListCursor& c) { c.Insert(Parent("E")); },
         Codes({E::BeforeValidate, E::Validate, E::BeforeValidate, E::Validate, E::BeforeValidate,
                E::Validate, E::BeforePostInsert, E::PostInsert, E::BeforeInsert, E::Insert}),
         S::Insert, 0, 5},
        {"close during an insert cancels it first", [](FWListCursor& c) { c.Insert(nullptr); },
         [](FWListCursor& c) { c.Close(); },
         Codes({E::BeforeCancelInsert, E::CancelInsert, E::BeforeClose, E::Close}), S::Closed, 0, -1},
        {"close during an update cancels it first", [](FWListCursor& c) { c.Update(); },
         [](FWListCursor& c) { c.Close(); },
         Codes({E::BeforeCancelUpdate, E::CancelUpdate, E::BeforeClose, E::Close}), S::Closed, 0, -1},
    };
    for (const OperationCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a fresh Scene. The events of prepare are dropped, so only those of act
        // are compared.
        Scene scene;
        test.prepare(scene.cursor);
        scene.log.Take();
        test.act(scene.cursor);
        EXPECT_EQ(scene.log.Take(), test.events);
        EXPECT_EQ(scene.cursor.GetState(), test.state);
        EXPECT_EQ(scene.cursor.GetPosition(), test.position);
        if (test.count >= 0) {
            EXPECT_EQ(scene.cursor.GetCount(), test.count);
        }
    }
}

struct DenialCase {
    const char* name;
    Action prepare;
    Action act;
    std::string text;
};

// A denied operation raises with the exact text, publishes nothing and changes nothing.
TEST(ListCursorTableTest, DeniedOperationsRaiseTheirTextAndChangeNothing) {
    const auto nothing = [](FWListCursor&) {};
    const auto atEnd = [](FWListCursor& c) { c.Navigate(3); };
    const auto update = [](FWListCursor& c) { c.Update(); };
    const auto insert = [](FWListCursor& c) { c.Insert(nullptr); };
    // The context belongs to the cursor, so its read-only switch is reached through GetContext.
    const auto readOnly = [](FWListCursor& c) {
        static_cast<MemoryContext*>(c.GetContext())->readOnly = true;
    };
    const auto& neutral = FWStringConverter::Neutral();
    // Append during an insert is denied as Navigate, the move it makes first. Setting a member at
    // the end is denied as GetCurrentClass, even with AutoEdit.
    const std::vector<DenialCase> cases = {
        {"open an open cursor", nothing, [](FWListCursor& c) { c.Open(); },
         "Open denied (State: 0 at 0/3 TestParent)"},
        {"post in browse", nothing, [](FWListCursor& c) { c.Post(); },
         "Post denied (State: 0 at 0/3 TestParent)"},
        {"post an insert during an update", update, [](FWListCursor& c) { c.PostInsert(); },
         "PostInsert denied (State: 3 at 0/3 TestParent)"},
        {"post an update during an insert", insert, [](FWListCursor& c) { c.PostUpdate(); },
         "PostUpdate denied (State: 2 at 0/4 TestParent)"},
        {"cancel in browse", nothing, [](FWListCursor& c) { c.Cancel(); },
         "Cancel denied (State: 0 at 0/3 TestParent)"},
        {"cancel an insert in browse", nothing, [](FWListCursor& c) { c.CancelInsert(); },
         "CancelInsert denied (State: 0 at 0/3 TestParent)"},
        {"cancel an update during an insert", insert, [](FWListCursor& c) { c.CancelUpdate(); },
         "CancelUpdate denied (State: 2 at 0/4 TestParent)"},
        {"navigate during an update", update, [](FWListCursor& c) { c.Navigate(1); },
         "Navigate denied (State: 3 at 0/3 TestParent)"},
        {"append during an insert", insert, [](FWListCursor& c) { c.Append(nullptr); },
         "Navigate denied (State: 2 at 0/4 TestParent)"},
        {"insert during an update", update, [](FWListCursor& c) { c.Insert(nullptr); },
         "Insert denied (State: 3 at 0/3 TestParent)"},
        {"update during an update", update, [](FWListCursor& c) { c.Update(); },
         "Update denied (State: 3 at 0/3 TestParent)"},
        {"update at the end", atEnd, [](FWListCursor& c) { c.Update(); },
         "Update denied (State: 0 at 3/3 TestParent)"},
        {"delete at the end", atEnd, [](FWListCursor& c) { c.Delete(); },
         "Delete denied (State: 0 at 3/3 TestParent)"},
        {"delete without AllowDelete", [](FWListCursor& c) { c.AllowDelete = false; },
         [](FWListCursor& c) { c.Delete(); }, "Delete denied (State: 0 at 0/3 TestParent)"},
        {"insert without AllowInsert", [](FWListCursor& c) { c.AllowInsert = false; },
         [](FWListCursor& c) { c.Insert(nullptr); }, "Insert denied (State: 0 at 0/3 TestParent)"},
        {"update without AllowUpdate", [](FWListCursor& c) { c.AllowUpdate = false; },
         [](FWListCursor& c) { c.Edit(); }, "Update denied (State: 0 at 0/3 TestParent)"},
        {"navigate without AllowNavigate", [](FWListCursor& c) { c.AllowNavigate = false; },
         [](FWListCursor& c) { c.Navigate(1); }, "Navigate denied (State: 0 at 0/3 TestParent)"},
        {"insert an object of another class", nothing,
         [](FWListCursor& c) { c.Insert(std::make_unique<TestOther>()); },
         "Insert denied (State: 0 at 0/3 TestParent)"},
        {"insert into a read-only context", readOnly, [](FWListCursor& c) { c.Insert(nullptr); },
         "Insert denied (State: 0 at 0/3 TestParent)"},
        {"update in a read-only context", readOnly, [](FWListCursor& c) { c.Update(); },
         "Update denied (State: 0 at 0/3 TestParent)"},
        {"delete in a read-only context", readOnly, [](FWListCursor& c) { c.Delete(); },
         "Delete denied (State: 0 at 0/3 TestParent)"},
        {"read the current object at the end", atEnd, [](FWListCursor& c) { c.GetCurrentObject(); },
         "GetCurrentObject denied (State: 0 at 3/3 TestParent)"},
        {"read the current class at the end", atEnd, [](FWListCursor& c) { c.GetCurrentClass(); },
         "GetCurrentClass denied (State: 0 at 3/3 TestParent)"},
        {"read the old object in browse", nothing, [](FWListCursor& c) { c.GetOldObject(); },
         "GetOldObject denied (State: 0 at 0/3 TestParent)"},
        {"set the current object in browse", nothing,
         [](FWListCursor& c) { c.SetCurrentObject(Parent("X")); },
         "SetCurrentObject denied (State: 0 at 0/3 TestParent)"},
        {"set a member in browse", nothing,
         [&neutral](FWListCursor& c) { c.SetCurrentMember("X", ParentMember("Title"), neutral); },
         "SetCurrentMember denied (State: 0 at 0/3 TestParent)"},
        {"set a member at the end, even with AutoEdit",
         [](FWListCursor& c) {
             c.AutoEdit = true;
             c.Navigate(3);
         },
         [&neutral](FWListCursor& c) { c.SetCurrentMember("X", ParentMember("Title"), neutral); },
         "GetCurrentClass denied (State: 0 at 3/3 TestParent)"},
    };
    for (const DenialCase& test : cases) {
        SCOPED_TRACE(test.name);
        Scene scene;
        test.prepare(scene.cursor);
        scene.log.Take();
        // State, position and count are read after prepare; GetCount works because every Scene is
        // open.
        const S state = scene.cursor.GetState();
        const int position = scene.cursor.GetPosition();
        const int count = scene.cursor.GetCount();
        EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { test.act(scene.cursor); }), test.text);
        EXPECT_TRUE(scene.log.Take().empty());
        EXPECT_EQ(scene.cursor.GetState(), state);
        EXPECT_EQ(scene.cursor.GetPosition(), position);
        EXPECT_EQ(scene.cursor.GetCount(), count);
    }
}

// RequestEdit asks for an insert or an update, depending on the state and where the cursor stands.
enum class Request { Delete, Insert, Update, Edit };

struct RequestCase {
    const char* name;
    Action prepare;
    Request request;
    // The code published, or the denial text.
    std::vector<int> events;
    std::string denied;
};

// A request is allowed only while its operation is not; it publishes its code and changes nothing.
TEST(ListCursorTableTest, RequestsPublishOnlyWhileTheirOperationIsNotAllowed) {
    const auto closed = [](FWListCursor& c) { c.Close(); };
    const auto browse = [](FWListCursor&) {};
    const auto atEnd = [](FWListCursor& c) { c.Navigate(3); };
    const auto insert = [](FWListCursor& c) { c.Insert(nullptr); };
    const auto update = [](FWListCursor& c) { c.Update(); };
    const auto noUpdate = [](FWListCursor& c) { c.AllowUpdate = false; };
    // On an object in browse every request is denied, because each operation is allowed there. At
    // the end only delete and update publish, and RequestEdit is denied because an edit there
    // inserts. During an insert or an update, only the delete request is denied.
    const std::vector<RequestCase> cases = {
        {"delete when closed", closed, Request::Delete, Codes({E::RequestDelete}), ""},
        {"insert when closed", closed, Request::Insert, Codes({E::RequestInsert}), ""},
        {"update when closed", closed, Request::Update, Codes({E::RequestUpdate}), ""},
        {"edit when closed asks for an insert", closed, Request::Edit, Codes({E::RequestInsert}), ""},
        {"delete on an object",
         browse,
         Request::Delete,
         {},
         "RequestDelete denied (State: 0 at 0/3 TestParent)"},
        {"insert on an object",
         browse,
         Request::Insert,
         {},
         "RequestInsert denied (State: 0 at 0/3 TestParent)"},
        {"update on an object",
         browse,
         Request::Update,
         {},
         "RequestUpdate denied (State: 0 at 0/3 TestParent)"},
        {"edit on an object", browse, Request::Edit, {}, "RequestEdit denied (State: 0 at 0/3 TestParent)"},
        {"delete at the end", atEnd, Request::Delete, Codes({E::RequestDelete}), ""},
        {"insert at the end",
         atEnd,
         Request::Insert,
         {},
         "RequestInsert denied (State: 0 at 3/3 TestParent)"},
        {"update at the end", atEnd, Request::Update, Codes({E::RequestUpdate}), ""},
        {"edit at the end", atEnd, Request::Edit, {}, "RequestEdit denied (State: 0 at 3/3 TestParent)"},
        {"delete during an insert",
         insert,
         Request::Delete,
         {},
         "RequestDelete denied (State: 2 at 0/4 TestParent)"},
        {"insert during an insert", insert, Request::Insert, Codes({E::RequestInsert}), ""},
        {"update during an insert", insert, Request::Update, Codes({E::RequestUpdate}), ""},
        {"edit during an insert asks for an update", insert, Request::Edit, Codes({E::RequestUpdate}), ""},
        {"delete during an update",
         update,
         Request::Delete,
         {},
         "RequestDelete denied (State: 3 at 0/3 TestParent)"},
        {"insert during an update", update, Request::Insert, Codes({E::RequestInsert}), ""},
        {"update during an update", update, Request::Update, Codes({E::RequestUpdate}), ""},
        {"edit during an update asks for an update", update, Request::Edit, Codes({E::RequestUpdate}), ""},
        {"update without AllowUpdate", noUpdate, Request::Update, Codes({E::RequestUpdate}), ""},
        {"edit without AllowUpdate asks for an update", noUpdate, Request::Edit, Codes({E::RequestUpdate}),
         ""},
    };
    for (const RequestCase& test : cases) {
        SCOPED_TRACE(test.name);
        Scene scene;
        test.prepare(scene.cursor);
        scene.log.Take();
        const S state = scene.cursor.GetState();
        // A lambda, so the same call can run directly or inside RaisedText.
        const auto request = [&] {
            switch (test.request) {
                case Request::Delete:
                    scene.cursor.RequestDelete();
                    break;
                case Request::Insert:
                    scene.cursor.RequestInsert();
                    break;
                case Request::Update:
                    scene.cursor.RequestUpdate();
                    break;
                case Request::Edit:
                    scene.cursor.RequestEdit();
                    break;
            }
        };
        // An empty denial text means the request must go through and publish its code.
        if (test.denied.empty()) {
            request();
        } else {
            EXPECT_EQ(RaisedText<FWEOperationDenied>(request), test.denied);
        }
        EXPECT_EQ(scene.log.Take(), test.events);
        EXPECT_EQ(scene.cursor.GetState(), state);
    }
}

// Post validates first and publishes both validate codes, then raises FWECantPost with the
// messages joined by ", " in parentheses. The insert stays open and nothing is saved.
TEST_F(ListCursorTest, PostingAnInvalidInsertRaisesTheJoinedMessagesAfterValidating) {
    cursor_.Insert(nullptr);
    log_.Take();
    EXPECT_EQ(RaisedText<FWECantPost>([&] { cursor_.Post(); }),
              "Cannot save invalid object (Title must not be empty, Owner must not be empty)");
    EXPECT_EQ(log_.Take(), Codes({E::BeforeValidate, E::Validate}));
    EXPECT_EQ(cursor_.GetState(), S::Insert);
    ASSERT_EQ(cursor_.GetMessages().size(), 2u);
    EXPECT_EQ(cursor_.GetMessages()[0].GetCode(), FWCodeValueRequired);
    EXPECT_EQ(context_->saves, 0);
    EXPECT_FALSE(cursor_.IsValid());
}

// Unlike an insert, an update publishes BeforePostUpdate before it validates. The edit stays open,
// so once the owner is corrected the same Post saves once.
TEST_F(ListCursorTest, PostingAnInvalidUpdatePublishesItsBeforeCodeThenRaises) {
    cursor_.Update();
    cursor_.SetCurrentMember("", Member("Owner"), FWStringConverter::Neutral());
    log_.Take();
    EXPECT_EQ(RaisedText<FWECantPost>([&] { cursor_.PostUpdate(); }),
              "Cannot save invalid object (Owner must not be empty)");
    EXPECT_EQ(log_.Take(), Codes({E::BeforePostUpdate, E::BeforeValidate, E::Validate}));
    EXPECT_EQ(cursor_.GetState(), S::Edit);
    EXPECT_EQ(context_->saves, 0);
    // The user corrects the object, and the post goes through.
    cursor_.SetCurrentMember("me", Member("Owner"), FWStringConverter::Neutral());
    cursor_.Post();
    EXPECT_EQ(cursor_.GetState(), S::Browse);
    EXPECT_EQ(context_->saves, 1);
}

// With AcceptInvalid, IsValid is true although validation keeps both messages. The object is
// posted with its empty title and stands first, where it was inserted.
TEST_F(ListCursorTest, AcceptInvalidPostsAnInvalidObject) {
    cursor_.AcceptInvalid = true;
    cursor_.Insert(nullptr);
    EXPECT_TRUE(cursor_.IsValid());
    EXPECT_EQ(cursor_.GetMessages().size(), 2u);
    cursor_.Post();
    EXPECT_EQ(cursor_.GetState(), S::Browse);
    EXPECT_EQ(context_->Titles(), (std::vector<std::string>{"", "A", "B", "C"}));
}

// A child with an empty name makes the parent invalid, and only the child's message is reported.
TEST_F(ListCursorTest, ValidationCollectsTheMessagesOfTheChildrenToo) {
    cursor_.Update();
    cursor_.GetCurrentObject<TestParent>()->AddChild("");
    EXPECT_FALSE(cursor_.IsValid());
    EXPECT_EQ(RaisedText<FWECantPost>([&] { cursor_.Post(); }),
              "Cannot save invalid object (Name must not be empty)");
}

// Outside an edit, IsValid and IsModified are false without validating or publishing. Validate at
// the end publishes nothing and leaves no messages.
TEST_F(ListCursorTest, ValidityAndModificationAreFalseOutsideAnEdit) {
    EXPECT_FALSE(cursor_.IsValid());
    EXPECT_FALSE(cursor_.IsModified());
    EXPECT_TRUE(log_.Take().empty());
    cursor_.Navigate(3);
    cursor_.Validate();
    EXPECT_EQ(log_.Take(), Codes({E::BeforeNavigate, E::Navigate}));
    EXPECT_TRUE(cursor_.GetMessages().empty());
}

// Update edits the current object in place, keeping the same pointer, while GetOldObject holds a
// copy with the old title. CancelUpdate puts the old contents back into that same object and saves
// nothing.
TEST_F(ListCursorTest, AnUpdateEditsInPlaceAndCancellingRestoresTheOldContents) {
    TestParent* current = cursor_.GetCurrentObject<TestParent>();
    cursor_.Update();
    EXPECT_FALSE(cursor_.IsModified());
    cursor_.SetCurrentMember("Changed", Member("Title"), FWStringConverter::Neutral());
    EXPECT_EQ(cursor_.GetCurrentObject(), current);
    EXPECT_EQ(std::string(current->GetTitle()), "Changed");
    EXPECT_TRUE(cursor_.IsModified());
    EXPECT_EQ(std::string(dynamic_cast<TestParent*>(cursor_.GetOldObject())->GetTitle()), "A");
    cursor_.CancelUpdate();
    EXPECT_EQ(cursor_.GetCurrentObject(), current);
    EXPECT_EQ(std::string(current->GetTitle()), "A");
    EXPECT_EQ(context_->saves, 0);
}

// Posting writes the whole list to the context in one save that holds every title.
TEST_F(ListCursorTest, PostingAnUpdateSavesTheWholeList) {
    cursor_.Navigate(1);
    cursor_.Update();
    cursor_.SetCurrentMember("B2", Member("Title"), FWStringConverter::Neutral());
    cursor_.Post();
    EXPECT_EQ(context_->saves, 1);
    EXPECT_EQ(context_->Titles(), (std::vector<std::string>{"A", "B2", "C"}));
}

// After reopening over two objects, position 2 is the end. The insert there raises the cursor's
// count to 3, but the context gets D only at PostInsert.
TEST_F(ListCursorTest, AnInsertAtTheEndReachesTheContextOnlyWhenPosted) {
    context_->stored.pop_back();
    cursor_.Close();
    cursor_.Open();
    cursor_.Navigate(2);
    cursor_.Insert(Parent("D"));
    EXPECT_EQ(cursor_.GetPosition(), 2);
    EXPECT_EQ(cursor_.GetCount(), 3);
    EXPECT_EQ(context_->Titles(), (std::vector<std::string>{"A", "B"}));
    cursor_.PostInsert();
    EXPECT_EQ(context_->Titles(), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(Title(), "D");
}

// An insert at 0 puts D before A. Cancelling takes it out again, so A is back at 0 and the list is
// unchanged.
TEST_F(ListCursorTest, CancellingAnInsertBeforeTheFirstObjectRestoresTheList) {
    cursor_.Insert(Parent("D"));
    EXPECT_EQ(Title(), "D");
    cursor_.CancelInsert();
    EXPECT_EQ(cursor_.GetPosition(), 0);
    EXPECT_EQ(Title(), "A");
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A", "B", "C"}));
}

// After the last object is deleted, position 2 equals the new count, so the cursor is at the end.
// The delete is saved at once.
TEST_F(ListCursorTest, DeletingTheLastObjectLeavesTheCursorAtTheEndAndSaves) {
    cursor_.Navigate(2);
    cursor_.Delete();
    EXPECT_TRUE(cursor_.IsAtEnd());
    EXPECT_FALSE(cursor_.HasCurrentObject());
    EXPECT_EQ(cursor_.GetCount(), 2);
    EXPECT_EQ(context_->saves, 1);
    EXPECT_EQ(context_->Titles(), (std::vector<std::string>{"A", "B"}));
}

// The position stays at 1, and the object after the deleted one moves into it.
TEST_F(ListCursorTest, DeletingMovesTheNextObjectToThePosition) {
    cursor_.Navigate(1);
    cursor_.Delete();
    EXPECT_EQ(cursor_.GetPosition(), 1);
    EXPECT_EQ(Title(), "C");
}

// INT_MIN and INT_MAX clamp to 0 and to the count of 3.
TEST_F(ListCursorTest, NavigatingToExtremePositionsStopsAtTheEnds) {
    cursor_.Navigate(1);
    cursor_.Navigate(std::numeric_limits<int>::min());
    EXPECT_EQ(cursor_.GetPosition(), 0);
    cursor_.Navigate(std::numeric_limits<int>::max());
    EXPECT_EQ(cursor_.GetPosition(), 3);
    EXPECT_TRUE(cursor_.IsAtEnd());
    cursor_.Navigate(std::numeric_limits<int>::min());
    EXPECT_EQ(Title(), "A");
}

// Dropped, the object of another class would be gone from the store at the next save: the open
// fails as a failed load does, and the store keeps everything.
TEST_F(ListCursorTest, OpeningRefusesObjectsOfAnotherClassAndSavesNothing) {
    cursor_.Close();
    log_.Take();
    // A TestOther becomes the second stored object. The open then publishes only BeforeOpen, stays
    // closed, saves nothing and leaves all four objects in the store.
    context_->stored.insert(std::next(context_->stored.begin()), std::make_unique<TestOther>());
    EXPECT_EQ(RaisedText<FWEOperationFailed>([&] { cursor_.Open(); }),
              "load operation failed (an object of class TestOther outside every TestParent)");
    EXPECT_EQ(log_.Take(), Codes({E::BeforeOpen}));
    EXPECT_EQ(cursor_.GetState(), S::Closed);
    EXPECT_EQ(context_->saves, 0);
    EXPECT_EQ(context_->stored.size(), 4u);
}

TEST_F(ListCursorTest, AFailedLoadLeavesTheCursorClosed) {
    cursor_.Close();
    log_.Take();
    // The failed load raises with the context's reason and leaves the cursor closed. Once the
    // switch is cleared, the same cursor opens with its three objects.
    context_->failLoad = true;
    EXPECT_EQ(RaisedText<FWEOperationFailed>([&] { cursor_.Open(); }),
              "load operation failed (no such file)");
    EXPECT_EQ(log_.Take(), Codes({E::BeforeOpen}));
    EXPECT_EQ(cursor_.GetState(), S::Closed);
    context_->failLoad = false;
    cursor_.Open();
    EXPECT_EQ(cursor_.GetCount(), 3);
}

// The failed save stops after BeforePostInsert. The insert and its old object remain, so Post can
// be called again, and it then stores D first.
TEST_F(ListCursorTest, AFailedSaveLeavesThePostPending) {
    cursor_.Insert(Parent("D"));
    context_->failSave = true;
    log_.Take();
    EXPECT_EQ(RaisedText<FWEOperationFailed>([&] { cursor_.Post(); }), "save operation failed (disk full)");
    EXPECT_EQ(log_.Take(), Codes({E::BeforeValidate, E::Validate, E::BeforePostInsert}));
    EXPECT_EQ(cursor_.GetState(), S::Insert);
    EXPECT_NE(cursor_.GetOldObject(), nullptr);
    context_->failSave = false;
    cursor_.Post();
    EXPECT_EQ(context_->Titles(), (std::vector<std::string>{"D", "A", "B", "C"}));
}

// Where the deleted object stands, the titles the cursor keeps afterwards, and the title that
// takes its place.
struct FailedDeleteCase {
    const char* name;
    int position;
    std::vector<std::string> left;
    // The title of the object that takes the position, empty at the end.
    std::string next;
};

// The object is gone from the list even though it could not be saved: the count follows it, so
// the cursor never stands on a missing object, and the views hear of the deletion.
TEST(ListCursorTableTest, ADeleteWhoseSaveFailsKeepsCountAndCurrentObjectRight) {
    const std::vector<FailedDeleteCase> cases = {
        {"first object", 0, {"B", "C"}, "B"},
        {"middle object", 1, {"A", "C"}, "C"},
        {"last object", 2, {"A", "B"}, ""},
    };
    for (const FailedDeleteCase& test : cases) {
        SCOPED_TRACE(test.name);
        Scene scene;
        FWListCursor& cursor = scene.cursor;
        cursor.Navigate(test.position);
        scene.log.Take();
        scene.context->failSave = true;
        // Live counts the TestParent objects that exist. One fewer after the failed delete shows
        // that the deleted object is destroyed although its save failed.
        const int liveBefore = TestParent::Live;
        EXPECT_EQ(RaisedText<FWEOperationFailed>([&] { cursor.Delete(); }),
                  "save operation failed (disk full)");
        EXPECT_EQ(scene.log.Take(), Codes({E::BeforeDelete, E::Delete}));
        EXPECT_EQ(TestParent::Live, liveBefore - 1);
        EXPECT_EQ(cursor.GetState(), S::Browse);
        EXPECT_EQ(cursor.GetCount(), 2);
        EXPECT_EQ(cursor.GetPosition(), test.position);
        if (test.next.empty()) {
            EXPECT_TRUE(cursor.IsAtEnd());
            EXPECT_FALSE(cursor.HasCurrentObject());
        } else {
            ASSERT_TRUE(cursor.HasCurrentObject());
            ASSERT_NE(cursor.GetCurrentObject(), nullptr);
            EXPECT_EQ(std::string(cursor.GetCurrentObject<TestParent>()->GetTitle()), test.next);
        }
        // The context still holds what it had; the next successful save writes the list.
        EXPECT_EQ(scene.context->Titles(), (std::vector<std::string>{"A", "B", "C"}));
        // The walk stops at position 2, the count after the delete.
        std::vector<std::string> titles;
        cursor.Navigate(0);
        while (cursor.HasCurrentObject()) {
            titles.push_back(cursor.GetCurrentObject<TestParent>()->GetTitle());
            cursor.Navigate(cursor.GetPosition() + 1);
        }
        EXPECT_EQ(titles, test.left);
        EXPECT_EQ(cursor.GetPosition(), 2);
        // With saving restored, deleting the first object writes the list as it stands. In the
        // middle case, A and C are left, so the context ends with C only.
        scene.context->failSave = false;
        cursor.Navigate(0);
        cursor.Delete();
        EXPECT_EQ(scene.context->Titles(), std::vector<std::string>(test.left.begin() + 1, test.left.end()));
    }
}

// Without a context the list opens empty, and its object class comes from SetClass.
TEST(ListCursorWithoutContextTest, AnEmptyListOpensAtItsEnd) {
    RegisterCursorTestSchema();
    FWListCursor cursor;
    cursor.SetClass(TestParent::Class);
    cursor.Open();
    EXPECT_EQ(cursor.GetCount(), 0);
    EXPECT_TRUE(cursor.IsEmpty());
    EXPECT_TRUE(cursor.IsAtEnd());
    EXPECT_FALSE(cursor.HasCurrentObject());
    EXPECT_EQ(cursor.GetObjectClass(), TestParent::Class);
}

// Without a context the cursor itself keeps the objects across Close and Open, and Open resets the
// position to 0. Append moves to the end and inserts, so B is posted at 1.
TEST(ListCursorWithoutContextTest, ObjectsSurviveCloseAndOpen) {
    RegisterCursorTestSchema();
    FWListCursor cursor;
    cursor.SetClass(TestParent::Class);
    cursor.Open();
    cursor.Insert(Parent("A"));
    cursor.Post();
    cursor.Append(Parent("B"));
    cursor.Post();
    EXPECT_EQ(cursor.GetPosition(), 1);
    cursor.Close();
    cursor.Open();
    EXPECT_EQ(cursor.GetPosition(), 0);
    EXPECT_EQ(cursor.GetCount(), 2);
    EXPECT_EQ(std::string(cursor.GetCurrentObject<TestParent>()->GetTitle()), "A");
}

// Without a class, Insert(nullptr) has no class to make an object of and is denied. A given object
// of any class is accepted, and its class is reported.
TEST(ListCursorWithoutContextTest, WithoutAClassOnlyGivenObjectsCanBeInserted) {
    RegisterCursorTestSchema();
    FWListCursor cursor;
    cursor.Open();
    EXPECT_FALSE(cursor.CanInsert(nullptr));
    EXPECT_EQ(RaisedText<FWEOperationDenied>([&] { cursor.Insert(nullptr); }),
              "Insert denied (State: 0 at 0/0)");
    EXPECT_TRUE(cursor.CanInsert(std::make_unique<TestOther>().get()));
    cursor.Insert(std::make_unique<TestOther>());
    cursor.Post();
    EXPECT_EQ(cursor.GetCurrentClass(), TestOther::Class);
}

// Five objects live inside the block: each cursor's posted A, plus what its pending insert or
// update holds. Destroying both cursors deletes them all.
TEST(ListCursorLifetimeTest, DestroyingTheCursorDeletesItsObjectsAndAPendingEdit) {
    RegisterCursorTestSchema();
    const int before = TestParent::Live;
    {
        FWListCursor inserting;
        inserting.SetClass(TestParent::Class);
        inserting.Open();
        inserting.Insert(Parent("A"));
        inserting.Post();
        inserting.Insert(nullptr);
        FWListCursor updating;
        updating.SetClass(TestParent::Class);
        updating.Open();
        updating.Insert(Parent("A"));
        updating.Post();
        updating.Update();
        EXPECT_EQ(TestParent::Live, before + 5);
    }
    EXPECT_EQ(TestParent::Live, before);
}

// SetContext deletes the context it replaces at once, and the cursor deletes the one it holds when
// it is destroyed. WatchedContext sets its flag in its destructor.
TEST(ListCursorLifetimeTest, DestroyingTheCursorDeletesItsContext) {
    struct WatchedContext : MemoryContext {
        explicit WatchedContext(bool& deleted) : deleted_(deleted) {}
        ~WatchedContext() override { deleted_ = true; }
        bool& deleted_;
    };
    bool first = false;
    bool second = false;
    {
        FWListCursor cursor;
        cursor.SetContext(std::make_unique<WatchedContext>(first));
        cursor.SetContext(std::make_unique<WatchedContext>(second));
        EXPECT_TRUE(first);
        EXPECT_FALSE(second);
    }
    EXPECT_TRUE(second);
}

// A null member is named <NULL>, and a member of TestChild is refused both for setting and for
// reading. None of the refusals publishes anything beyond the update.
TEST_F(ListCursorTest, SettingAMemberNeedsAMemberOfTheCurrentClass) {
    const auto& neutral = FWStringConverter::Neutral();
    cursor_.Update();
    EXPECT_EQ(RaisedText<FWEBadMember>([&] { cursor_.SetCurrentMember("x", nullptr, neutral); }),
              "<NULL> is not a member of TestParent");
    FWMember* childName = TestMember(TestChild::Class, "Name");
    EXPECT_EQ(RaisedText<FWEBadMember>([&] { cursor_.SetCurrentMember("x", childName, neutral); }),
              "Name is not a member of TestParent");
    EXPECT_EQ(RaisedText<FWEBadMember>([&] { cursor_.GetCurrentMember(childName, neutral); }),
              "Name is not a member of TestParent");
    EXPECT_EQ(log_.Take(), Codes({E::BeforeUpdate, E::Update}));
}

// Reading a member needs no edit and writes it through the converter, so id 2 reads "2".
TEST_F(ListCursorTest, ReadingAMemberNeedsNoEdit) {
    cursor_.Navigate(1);
    EXPECT_EQ(cursor_.GetCurrentMember(Member("Title"), FWStringConverter::Neutral()), "B");
    EXPECT_EQ(cursor_.GetCurrentMember(Member("Id"), FWStringConverter::Neutral()), "2");
    EXPECT_EQ(cursor_.GetState(), S::Browse);
}

// An object of another class raises FWEBadCast and null raises FWECastFromNull; either way the
// update stays open.
TEST_F(ListCursorTest, SettingTheCurrentObjectChecksItsClass) {
    cursor_.Update();
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { cursor_.SetCurrentObject(std::make_unique<TestOther>()); }),
              "Cannot cast to TestParent");
    EXPECT_EQ(RaisedText<FWECastFromNull>([&] { cursor_.SetCurrentObject(nullptr); }),
              "Illegal cast from null value");
    EXPECT_EQ(cursor_.GetState(), S::Edit);
}

TEST_F(ListCursorTest, ASetCurrentObjectReplacesTheObjectAndCancelRestoresTheOldContents) {
    const int before = TestParent::Live;
    cursor_.Update();
    cursor_.SetCurrentObject(Parent("X", "other", 7));
    EXPECT_EQ(Title(), "X");
    EXPECT_TRUE(cursor_.IsModified());
    EXPECT_EQ(TestParent::Live, before + 1);  // the old copy and the new object; the replaced one is gone
    cursor_.Cancel();
    EXPECT_EQ(Title(), "A");
    EXPECT_EQ(TestParent::Live, before);
    // The current object itself only announces a change made in place.
    cursor_.Update();
    cursor_.GetCurrentObject<TestParent>()->SetTitle(FWString("A2"));
    log_.Take();
    // Handed the object it already holds, the cursor keeps it and only publishes the two events;
    // the post then saves A2.
    cursor_.SetCurrentObject(std::unique_ptr<FWObject>(cursor_.GetCurrentObject()));
    EXPECT_EQ(log_.Take(), Codes({E::BeforeSetCurrentObject, E::SetCurrentObject}));
    cursor_.Post();
    EXPECT_EQ(context_->Titles(), (std::vector<std::string>{"A2", "B", "C"}));
}

// Handed its own current object outside an edit and without AutoEdit, the cursor refuses, and the
// object stays the list's: the refusal deletes nothing that the list still holds.
TEST_F(ListCursorTest, ARefusedSetCurrentObjectOfTheCurrentObjectLeavesItToTheList) {
    // Live and the pointer stay unchanged, so the refused call neither deleted nor replaced the
    // list's object.
    const int before = TestParent::Live;
    FWObject* const current = cursor_.GetCurrentObject();
    EXPECT_EQ(RaisedText<FWEOperationDenied>(
                  [&] { cursor_.SetCurrentObject(std::unique_ptr<FWObject>(cursor_.GetCurrentObject())); }),
              "SetCurrentObject denied (State: 0 at 0/3 TestParent)");
    EXPECT_EQ(TestParent::Live, before);
    EXPECT_EQ(cursor_.GetCurrentObject(), current);
    EXPECT_EQ(Title(), "A");
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_EQ(Titles(), (std::vector<std::string>{"A", "B", "C"}));
}

// The typed form raises FWEBadCast when the current object is not of the requested class.
TEST_F(ListCursorTest, TheTypedCurrentObjectRaisesForAnotherClass) {
    EXPECT_NE(cursor_.GetCurrentObject<TestParent>(), nullptr);
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { cursor_.GetCurrentObject<TestChild>(); }),
              "Cannot cast to TestChild");
    EXPECT_EQ(cursor_.GetCurrentClass(), TestParent::Class);
    EXPECT_EQ(cursor_.GetObjectClass(), TestParent::Class);
}

// Locate moves to the first object whose member matches and publishes a navigation; without a
// match it moves to the end. A null FWUnsigned matches only a null id, so it finds B once B's id
// has been set null and posted.
TEST_F(ListCursorTest, LocateStandsOnTheFirstMatchOrAtTheEnd) {
    cursor_.Navigate(2);
    log_.Take();
    EXPECT_TRUE(cursor_.Locate<TestParent>(FWMemberEqual<TestParent>(&TestParent::GetId, FWUnsigned(2u))));
    EXPECT_EQ(cursor_.GetPosition(), 1);
    EXPECT_EQ(Title(), "B");
    EXPECT_EQ(log_.Take(), Codes({E::BeforeNavigate, E::Navigate}));
    EXPECT_FALSE(cursor_.Locate<TestParent>(FWMemberEqual<TestParent>(&TestParent::GetId, FWUnsigned(9u))));
    EXPECT_TRUE(cursor_.IsAtEnd());
    EXPECT_EQ(log_.Take(), Codes({E::BeforeNavigate, E::Navigate}));
    // Two nulls are equal.
    EXPECT_FALSE(cursor_.Locate<TestParent>(FWMemberEqual<TestParent>(&TestParent::GetId, FWUnsigned())));
    cursor_.Navigate(1);
    cursor_.Update();
    cursor_.GetCurrentObject<TestParent>()->SetId(FWUnsigned());
    cursor_.Post();
    EXPECT_TRUE(cursor_.Locate<TestParent>(FWMemberEqual<TestParent>(&TestParent::GetId, FWUnsigned())));
    EXPECT_EQ(cursor_.GetPosition(), 1);
}

struct EditableCase {
    const char* name;
    Action prepare;
    bool editable;
};

// IsEditable holds on an object when UpdateOnEdit and AllowUpdate are set, at the end when
// InsertOnEdit is set, and during an update. It is false when closed or over a read-only context.
TEST(ListCursorTableTest, EditabilityFollowsStatePositionAndOptions) {
    const std::vector<EditableCase> cases = {
        {"on an object", [](FWListCursor&) {}, true},
        {"on an object without UpdateOnEdit", [](FWListCursor& c) { c.UpdateOnEdit = false; }, false},
        {"on an object without AllowUpdate", [](FWListCursor& c) { c.AllowUpdate = false; }, false},
        {"at the end", [](FWListCursor& c) { c.Navigate(3); }, true},
        {"at the end without InsertOnEdit",
         [](FWListCursor& c) {
             c.Navigate(3);
             c.InsertOnEdit = false;
         },
         false},
        {"while editing", [](FWListCursor& c) { c.Update(); }, true},
        {"closed", [](FWListCursor& c) { c.Close(); }, false},
        {"read-only", [](FWListCursor& c) { static_cast<MemoryContext*>(c.GetContext())->readOnly = true; },
         false},
    };
    for (const EditableCase& test : cases) {
        SCOPED_TRACE(test.name);
        Scene scene;
        test.prepare(scene.cursor);
        EXPECT_EQ(scene.cursor.IsEditable(), test.editable);
    }
}

// Set maps a key to a position. Insert(1) moves positions from 1 upward by one, so 11 goes to 2
// and 12 to 3. Remove(2) drops the entry at 2, key 11, and moves later ones down, so 12 is back at
// 2.
TEST(ObjectIndexTest, PositionsFollowInsertsAndRemovals) {
    FWObjectIndex<unsigned> index;
    index.Set(10, 0);
    index.Set(11, 1);
    index.Set(12, 2);
    index.Insert(1);
    unsigned position = 0;
    ASSERT_TRUE(index.Find(10, position));
    EXPECT_EQ(position, 0u);
    ASSERT_TRUE(index.Find(11, position));
    EXPECT_EQ(position, 2u);
    index.Remove(2);
    EXPECT_FALSE(index.Find(11, position));
    ASSERT_TRUE(index.Find(12, position));
    EXPECT_EQ(position, 2u);
    index.Clear();
    EXPECT_TRUE(index.IsEmpty());
}

// GetObjectAt reads any position without moving or publishing, including the edited object with
// its new title. Outside 0 to count-1, or on a closed cursor, it returns null.
TEST_F(ListCursorTest, ReadingAnObjectByPositionNeitherMovesTheCursorNorPublishes) {
    cursor_.Navigate(1);
    cursor_.Update();
    cursor_.SetCurrentMember("B2", Member("Title"), FWStringConverter::Neutral());
    log_.Take();
    const std::vector<std::pair<int, const char*>> cases = {{0, "A"}, {1, "B2"}, {2, "C"}};
    for (const auto& [position, title] : cases) {
        SCOPED_TRACE(position);
        FWObject* object = cursor_.GetObjectAt(position);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(dynamic_cast<TestParent*>(object)->GetTitle(), title);
        EXPECT_EQ(cursor_.GetPosition(), 1);
    }
    EXPECT_EQ(cursor_.GetObjectAt(-1), nullptr);
    EXPECT_EQ(cursor_.GetObjectAt(3), nullptr);
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Edit);
    EXPECT_EQ(Title(), "B2");
    EXPECT_TRUE(log_.Take().empty());
    cursor_.Cancel();
    cursor_.Close();
    EXPECT_EQ(cursor_.GetObjectAt(0), nullptr);
}

}  // namespace
