/*
 * Exercises the reflection layer: a process-wide registry of class descriptions, typed members
 * that reach data-class getters and setters, enumerations with registered value names, and
 * accessors that walk and edit child lists. A global test environment registers a small schema
 * once, before any test runs. The schema has TestNamed as base, TestItem and TestBox derived from
 * it, and the enumeration FWTestShade. Tests then look descriptions up by name through Find,
 * Member and Items, and act on objects mostly through those descriptions rather than through the
 * data classes. The registry is shared and keeps what it gets, so no test removes anything later
 * tests rely on, and rejected registrations are checked to leave it unchanged. Raised exceptions
 * are compared by their text through RaisedText.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FWClassRegistry.h"
#include "FWEnum.h"
#include "FWTestTimeZone.h"
#include "FWTypedClass.h"
#include "source_location.h"

// The tests' own schema: TestItem and TestBox derive from TestNamed; a box owns a list of items;
// an item has a shade. The enumerations stand at global scope, as the data model's do, so that
// their hooks do not hide the converter templates.
enum class TestShade : int { Light = 0, Medium = 1, Dark = 2 };
// Gives TestShade the text hooks used by FWEnumToString and FWEnumFromString; the Enumeration
// tests expect them to reach the names registered below under FWTestShade.
FW_DECLARE_ENUM_TEXT(TestShade)

// Has text hooks but no registered description.
enum class TestUnregistered : int { Zero = 0, One = 1 };
// Declared with the same hooks, but no FWEnum is ever registered for it, so the tests expect
// either conversion to raise FWEInternal.
FW_DECLARE_ENUM_TEXT(TestUnregistered)

namespace {

// Shorthand for the converter that every text call in these tests passes, so all cases read and
// write text the same way.
const FWStringConverter& Neutral() {
    return FWStringConverter::Neutral();
}

// The text of the exception of class E that the action raises; a marker when it raises none.
template <class E>
std::string RaisedText(const std::function<void()>& action) {
    // Only E is caught; any other exception escapes and fails the test through gtest. The marker
    // makes a missing throw show up as a mismatch in EXPECT_EQ instead of passing silently.
    try {
        action();
    } catch (const E& e) {
        return e.GetText();
    }
    return "<nothing raised>";
}

// The argument as T, or FWEBadCast with the class name.
template <class T>
const T* CastOrRaise(const FWObject* object, const char* className) {
    // dynamic_cast gives null both for a null argument and for an object of an unrelated class, so
    // both raise FWEBadCast; the tests read its text as "Cannot cast to " followed by className,
    // e.g. TestBox::Assign from a TestItem gives "Cannot cast to TestBox".
    const T* typed = dynamic_cast<const T*>(object);
    if (typed == nullptr) {
        FW_THROW(FWEBadCast, className);
    }
    return typed;
}

// Implements FWObject's virtuals by hand in the data model's pattern: New makes a default
// instance, Clone copies, Assign and IsEqual raise FWEBadCast for another class and chain to the
// base, Cast filters by dynamic_cast, and GetClass returns what registration stored in ClassInfo.
class TestNamed : public FWObject {
public:
    // Null until the schema environment registers TestNamed with the address of this slot; the
    // description then writes itself into it.
    static FWClass* ClassInfo;

    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestNamed>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestNamed>(*this); }
    void Assign(const FWObject* source) override {
        const TestNamed* other = CastOrRaise<TestNamed>(source, "TestNamed");
        // Assigning an object to itself returns early; the same guard matters more in TestBox,
        // whose Assign would otherwise clear the list it is about to copy from.
        if (other == this) {
            return;
        }
        // The root part is assigned before this class's own fields, so each level of the hierarchy
        // copies its own state in order.
        FWObject::Assign(source);
        name_ = other->name_;
        count_ = other->count_;
    }
    bool IsEqual(const FWObject* other) const override {
        const TestNamed* named = CastOrRaise<TestNamed>(other, "TestNamed");
        // Comparing with an object of an unrelated class raises rather than returning false, as
        // ClassDescription tests check through the descriptions.
        return FWObject::IsEqual(other) && name_ == named->name_ && count_ == named->count_;
    }
    FWObject* Cast(FWObject* object) const override { return dynamic_cast<TestNamed*>(object); }
    const FWObject* Cast(const FWObject* object) const override {
        return dynamic_cast<const TestNamed*>(object);
    }
    // Returns null until registration fills ClassInfo, which is how TestPlain, lacking this
    // override, stays unregistered.
    FWClass* GetClass() const override { return ClassInfo; }

    FWString GetName() const { return name_; }
    void SetName(const FWString& name) { name_ = name; }
    FWInteger GetCount() const { return count_; }
    void SetCount(const FWInteger& count) { count_ = count; }

private:
    // Both fields start null, which EmptyTextMakesEveryKindNull relies on when it expects a fresh
    // instance to report every member null.
    FWString name_;
    FWInteger count_;
};
FWClass* TestNamed::ClassInfo = nullptr;

// Adds Size and Shade over TestNamed; its Assign and IsEqual chain to TestNamed's, which repeats
// the class check against TestNamed.
class TestItem : public TestNamed {
public:
    static FWClass* ClassInfo;

    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestItem>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestItem>(*this); }
    void Assign(const FWObject* source) override {
        const TestItem* other = CastOrRaise<TestItem>(source, "TestItem");
        if (other == this) {
            return;
        }
        // The source already passed the TestItem check, so the TestNamed check inside this call
        // always succeeds here.
        TestNamed::Assign(source);
        size_ = other->size_;
        shade_ = other->shade_;
    }
    bool IsEqual(const FWObject* other) const override {
        const TestItem* item = CastOrRaise<TestItem>(other, "TestItem");
        return TestNamed::IsEqual(other) && size_ == item->size_ && shade_ == item->shade_;
    }
    FWObject* Cast(FWObject* object) const override { return dynamic_cast<TestItem*>(object); }
    const FWObject* Cast(const FWObject* object) const override {
        return dynamic_cast<const TestItem*>(object);
    }
    FWClass* GetClass() const override { return ClassInfo; }

    FWUnsigned GetSize() const { return size_; }
    void SetSize(const FWUnsigned& size) { size_ = size; }
    FWVariable<TestShade> GetShade() const { return shade_; }
    void SetShade(const FWVariable<TestShade>& shade) { shade_ = shade; }

private:
    FWUnsigned size_;
    // An FWVariable can be null apart from holding any of the three shades;
    // NullEnumerationIsNotTheFirstValue depends on that.
    FWVariable<TestShade> shade_;
};
FWClass* TestItem::ClassInfo = nullptr;

// Owns its items, as the data model's classes own their child lists.
class TestBox : public TestNamed {
public:
    static FWClass* ClassInfo;

    TestBox() = default;
    // Copies the TestNamed part and the two fields in the initializer list, then gives the new box
    // its own copies of every child.
    TestBox(const TestBox& other) : TestNamed(other), enabled_(other.enabled_), created_(other.created_) {
        CopyItems(other);
    }
    TestBox& operator=(const TestBox&) = delete;
    // Deletes every owned child through Clear.
    ~TestBox() override { Clear(); }

    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestBox>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestBox>(*this); }
    void Assign(const FWObject* source) override {
        const TestBox* other = CastOrRaise<TestBox>(source, "TestBox");
        // Without this return, Clear below would delete this box's children and CopyItems would
        // then copy from the emptied list, leaving the box with none.
        if (other == this) {
            return;
        }
        TestNamed::Assign(source);
        enabled_ = other->enabled_;
        created_ = other->created_;
        // Clearing first frees the old children and ensures the list ends with exactly the
        // source's children, in the source's order.
        Clear();
        CopyItems(*other);
    }
    bool IsEqual(const FWObject* other) const override {
        const TestBox* box = CastOrRaise<TestBox>(other, "TestBox");
        // FWObjectListsEqual gets only the begin of the second list, so the sizes are compared
        // first; e.g. boxes with two and three items are unequal before any item is compared.
        return TestNamed::IsEqual(other) && enabled_ == box->enabled_ && created_ == box->created_ &&
               items_.size() == box->items_.size() &&
               FWObjectListsEqual(items_.begin(), items_.end(), box->items_.begin());
    }
    FWObject* Cast(FWObject* object) const override { return dynamic_cast<TestBox*>(object); }
    const FWObject* Cast(const FWObject* object) const override {
        return dynamic_cast<const TestBox*>(object);
    }
    // Deletes each child and then empties the list, so no pointer to a deleted item remains in it.
    void Clear() override {
        for (TestItem* item : items_) {
            delete item;
        }
        items_.clear();
    }
    FWClass* GetClass() const override { return ClassInfo; }

    FWBoolean GetEnabled() const { return enabled_; }
    void SetEnabled(const FWBoolean& enabled) { enabled_ = enabled; }
    FWDateTime GetCreated() const { return created_; }
    void SetCreated(const FWDateTime& created) { created_ = created; }
    // Returned by reference so the Items member object registered below can insert and delete
    // children in place.
    std::list<TestItem*>& GetItems() { return items_; }

private:
    // Appends a new heap copy of each child made by TestItem's copy constructor, so the two boxes
    // never share an item; both callers start from an empty list.
    void CopyItems(const TestBox& other) {
        for (const TestItem* item : other.items_) {
            items_.push_back(new TestItem(*item));
        }
    }

    FWBoolean enabled_;
    FWDateTime created_;
    std::list<TestItem*> items_;
};
FWClass* TestBox::ClassInfo = nullptr;

// Holds its items through std::unique_ptr; not registered.
class TestShelf : public FWObject {
public:
    // Not registered and holding its children through std::unique_ptr, it serves the accessor
    // tests as an owning list whose member object has no owner description.
    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestShelf>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestShelf>(); }
    // The shelf's list itself owns the children, so an accessor's Delete must release an item to
    // the caller rather than only unlink it.
    std::list<std::unique_ptr<TestItem>>& GetItems() { return items_; }

private:
    std::list<std::unique_ptr<TestItem>> items_;
};

// Implements only what the root leaves abstract.
class TestPlain : public FWObject {
public:
    // With no GetClass override it reports a null class, which tests use as the unregistered
    // object that description calls reject.
    std::unique_ptr<FWObject> New() const override { return std::make_unique<TestPlain>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<TestPlain>(); }
};

// T and X are deduced from the getter and setter pointers; the member gets Persistent storage and
// is appended to the class's list, which owns it. The raw pointer returned lets a caller chain
// SetDescription or SetLabel onto the new member.
template <class T, class X>
FWMember* AddMember(FWClass* cls, const std::string& name, const std::string& typeName, bool required,
                    T (X::*getter)() const, void (X::*setter)(const T&)) {
    cls->GetMembers().push_back(std::make_unique<FWTypedClassMember<T, X>>(
        name, cls, typeName, FWMemberStorage::Persistent, required, getter, setter));
    return cls->GetMembers().back().get();
}

// Registered once per test program: the registry is process-wide and keeps what it gets.
class TestSchemaEnvironment : public ::testing::Environment {
public:
    // Registers bases before derived classes; derived ones name their base only by the string
    // "TestNamed".
    void SetUp() override {
        FWClassRegistry& registry = FWClassRegistry::Instance();

        // The registry takes ownership and returns the description; the ClassInfo slot lets
        // TestNamed::GetClass reach it. The tests expect the description text back with its tags
        // removed.
        FWClass* named = registry.AddClass(std::make_unique<FWTypedClass<TestNamed>>(
            "TestNamed", "FWObject", "Named thing", "<b>Anything</b> with a name", &TestNamed::ClassInfo));
        // Name is the only required member; its description has a tag and an entity, and the tests
        // expect it read back as "The name & nothing else".
        AddMember(named, "Name", "FWString", true, &TestNamed::GetName, &TestNamed::SetName)
            ->SetDescription("The <i>name</i> &amp; nothing else");
        AddMember(named, "Count", "FWInteger", false, &TestNamed::GetCount, &TestNamed::SetCount)
            ->SetLabel("Count");

        FWClass* item = registry.AddClass(std::make_unique<FWTypedClass<TestItem>>(
            "TestItem", "TestNamed", "Item", "", &TestItem::ClassInfo));
        AddMember(item, "Size", "FWUnsigned", false, &TestItem::GetSize, &TestItem::SetSize);
        // The type name is "FWTestShade", the name the enumeration is registered under below, not
        // the C++ name TestShade, which FindEnum does not find.
        AddMember(item, "Shade", "FWTestShade", false, &TestItem::GetShade, &TestItem::SetShade);

        FWClass* box = registry.AddClass(
            std::make_unique<FWTypedClass<TestBox>>("TestBox", "TestNamed", "Box", "", &TestBox::ClassInfo));
        AddMember(box, "Enabled", "FWBoolean", false, &TestBox::GetEnabled, &TestBox::SetEnabled);
        AddMember(box, "Created", "FWDateTime", false, &TestBox::GetCreated, &TestBox::SetCreated);
        // Added to the member-object list, not the member list, so FindMember("Items") finds
        // nothing; "TestItem" names the child class and "n" its cardinality.
        box->GetMemberObjects().push_back(
            std::make_unique<FWTypedClassMemberObject<std::list<TestItem*>, TestBox>>(
                "Items", box, "TestItem", FWMemberStorage::Persistent, false, "n", &TestBox::GetItems));
        registry.Sort();

        // Values and names match TestShade's enumerators one for one.
        auto shade = std::make_unique<FWEnum>("FWTestShade");
        shade->AddValue(0, "Light");
        shade->AddValue(1, "Medium");
        shade->AddValue(2, "Dark");
        registry.AddEnum(std::move(shade));
        registry.Sort();
    }
};

// gtest takes ownership of the environment and calls its SetUp before the first test; holding the
// result in a namespace-scope constant makes the registration happen during static initialization,
// before the tests run.
const ::testing::Environment* const Schema = ::testing::AddGlobalTestEnvironment(new TestSchemaEnvironment);

// A failed lookup records a failure naming the class and still returns null.
FWClass* Find(const std::string& name) {
    FWClass* cls = FWClassRegistry::Instance().FindClass(name);
    EXPECT_NE(cls, nullptr) << name;
    return cls;
}

// Records a failure naming both class and member when the member is found neither on the class nor
// on its bases.
FWMember* Member(const std::string& className, const std::string& memberName) {
    FWMember* member = Find(className)->FindMember(memberName);
    EXPECT_NE(member, nullptr) << className << "." << memberName;
    return member;
}

// Looked up afresh on each call; TestBox registers exactly one member object.
FWMemberObject* Items() {
    return Find("TestBox")->FindMemberObject("Items");
}

// Registry and name order

TEST(ClassRegistry, FindsClassesAndEnumerationsWithoutRegardToCase) {
    struct Case {
        std::string query;
        std::string found;  // empty: none
    };
    // Prefixes and extensions of a registered name find nothing; "FWObject" is only named as a
    // base and was never registered; an empty query finds nothing either.
    const Case classCases[] = {
        {"TestItem", "TestItem"}, {"testitem", "TestItem"}, {"TESTITEM", "TestItem"}, {"tESTbOX", "TestBox"},
        {"TestIte", ""},          {"TestItems", ""},        {"FWObject", ""},         {"", ""},
    };
    for (const Case& c : classCases) {
        const FWClass* cls = FWClassRegistry::Instance().FindClass(c.query);
        // Names are compared rather than pointers so a miss reads as an empty string in the
        // failure message.
        EXPECT_EQ(cls != nullptr ? std::string(cls->GetName()) : std::string(), c.found) << c.query;
    }
    const Case enumCases[] = {
        {"FWTestShade", "FWTestShade"},
        {"fwtestshade", "FWTestShade"},
        {"FWTESTSHADE", "FWTestShade"},
        {"FWTestShad", ""},
        {"TestShade", ""},
    };
    for (const Case& c : enumCases) {
        const FWEnum* enumeration = FWClassRegistry::Instance().FindEnum(c.query);
        EXPECT_EQ(enumeration != nullptr ? std::string(enumeration->GetTypeName()) : std::string(), c.found)
            << c.query;
    }
}

// Each data class reaches its description through the ClassInfo slot filled at registration; the
// expected description shows the tags removed from the registered text.
TEST(ClassRegistry, DataClassesReachTheirRegisteredDescriptions) {
    EXPECT_EQ(TestItem().GetClass(), Find("TestItem"));
    EXPECT_EQ(TestBox().GetClass(), Find("TestBox"));
    EXPECT_EQ(TestPlain().GetClass(), nullptr);
    EXPECT_EQ(Find("TestBox")->GetBaseName(), "TestNamed");
    EXPECT_EQ(Find("TestNamed")->GetLabel(), "Named thing");
    EXPECT_EQ(Find("TestNamed")->GetDescription(), "Anything with a name");
}

// "testITEM" collides with "TestItem" because lookups ignore case, so the registry rejects it with
// FWEInternal raised in FWClassRegistry.cpp. The rejected description was also given
// &TestItem::ClassInfo, so the check below relies on the slot being handed back, as the next test
// shows.
TEST(ClassRegistry, SecondRegistrationRaisesInternalErrorAndChangesNothing) {
    FWClassRegistry& registry = FWClassRegistry::Instance();
    FWClass* registered = Find("TestItem");
    const std::string text = RaisedText<FWEInternal>([&] {
        registry.AddClass(
            std::make_unique<FWTypedClass<TestItem>>("testITEM", "TestNamed", "", "", &TestItem::ClassInfo));
    });
    EXPECT_TRUE(IsInternalErrorIn(text, "FW/src/FWClassRegistry.cpp"));
    EXPECT_EQ(registry.FindClass("TestItem"), registered);
    // The rejected description is gone; the data class still reaches the registered one.
    EXPECT_EQ(TestItem().GetClass(), registered);

    // An enumeration named only in a different case is likewise rejected and the registered one
    // keeps its values; a null description is rejected too.
    EXPECT_THROW(registry.AddEnum(std::make_unique<FWEnum>("fwTestShade")), FWEInternal);
    EXPECT_EQ(registry.FindEnum("FWTestShade")->GetValueName(2), "Dark");
    EXPECT_THROW(registry.AddClass(nullptr), FWEInternal);
}

// Each description writes its address into the slot when built and puts back what it found there
// when destroyed, so nested lifetimes restore the outer one and finally null.
TEST(ClassRegistry, DescriptionHandsItsSlotBackWhenDeleted) {
    FWClass* slot = nullptr;
    {
        FWTypedClass<TestPlain> outer("Outer", "FWObject", "", "", &slot);
        EXPECT_EQ(slot, &outer);
        {
            FWTypedClass<TestPlain> inner("Inner", "FWObject", "", "", &slot);
            EXPECT_EQ(slot, &inner);
        }
        EXPECT_EQ(slot, &outer);
    }
    EXPECT_EQ(slot, nullptr);
}

// Cases compare as if lowercased: "_" (95) comes before "A" because "a" is 97. "Z" comes before
// byte 0x7f because "z" is 122. "A" and "a" are equal, so neither is less. A prefix precedes its
// extensions, and bytes above 0x7f precede ASCII.
TEST(NameOrder, IgnoresCaseOrdersPrefixesFirstAndHighBytesBeforeASCII) {
    struct Case {
        std::string a;
        std::string b;
        bool less;
    };
    const Case cases[] = {
        {"a", "B", true},        {"B", "a", false},   {"A", "a", false},    {"a", "A", false},
        {"abc", "ABD", true},    {"ab", "abc", true}, {"abc", "ab", false}, {"", "a", true},
        {"", "", false},         {"_", "A", true},    {"\x80x", "a", true}, {"a", "\xff", false},
        {"\xc3\xa9", "z", true}, {"Z", "\x7f", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWLessNoCase(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
    }
}

// Members and member objects

TEST(ClassDescription, FindsOwnAndInheritedMembersWithoutRegardToCase) {
    struct Case {
        std::string className;
        std::string query;
        std::string name;  // empty: none
        std::string typeName;
    };
    // Members declared on TestNamed are found through TestBox and TestItem, never the other way;
    // siblings do not see each other's members, and member objects are not members.
    const Case cases[] = {
        {"TestBox", "Enabled", "Enabled", "FWBoolean"},
        {"TestBox", "CREATED", "Created", "FWDateTime"},
        {"TestBox", "name", "Name", "FWString"},
        {"TestBox", "Count", "Count", "FWInteger"},
        {"TestItem", "size", "Size", "FWUnsigned"},
        {"TestItem", "Shade", "Shade", "FWTestShade"},
        {"TestItem", "Enabled", "", ""},
        {"TestNamed", "Size", "", ""},
        {"TestNamed", "Nam", "", ""},
        {"TestBox", "Items", "", ""},
    };
    for (const Case& c : cases) {
        const FWMember* member = Find(c.className)->FindMember(c.query);
        EXPECT_EQ(member != nullptr ? std::string(member->GetName()) : std::string(), c.name)
            << c.className << "." << c.query;
        if (member != nullptr) {
            EXPECT_EQ(member->GetTypeName(), c.typeName);
        }
    }
    // Member objects are also looked up without regard to case; TestItem has none.
    const FWMemberObject* items = Find("TestBox")->FindMemberObject("ITEMS");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->GetName(), "Items");
    EXPECT_EQ(items->GetClassName(), "TestItem");
    EXPECT_EQ(items->GetCardinality(), "n");
    EXPECT_EQ(Find("TestItem")->FindMemberObject("Items"), nullptr);
}

// The index merges TestNamed's Name and Count with TestBox's own Enabled and Created, ordered by
// name, while GetMembers holds only the two own members.
TEST(ClassDescription, IndexHoldsOwnAndInheritedMembersInNameOrder) {
    std::vector<std::string> names;
    for (const FWMember* member : Find("TestBox")->BuildMemberIndex()) {
        names.push_back(member->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Count", "Created", "Enabled", "Name"}));
    EXPECT_EQ(Find("TestItem")->BuildMemberObjectIndex().size(), 0u);
    EXPECT_EQ(Find("TestBox")->GetMembers().size(), 2u);
}

// The class is built outside the registry with no slot and has not been searched before, so the
// four threads' first lookups run at the same time. Each thread searches all 200 names, newest
// first, in lowercase; every search must find its member, 4 × 200 = 800 hits in all.
TEST(ClassDescription, FirstLookupsFromSeveralThreadsAllFindTheirMembers) {
    constexpr int MemberCount = 200;
    constexpr int ThreadCount = 4;
    FWTypedClass<TestPlain> cls("Wide", "FWObject", "", "", nullptr);
    for (int i = 0; i < MemberCount; ++i) {
        cls.GetMembers().push_back(std::make_unique<FWDummyMember>("M" + std::to_string(i)));
    }
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t) {
        threads.emplace_back([&cls, &found] {
            for (int i = MemberCount - 1; i >= 0; --i) {
                const FWMember* member = cls.FindMember("m" + std::to_string(i));
                if (member != nullptr && member->GetName() == "M" + std::to_string(i)) {
                    ++found;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(found.load(), MemberCount * ThreadCount);
    // After the concurrent lookups the index still holds exactly the 200 members, no more.
    EXPECT_EQ(cls.BuildMemberIndex().size(), static_cast<size_t>(MemberCount));
}

// Name found through TestItem still has TestNamed's description as owner; storage reads as an
// FWInteger holding the enumerator's underlying value, and an unset label reads as empty.
TEST(ClassDescription, MembersCarryTheirRegisteredAttributes) {
    const FWMember* name = Member("TestItem", "Name");
    EXPECT_EQ(name->GetOwner(), Find("TestNamed"));
    EXPECT_EQ(name->GetRequired(), FWBoolean(true));
    EXPECT_EQ(name->GetStorage(), FWInteger(static_cast<int>(FWMemberStorage::Persistent)));
    EXPECT_EQ(name->GetDescription(), "The name & nothing else");
    EXPECT_EQ(name->GetLabel(), "");
    EXPECT_EQ(Member("TestItem", "Count")->GetLabel(), "Count");
    EXPECT_EQ(Member("TestItem", "Count")->GetRequired(), FWBoolean(false));
}

TEST(ClassDescription, DerivationFollowsTheRegisteredBaseNames) {
    struct Case {
        std::string base;
        std::string other;
        bool isBase;
    };
    // IsBaseOf holds for a class and itself and from base to derived; it never holds upward or
    // between siblings.
    const Case cases[] = {
        {"TestNamed", "TestItem", true}, {"TestNamed", "TestNamed", true}, {"TestItem", "TestNamed", false},
        {"TestItem", "TestBox", false},  {"TestBox", "TestItem", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.base)->IsBaseOf(Find(c.other)), c.isBase) << c.base << " of " << c.other;
    }
    TestItem item;
    EXPECT_TRUE(Find("TestNamed")->IsInstance(&item));
    EXPECT_FALSE(Find("TestBox")->IsInstance(&item));
}

// TestPlain reports a null class, so testing it raises the same FWECastFromNull as passing null
// does.
TEST(ClassDescription, NullClassesAndUnregisteredObjectsRaiseCastFromNull) {
    const FWClass* named = Find("TestNamed");
    TestPlain plain;
    const std::function<void()> actions[] = {
        [&] { named->IsBaseOf(nullptr); },
        [&] { named->IsInstance(nullptr); },
        [&] { named->IsInstance(&plain); },
        [&] { Member("TestBox", "Name")->IsMemberOf(nullptr); },
    };
    for (const auto& action : actions) {
        EXPECT_EQ(RaisedText<FWECastFromNull>(action), "Illegal cast from null value");
    }
}

// Enabled is declared on TestBox only, so neither its base nor its sibling has it; Name, declared
// on TestNamed, is a member of TestItem through inheritance.
TEST(ClassDescription, MemberOfAnotherClassIsNoMemberOfIt) {
    const FWMember* enabled = Member("TestBox", "Enabled");
    const FWMember* name = Member("TestBox", "Name");
    EXPECT_TRUE(enabled->IsMemberOf(Find("TestBox")));
    EXPECT_FALSE(enabled->IsMemberOf(Find("TestItem")));
    EXPECT_FALSE(enabled->IsMemberOf(Find("TestNamed")));
    EXPECT_TRUE(name->IsMemberOf(Find("TestItem")));
    EXPECT_TRUE(Items()->IsMemberOf(Find("TestBox")));
    EXPECT_FALSE(Items()->IsMemberOf(Find("TestItem")));
    // What the cursors raise for such a member.
    EXPECT_EQ(FWEBadMember(__FILE__, __LINE__, enabled->GetName(), Find("TestItem")->GetName()).GetText(),
              "Enabled is not a member of TestItem");
}

// Typed member values

struct TextCase {
    std::string className;
    std::string member;
    std::string text;
    std::string stored;  // GetText afterwards
};

TEST(TypedMember, TextRoundTripsForEveryValueKind) {
    // Fixing the zone at UTC lets the date text round-trip unchanged on any host.
    ScopedTimeZone zone("UTC");
    // Text is kept as given, spaces included; "0x10" is read as hexadecimal and written back as
    // 16; "yes" and "no" become true and false; shade names must match exactly, so "dark" and
    // "Purple" both store value 0, which reads back as Light.
    const TextCase cases[] = {
        {"TestBox", "Name", "Box one", "Box one"},
        {"TestBox", "Name", " spaced ", " spaced "},
        {"TestBox", "Count", "-5", "-5"},
        {"TestBox", "Count", "0x10", "16"},
        {"TestItem", "Size", "42", "42"},
        {"TestBox", "Enabled", "yes", "true"},
        {"TestBox", "Enabled", "no", "false"},
        {"TestBox", "Created", "01/02/24 03:04:05", "01/02/24 03:04:05"},
        {"TestItem", "Shade", "Dark", "Dark"},
        {"TestItem", "Shade", "Medium", "Medium"},
        {"TestItem", "Shade", "dark", "Light"},
        {"TestItem", "Shade", "Purple", "Light"},
    };
    for (const TextCase& c : cases) {
        // A fresh instance per case keeps cases from seeing one another's values.
        const std::unique_ptr<FWObject> object = Find(c.className)->CreateInstance();
        const FWMember* member = Member(c.className, c.member);
        member->SetText(object.get(), c.text, Neutral());
        EXPECT_EQ(member->GetText(object.get(), Neutral()), c.stored) << c.member << " " << c.text;
        EXPECT_FALSE(member->IsNull(object.get())) << c.member << " " << c.text;
    }
}

// "017" is read as octal: 1 × 8 + 7 = 15. The date expectation is the value the converter gives
// that text under UTC.
TEST(TypedMember, TextReachesTheDataClassThroughItsSetter) {
    ScopedTimeZone zone("UTC");
    TestBox box;
    Member("TestBox", "Created")->SetText(&box, "01/02/24 03:04:05", Neutral());
    Member("TestBox", "Count")->SetText(&box, "017", Neutral());
    EXPECT_EQ(box.GetCreated(), FWDateTime(1704164645));
    EXPECT_EQ(box.GetCount(), FWInteger(15));
    TestItem item;
    Member("TestItem", "Shade")->SetText(&item, "Dark", Neutral());
    EXPECT_EQ(item.GetShade(), FWVariable<TestShade>(TestShade::Dark));
}

// Every kind starts null, becomes non-null when given text, and is made null again by empty text,
// which then reads back as an empty string.
TEST(TypedMember, EmptyTextMakesEveryKindNull) {
    const TextCase cases[] = {
        {"TestBox", "Name", "x", ""},
        {"TestBox", "Count", "1", ""},
        {"TestItem", "Size", "1", ""},
        {"TestBox", "Enabled", "1", ""},
        {"TestBox", "Created", "01/02/24 03:04:05", ""},
        {"TestItem", "Shade", "Dark", ""},
    };
    for (const TextCase& c : cases) {
        const std::unique_ptr<FWObject> object = Find(c.className)->CreateInstance();
        const FWMember* member = Member(c.className, c.member);
        EXPECT_TRUE(member->IsNull(object.get())) << c.member << " starts null";
        EXPECT_EQ(member->GetText(object.get(), Neutral()), "") << c.member;
        member->SetText(object.get(), c.text, Neutral());
        EXPECT_FALSE(member->IsNull(object.get())) << c.member;
        member->SetText(object.get(), "", Neutral());
        EXPECT_TRUE(member->IsNull(object.get())) << c.member;
        EXPECT_EQ(member->GetText(object.get(), Neutral()), c.stored) << c.member;
    }
}

// GetValueInto overwrites out with the null value rather than leaving Dark in it, and that null
// differs from Light even though Light is 0.
TEST(TypedMember, NullEnumerationIsNotTheFirstValue) {
    TestItem item;
    const FWMember* shade = Member("TestItem", "Shade");
    FWVariable<TestShade> out = TestShade::Dark;
    shade->GetValueInto(&item, out);
    EXPECT_TRUE(out.IsNull());
    EXPECT_NE(out, FWVariable<TestShade>(TestShade::Light));
    shade->SetText(&item, "Light", Neutral());
    EXPECT_FALSE(shade->IsNull(&item));
    EXPECT_EQ(item.GetShade(), FWVariable<TestShade>(TestShade::Light));
}

// Values read into variants are set onto a second item, including a null Count wrapped in a
// variant, and the two items must then compare equal.
TEST(TypedMember, VariantsCarryCopiesOfTheValue) {
    TestItem item;
    item.SetName("Pen");
    item.SetSize(7u);
    item.SetShade(TestShade::Medium);

    const FWVariant name = Member("TestItem", "Name")->GetValue(&item);
    EXPECT_EQ(name.GetValue<FWString>(), "Pen");
    const FWVariant size = Member("TestItem", "Size")->GetValue(&item);
    EXPECT_EQ(size.GetValue<FWUnsigned>(), FWUnsigned(7u));
    const FWVariant shade = Member("TestItem", "Shade")->GetValue(&item);
    EXPECT_EQ(shade.GetValue<FWVariable<TestShade>>(), FWVariable<TestShade>(TestShade::Medium));
    EXPECT_TRUE(Member("TestItem", "Count")->GetValue(&item).IsNull());

    TestItem other;
    Member("TestItem", "Name")->SetValue(&other, name);
    Member("TestItem", "Size")->SetValue(&other, size);
    Member("TestItem", "Shade")->SetValue(&other, shade);
    Member("TestItem", "Count")->SetValue(&other, FWVariant(FWInteger()));
    EXPECT_TRUE(other.IsEqual(&item));
}

// Reading a null Name overwrites "stale" with the null string, which compares equal to an empty
// one.
TEST(TypedMember, BaseValuesCopyInAndOutOfTheExactType) {
    TestBox box;
    box.SetEnabled(true);
    FWBoolean enabled;
    Member("TestBox", "Enabled")->GetValueInto(&box, enabled);
    EXPECT_EQ(enabled, FWBoolean(true));
    Member("TestBox", "Enabled")->SetValueFrom(&box, FWBoolean(false));
    EXPECT_EQ(box.GetEnabled(), FWBoolean(false));

    FWString name = "stale";
    Member("TestBox", "Name")->GetValueInto(&box, name);
    EXPECT_EQ(name, "");
    Member("TestBox", "Name")->SetValueFrom(&box, FWString("Crate"));
    EXPECT_EQ(box.GetName(), "Crate");
}

// The value must be exactly FWInteger: an FWUnsigned, an FWVariant passed where a plain value is
// expected, a variant holding a string, or an empty variant all raise naming FWInteger. Each
// action leaves the count at 3 and unsignedOut untouched.
TEST(TypedMember, ValuesOfAnotherTypeRaiseBadCastWithTheTypeName) {
    TestBox box;
    box.SetCount(3);
    const FWMember* count = Member("TestBox", "Count");
    FWUnsigned unsignedOut;
    FWVariant variantOut;
    const std::function<void()> actions[] = {
        [&] { count->GetValueInto(&box, unsignedOut); },
        [&] { count->GetValueInto(&box, variantOut); },
        [&] { count->SetValueFrom(&box, FWUnsigned(4u)); },
        [&] { count->SetValueFrom(&box, FWVariant(FWInteger(4))); },
        [&] { count->SetValue(&box, FWVariant(FWString("4"))); },
        [&] { count->SetValue(&box, FWVariant()); },
    };
    for (const auto& action : actions) {
        EXPECT_EQ(RaisedText<FWEBadCast>(action), "Cannot cast to FWInteger");
    }
    EXPECT_EQ(box.GetCount(), FWInteger(3));
    EXPECT_TRUE(unsignedOut.IsNull());
    // The object is checked before the value: on a TestBox, the TestItem member names TestItem; on
    // a TestItem it gets as far as the value and names FWTestShade, the registered type name.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { Member("TestItem", "Shade")->SetValueFrom(&box, FWInteger(1)); }),
              "Cannot cast to TestItem");
    TestItem item;
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { Member("TestItem", "Shade")->SetValueFrom(&item, FWInteger(1)); }),
              "Cannot cast to FWTestShade");
}

// Every operation through TestBox's Enabled member on a TestItem or on null raises naming TestBox,
// including cursors from the Items member object.
TEST(TypedMember, ObjectsOfAnotherClassRaiseBadCastWithTheOwnerName) {
    TestItem item;
    TestPlain plain;
    const FWMember* enabled = Member("TestBox", "Enabled");
    const FWMember* name = Member("TestBox", "Name");
    FWBoolean out;
    const std::function<void()> boxActions[] = {
        [&] { enabled->GetText(&item, Neutral()); },
        [&] { enabled->GetValue(&item); },
        [&] { enabled->SetText(&item, "1", Neutral()); },
        [&] { enabled->SetValue(&item, FWVariant(FWBoolean(true))); },
        [&] { enabled->GetValueInto(&item, out); },
        [&] { enabled->IsNull(&item); },
        [&] { enabled->SetValueFrom(&item, FWBoolean(true)); },
        [&] { enabled->GetText(nullptr, Neutral()); },
        [&] { enabled->SetText(nullptr, "1", Neutral()); },
        // The object is tested before the value.
        [&] { enabled->SetValueFrom(&item, FWInteger(1)); },
        [&] { Items()->Begin(&item); },
        [&] { Items()->End(nullptr); },
    };
    for (const auto& action : boxActions) {
        EXPECT_EQ(RaisedText<FWEBadCast>(action), "Cannot cast to TestBox");
    }
    // Name's owner is TestNamed, so it rejects TestPlain naming TestNamed yet accepts a TestItem.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { name->GetText(&plain, Neutral()); }), "Cannot cast to TestNamed");
    name->SetText(&item, "inherited", Neutral());
    EXPECT_EQ(item.GetName(), "inherited");
}

// Enumerations

TEST(Enumeration, ValueNamesConvertInBothDirections) {
    // A value with no registered name, such as 7, converts to empty text.
    EXPECT_EQ(FWEnumToString(TestShade::Dark, Neutral()), "Dark");
    EXPECT_EQ(FWEnumToString(static_cast<TestShade>(7), Neutral()), "");
    struct Case {
        std::string text;
        TestShade value;
    };
    // Only exact names convert; wrong case, a trailing space or an unknown name all give the zero
    // value, Light.
    const Case cases[] = {
        {"Light", TestShade::Light},  {"Medium", TestShade::Medium}, {"Dark", TestShade::Dark},
        {"dark", TestShade::Light},   {"DARK", TestShade::Light},    {"Dark ", TestShade::Light},
        {"Purple", TestShade::Light},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FWEnumFromString<TestShade>(c.text, Neutral()), c.value) << c.text;
    }
    FWVariable<TestShade> shade;
    shade.FromString("Medium", Neutral());
    EXPECT_EQ(shade.ToString(Neutral()), "Medium");
}

// Value 1 keeps its first name, One, and the name One keeps its first value, 1; "Uno" is not found
// and the names list ends with three entries. Unknown values give an empty name, unknown or
// differently cased names give 0, and no label or text is set.
TEST(Enumeration, DescriptionLooksValuesUpByExactName) {
    FWEnum enumeration("FWSample");
    enumeration.AddValue(3, "Three");
    enumeration.AddValue(1, "One");
    enumeration.AddValue(1, "Uno");
    enumeration.AddValue(5, "One");
    EXPECT_EQ(enumeration.GetValueName(1), "One");
    EXPECT_EQ(enumeration.GetValueName(2), "");
    EXPECT_EQ(enumeration.GetValue("Three"), 3);
    EXPECT_EQ(enumeration.GetValue("One"), 1);
    EXPECT_EQ(enumeration.GetValue("three"), 0);
    EXPECT_EQ(enumeration.GetValue("Uno"), 0);
    EXPECT_EQ(enumeration.GetValueLabel(1), "");
    EXPECT_EQ(enumeration.GetValueText(3), "");
    EXPECT_EQ(enumeration.GetValueNames().size(), 3u);
}

// A clone carries the type name only, with no values, and still compares equal, so equality here
// looks at the type name. Assign likewise takes the name but keeps "Kept"; New gives an empty type
// name, and FWEnum reports no class.
TEST(Enumeration, CopiesTakeTheTypeNameOnly) {
    const FWEnum* registered = FWClassRegistry::Instance().FindEnum("FWTestShade");
    ASSERT_NE(registered, nullptr);
    const std::unique_ptr<FWObject> clone = registered->Clone();
    const FWEnum* copy = dynamic_cast<const FWEnum*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeName(), "FWTestShade");
    EXPECT_TRUE(copy->GetValueNames().empty());
    EXPECT_TRUE(copy->IsEqual(registered));
    EXPECT_EQ(copy->GetClass(), nullptr);

    FWEnum other("FWOther");
    other.AddValue(1, "Kept");
    EXPECT_FALSE(other.IsEqual(registered));
    other.Assign(registered);
    EXPECT_TRUE(other.IsEqual(registered));
    EXPECT_EQ(other.GetValueName(1), "Kept");

    const std::unique_ptr<FWObject> fresh = registered->New();
    EXPECT_EQ(dynamic_cast<const FWEnum&>(*fresh).GetTypeName(), "");
    TestPlain plain;
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { other.Assign(&plain); }), "Cannot cast to FWEnum");
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { other.IsEqual(nullptr); }), "Cannot cast to FWEnum");
    EXPECT_EQ(other.Cast(&plain), nullptr);
    EXPECT_EQ(other.Cast(&other), &other);
}

// An enumeration with hooks but no registered description raises FWEInternal from FWEnum.cpp in
// both directions.
TEST(Enumeration, UnregisteredEnumerationRaisesInternalError) {
    const std::string text =
        RaisedText<FWEInternal>([] { FWEnumToString(TestUnregistered::One, Neutral()); });
    EXPECT_TRUE(IsInternalErrorIn(text, "FW/src/FWEnum.cpp"));
    EXPECT_THROW(FWEnumFromString<TestUnregistered>("One", Neutral()), FWEInternal);
}

// Objects through their description

TEST(ClassDescription, CopiesAndComparesObjectsWithoutKnowingTheirClass) {
    // The box is built, filled, copied and compared only through its description and member
    // objects.
    const FWClass* boxClass = Find("TestBox");
    const std::unique_ptr<FWObject> box = boxClass->CreateInstance();
    ASSERT_TRUE(boxClass->IsInstance(box.get()));
    Member("TestBox", "Name")->SetText(box.get(), "Crate", Neutral());
    // After Insert at the end, the accessor points at the inserted item, so Get below returns the
    // new child.
    std::unique_ptr<VirtualAccessor> end = Items()->End(box.get());
    end->Insert(Find("TestItem")->CreateInstance());
    Member("TestItem", "Size")->SetText(end->Get(), "9", Neutral());

    // Clone copies children deeply: the copy's first child is a different object, and changing its
    // size makes the boxes unequal, so IsEqual compares the children too.
    const std::unique_ptr<FWObject> copy = box->Clone();
    EXPECT_TRUE(copy->IsEqual(box.get()));
    const std::unique_ptr<VirtualAccessor> copied = Items()->Begin(copy.get());
    ASSERT_NE(copied->Get(), end->Get());
    Member("TestItem", "Size")->SetText(copied->Get(), "10", Neutral());
    EXPECT_FALSE(copy->IsEqual(box.get()));

    copy->Assign(box.get());
    EXPECT_TRUE(copy->IsEqual(box.get()));
    // New gives a default box of the same class, unequal to the filled one; the failed Assign and
    // IsEqual below leave the copy as it was.
    const std::unique_ptr<FWObject> fresh = box->New();
    EXPECT_FALSE(fresh->IsEqual(box.get()));
    EXPECT_EQ(fresh->GetClass(), boxClass);

    TestItem item;
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { copy->Assign(&item); }), "Cannot cast to TestBox");
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { copy->IsEqual(&item); }), "Cannot cast to TestBox");
    EXPECT_TRUE(copy->IsEqual(box.get()));
}

TEST(ClassDescription, CreatesDefaultInstancesOfTheDescribedClass) {
    // The lookup ignores case, and the instance equals a default TestItem; a dummy class creates
    // nothing.
    const std::unique_ptr<FWObject> item = Find("testitem")->CreateInstance();
    ASSERT_NE(dynamic_cast<TestItem*>(item.get()), nullptr);
    EXPECT_TRUE(item->IsEqual(TestItem().Clone().get()));
    EXPECT_EQ(FWDummyClass("TestItem").CreateInstance(), nullptr);
}

// Child lists and accessors

TEST(ListAccessor, WalksInsertsAndDeletesChildren) {
    TestBox box;
    const FWMemberObject* items = Items();
    // On an empty box Begin already equals End.
    std::unique_ptr<VirtualAccessor> position = items->Begin(&box);
    EXPECT_TRUE(position->IsEqual(items->End(&box).get()));

    auto pen = std::make_unique<TestItem>();
    TestItem* penAddress = pen.get();
    pen->SetName("Pen");
    // Insert takes ownership, leaving pen null, and leaves the accessor on the inserted item.
    position->Insert(std::move(pen));
    EXPECT_EQ(pen, nullptr);
    EXPECT_EQ(position->Get(), penAddress);
    ASSERT_EQ(box.GetItems().size(), 1u);

    auto ink = std::make_unique<TestItem>();
    ink->SetName("Ink");
    // Inserting at the accessor, which points at the pen, puts Ink before it and moves the
    // accessor to Ink.
    position->Insert(std::move(ink));  // before the pen
    std::unique_ptr<VirtualAccessor> end = items->End(&box);
    end->Insert(std::make_unique<TestItem>());  // after it
    // One step past the item just inserted at the end reaches End again.
    end->Increment();
    EXPECT_TRUE(end->IsEqual(items->End(&box).get()));

    std::vector<std::string> names;
    const std::unique_ptr<VirtualAccessor> last = items->End(&box);
    for (std::unique_ptr<VirtualAccessor> it = items->Begin(&box); !it->IsEqual(last.get());
         it->Increment()) {
        names.push_back(static_cast<TestItem*>(it->Get())->GetName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Ink", "Pen", ""}));

    // The clone starts at Ink; Increment and Decrement move it to the pen and back, and its
    // equality follows its position.
    std::unique_ptr<VirtualAccessor> copy = position->Clone();
    EXPECT_TRUE(copy->IsEqual(position.get()));
    copy->Increment();
    EXPECT_EQ(copy->Get(), penAddress);
    EXPECT_FALSE(copy->IsEqual(position.get()));
    copy->Decrement();
    EXPECT_TRUE(copy->IsEqual(position.get()));

    copy->Increment();
    // Delete hands the removed pen back to the caller and leaves the accessor on the next child,
    // the unnamed one.
    const std::unique_ptr<FWObject> removed = copy->Delete();
    EXPECT_EQ(removed.get(), penAddress);
    EXPECT_EQ(static_cast<TestItem*>(removed.get())->GetName(), "Pen");
    EXPECT_EQ(box.GetItems().size(), 2u);
    EXPECT_EQ(static_cast<TestItem*>(copy->Get())->GetName(), "");
}

TEST(ListAccessor, DeletingTheOnlyChildLeavesTheListEmptyAndTheChildAlive) {
    TestBox box;
    std::unique_ptr<VirtualAccessor> position = Items()->Begin(&box);
    auto only = std::make_unique<TestItem>();
    only->SetName("Only");
    position->Insert(std::move(only));
    // The removed child survives in the returned pointer, while the list is empty and the accessor
    // equals End.
    const std::unique_ptr<FWObject> removed = position->Delete();
    EXPECT_TRUE(box.GetItems().empty());
    EXPECT_TRUE(position->IsEqual(Items()->End(&box).get()));
    const TestItem* child = dynamic_cast<const TestItem*>(removed.get());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetName(), "Only");
}

TEST(ListAccessor, RefusedInsertKeepsTheObjectWithTheCaller) {
    TestBox box;
    std::unique_ptr<VirtualAccessor> position = Items()->Begin(&box);
    std::unique_ptr<FWObject> wrong = std::make_unique<TestBox>();
    // The class check comes before ownership is taken, so the rejected box stays with the caller
    // and the list is untouched; a null object is rejected the same way.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { position->Insert(std::move(wrong)); }),
              "Cannot cast to container member class");
    EXPECT_NE(wrong, nullptr);
    EXPECT_TRUE(box.GetItems().empty());
    EXPECT_TRUE(position->IsEqual(Items()->End(&box).get()));
    std::unique_ptr<FWObject> none;
    EXPECT_THROW(position->Insert(std::move(none)), FWEBadCast);
}

TEST(ListAccessor, ComparingWithAnotherKindOfAccessorRaisesBadCast) {
    TestBox box;
    const NullAccessor null;
    TestShelf shelf;
    FWTypedClassMemberObject<std::list<std::unique_ptr<TestItem>>, TestShelf> shelfItems(
        "Items", nullptr, "TestItem", FWMemberStorage::Persistent, false, "n", &TestShelf::GetItems);
    const std::unique_ptr<VirtualAccessor> boxBegin = Items()->Begin(&box);
    const std::unique_ptr<VirtualAccessor> shelfBegin = shelfItems.Begin(&shelf);
    // A list accessor compared with a NullAccessor, with an accessor over another list type, or
    // with null raises; one over the same list type on another box just compares unequal.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { boxBegin->IsEqual(&null); }), "Cannot cast to accessor type");
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { boxBegin->IsEqual(shelfBegin.get()); }),
              "Cannot cast to accessor type");
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { boxBegin->IsEqual(nullptr); }), "Cannot cast to accessor type");
    TestBox other;
    EXPECT_FALSE(boxBegin->IsEqual(Items()->Begin(&other).get()));
}

TEST(ListAccessor, MovesPastTheEndsRaiseOperationNotAvailable) {
    TestBox box;
    const std::unique_ptr<VirtualAccessor> end = Items()->End(&box);
    // On an empty list End is also Begin, so there is nothing to get, delete or step onto in
    // either direction.
    const std::function<void()> actions[] = {
        [&] { end->Get(); },
        [&] { end->Delete(); },
        [&] { end->Increment(); },
        [&] { end->Decrement(); },
    };
    const char* const texts[] = {"Operation get not available", "Operation delete not available",
                                 "Operation increment not available", "Operation decrement not available"};
    // Each action is paired with the text at the same index.
    for (size_t i = 0; i < std::size(actions); ++i) {
        EXPECT_EQ(RaisedText<FWEOperationNotAvailable>(actions[i]), texts[i]);
    }
    EXPECT_TRUE(end->IsEqual(Items()->Begin(&box).get()));
}

TEST(ListAccessor, OwningListsHandTheirChildrenOverOnDelete) {
    TestShelf shelf;
    FWTypedClassMemberObject<std::list<std::unique_ptr<TestItem>>, TestShelf> shelfItems(
        "Items", nullptr, "TestItem", FWMemberStorage::Persistent, false, "n", &TestShelf::GetItems);
    // Here the list's own unique_ptr owns the child; Get gives the raw pointer held at the front,
    // and Delete returns ownership to the caller.
    std::unique_ptr<VirtualAccessor> position = shelfItems.End(&shelf);
    position->Insert(std::make_unique<TestItem>());
    ASSERT_EQ(shelf.GetItems().size(), 1u);
    EXPECT_EQ(position->Get(), shelf.GetItems().front().get());
    const std::unique_ptr<FWObject> removed = position->Delete();
    EXPECT_NE(removed, nullptr);
    EXPECT_TRUE(shelf.GetItems().empty());
    // A list whose owner is unknown names nobody in its errors.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { shelfItems.Begin(nullptr); }), "Cannot cast to <unset>");
}

TEST(NullAccessor, EveryOperationButCloneAndIsEqualIsUnavailable) {
    // A dummy member object gives a NullAccessor for any object.
    FWDummyMemberObject dummy("Nothing");
    TestBox box;
    const std::unique_ptr<VirtualAccessor> null = dummy.Begin(&box);
    ASSERT_NE(dynamic_cast<NullAccessor*>(null.get()), nullptr);
    const std::function<void()> actions[] = {
        [&] { null->Decrement(); },
        [&] { null->Delete(); },
        [&] { null->Get(); },
        [&] { null->Increment(); },
        [&] { null->Insert(std::make_unique<TestItem>()); },
    };
    const char* const texts[] = {"Operation decrement not available", "Operation delete not available",
                                 "Operation get not available", "Operation increment not available",
                                 "Operation insert not available"};
    for (size_t i = 0; i < std::size(actions); ++i) {
        EXPECT_EQ(RaisedText<FWEOperationNotAvailable>(actions[i]), texts[i]);
    }
    // Clone keeps the kind, and any two NullAccessors compare equal, even one made for a null
    // object. Compared the other way round from the list accessors at 912, a NullAccessor against
    // a list accessor gives false instead of raising.
    EXPECT_NE(dynamic_cast<NullAccessor*>(null->Clone().get()), nullptr);
    EXPECT_TRUE(null->IsEqual(dummy.End(nullptr).get()));
    EXPECT_FALSE(null->IsEqual(Items()->Begin(&box).get()));
}

// The description classes themselves

TEST(Descriptions, RefuseToBeCreatedOrCopiedThroughTheRoot) {
    // Descriptions cannot be made or copied through FWObject's New and Clone; each raises
    // FWEBadCast naming its own description class.
    const FWClass* box = Find("TestBox");
    const FWMember* name = Member("TestBox", "Name");
    const std::function<void()> actions[] = {
        [&] { box->New(); },    [&] { box->Clone(); },   [&] { name->New(); },
        [&] { name->Clone(); }, [&] { Items()->New(); }, [&] { Items()->Clone(); },
    };
    const char* const texts[] = {"Cannot cast to FWClass",        "Cannot cast to FWClass",
                                 "Cannot cast to FWMember",       "Cannot cast to FWMember",
                                 "Cannot cast to FWMemberObject", "Cannot cast to FWMemberObject"};
    for (size_t i = 0; i < std::size(actions); ++i) {
        EXPECT_EQ(RaisedText<FWEBadCast>(actions[i]), texts[i]);
    }
}

TEST(Descriptions, MembersCompareEveryFieldButTheOwner) {
    using NameMember = FWTypedClassMember<FWString, TestNamed>;
    // a and b differ only in owner, and still compare equal; a change of label case alone makes
    // them unequal.
    NameMember a("Name", Find("TestNamed"), "FWString", FWMemberStorage::Persistent, true,
                 &TestNamed::GetName, &TestNamed::SetName);
    NameMember b("Name", Find("TestBox"), "FWString", FWMemberStorage::Persistent, true, &TestNamed::GetName,
                 &TestNamed::SetName);
    a.SetLabel("Label");
    b.SetLabel("Label");
    EXPECT_TRUE(a.IsEqual(&b));
    b.SetLabel("LAbel");
    EXPECT_FALSE(a.IsEqual(&b));

    // Each entry differs from a in exactly one field: storage, required, name case or type name.
    const NameMember differing[] = {
        {"Name", nullptr, "FWString", FWMemberStorage::Transient, true, &TestNamed::GetName,
         &TestNamed::SetName},
        {"Name", nullptr, "FWString", FWMemberStorage::Persistent, false, &TestNamed::GetName,
         &TestNamed::SetName},
        {"name", nullptr, "FWString", FWMemberStorage::Persistent, true, &TestNamed::GetName,
         &TestNamed::SetName},
        {"Name", nullptr, "FWInteger", FWMemberStorage::Persistent, true, &TestNamed::GetName,
         &TestNamed::SetName},
    };
    for (const NameMember& other : differing) {
        // The array is const, so each entry is copied before it gets the same label as a, leaving
        // only its one differing field.
        NameMember labelled = other;
        labelled.SetLabel("Label");
        EXPECT_FALSE(a.IsEqual(&labelled)) << other.GetName() << " " << other.GetTypeName();
    }
    const FWDummyMember key("Name");
    EXPECT_FALSE(a.IsEqual(&key));

    // Although equality ignores the owner, Assign copies it, so b takes a's owner.
    b.Assign(&a);
    EXPECT_TRUE(b.IsEqual(&a));
    EXPECT_EQ(b.GetOwner(), a.GetOwner());
    TestPlain plain;
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { a.IsEqual(&plain); }), "Cannot cast to FWMember");
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { a.Assign(Items()); }), "Cannot cast to FWMember");
    EXPECT_EQ(a.Cast(&plain), nullptr);
    EXPECT_EQ(a.Cast(&b), &b);
}

TEST(Descriptions, MemberObjectsCompareEveryFieldButTheOwner) {
    using BoxItems = FWTypedClassMemberObject<std::list<TestItem*>, TestBox>;
    // Unlike a, b has no owner, and they still compare equal, as a does with the registered member
    // object.
    BoxItems a("Items", Find("TestBox"), "TestItem", FWMemberStorage::Persistent, false, "n",
               &TestBox::GetItems);
    BoxItems b("Items", nullptr, "TestItem", FWMemberStorage::Persistent, false, "n", &TestBox::GetItems);
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_TRUE(a.IsEqual(Items()));
    // The comparison is made after markup is removed and entities decoded, so the new description
    // differs; a cardinality of "1" instead of "n" differs too.
    b.SetDescription("<i>Things</i> &lt;n&gt;");
    EXPECT_FALSE(a.IsEqual(&b));
    EXPECT_EQ(b.GetDescription(), "Things <n>");
    BoxItems one("Items", nullptr, "TestItem", FWMemberStorage::Persistent, false, "1", &TestBox::GetItems);
    EXPECT_FALSE(a.IsEqual(&one));
    a.Assign(&b);
    EXPECT_TRUE(a.IsEqual(&b));
    EXPECT_EQ(a.GetOwner(), nullptr);
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { a.IsEqual(Member("TestBox", "Name")); }),
              "Cannot cast to FWMemberObject");
}

// A dummy member has only a name: its attributes are null, it reads empty and null, GetValueInto
// leaves out at 5, writes change nothing, and it is a member of no class.
TEST(Descriptions, DummyMembersHoldOnlyANameAndReadAsNull) {
    FWDummyMember dummy("Anything");
    TestBox box;
    EXPECT_EQ(dummy.GetName(), "Anything");
    EXPECT_TRUE(dummy.GetRequired().IsNull());
    EXPECT_TRUE(dummy.GetStorage().IsNull());
    EXPECT_EQ(dummy.GetText(&box, Neutral()), "");
    EXPECT_TRUE(dummy.GetValue(&box).IsEmpty());
    EXPECT_TRUE(dummy.IsNull(&box));
    FWInteger out = 5;
    dummy.GetValueInto(&box, out);
    EXPECT_EQ(out, FWInteger(5));
    dummy.SetText(&box, "x", Neutral());
    dummy.SetValueFrom(&box, FWString("x"));
    EXPECT_EQ(box.GetName(), "");
    EXPECT_FALSE(dummy.IsMemberOf(Find("TestBox")));
}

TEST(Descriptions, ClassesCompareTextsAndMembersInOrder) {
    FWClass* slot = nullptr;
    // Both descriptions fill the same slot; b is destroyed first and hands a's address back, then
    // a hands back null.
    FWTypedClass<TestPlain> a("Plain", "FWObject", "Label", "<b>Help</b>", &slot);
    FWTypedClass<TestPlain> b("Plain", "FWObject", "Label", "<b>Help</b>", &slot);
    EXPECT_TRUE(a.IsEqual(&b));
    // Members are compared in order, as are member objects, so adding one to only one class makes
    // them unequal.
    a.GetMembers().push_back(std::make_unique<FWDummyMember>("One"));
    EXPECT_FALSE(a.IsEqual(&b));
    b.GetMembers().push_back(std::make_unique<FWDummyMember>("One"));
    EXPECT_TRUE(a.IsEqual(&b));
    b.GetMemberObjects().push_back(std::make_unique<FWDummyMemberObject>("List"));
    EXPECT_FALSE(a.IsEqual(&b));
    const FWDummyClass key("Plain");
    EXPECT_FALSE(a.IsEqual(&key));

    FWNotificationList messages;
    b.Validate(messages);
    EXPECT_TRUE(messages.empty());
    // The member lookup on an unregistered description ignores case as the registered ones do.
    EXPECT_EQ(b.FindMember("one"), b.GetMembers().front().get());

    // A class with members cannot take another's, since members cannot be copied.
    FWDummyClass target("Target");
    // Taking a class with members raises, since members cannot be copied, and the target keeps its
    // name; once b is cleared, Assign takes its name and its description without the tags.
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { target.Assign(&b); }), "Cannot cast to FWMember");
    EXPECT_EQ(target.GetName(), "Target");
    b.Clear();
    EXPECT_TRUE(b.GetMembers().empty());
    EXPECT_TRUE(b.GetMemberObjects().empty());
    // After Clear the lookup finds nothing, so no member removed by Clear is found any more.
    EXPECT_EQ(b.FindMember("one"), nullptr);
    target.Assign(&b);
    EXPECT_EQ(target.GetName(), "Plain");
    EXPECT_EQ(target.GetDescription(), "Help");
    TestPlain plain;
    EXPECT_EQ(RaisedText<FWEBadCast>([&] { target.IsEqual(&plain); }), "Cannot cast to FWClass");
    EXPECT_EQ(target.Cast(&plain), nullptr);
}

// FWObject's defaults: Assign copies nothing, IsEqual holds even against null, Cast returns its
// argument unchanged, Clear and Validate do nothing, and GetClass gives null.
TEST(RootObject, DoesNothingOfItsOwn) {
    TestPlain plain;
    TestPlain other;
    FWObject& root = plain;
    root.Assign(&other);
    EXPECT_TRUE(root.IsEqual(&other));
    EXPECT_TRUE(root.IsEqual(nullptr));
    EXPECT_EQ(root.Cast(static_cast<FWObject*>(&other)), &other);
    EXPECT_EQ(root.Cast(static_cast<const FWObject*>(&other)), &other);
    root.Clear();
    EXPECT_EQ(root.GetClass(), nullptr);
    FWNotificationList messages;
    root.Validate(messages);
    EXPECT_TRUE(messages.empty());
}

}  // namespace
