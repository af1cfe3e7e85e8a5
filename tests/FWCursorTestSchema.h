// The cursor tests' own schema: parents with a list of children, children with a nested list of
// items (children again), and a class that no cursor of the tests holds. Beside it an in-memory
// persistence context and a subscriber that records the published codes.
#pragma once

#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "FWClassRegistry.h"
#include "FWContext.h"
#include "FWException.h"
#include "FWNotification.h"
#include "FWObjectCursor.h"
#include "FWTypedClass.h"

class TestChild : public FWObject {
public:
    using List = std::list<std::unique_ptr<TestChild>>;
    // The address of this pointer is handed to its FWTypedClass in RegisterCursorTestSchema;
    // GetClass returns whatever it holds, so it is null before the schema is registered.
    inline static FWClass* Class = nullptr;
    // Objects alive now, so tests see what a cursor deletes and what it leaks.
    inline static int Live = 0;

    TestChild() { ++Live; }
    explicit TestChild(const std::string& name) : name_(name) { ++Live; }
    // A deep copy: every nested item is copied as well, and each copy counts in Live. Copying a
    // child with two items, for example, raises Live by three.
    TestChild(const TestChild& other) : FWObject(other), name_(other.name_) {
        ++Live;
        CopyItems(other);
    }
    // Copying onto an existing object goes through Assign, which checks the source's class.
    TestChild& operator=(const TestChild&) = delete;
    ~TestChild() override { --Live; }

    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestChild>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestChild>(*this); }
    // Replaces the name and all items with copies of the source's. Assigning an object to itself
    // returns early, because CopyItems clears its own list first. A source that is not a TestChild
    // throws FWEBadCast.
    void Assign(const FWObject* source) override {
        const TestChild& other = Of(source);
        if (&other == this) {
            return;
        }
        FWObject::Assign(source);
        name_ = other.name_;
        CopyItems(other);
    }
    // The sizes are compared first because FWObjectListsEqual is given only the start of the
    // second list. Equal sizes keep its walk inside that list.
    bool IsEqual(const FWObject* other) const override {
        const TestChild& same = Of(other);
        return name_ == same.name_ && items_.size() == same.items_.size() &&
               FWObjectListsEqual(items_.begin(), items_.end(), same.items_.begin());
    }
    // Only the items go; the name stays as it was.
    void Clear() override { items_.clear(); }
    FWClass* GetClass() const override { return Class; }
    // Messages are appended, never reset, and nested items add their own. An unnamed child holding
    // one unnamed item, for example, adds two "Name" messages.
    void Validate(FWNotificationList& messages) const override {
        if (name_.IsNull()) {
            messages.push_back(FWMessageValueRequired("Name"));
        }
        for (const auto& item : items_) {
            item->Validate(messages);
        }
    }

    FWString GetName() const { return name_; }
    void SetName(const FWString& name) { name_ = name; }
    List& Items() { return items_; }

private:
    // dynamic_cast also yields null for a null pointer, so a null object throws FWEBadCast just
    // like an object of another class.
    static const TestChild& Of(const FWObject* object) {
        const TestChild* typed = dynamic_cast<const TestChild*>(object);
        if (typed == nullptr) {
            FW_THROW(FWEBadCast, "TestChild");
        }
        return *typed;
    }
    // The list is cleared before copying, so Assign replaces the items rather than appending to
    // them. The old items leave Live as they are destroyed, and the copies join it.
    void CopyItems(const TestChild& other) {
        items_.clear();
        for (const auto& item : other.items_) {
            items_.push_back(std::make_unique<TestChild>(*item));
        }
    }

    FWString name_;
    List items_;
};

// A parent with a title, an owner, an id and a list of children, each of which carries its own
// nested items.
class TestParent : public FWObject {
public:
    inline static FWClass* Class = nullptr;
    inline static int Live = 0;

