// Ini persistence: the text that FWIniParser writes for a schema of the tests' own, reading it
// back, the version check, comments, line ends, blanks and line breaks in values, parse errors,
// the log line of an unknown option, and FWParsedContext on real files, alone and under a list
// cursor.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "FWClassRegistry.h"
#include "FWEnum.h"
#include "FWException.h"
#include "FWIniParser.h"
#include "FWListCursor.h"
#include "FWLogStream.h"
#include "FWParsedContext.h"
#include "FWStringUtils.h"
#include "FWTestTimeZone.h"
#include "FWTypedClass.h"
#include "fw_temp_tree.h"

// Numbered like the FWIniShade enum registered below, whose value names are what a text holds, as
// in Shade="Dark".
enum class IniShade : int { Light = 0, Medium = 1, Dark = 2 };
FW_DECLARE_ENUM_TEXT(IniShade)

namespace {

// The version of every parser here unless another is given; the expected texts begin with
// FileVersion=2.1 to match.
const char* const Version = "2.1";

// Casts to T or throws FWEBadCast with className as its text, which the ReadObject test sees as
// Cannot cast to IniChild.
template <class T>
const T& Of(const FWObject* object, const char* className) {
    const T* typed = dynamic_cast<const T*>(object);
    if (typed == nullptr) {
        FW_THROW(FWEBadCast, className);
    }
    return *typed;
}

// A child with a nested list of children of its own.
class IniChild : public FWObject {
public:
    using List = std::list<std::unique_ptr<IniChild>>;
    // Its address goes to FWTypedClass at registration; GetClass returns whatever it holds.
    inline static FWClass* Class = nullptr;

    IniChild() = default;
    explicit IniChild(const std::string& label) : label_(label) {}
    // Copies through Assign so that copying and assigning give the same deep copy.
    IniChild(const IniChild& other) : FWObject(other) { Assign(&other); }
    IniChild& operator=(const IniChild&) = delete;

    // New gives an empty object of this class, Clone a deep copy.
    std::unique_ptr<FWObject> New() const override { return std::make_unique<IniChild>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<IniChild>(*this); }
    void Assign(const FWObject* source) override {
        const IniChild& other = Of<IniChild>(source, "IniChild");
        // Without this check, clearing items_ would destroy the very list being copied.
        if (&other == this) {
            return;
        }
        label_ = other.label_;
        weight_ = other.weight_;
        // The old items are dropped and each item of the source copied, nested items included, so
        // no item is shared between the two.
        items_.clear();
        for (const auto& item : other.items_) {
            items_.push_back(std::make_unique<IniChild>(*item));
        }
    }
    bool IsEqual(const FWObject* other) const override {
        const IniChild& same = Of<IniChild>(other, "IniChild");
        // Sizes first, since FWObjectListsEqual is given only the start of the second list.
        return label_ == same.label_ && weight_ == same.weight_ && items_.size() == same.items_.size() &&
               FWObjectListsEqual(items_.begin(), items_.end(), same.items_.begin());
    }
    // Empties only the item list; label and weight keep their values.
    void Clear() override { items_.clear(); }
    FWClass* GetClass() const override { return Class; }

    FWString GetLabel() const { return label_; }
    void SetLabel(const FWString& label) { label_ = label; }
    FWInteger GetWeight() const { return weight_; }
    void SetWeight(const FWInteger& weight) { weight_ = weight; }
    // Returns the list itself; the registration reaches the Items list through this function.
    List& Items() { return items_; }

    // The item stays owned by items_; the returned pointer lives as long as the item stays in the
    // list.
    IniChild* AddItem(const std::string& label) {
        items_.push_back(std::make_unique<IniChild>(label));
        return items_.back().get();
    }

private:
    FWString label_;
    // Starts null; a text with no Weight line leaves it so.
    FWInteger weight_;
    List items_;
};

// Persistent and transient members of every kind, a persistent and a transient child list.
// The defaults of active, Comment, Count and Shade are not null.
class IniParent : public FWObject {
public:
    inline static FWClass* Class = nullptr;

    IniParent() = default;
    IniParent(const IniParent& other) : FWObject(other) { Assign(&other); }
    IniParent& operator=(const IniParent&) = delete;

    std::unique_ptr<FWObject> New() const override { return std::make_unique<IniParent>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<IniParent>(*this); }
    // Transient members and drafts are copied too, so a copy equals its source in IsEqual.
    void Assign(const FWObject* source) override {
        const IniParent& other = Of<IniParent>(source, "IniParent");
        if (&other == this) {
            return;
        }
        active_ = other.active_;
        changed_ = other.changed_;
        comment_ = other.comment_;
        count_ = other.count_;
        directory_ = other.directory_;
        name_ = other.name_;
        scratch_ = other.scratch_;
        shade_ = other.shade_;
        size_ = other.size_;
        tempId_ = other.tempId_;
        children_.clear();
        for (const auto& child : other.children_) {
            children_.push_back(std::make_unique<IniChild>(*child));
        }
        drafts_.clear();
        for (const auto& draft : other.drafts_) {
            drafts_.push_back(std::make_unique<IniChild>(*draft));
        }
    }
    // Compares transient members and drafts as well, which is why StoredSampleParent clears them
    // before comparing with what was read.
    bool IsEqual(const FWObject* other) const override {
        const IniParent& same = Of<IniParent>(other, "IniParent");
        return active_ == same.active_ && changed_ == same.changed_ && comment_ == same.comment_ &&
               count_ == same.count_ && directory_ == same.directory_ && name_ == same.name_ &&
               scratch_ == same.scratch_ && shade_ == same.shade_ && size_ == same.size_ &&
               tempId_ == same.tempId_ && children_.size() == same.children_.size() &&
               FWObjectListsEqual(children_.begin(), children_.end(), same.children_.begin()) &&
               drafts_.size() == same.drafts_.size() &&
               FWObjectListsEqual(drafts_.begin(), drafts_.end(), same.drafts_.begin());
    }
    // Empties both lists; all other members keep their values.
    void Clear() override {
        children_.clear();
        drafts_.clear();
    }
    FWClass* GetClass() const override { return Class; }

