// The editors' test class: a registered record with a member of every kind the editors handle
// (text, number, flag, enumeration, date) and required ones among them, and an in-memory list
// cursor over a few records.
#pragma once

#include <memory>
#include <string>

#include "FWClassRegistry.h"
#include "FWEnum.h"
#include "FWException.h"
#include "FWListCursor.h"
#include "FWTypedClass.h"

// The numbers must stay in step with the values that RegisterEditorTestSchema gives the
// "FWEditorMode" enumeration: 0 "On Request", 1 "Interval", 2 "Time-Of-Day".
enum class EditorMode { OnRequest = 0, Interval = 1, TimeOfDay = 2 };
FW_DECLARE_ENUM_TEXT(EditorMode)

using FWEditorMode = FWVariable<EditorMode>;

// Nine members, one field each; IsEqual, the getters and setters, and the registration below must
// all be changed together when one is added.
class EditorRecord : public FWObject {
public:
    // Null until RegisterEditorTestSchema has run, since its address is handed to the registered
    // class; until then GetClass returns null.
    inline static FWClass* Class = nullptr;

    EditorRecord() = default;
    // Sets only name, count and enabled; the other six members keep their default-constructed
    // values.
    EditorRecord(const std::string& name, int count, bool enabled)
        : name_(name), count_(count), enabled_(enabled) {}

    std::unique_ptr<FWObject> New() const override { return std::make_unique<EditorRecord>(); }
    std::unique_ptr<FWObject> Clone() const override { return std::make_unique<EditorRecord>(*this); }
    // Copies all members by assignment; a source that is not an EditorRecord throws FWEBadCast
    // through Of.
    void Assign(const FWObject* source) override { *this = Of(source); }
    bool IsEqual(const FWObject* other) const override {
        const EditorRecord& o = Of(other);
        return name_ == o.name_ && note_ == o.note_ && count_ == o.count_ && enabled_ == o.enabled_ &&
               checked_ == o.checked_ && mode_ == o.mode_ && kind_ == o.kind_ && start_ == o.start_ &&
               folder_ == o.folder_;
    }
    FWClass* GetClass() const override { return Class; }
    // Only a null Name is reported, although Checked and Kind are also registered with true as
    // their fifth argument.
    void Validate(FWNotificationList& messages) const override {
        if (name_.IsNull()) {
            messages.push_back(FWMessageValueRequired("Name"));
        }
    }

    FWString GetName() const { return name_; }
    void SetName(const FWString& value) { name_ = value; }
    FWString GetNote() const { return note_; }
    void SetNote(const FWString& value) { note_ = value; }
    FWInteger GetCount() const { return count_; }
    void SetCount(const FWInteger& value) { count_ = value; }
    FWBoolean GetEnabled() const { return enabled_; }
    void SetEnabled(const FWBoolean& value) { enabled_ = value; }
    FWBoolean GetChecked() const { return checked_; }
    void SetChecked(const FWBoolean& value) { checked_ = value; }
    FWEditorMode GetMode() const { return mode_; }
    void SetMode(const FWEditorMode& value) { mode_ = value; }
    FWEditorMode GetKind() const { return kind_; }
    void SetKind(const FWEditorMode& value) { kind_ = value; }
    FWDateTime GetStart() const { return start_; }
    void SetStart(const FWDateTime& value) { start_ = value; }
    FWString GetFolder() const { return folder_; }
    void SetFolder(const FWString& value) { folder_ = value; }

private:
    // A null object also throws, because dynamic_cast of a null pointer gives null.
    static const EditorRecord& Of(const FWObject* object) {
        const auto* typed = dynamic_cast<const EditorRecord*>(object);
        if (typed == nullptr) {
            FW_THROW(FWEBadCast, "EditorRecord");
        }
        return *typed;
    }

    FWString name_;
    FWString note_;
    FWInteger count_;
    FWBoolean enabled_;
    FWBoolean checked_;
    FWEditorMode mode_;
    FWEditorMode kind_;
    FWDateTime start_;
    FWString folder_;
};