    TestParent() { ++Live; }
    // Starts with no children; AddChild or Children() fills the list.
    TestParent(const std::string& title, const std::string& owner, unsigned id)
        : title_(title), owner_(owner), id_(id) {
        ++Live;
    }
    // Copies every child deeply, together with the child's items; each new object counts in its
    // own class's Live.
    TestParent(const TestParent& other)
        : FWObject(other), title_(other.title_), owner_(other.owner_), id_(other.id_) {
        ++Live;
        CopyChildren(other);
    }
    TestParent& operator=(const TestParent&) = delete;
    ~TestParent() override { --Live; }

    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestParent>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestParent>(*this); }
    // A self-assignment returns before CopyChildren clears the list it would copy from. A
    // non-TestParent source throws FWEBadCast.
    void Assign(const FWObject* source) override {
        const TestParent& other = Of(source);
        if (&other == this) {
            return;
        }
        FWObject::Assign(source);
        title_ = other.title_;
        owner_ = other.owner_;
        id_ = other.id_;
        CopyChildren(other);
    }
    // The id takes part in equality even though its member is registered as Transient.
    bool IsEqual(const FWObject* other) const override {
        const TestParent& same = Of(other);
        return title_ == same.title_ && owner_ == same.owner_ && id_ == same.id_ &&
               children_.size() == same.children_.size() &&
               FWObjectListsEqual(children_.begin(), children_.end(), same.children_.begin());
    }
    void Clear() override { children_.clear(); }
    FWClass* GetClass() const override { return Class; }
    // Title and Owner are each reported when null, and then every child adds its own messages; the
    // id is never checked.
    void Validate(FWNotificationList& messages) const override {
        if (title_.IsNull()) {
            messages.push_back(FWMessageValueRequired("Title"));
        }
        if (owner_.IsNull()) {
            messages.push_back(FWMessageValueRequired("Owner"));
        }
        for (const auto& child : children_) {
            child->Validate(messages);
        }
    }

    FWString GetTitle() const { return title_; }
    void SetTitle(const FWString& title) { title_ = title; }
    FWString GetOwner() const { return owner_; }
    void SetOwner(const FWString& owner) { owner_ = owner; }
    FWUnsigned GetId() const { return id_; }
    void SetId(const FWUnsigned& id) { id_ = id; }
    TestChild::List& Children() { return children_; }

    // The returned pointer is owned by the list and stays valid until that child is removed, the
    // list is cleared, or Assign replaces the children.
    TestChild* AddChild(const std::string& name) {
        children_.push_back(std::make_unique<TestChild>(name));
        return children_.back().get();
    }

private:
    static const TestParent& Of(const FWObject* object) {
        const TestParent* typed = dynamic_cast<const TestParent*>(object);
        if (typed == nullptr) {
            FW_THROW(FWEBadCast, "TestParent");
        }
        return *typed;
    }
    // Clears first for the same reason as CopyItems: Assign must replace the children, not append
    // to them.
    void CopyChildren(const TestParent& other) {
        children_.clear();
        for (const auto& child : other.children_) {
            children_.push_back(std::make_unique<TestChild>(*child));
        }
    }

    FWString title_;
    FWString owner_;
    FWUnsigned id_;
    TestChild::List children_;
};

// A registered class that no cursor of the tests is made for.
class TestOther : public FWObject {
public:
    inline static FWClass* Class = nullptr;

    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestOther>(); }
    // The implicit copy constructor is used, and this class keeps no Live count.
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestOther>(*this); }
    FWClass* GetClass() const override { return Class; }
};

// Registers the schema the first time a test asks for it (once per test program).
inline void RegisterCursorTestSchema() {
    // A function-local static is initialised only once, even when several threads call this, so
    // every class is added to the registry a single time.
    static const bool registered = [] {
        FWClassRegistry& registry = FWClassRegistry::Instance();
        const auto persistent = FWMemberStorage::Persistent;

        // The last argument hands the registry the address of TestParent::Class.
        FWClass* parent = registry.AddClass(
            std::make_unique<FWTypedClass<TestParent>>("TestParent", "FWObject", "", "", &TestParent::Class));
        parent->GetMembers().push_back(std::make_unique<FWTypedClassMember<FWString, TestParent>>(
            "Title", parent, "FWString", persistent, true, &TestParent::GetTitle, &TestParent::SetTitle));
        parent->GetMembers().push_back(std::make_unique<FWTypedClassMember<FWString, TestParent>>(
            "Owner", parent, "FWString", persistent, true, &TestParent::GetOwner, &TestParent::SetOwner));
        // Id is the only transient member of the schema; Title and Owner are persistent.
        parent->GetMembers().push_back(std::make_unique<FWTypedClassMember<FWUnsigned, TestParent>>(
            "Id", parent, "FWUnsigned", FWMemberStorage::Transient, false, &TestParent::GetId,
            &TestParent::SetId));
        // Children is registered as a member object of class TestChild and is reached through the
        // Children() accessor.
        parent->GetMemberObjects().push_back(
            std::make_unique<FWTypedClassMemberObject<TestChild::List, TestParent>>(
                "Children", parent, "TestChild", persistent, false, "n", &TestParent::Children));

        FWClass* child = registry.AddClass(
            std::make_unique<FWTypedClass<TestChild>>("TestChild", "FWObject", "", "", &TestChild::Class));
        child->GetMembers().push_back(std::make_unique<FWTypedClassMember<FWString, TestChild>>(
            "Name", child, "FWString", persistent, true, &TestChild::GetName, &TestChild::SetName));
        // Items refers to TestChild from within TestChild itself, which gives the schema its
        // nesting.
        child->GetMemberObjects().push_back(
            std::make_unique<FWTypedClassMemberObject<TestChild::List, TestChild>>(
                "Items", child, "TestChild", persistent, false, "n", &TestChild::Items));

        registry.AddClass(
            std::make_unique<FWTypedClass<TestOther>>("TestOther", "FWObject", "", "", &TestOther::Class));
        // Sorted once all three classes have been added.
        registry.Sort();
        return true;
    }();
    (void)registered;
}