    FWBoolean GetActive() const { return active_; }
    void SetActive(const FWBoolean& value) { active_ = value; }
    FWDateTime GetChanged() const { return changed_; }
    void SetChanged(const FWDateTime& value) { changed_ = value; }
    FWString GetComment() const { return comment_; }
    void SetComment(const FWString& value) { comment_ = value; }
    FWInteger GetCount() const { return count_; }
    void SetCount(const FWInteger& value) { count_ = value; }
    FWString GetDirectory() const { return directory_; }
    void SetDirectory(const FWString& value) { directory_ = value; }
    FWString GetName() const { return name_; }
    void SetName(const FWString& value) { name_ = value; }
    FWString GetScratch() const { return scratch_; }
    void SetScratch(const FWString& value) { scratch_ = value; }
    FWVariable<IniShade> GetShade() const { return shade_; }
    void SetShade(const FWVariable<IniShade>& value) { shade_ = value; }
    FWUnsigned GetSize() const { return size_; }
    void SetSize(const FWUnsigned& value) { size_ = value; }
    FWUnsigned GetTempID() const { return tempId_; }
    void SetTempID(const FWUnsigned& value) { tempId_ = value; }
    IniChild::List& Children() { return children_; }
    IniChild::List& Drafts() { return drafts_; }

    IniChild* AddChild(const std::string& label) {
        children_.push_back(std::make_unique<IniChild>(label));
        return children_.back().get();
    }

private:
    // A member equal to its default is not written, so a text without its line reads back these
    // values.
    FWBoolean active_ = true;
    FWDateTime changed_;
    FWString comment_ = "none";
    FWInteger count_ = 7;
    FWString directory_;
    FWString name_;
    FWString scratch_;
    FWVariable<IniShade> shade_ = IniShade::Medium;
    FWUnsigned size_;
    FWUnsigned tempId_;
    IniChild::List children_;
    IniChild::List drafts_;
};

// A class whose name begins with the name of another one.
class IniParentSet : public FWObject {
public:
    inline static FWClass* Class = nullptr;

    std::unique_ptr<FWObject> New() const override { return std::make_unique<IniParentSet>(); }
    // Clone uses the implicit copy constructor, copying the title with the base.
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<IniParentSet>(*this); }
    // Throws through Of for an object of another class; otherwise only the title is copied.
    void Assign(const FWObject* source) override { title_ = Of<IniParentSet>(source, "IniParentSet").title_; }
    bool IsEqual(const FWObject* other) const override {
        return title_ == Of<IniParentSet>(other, "IniParentSet").title_;
    }
    FWClass* GetClass() const override { return Class; }

    FWString GetTitle() const { return title_; }
    void SetTitle(const FWString& value) { title_ = value; }

private:
    FWString title_;
};

// Once per test program.
void RegisterIniTestSchema() {
    // The lambda runs only when the static is first initialised, so later tests find the schema
    // already in the global registry.
    static const bool registered = [] {
        FWClassRegistry& registry = FWClassRegistry::Instance();
        const auto persistent = FWMemberStorage::Persistent;
        const auto transient = FWMemberStorage::Transient;

        FWClass* parent = registry.AddClass(
            std::make_unique<FWTypedClass<IniParent>>("IniParent", "FWObject", "", "", &IniParent::Class));
        auto& members = parent->GetMembers();
        // Registered out of name order: the writer follows the member index, not this list.
        members.push_back(std::make_unique<FWTypedClassMember<FWString, IniParent>>(
            "Name", parent, "FWString", persistent, true, &IniParent::GetName, &IniParent::SetName));
        // active is lower-case yet is written first: the written order ignores case.
        members.push_back(std::make_unique<FWTypedClassMember<FWBoolean, IniParent>>(
            "active", parent, "FWBoolean", persistent, false, &IniParent::GetActive, &IniParent::SetActive));
        members.push_back(std::make_unique<FWTypedClassMember<FWDateTime, IniParent>>(
            "Changed", parent, "FWDateTime", persistent, false, &IniParent::GetChanged,
            &IniParent::SetChanged));
        members.push_back(std::make_unique<FWTypedClassMember<FWString, IniParent>>(
            "Comment", parent, "FWString", persistent, false, &IniParent::GetComment,
            &IniParent::SetComment));
        members.push_back(std::make_unique<FWTypedClassMember<FWInteger, IniParent>>(
            "Count", parent, "FWInteger", persistent, false, &IniParent::GetCount, &IniParent::SetCount));
        members.push_back(std::make_unique<FWTypedClassMember<FWString, IniParent>>(
            "Directory", parent, "FWString", persistent, false, &IniParent::GetDirectory,
            &IniParent::SetDirectory));
        // Scratch and TempID are transient: never written, and logged and skipped when a text
        // names them.
        members.push_back(std::make_unique<FWTypedClassMember<FWString, IniParent>>(
            "Scratch", parent, "FWString", transient, false, &IniParent::GetScratch, &IniParent::SetScratch));
        // FWIniShade is the name of the enum added below, through which Shade is written and read
        // as a value name.
        members.push_back(std::make_unique<FWTypedClassMember<FWVariable<IniShade>, IniParent>>(
            "Shade", parent, "FWIniShade", persistent, false, &IniParent::GetShade, &IniParent::SetShade));
        members.push_back(std::make_unique<FWTypedClassMember<FWUnsigned, IniParent>>(
            "Size", parent, "FWUnsigned", persistent, false, &IniParent::GetSize, &IniParent::SetSize));
        members.push_back(std::make_unique<FWTypedClassMember<FWUnsigned, IniParent>>(
            "TempID", parent, "FWUnsigned", transient, false, &IniParent::GetTempID, &IniParent::SetTempID));
        // Drafts is transient: it is not written, and a section under it is a parse error;
        // Children, persistent, gives the IniParent\Children\IniChild sections.
        parent->GetMemberObjects().push_back(
            std::make_unique<FWTypedClassMemberObject<IniChild::List, IniParent>>(
                "Drafts", parent, "IniChild", transient, false, "n", &IniParent::Drafts));
        parent->GetMemberObjects().push_back(
            std::make_unique<FWTypedClassMemberObject<IniChild::List, IniParent>>(
                "Children", parent, "IniChild", persistent, false, "n", &IniParent::Children));

        FWClass* child = registry.AddClass(
            std::make_unique<FWTypedClass<IniChild>>("IniChild", "FWObject", "", "", &IniChild::Class));
        child->GetMembers().push_back(std::make_unique<FWTypedClassMember<FWString, IniChild>>(
            "Label", child, "FWString", persistent, true, &IniChild::GetLabel, &IniChild::SetLabel));
        child->GetMembers().push_back(std::make_unique<FWTypedClassMember<FWInteger, IniChild>>(
            "Weight", child, "FWInteger", persistent, false, &IniChild::GetWeight, &IniChild::SetWeight));
        // IniChild's own Items list holds IniChild again, which gives the nested Items sections of
        // the sample.
        child->GetMemberObjects().push_back(
            std::make_unique<FWTypedClassMemberObject<IniChild::List, IniChild>>(
                "Items", child, "IniChild", persistent, false, "n", &IniChild::Items));

        FWClass* set = registry.AddClass(std::make_unique<FWTypedClass<IniParentSet>>(
            "IniParentSet", "FWObject", "", "", &IniParentSet::Class));
        set->GetMembers().push_back(std::make_unique<FWTypedClassMember<FWString, IniParentSet>>(
            "Title", set, "FWString", persistent, false, &IniParentSet::GetTitle, &IniParentSet::SetTitle));
        registry.Sort();

        // Values 0 to 2 match IniShade's numbers, so a stored value maps to Light, Medium or Dark.
        auto shade = std::make_unique<FWEnum>("FWIniShade");
        shade->AddValue(0, "Light");
        shade->AddValue(1, "Medium");
        shade->AddValue(2, "Dark");
        registry.AddEnum(std::move(shade));
        registry.Sort();
        return true;
    }();
    (void)registered;
}