// Registers the class and its enumeration once per test program.
inline void RegisterEditorTestSchema() {
    // A static local initialised by a lambda, so the registration runs only on the first call in
    // the program; later calls only read the flag.
    static const bool registered = [] {
        FWClassRegistry& registry = FWClassRegistry::Instance();
        auto modes = std::make_unique<FWEnum>("FWEditorMode");
        modes->AddValue(0, "On Request");
        modes->AddValue(1, "Interval");
        modes->AddValue(2, "Time-Of-Day");
        registry.AddEnum(std::move(modes));

        // EditorMember and EditorCursor dereference EditorRecord::Class right after this call, so
        // they depend on the address passed here being filled.
        FWClass* cls = registry.AddClass(std::make_unique<FWTypedClass<EditorRecord>>(
            "EditorRecord", "FWObject", "", "", &EditorRecord::Class));
        const auto persistent = FWMemberStorage::Persistent;
        // Members are appended in the order of the calls below, which is the order of the class's
        // member list.
        auto add = [cls](std::unique_ptr<FWMember> member, const char* label, const char* help) {
            member->SetLabel(label);
            member->SetDescription(help);
            cls->GetMembers().push_back(std::move(member));
        };
        using R = EditorRecord;
        // The fifth argument is true only for Name, Checked and Kind.
        add(std::make_unique<FWTypedClassMember<FWString, R>>("Name", cls, "FWString", persistent, true,
                                                              &R::GetName, &R::SetName),
            "Name", "The record's <b>name</b>.");
        add(std::make_unique<FWTypedClassMember<FWString, R>>("Note", cls, "FWString", persistent, false,
                                                              &R::GetNote, &R::SetNote),
            "Note", "");
        add(std::make_unique<FWTypedClassMember<FWInteger, R>>("Count", cls, "FWInteger", persistent, false,
                                                               &R::GetCount, &R::SetCount),
            "Count", "How many.");
        add(std::make_unique<FWTypedClassMember<FWBoolean, R>>("Enabled", cls, "FWBoolean", persistent, false,
                                                               &R::GetEnabled, &R::SetEnabled),
            "Enabled", "Whether it runs.");
        add(std::make_unique<FWTypedClassMember<FWBoolean, R>>("Checked", cls, "FWBoolean", persistent, true,
                                                               &R::GetChecked, &R::SetChecked),
            "Checked", "");
        add(std::make_unique<FWTypedClassMember<FWEditorMode, R>>("Mode", cls, "FWEditorMode", persistent,
                                                                  false, &R::GetMode, &R::SetMode),
            "Mode", "When it runs.");
        add(std::make_unique<FWTypedClassMember<FWEditorMode, R>>("Kind", cls, "FWEditorMode", persistent,
                                                                  true, &R::GetKind, &R::SetKind),
            "Kind", "");
        add(std::make_unique<FWTypedClassMember<FWDateTime, R>>("Start", cls, "FWDateTime", persistent, false,
                                                                &R::GetStart, &R::SetStart),
            "Start", "The first day.");
        // The label differs from the member name, so lookups such as EditorMember must use
        // "Folder", not "Backup folder".
        add(std::make_unique<FWTypedClassMember<FWString, R>>("Folder", cls, "FWString", persistent, false,
                                                              &R::GetFolder, &R::SetFolder),
            "Backup folder", "Where the copies go.");
        // Called once, after the enumeration and the class are both added.
        registry.Sort();
        return true;
    }();
    (void)registered;
}

// Registers first, so a test may call this before anything else has set up the schema.
inline FWMember* EditorMember(const std::string& name) {
    RegisterEditorTestSchema();
    return EditorRecord::Class->FindMember(name);
}

// An in-memory list cursor of records "alpha" (3, enabled) and "beta" (5, disabled), open on
// the first.
class EditorCursor : public FWListCursor {
public:
    // Order matters: the class must be set before Open, and each Append is followed by Post before
    // the next. Navigate(0) then leaves the cursor on "alpha".
    EditorCursor() {
        RegisterEditorTestSchema();
        SetClass(EditorRecord::Class);
        Open();
        Append(std::make_unique<EditorRecord>("alpha", 3, true));
        Post();
        Append(std::make_unique<EditorRecord>("beta", 5, false));
        Post();
        Navigate(0);
    }

    // Null when the object at that position is not an EditorRecord.
    EditorRecord* Record(int position) { return dynamic_cast<EditorRecord*>(GetObjectAt(position)); }
};