// Returns the registry's lookup result as it stands, so tests can use short names for members.
inline FWMember* TestMember(FWClass* cls, const std::string& name) {
    return cls->FindMember(name);
}
inline FWMemberObject* TestMemberObject(FWClass* cls, const std::string& name) {
    return cls->FindMemberObject(name);
}

// A persistence context in memory: it stores copies of what it is given and can be told to fail.
class MemoryContext : public FWContext {
public:
    // The context owns these objects; both Load and Save work only on clones of them.
    FWObjectList stored;
    int saves = 0;
    bool readOnly = false;
    bool failLoad = false;
    bool failSave = false;

    bool IsReadOnly() const override { return readOnly; }
    // With failLoad set, the exception is thrown before the caller's list is touched. Otherwise
    // the list is replaced by clones.
    void Load(FWObjectList& objects) override {
        if (failLoad) {
            FW_THROW(FWEOperationFailed, "load", "no such file");
        }
        objects.clear();
        for (const auto& object : stored) {
            objects.push_back(object->Clone());
        }
    }
    // All clones are made before stored is replaced. saves counts only saves that got this far, so
    // a failed save leaves both stored and saves unchanged.
    void Save(const FWObjectList& objects) override {
        if (failSave) {
            FW_THROW(FWEOperationFailed, "save", "disk full");
        }
        FWObjectList copies;
        for (const auto& object : objects) {
            copies.push_back(object->Clone());
        }
        stored = std::move(copies);
        ++saves;
    }
    // Assigns only the first stored object and does nothing when none is stored. failLoad is not
    // consulted here.
    void LoadObject(FWObject* object) override {
        if (!stored.empty()) {
            object->Assign(stored.front().get());
        }
    }
    // Replaces everything stored with one clone and counts a save. failSave and readOnly are not
    // consulted here.
    void SaveObject(const FWObject* object) override {
        stored.clear();
        stored.push_back(object->Clone());
        ++saves;
    }

    // The titles of the stored parents, in order.
    std::vector<std::string> Titles() const {
        std::vector<std::string> titles;
        for (const auto& object : stored) {
            // The cast is to a reference, so a stored object that is not a TestParent throws
            // std::bad_cast.
            titles.push_back(dynamic_cast<const TestParent&>(*object).GetTitle());
        }
        return titles;
    }
};

// Records the codes (and texts) of every notification it receives.
class EventLog : public FWSubscriber {
public:
    std::vector<int> codes;
    std::vector<std::string> texts;
    std::vector<FWNotificationSeverity> severities;

    // The three vectors grow together, one entry per notification, so equal indexes describe the
    // same notification.
    void Notify(const FWNotification& notification, FWPublisher*) override {
        codes.push_back(notification.GetCode());
        texts.push_back(notification.GetText());
        severities.push_back(notification.GetSeverity());
    }
    // The codes received since the last call.
    std::vector<int> Take() {
        std::vector<int> taken;
        taken.swap(codes);
        texts.clear();
        severities.clear();
        return taken;
    }
};

// Turns the expected events into ints so they can be compared directly with the result of
// EventLog::Take.
inline std::vector<int> Codes(std::initializer_list<FWCursorEvent> events) {
    std::vector<int> codes;
    for (FWCursorEvent event : events) {
        codes.push_back(static_cast<int>(event));
    }
    return codes;
}

// Runs the action and returns the text of the FWException it raises of class E; fails the test
// when it raises nothing or something else.
template <class E, class Action>
std::string RaisedText(Action action) {
    // Only the two catch clauses run. An exception outside FWException propagates to the test, and
    // a wrong or missing FWException comes back as a text that fails the comparison.
    try {
        action();
    } catch (const E& error) {
        return error.GetText();
    } catch (const FWException& error) {
        return "unexpected exception: " + error.GetText();
    }
    return "no exception";
}