class IniTest : public ::testing::Test {
protected:
    // Registers the schema before each test; the Class pointers the objects report are handed to
    // the registry there.
    void SetUp() override { RegisterIniTestSchema(); }

    // Date-times are written in local time.
    ScopedTimeZone zone_{"UTC"};
};

// 2023-11-14 22:13:20 UTC.
constexpr FWTime SampleTime = 1700000000;

// A parent with a value in every persistent and transient member and both kinds of lists.
std::unique_ptr<IniParent> SampleParent() {
    // Every persistent member except Count differs from its default, and Count stays at 7, so it
    // is the only persistent one left out of SampleText.
    auto parent = std::make_unique<IniParent>();
    parent->SetActive(false);
    parent->SetChanged(SampleTime);
    // Empty differs from the default "none", so it is written as Comment="".
    parent->SetComment("");
    // Two blanks inside, which writing and reading both keep.
    parent->SetDirectory("/srv/My  Photos/");
    parent->SetName("Home");
    parent->SetScratch("kept in memory");
    parent->SetShade(IniShade::Dark);
    parent->SetSize(4294967295u);
    parent->SetTempID(9);
    IniChild* first = parent->AddChild("First");
    first->SetWeight(-3);
    first->AddItem("Inner");
    parent->AddChild("Second");
    // A transient list: Drafts never reaches the text.
    parent->Drafts().push_back(std::make_unique<IniChild>("Draft"));
    return parent;
}

// What SampleParent reads back as: the transient members and the transient list are not stored.
std::unique_ptr<IniParent> StoredSampleParent() {
    std::unique_ptr<IniParent> parent = SampleParent();
    parent->SetScratch("");
    // A default FWUnsigned is null, as TempID is on a new object.
    parent->SetTempID(FWUnsigned());
    parent->Drafts().clear();
    return parent;
}

// Members in case-insensitive name order, each child's section after its parent's members and a
// child's Items before the next child; a section names its path as class, list, class. Count,
// Scratch, TempID and Drafts have no line.
const std::string SampleText =
    "FileVersion=2.1\n"
    "\n[IniParent]\n\n"
    "active=\"false\"\n"
    "Changed=\"11/14/23 22:13:20\"\n"
    "Comment=\"\"\n"
    "Directory=\"/srv/My  Photos/\"\n"
    "Name=\"Home\"\n"
    "Shade=\"Dark\"\n"
    "Size=\"4294967295\"\n"
    "\n[IniParent\\Children\\IniChild]\n\n"
    "Label=\"First\"\n"
    "Weight=\"-3\"\n"
    "\n[IniParent\\Children\\IniChild\\Items\\IniChild]\n\n"
    "Label=\"Inner\"\n"
    "\n[IniParent\\Children\\IniChild]\n\n"
    "Label=\"Second\"\n";

// Write takes a list, so a single object is wrapped in one.
FWObjectList ListOf(std::unique_ptr<FWObject> object) {
    FWObjectList objects;
    objects.push_back(std::move(object));
    return objects;
}

// A fresh parser per call; exceptions from Parse pass through to the caller.
FWObjectList Parsed(const std::string& text, const std::string& version = Version) {
    FWIniParser parser(version);
    FWObjectList objects;
    parser.Parse(objects, text);
    return objects;
}

// A list has no index, so the iterator is advanced; the reference cast throws std::bad_cast on an
// object of another class.
const IniParent& ParentAt(const FWObjectList& objects, size_t index) {
    auto it = objects.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return dynamic_cast<const IniParent&>(**it);
}

// The text of the FWException that the action raises.
template <class Action>
std::string RaisedText(Action action) {
    // Only FWException is caught; any other exception leaves the test, and a normal return gives
    // the text no exception.
    try {
        action();
    } catch (const FWException& error) {
        return error.GetText();
    }
    return "no exception";
}

std::string ParseFailure(const std::string& text, const std::string& version = Version) {
    return RaisedText([&] { Parsed(text, version); });
}

// Runs body in a child process without root's right to ignore permission bits (as "nobody" when
// the tests run as root) and hands back the text it returned.
std::string RunUnprivileged(const std::function<std::string()>& body) {
    // The child writes its result into the pipe and the parent reads it back, as the child's
    // memory is its own after fork.
    int ends[2];
    if (pipe(ends) != 0) {
        return "pipe failed";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        std::string result;
        // Only a root process drops its rights; the group is changed first, since after setuid the
        // process may no longer change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            result = "cannot drop root";
        } else {
            result = body();
        }
        const ssize_t written = write(ends[1], result.data(), result.size());
        // _exit leaves the forked copy without running destructors or the test framework's exit
        // handling, which belong to the parent.
        _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    // The parent closes its write end so that read sees the end of file once the child has exited.
    close(ends[1]);
    std::string result = child < 0 ? "fork failed" : "";
    char buffer[4096];
    ssize_t got = 0;
    // On fork failure the loop is skipped and the failure text is returned.
    while (child > 0 && (got = read(ends[0], buffer, sizeof buffer)) > 0) {
        result.append(buffer, static_cast<size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    if (child > 0) {
        // Reaps the child so that it does not linger after the test.
        waitpid(child, &status, 0);
    }
    return result;
}

// A context on the file, owned by the caller until it is handed to a cursor.
std::unique_ptr<FWParsedContext> FileContext(const std::string& path, bool mustExist) {
    // The context owns a parser that expects Version; mustExist decides whether a missing file
    // fails a load.
    auto context = std::make_unique<FWParsedContext>(std::make_unique<FWIniParser>(Version));
    context->SetFile(path, mustExist);
    return context;
}

TEST_F(IniTest, ANewObjectIsWrittenAsItsHeaderAlone) {
    FWIniParser parser(Version);
    // A new object's members all equal their defaults, so only its header is written.
    EXPECT_EQ(parser.Write(ListOf(std::make_unique<IniParent>())), "FileVersion=2.1\n\n[IniParent]\n\n");
    // An empty list writes the version line alone.
    EXPECT_EQ(parser.Write(FWObjectList()), "FileVersion=2.1\n");
    // An empty version writes no FileVersion line at all.
    EXPECT_EQ(FWIniParser("").Write(ListOf(std::make_unique<IniChild>())), "\n[IniChild]\n\n");
}

TEST_F(IniTest, WritesChangedPersistentMembersInNameOrderAndChildrenAfterTheirParent) {
    FWIniParser parser(Version);
    // Writing a one-object list and writing the object directly give the same text.
    EXPECT_EQ(parser.Write(ListOf(SampleParent())), SampleText);
    EXPECT_EQ(parser.WriteObject(SampleParent().get()), SampleText);
}

TEST_F(IniTest, WritesTheObjectsOfAListInListOrder) {
    FWObjectList objects;
    objects.push_back(std::make_unique<IniChild>("b"));
    objects.push_back(std::make_unique<IniParentSet>());
    objects.push_back(std::make_unique<IniChild>("a"));
    // Objects of different classes keep the list's order; IniParentSet with a null title writes
    // its header only.
    EXPECT_EQ(FWIniParser(Version).Write(objects),
              "FileVersion=2.1\n"
              "\n[IniChild]\n\nLabel=\"b\"\n"
              "\n[IniParentSet]\n\n"
              "\n[IniChild]\n\nLabel=\"a\"\n");
}

TEST_F(IniTest, ReadsWrittenTextBackIntoEqualObjects) {
    FWObjectList objects;
    objects.push_back(SampleParent());
    // The middle object writes only a header, so a header alone must start a new object when read.
    objects.push_back(std::make_unique<IniParent>());
    objects.push_back(SampleParent());
    FWIniParser parser(Version);
    const std::string text = parser.Write(objects);

    const FWObjectList read = Parsed(text);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(read.front()->IsEqual(StoredSampleParent().get()));
    EXPECT_TRUE(ParentAt(read, 1).IsEqual(std::make_unique<IniParent>().get()));
    EXPECT_TRUE(read.back()->IsEqual(StoredSampleParent().get()));
    // Writing what was read gives the same text again.
    EXPECT_EQ(parser.Write(read), text);
}

TEST_F(IniTest, TheVersionLineMustDeclareTheExpectedVersion) {
    const char* const notSupported = "parse operation failed (version not supported)";
    const char* const missing = "parse operation failed (the FileVersion line is missing)";
    struct Case {
        const char* name;
        std::string expected;
        std::string text;
        const char* failure;  // null when the text is accepted
    };
    // The value may be quoted and padded and is compared exactly, case included; a blank before
    // the equals sign makes the line unrecognised, hence missing. An empty expected version
    // accepts only a text without the line.
    const Case cases[] = {
        {"same version", "2.1", "FileVersion=2.1\n[IniChild]\nLabel=\"x\"\n", nullptr},
        {"quoted, blanks after the equals sign", "2.1", "  FileVersion=  \"2.1\"  \n[IniChild]\nLabel=x\n",
         nullptr},
        {"comments and blank lines before it", "2.1", "; saved\n\n# by hand\nFileVersion=2.1\n[IniChild]\n",
         nullptr},
        {"other version", "2.1", "FileVersion=2.0\n[IniChild]\n", notSupported},
        {"version compared with its case", "v2", "FileVersion=V2\n[IniChild]\n", notSupported},
        {"blank before the equals sign", "2.1", "FileVersion =2.1\n[IniChild]\n", missing},
        {"no version line", "2.1", "[IniChild]\nLabel=x\n", missing},
        {"garbage in place of the version line", "2.1",
         "\x7f"
         "ELF\x02\x01 garbage\n",
         missing},
        {"no version expected, none given", "", "[IniChild]\nLabel=x\n", nullptr},
        {"no version expected, one given", "", "FileVersion=2.1\n[IniChild]\n", notSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FWIniParser parser(c.expected);
        FWObjectList objects;
        // The left-over object shows that Parse replaces the list: only the parsed object remains
        // on success, and nothing on failure.
        objects.push_back(std::make_unique<IniChild>("left over"));
        const std::string failure = RaisedText([&] { parser.Parse(objects, c.text); });
        if (c.failure == nullptr) {
            EXPECT_EQ(failure, "no exception");
            ASSERT_EQ(objects.size(), 1u);
            // GetVersionRead returns the version found, empty when none was expected and none
            // given.
            EXPECT_EQ(parser.GetVersionRead(), c.expected);
        } else {
            EXPECT_EQ(failure, c.failure);
            EXPECT_TRUE(objects.empty());
        }
    }
}

TEST_F(IniTest, ATextWithoutContentIsAnEmptyListForEveryVersion) {
    // With no section there is nothing to check the version against: even an expected version
    // passes without a FileVersion line, and the list is still emptied.
    for (const std::string text : {"", "\n\n", "; only a comment\r\n# another\n   \n"}) {
        for (const std::string version : {"", "2.0", "2.1"}) {
            SCOPED_TRACE(text + "|" + version);
            FWIniParser parser(version);
            FWObjectList objects;
            objects.push_back(std::make_unique<IniChild>("left over"));
            parser.Parse(objects, text);
            EXPECT_TRUE(objects.empty());
        }
    }
}

TEST_F(IniTest, CommentsAndBlankLinesAreSkippedAnywhere) {
    const std::string text =
        "; written by hand\n"
        "FileVersion=2.1\n"
        "# the parent\n"
        "[IniParent]\n"
        "; Name=\"commented out\"\n"
        "Name=\"Home\"\n"
        "\n"
        "   # indented comment\n"
        "[IniParent\\Children\\IniChild]\n"
        "Label=\"First\"\n";
    // Lines starting with ; or #, indented or not, are skipped, so the commented Name line does
    // not set Name.
    const FWObjectList objects = Parsed(text);
    ASSERT_EQ(objects.size(), 1u);
    const IniParent& parent = ParentAt(objects, 0);
    EXPECT_EQ(parent.GetName(), "Home");
    ASSERT_EQ(const_cast<IniParent&>(parent).Children().size(), 1u);
    EXPECT_EQ(const_cast<IniParent&>(parent).Children().front()->GetLabel(), "First");
}

TEST_F(IniTest, CarriageReturnLineEndsReadLikeLineFeeds) {
    std::string crlf;
    for (char c : SampleText) {
        // Each LF becomes CR LF; a CR left on a value would make the read object differ from the
        // stored one.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const FWObjectList objects = Parsed(crlf);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(objects.front()->IsEqual(StoredSampleParent().get()));
}

TEST_F(IniTest, ValuesKeepTheirBlanksAndLoseOnlyTheirLineBreaks) {
    struct Case {
        const char* name;
        std::string value;
        std::string written;  // between the quotes
        std::string read;
    };
    // A LF becomes one blank and CR LF two, hence one two  three; quotes inside are written bare
    // between the outer pair, and only that pair is taken off when read. Only the first equals
    // sign splits the line.
    const Case cases[] = {
        {"two blanks inside", "My  Photos", "My  Photos", "My  Photos"},
        {"blanks at both ends", "  padded  ", "  padded  ", "  padded  "},
        {"line feed and CR LF", "one\ntwo\r\nthree", "one two  three", "one two  three"},
        {"tab inside", "a\tb", "a\tb", "a\tb"},
        {"enclosed in quotes", "\"quoted\"", "\"quoted\"", "\"quoted\""},
        {"a single quote", "\"", "\"", "\""},
        {"equals sign", "a=b", "a=b", "a=b"},
    };
    FWIniParser parser(Version);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniParent parent;
        parent.SetDirectory(c.value);
        const std::string text = parser.WriteObject(&parent);
        EXPECT_EQ(text, "FileVersion=2.1\n\n[IniParent]\n\nDirectory=\"" + c.written + "\"\n");
        IniParent read;
        // ReadObject reads the text back into an existing object.
        parser.ReadObject(&read, text);
        EXPECT_EQ(read.GetDirectory(), c.read);
    }
}

TEST_F(IniTest, ANullMemberWithADefaultIsWrittenEmptyAndReadsBackNull) {
    IniParent parent;
    parent.SetComment("");
    parent.SetCount(FWInteger());
    FWIniParser parser(Version);
    // Comment and Count have non-null defaults, so the empty and the null value differ from them
    // and are written as an empty quoted value; read back, Comment is empty and Count null, not
    // "none" and 7.
    const std::string text = parser.WriteObject(&parent);
    EXPECT_EQ(text, "FileVersion=2.1\n\n[IniParent]\n\nComment=\"\"\nCount=\"\"\n");
    IniParent read;
    parser.ReadObject(&read, text);
    EXPECT_EQ(read.GetComment(), "");
    EXPECT_TRUE(read.GetCount().IsNull());
}

TEST_F(IniTest, NamesAreMatchedWithoutRegardToCase) {
    // Section, list and member names in any case, blanks around the equals sign and unquoted
    // values all read.
    const std::string text =
        "FileVersion=2.1\n"
        "[iniparent]\n"
        "NAME=Home\n"
        "ACTIVE = false\n"
        "shade=Dark\n"
        "[INIPARENT\\children\\IniChild]\n"
        "label=First\n"
        "[IniParent\\Children\\inichild\\ITEMS\\IniChild]\n"
        "Label=Inner\n"
        "[iniparent\\Children\\IniChild]\n"
        "Label=Second\n";
    const FWObjectList objects = Parsed(text);
    ASSERT_EQ(objects.size(), 1u);
    IniParent& parent = const_cast<IniParent&>(ParentAt(objects, 0));
    EXPECT_EQ(parent.GetName(), "Home");
    EXPECT_EQ(parent.GetActive(), FWBoolean(false));
    EXPECT_EQ(parent.GetShade(), FWVariable<IniShade>(IniShade::Dark));
    ASSERT_EQ(parent.Children().size(), 2u);
    EXPECT_EQ(parent.Children().front()->GetLabel(), "First");
    ASSERT_EQ(parent.Children().front()->Items().size(), 1u);
    EXPECT_EQ(parent.Children().front()->Items().front()->GetLabel(), "Inner");
    EXPECT_EQ(parent.Children().back()->GetLabel(), "Second");
}

TEST_F(IniTest, MemberLinesAfterAChildSectionBelongToThatChild) {
    // A member line sets the object of the latest section: Weight=5 goes to Inner, and First keeps
    // a null weight.
    const std::string text =
        "FileVersion=2.1\n"
        "[IniParent]\n"
        "Name=Home\n"
        "[IniParent\\Children\\IniChild]\n"
        "Label=First\n"
        "[IniParent\\Children\\IniChild\\Items\\IniChild]\n"
        "Label=Inner\n"
        "Weight=5\n";
    const FWObjectList objects = Parsed(text);
    IniParent& parent = const_cast<IniParent&>(ParentAt(objects, 0));
    ASSERT_EQ(parent.Children().size(), 1u);
    IniChild& first = *parent.Children().front();
    EXPECT_TRUE(first.GetWeight().IsNull());
    ASSERT_EQ(first.Items().size(), 1u);
    EXPECT_EQ(first.Items().front()->GetWeight(), FWInteger(5));
}

TEST_F(IniTest, ATopLevelClassWhoseNameBeginsWithThePreviousOneIsAnObjectOfItsOwn) {
    FWObjectList objects;
    auto parent = std::make_unique<IniParent>();
    parent->SetName("Home");
    objects.push_back(std::move(parent));
    auto set = std::make_unique<IniParentSet>();
    set->SetTitle("All");
    objects.push_back(std::move(set));
    FWIniParser parser(Version);

    // On reading, [IniParentSet] must start a new object, not be taken for a path under
    // [IniParent].
    const FWObjectList read = Parsed(parser.Write(objects));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read.front()->IsEqual(objects.front().get()));
    EXPECT_TRUE(read.back()->IsEqual(objects.back().get()));
}

TEST_F(IniTest, AnUnknownOrTransientKeyIsLoggedAndSkipped) {
    TempTree tree;
    // The log goes to a file in the temporary tree so that its lines can be read back.
    FWGlobalLog.Open(tree.Path("Velsum.log"), false);
    // Bogus is unknown, while TempID and Scratch are registered but transient and refused alike;
    // reading goes on, so Size after them still counts.
    const FWObjectList objects = Parsed(
        "FileVersion=2.1\n"
        "[IniParent]\n"
        "Name=Home\n"
        "Bogus=1\n"
        "TempID=9\n"
        "Scratch=x\n"
        "Size=12\n");
    FWGlobalLog.Close();

    ASSERT_EQ(objects.size(), 1u);
    IniParent expected;
    expected.SetName("Home");
    expected.SetSize(12);
    EXPECT_TRUE(objects.front()->IsEqual(&expected));

    std::vector<std::string> lines;
    FWSplit(tree.Read("Velsum.log"), lines, "\n");
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
        if (!line.empty()) {
            // After the time stamp and its blank.
            texts.push_back(line.substr(FWGlobalLog.FormatTimestamp().size() + 1));
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"ERROR: Invalid configuration option (Bogus)",
                                               "ERROR: Invalid configuration option (TempID)",
                                               "ERROR: Invalid configuration option (Scratch)"}));
}

TEST_F(IniTest, MalformedTextsFailWithTheOffendingLine) {
    struct Case {
        const char* name;
        std::string content;  // after the version line
        std::string line;
    };
    // The failure quotes the offending line trimmed of the blanks around it; a child section needs
    // its parent, a persistent list of that parent and a registered class.
    const Case cases[] = {
        {"header without closing bracket", "[IniParent\nName=x\n", "[IniParent"},
        {"empty header", "[IniParent]\n[ ]\n[IniParent]\n", "[ ]"},
        {"class not registered", "[NoSuchClass]\n", "[NoSuchClass]"},
        {"class name left empty", "[IniParent\\]\n", "[IniParent\\]"},
        {"member line before any header", "Name=x\n[IniParent]\n", "Name=x"},
        {"line without equals sign", "[IniParent]\n  just words  \n", "just words"},
        {"child path with one backslash", "[IniParent]\n[IniParent\\IniChild]\n", "[IniParent\\IniChild]"},
        {"child of an unknown list", "[IniParent]\n[IniParent\\Others\\IniChild]\n",
         "[IniParent\\Others\\IniChild]"},
        {"child of a transient list", "[IniParent]\n[IniParent\\Drafts\\IniChild]\n",
         "[IniParent\\Drafts\\IniChild]"},
        {"child of an unregistered class", "[IniParent]\n[IniParent\\Children\\Nothing]\n",
         "[IniParent\\Children\\Nothing]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseFailure("FileVersion=2.1\n" + c.content),
                  "parse operation failed (parse error: " + c.line + ")");
    }
}

TEST_F(IniTest, ObjectsCompletedBeforeAParseErrorStayInTheList) {
    FWIniParser parser(Version);
    FWObjectList objects;
    const std::string failure = RaisedText([&] {
        parser.Parse(
            objects,
            "FileVersion=2.1\n[IniChild]\nLabel=a\n[IniChild]\nLabel=b\n[IniChild]\nLabel=c\nbroken\n");
    });
    EXPECT_EQ(failure, "parse operation failed (parse error: broken)");
    // The third object, still open when the broken line came, is dropped; the two finished ones
    // stay.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(dynamic_cast<IniChild&>(*objects.front()).GetLabel(), "a");
    EXPECT_EQ(dynamic_cast<IniChild&>(*objects.back()).GetLabel(), "b");
}

// An empty header is a parse error, but like any header it first ends the object before it,
// which stays in the list with its children.
TEST_F(IniTest, AnEmptyHeaderKeepsTheObjectsCompletedBeforeIt) {
    struct Case {
        const char* name;
        std::string content;  // after the version line
        std::string header;
        std::vector<std::string> names;
        size_t children;  // of the last object kept
    };
    // Each case stops at the empty header: objects after it never start, and member lines after it
    // are never reached.
    const Case cases[] = {
        {"right after the first object",
         "[IniParent]\nName=first\n[]\n[IniParent]\nName=lost\n",
         "[]",
         {"first"},
         0},
        {"after the second object",
         "[IniParent]\nName=first\n[IniParent]\nName=second\n[ ]\n",
         "[ ]",
         {"first", "second"},
         0},
        {"after a child section",
         "[IniParent]\nName=first\n[IniParent\\Children\\IniChild]\nLabel=one\n[]\nName=lost\n",
         "[]",
         {"first"},
         1},
        {"before any object", "[]\n[IniParent]\nName=lost\n", "[]", {}, 0},
    };
    FWIniParser parser(Version);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FWObjectList objects;
        EXPECT_EQ(RaisedText([&] { parser.Parse(objects, "FileVersion=2.1\n" + c.content); }),
                  "parse operation failed (parse error: " + c.header + ")");
        std::vector<std::string> names;
        for (const auto& object : objects) {
            names.push_back(dynamic_cast<IniParent&>(*object).GetName());
        }
        EXPECT_EQ(names, c.names);
        if (!objects.empty()) {
            // An empty header after a child section keeps that child with its parent.
            EXPECT_EQ(dynamic_cast<IniParent&>(*objects.back()).Children().size(), c.children);
        }
    }
}

TEST_F(IniTest, ReadObjectTakesTheFirstObjectOrResetsToDefaults) {
    FWIniParser parser(Version);
    IniParent target;
    // Only the first of two objects is read.
    parser.ReadObject(&target, "FileVersion=2.1\n[IniParent]\nName=First\n[IniParent]\nName=Second\n");
    EXPECT_EQ(target.GetName(), "First");

    std::unique_ptr<IniParent> changed = SampleParent();
    // A text with no object resets every member to its default, transient ones and drafts
    // included, as IsEqual compares them all.
    parser.ReadObject(changed.get(), "; nothing stored\n");
    EXPECT_TRUE(changed->IsEqual(std::make_unique<IniParent>().get()));

    IniChild child("kept");
    // An object of another class is refused by the cast before the target changes.
    EXPECT_EQ(RaisedText([&] { parser.ReadObject(&child, "FileVersion=2.1\n[IniParent]\nName=x\n"); }),
              "Cannot cast to IniChild");
    EXPECT_EQ(child.GetLabel(), "kept");
}

// A child section whose path leaves out its parent is read as an object of its own: after the
// first object it is refused, not ignored, for the object read would be saved without it. The
// text gives the line of its section, counting every line before it (comments, blank lines,
// children, CR LF ends).
TEST_F(IniTest, ReadObjectRefusesALaterObjectOfAnotherClass) {
    const struct {
        const char* name;
        std::string text;
        int first;  // the line of the object's own section
        int line;
    } cases[] = {
        {"right after the object", "FileVersion=2.1\n[IniParent]\nName=x\n[Children\\IniChild]\n", 2, 4},
        {"after comments, blank lines and a child of its own, with CR LF ends",
         "FileVersion=2.1\r\n; a "
         "comment\r\n\r\n[IniParent]\r\nName=x\r\n\r\n[IniParent\\Children\\IniChild]\r\n"
         "\r\n# another\r\n[Children\\IniChild]\r\n",
         4, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FWIniParser parser(Version);
        std::unique_ptr<IniParent> target = SampleParent();
        // The text written before the failing read must be written again after it, so the target
        // is left unchanged.
        const std::string before = parser.WriteObject(target.get());
        EXPECT_EQ(RaisedText([&] { parser.ReadObject(target.get(), c.text); }),
                  "parse operation failed (an object of class IniChild outside every IniParent, line " +
                      std::to_string(c.line) + ")");
        EXPECT_EQ(parser.WriteObject(target.get()), before);
        // GetObjectLine gives the section line of each object found, by its place in the text, and
        // 0 past the last.
        EXPECT_EQ(parser.GetObjectLine(0), c.first);
        EXPECT_EQ(parser.GetObjectLine(1), c.line);
        EXPECT_EQ(parser.GetObjectLine(2), 0);
    }
}

class IniContextTest : public IniTest {
protected:
    // Each test gets a tree of its own for its files.
    TempTree tree_;
};

TEST_F(IniContextTest, SavesTheListAsTheParserWritesItAndLoadsItBack) {
    const std::string path = tree_.Path("Velsum.ini");
    std::unique_ptr<FWParsedContext> context = FileContext(path, true);
    EXPECT_EQ(context->GetFileName(), path);
    // A context just given a file is not read-only.
    EXPECT_FALSE(context->IsReadOnly());
    context->Save(ListOf(SampleParent()));
    EXPECT_EQ(tree_.Read("Velsum.ini"), SampleText);
    // Nothing is left beside the file.
    EXPECT_EQ(tree_.List(""), "Velsum.ini");

    FWObjectList objects;
    // The object already in the list is replaced by what is loaded.
    objects.push_back(std::make_unique<IniChild>("replaced"));
    FileContext(path, true)->Load(objects);
    ASSERT_EQ(objects.size(), 1u);
    // What was read equals the sample less its transient parts.
    EXPECT_TRUE(objects.front()->IsEqual(StoredSampleParent().get()));
}

TEST_F(IniContextTest, SavesAndLoadsASingleObject) {
    const std::string path = tree_.Path("Velsum.rule");
    // With mustExist false the save makes the file.
    FileContext(path, false)->SaveObject(SampleParent().get());
    EXPECT_EQ(tree_.Read("Velsum.rule"), SampleText);

    IniParent read;
    FileContext(path, true)->LoadObject(&read);
    EXPECT_TRUE(read.IsEqual(StoredSampleParent().get()));
}

TEST_F(IniContextTest, AContextWithoutAFileKeepsItsTextInMemory) {
    FWParsedContext context(std::make_unique<FWIniParser>(Version));
    // An empty file name keeps the saved text in the context instead of a file.
    context.SetFile("", true);
    FWObjectList saved;
    saved.push_back(SampleParent());
    saved.push_back(std::make_unique<IniParent>());
    context.Save(saved);
    FWObjectList loaded;
    context.Load(loaded);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(loaded.front()->IsEqual(StoredSampleParent().get()));
    EXPECT_TRUE(loaded.back()->IsEqual(saved.back().get()));
    // Nothing reaches the tree.
    EXPECT_EQ(tree_.List(""), "");

    // A new file setting empties the memory.
    context.SetFile("", true);
    context.Load(loaded);
    EXPECT_TRUE(loaded.empty());
}

TEST_F(IniContextTest, AMissingFileLoadsEmptyUnlessItMustExist) {
    const std::string path = tree_.Path("Velsum.cf");
    FWObjectList objects;
    objects.push_back(std::make_unique<IniParent>());
    // With mustExist false, a missing file loads as an empty list and resets an object to its
    // defaults.
    FileContext(path, false)->Load(objects);
    EXPECT_TRUE(objects.empty());

    auto reset = SampleParent();
    FileContext(path, false)->LoadObject(reset.get());
    EXPECT_TRUE(reset->IsEqual(std::make_unique<IniParent>().get()));

    EXPECT_EQ(RaisedText([&] { FileContext(path, true)->Load(objects); }),
              "load operation failed (Cannot open file " + path + " mode=read (No such file or directory))");
    // None of these loads makes the file.
    EXPECT_FALSE(tree_.Exists("Velsum.cf"));
}

TEST_F(IniContextTest, AFileThatExistsButCannotBeReadFailsTheLoad) {
    // Whether or not it must exist: an empty list in its place would be saved over it.
    tree_.MakeDirectory("Velsum.cf");
    for (const bool mustExist : {false, true}) {
        SCOPED_TRACE(mustExist);
        FWObjectList objects;
        // A directory fails at reading, not at opening, with its path named in front.
        EXPECT_EQ(RaisedText([&] { FileContext(tree_.Path("Velsum.cf"), mustExist)->Load(objects); }),
                  "load operation failed (" + tree_.Path("Velsum.cf") +
                      ": read operation failed (Is a directory))");
    }

    // A link whose file is gone is not taken for a missing file either.
    tree_.MakeLink(tree_.Path("gone.cf"), "linked.cf");
    FWObjectList objects;
    EXPECT_EQ(RaisedText([&] { FileContext(tree_.Path("linked.cf"), false)->Load(objects); }),
              "load operation failed (Cannot open file " + tree_.Path("linked.cf") +
                  " mode=read (No such file or directory))");

    // When the tests run as root the child runs as another user: the 0755 root lets it reach the
    // file, and the 0600 mode keeps it from reading.
    ASSERT_EQ(chmod(tree_.Root().c_str(), 0755), 0);
    tree_.WriteFile("Velsum.ini", SampleText, 0600);
    const std::string path = tree_.Path("Velsum.ini");
    const std::string failure = RunUnprivileged([&] {
        FWObjectList objects;
        return RaisedText([&] { FileContext(path, false)->Load(objects); });
    });
    EXPECT_EQ(failure, "load operation failed (Cannot open file " + path + " mode=read (Permission denied))");
    // The failed load leaves the file as it was.
    EXPECT_EQ(tree_.Read("Velsum.ini"), SampleText);
}

TEST_F(IniContextTest, AWrongVersionFailsTheLoadWithTheParseFailure) {
    tree_.WriteFile("Velsum.rule", "FileVersion=2.0\n\n[IniParent]\n\n");
    FWObjectList objects;
    // Named, since a parse failure says nothing of the file.
    EXPECT_EQ(RaisedText([&] { FileContext(tree_.Path("Velsum.rule"), true)->Load(objects); }),
              "load operation failed (" + tree_.Path("Velsum.rule") +
                  ": parse operation failed (version not supported))");
    EXPECT_TRUE(objects.empty());
}

TEST_F(IniContextTest, AFailedSaveRaisesAndLeavesThePreviousFile) {
    const std::string old = "FileVersion=2.1\n\n[IniParent]\n\nName=\"old\"\n";

    // The target is a directory: nothing is written over it and no temporary file stays.
    tree_.MakeDirectory("Velsum.ini");
    tree_.WriteFile("Velsum.ini/inside", old);
    // The save renames its new text onto the target; onto a directory that fails, and the new
    // text's file is gone afterwards.
    const std::string failure =
        RaisedText([&] { FileContext(tree_.Path("Velsum.ini"), false)->Save(ListOf(SampleParent())); });
    EXPECT_EQ(failure, "save operation failed (rename operation failed (Is a directory))");
    EXPECT_EQ(tree_.Read("Velsum.ini/inside"), old);
    EXPECT_EQ(tree_.List(""), "Velsum.ini");

    // A directory in which no new file may be made, and a file marked read-only.
    ASSERT_EQ(chmod(tree_.Root().c_str(), 0755), 0);
    tree_.MakeDirectory("locked");
    tree_.WriteFile("locked/Velsum.cf", old, 0666);
    // In locked the file is writable (0666) but the directory is 0555; in open the directory is
    // 0777 but the file is 0444. Both saves fail naming the file and leave it and its directory as
    // they were.
    ASSERT_EQ(chmod(tree_.Path("locked").c_str(), 0555), 0);
    tree_.MakeDirectory("open");
    ASSERT_EQ(chmod(tree_.Path("open").c_str(), 0777), 0);
    tree_.WriteFile("open/Velsum.cf", old, 0444);
    struct Case {
        const char* relative;
        std::string failure;
    };
    const Case cases[] = {
        {"locked/Velsum.cf", "save operation failed (Cannot open file " + tree_.Path("locked/Velsum.cf") +
                                 " mode=write (Permission denied))"},
        {"open/Velsum.cf", "save operation failed (Cannot open file " + tree_.Path("open/Velsum.cf") +
                               " mode=write (Permission denied))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::string path = tree_.Path(c.relative);
        EXPECT_EQ(RunUnprivileged([&] {
                      return RaisedText([&] { FileContext(path, false)->Save(ListOf(SampleParent())); });
                  }),
                  c.failure);
        // The file keeps its old text.
        EXPECT_EQ(tree_.Read(c.relative), old);
    }
    // No new file is left beside either one.
    EXPECT_EQ(tree_.List("locked"), "Velsum.cf");
    EXPECT_EQ(tree_.List("open"), "Velsum.cf");
}

TEST_F(IniContextTest, ASaveKeepsTheModeOfTheFileItReplaces) {
    tree_.WriteFile("Velsum.cf", "old", 0640);
    // Replacing the 0640 file keeps that mode.
    FileContext(tree_.Path("Velsum.cf"), true)->Save(ListOf(std::make_unique<IniParent>()));
    EXPECT_EQ(tree_.Read("Velsum.cf"), "FileVersion=2.1\n\n[IniParent]\n\n");
    EXPECT_EQ(tree_.Mode("Velsum.cf"), 0640u);

    // umask returns the old mask, put back after the save; under 022 the new file gets 0644.
    const mode_t mask = umask(022);
    FileContext(tree_.Path("new.cf"), false)->Save(FWObjectList());
    umask(mask);
    EXPECT_EQ(tree_.Mode("new.cf"), 0644u);
}

// A list cursor over a file refuses a section outside its class's with the line of the file
// where that section stands.
TEST_F(IniContextTest, AListCursorNamesTheLineOfASectionOfAnotherClass) {
    const std::string path = tree_.Path("Velsum.cf");
    tree_.WriteFile("Velsum.cf", SampleText + "\n[IniParent]\n\nName=\"Second\"\n\n[Children\\IniChild]\n");
    const int line = static_cast<int>(std::count(SampleText.begin(), SampleText.end(), '\n')) + 6;
    FWListCursor reader;
    reader.SetClass(IniParent::Class);
    // The cursor takes ownership of the context.
    reader.SetContext(FileContext(path, true));
    EXPECT_EQ(RaisedText([&] { reader.Open(); }),
              "load operation failed (an object of class IniChild outside every IniParent, line " +
                  std::to_string(line) + ")");
}

TEST_F(IniContextTest, AListCursorSavesEveryPostAndDeleteThroughItsContext) {
    const std::string path = tree_.Path("Velsum.cf");
    FWListCursor writer;
    writer.SetClass(IniParent::Class);
    writer.SetContext(FileContext(path, false));
    writer.Open();
    EXPECT_EQ(writer.GetCount(), 0);

    // Insert alone writes nothing; Post saves the whole list.
    writer.Insert(SampleParent());
    EXPECT_FALSE(tree_.Exists("Velsum.cf"));
    writer.Post();
    EXPECT_EQ(tree_.Read("Velsum.cf"), SampleText);

    // Append adds a new object, whose Name is set from text with the neutral converter before the
    // post.
    writer.Append(nullptr);
    writer.SetCurrentMember("Second", IniParent::Class->FindMember("Name"), FWStringConverter::Neutral());
    writer.Post();
    EXPECT_EQ(tree_.Read("Velsum.cf"), SampleText + "\n[IniParent]\n\nName=\"Second\"\n");
    writer.Close();

    FWListCursor reader;
    reader.SetClass(IniParent::Class);
    reader.SetContext(FileContext(path, true));
    reader.Open();
    ASSERT_EQ(reader.GetCount(), 2);
    EXPECT_TRUE(reader.GetCurrentObject()->IsEqual(StoredSampleParent().get()));
    // Deleting through the reader saves the list without the first object.
    reader.Delete();
    EXPECT_EQ(tree_.Read("Velsum.cf"), "FileVersion=2.1\n\n[IniParent]\n\nName=\"Second\"\n");
    reader.Close();

    // Reopening reads the file again, so the writer sees the reader's delete.
    writer.Open();
    ASSERT_EQ(writer.GetCount(), 1);
    EXPECT_EQ(writer.GetCurrentObject<IniParent>()->GetName(), "Second");
}

}  // namespace
