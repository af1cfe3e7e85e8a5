// Controls made from members and bound to a cursor: each kind takes its member's text and gives
// it back, required members show their colour, and the validators' own rules hold on real
// controls.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <memory>
#include <string>
#include <vector>

#include "FWCursorTestSchema.h"
#include "FWDetailCursor.h"
#include "FWException.h"
#include "FWTestTimeZone.h"
#include "ui_test_app.h"
#include "ui_test_editor_events.h"
#include "ui_test_editor_schema.h"
#include "wxClassValidator.h"
#include "wxControlFactory.h"

namespace {

// The background that the tests expect on a required member that is empty while its control is
// enabled.
const wxColour kRequiredColour(224, 224, 255);

// Turns a wx string into UTF-8 so that it can be compared with std::string values.
std::string Text(const wxString& text) {
    return text.utf8_string();
}

// A shown frame with a panel and the test cursor on "alpha".
class Editors : public wxGuiTest {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "editors");
        panel_ = new wxPanel(frame_);
        frame_->Show();
        wxTestPump(20);
    }
    void TearDown() override {
        // The controls go before the cursor they are bound to.
        frame_->Destroy();
        wxGuiTest::TearDown();
    }

    // Asks the factory for the control that fits the named member of the editor schema, bound to
    // cursor_ and placed on the panel.
    wxControl* Make(const std::string& member) {
        return wxCreateMemberControl(&cursor_, EditorMember(member), panel_, wxID_ANY);
    }
    // Reads the current object's member as text through the local converter, so it shows what has
    // been stored, not what a control displays.
    std::string Member(const std::string& name) {
        return cursor_.GetCurrentMember(EditorMember(name), FWStringConverter::Local());
    }

    EditorCursor cursor_;
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
};

TEST_F(Editors, EachTypeGivesItsControlNamedAfterTheMember) {
    auto* name = dynamic_cast<wxTextCtrl*>(Make("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetName(), "Name");
    // Text members are left-aligned, while the numeric Count is right-aligned.
    EXPECT_FALSE(name->HasFlag(wxTE_RIGHT));
    ASSERT_NE(name->GetToolTip(), nullptr);
    EXPECT_EQ(name->GetToolTip()->GetTip(), "The record's name.");

    auto* count = dynamic_cast<wxTextCtrl*>(Make("Count"));
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->HasFlag(wxTE_RIGHT));

    auto* enabled = dynamic_cast<wxCheckBox*>(Make("Enabled"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->GetName(), "Enabled");
    EXPECT_EQ(enabled->GetLabel(), "Enabled");
    // Enabled lets the user pick the third state; Checked is also three-state but keeps that state
    // from the user, and it has no help text to show as a tip.
    EXPECT_TRUE(enabled->Is3State());
    EXPECT_TRUE(enabled->Is3rdStateAllowedForUser());
    auto* checked = dynamic_cast<wxCheckBox*>(Make("Checked"));
    ASSERT_NE(checked, nullptr);
    EXPECT_TRUE(checked->Is3State());
    EXPECT_FALSE(checked->Is3rdStateAllowedForUser());
    EXPECT_EQ(checked->GetToolTip(), nullptr);

    auto* mode = dynamic_cast<wxChoice*>(Make("Mode"));
    ASSERT_NE(mode, nullptr);
    // Mode's choice starts with an empty item, followed by the enumeration's names.
    const std::vector<std::string> modeItems = {"", "On Request", "Interval", "Time-Of-Day"};
    ASSERT_EQ(mode->GetCount(), modeItems.size());
    for (size_t i = 0; i < modeItems.size(); ++i) {
        EXPECT_EQ(Text(mode->GetString(i)), modeItems[i]);
    }
    auto* kind = dynamic_cast<wxChoice*>(Make("Kind"));
    ASSERT_NE(kind, nullptr);
    // Kind has no empty item, so its first entry is already a name.
    EXPECT_EQ(kind->GetString(0), "On Request");

    auto* start = dynamic_cast<wxDatePickerCtrl*>(wxCreateMemberControl(
        &cursor_, EditorMember("Start"), panel_, wxID_ANY, wxDefaultPosition, wxSize(400, 90)));
    ASSERT_NE(start, nullptr);
    // The size passed in is not kept for the date picker.
    EXPECT_NE(start->GetSize().GetWidth(), 400);
    EXPECT_TRUE(start->HasFlag(wxDP_SHOWCENTURY));
    wxDateTime lower;
    wxDateTime upper;
    ASSERT_TRUE(start->GetRange(&lower, &upper));
    // The picker's range starts at tick 0 and has no upper end.
    EXPECT_EQ(lower.GetTicks(), 0);
    EXPECT_FALSE(upper.IsValid());
}

TEST_F(Editors, MisuseRaisesTheInternalErrorOfItsPlace) {
    // Returns the text of the internal error that the action raises, or "no exception"; each text
    // names the source file and place of the check that failed.
    const auto line = [](auto action) {
        try {
            action();
        } catch (const FWEInternal& error) {
            return error.GetText();
        }
        return std::string("no exception");
    };
    EXPECT_EQ(line([&] { Make("NoSuchMember"); }), "internal consistency error (src\\wxControlFactory:43)");
    // A type that names no enumeration fails where the choice items are made.
    FWTypedClassMember<FWString, EditorRecord> odd("Odd", EditorRecord::Class, "FWNoSuchType",
                                                   FWMemberStorage::Persistent, false, &EditorRecord::GetName,
                                                   &EditorRecord::SetName);
    EXPECT_EQ(line([&] { wxCreateMemberControl(&cursor_, &odd, panel_, wxID_ANY); }),
              "internal consistency error (src\\wxControlFactory:189)");
    EXPECT_EQ(line([&] { wxCreateEnumRadioButton(&cursor_, &odd, 0, panel_, wxID_ANY); }),
              "internal consistency error (src\\wxControlFactory:175)");
    EXPECT_EQ(line([&] { wxCreateMemberLabelText(nullptr, panel_, 0); }),
              "internal consistency error (src\\wxControlFactory:132)");
    EXPECT_EQ(line([&] { wxCreateMemberDescriptionText(nullptr, panel_, 0); }),
              "internal consistency error (src\\wxControlFactory:89)");
    EXPECT_EQ(line([&] { wxInitMemberControl(nullptr, ""); }),
              "internal consistency error (src\\wxControlFactory:213)");
    // A validator without a member raises on both reading and writing.
    wxFWValidator unbound(&cursor_, nullptr, "");
    EXPECT_EQ(line([&] { unbound.GetMemberValue(); }),
              "internal consistency error (src\\wxClassValidator:173)");
    EXPECT_EQ(line([&] { unbound.SetMemberValue("x"); }),
              "internal consistency error (src\\wxClassValidator:235)");
}

TEST_F(Editors, EveryKindShowsItsMembersTextAndFollowsTheCursor) {
    // UTC keeps the picker's date equal to the day of the stored time.
    const ScopedTimeZone zone("UTC");
    cursor_.Record(1)->SetMode(EditorMode::Interval);
    cursor_.Record(1)->SetStart(FWTime{1773446400});  // 2026-03-14
    auto* name = dynamic_cast<wxTextCtrl*>(Make("Name"));
    auto* count = dynamic_cast<wxTextCtrl*>(Make("Count"));
    auto* enabled = dynamic_cast<wxCheckBox*>(Make("Enabled"));
    auto* mode = dynamic_cast<wxChoice*>(Make("Mode"));
    auto* start = dynamic_cast<wxDatePickerCtrl*>(Make("Start"));
    EXPECT_EQ(name->GetValue(), "alpha");
    EXPECT_EQ(count->GetValue(), "3");
    EXPECT_EQ(enabled->Get3StateValue(), wxCHK_CHECKED);
    EXPECT_EQ(mode->GetStringSelection(), "");

    cursor_.Navigate(1);
    EXPECT_EQ(name->GetValue(), "beta");
    EXPECT_EQ(count->GetValue(), "5");
    EXPECT_EQ(enabled->Get3StateValue(), wxCHK_UNCHECKED);
    EXPECT_EQ(mode->GetStringSelection(), "Interval");
    EXPECT_EQ(start->GetValue().GetYear(), 2026);
    EXPECT_EQ(start->GetValue().GetMonth(), wxDateTime::Mar);
    EXPECT_EQ(start->GetValue().GetDay(), 14);

    // At the end there is no object: every control shows empty.
    cursor_.Navigate(2);
    EXPECT_EQ(name->GetValue(), "");
    EXPECT_EQ(enabled->Get3StateValue(), wxCHK_UNDETERMINED);
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Browse);
}

TEST_F(Editors, TypingStartsAnEditAndTheTextArrivesOnFocusLossOrValidation) {
    auto* name = dynamic_cast<wxTextCtrl*>(Make("Name"));
    auto* note = dynamic_cast<wxTextCtrl*>(Make("Note"));
    // Typing starts the edit at once, but the member keeps its old value until the focus is lost.
    name->SetValue("gamma");
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Edit);
    EXPECT_EQ(Member("Name"), "alpha");
    wxTestLoseFocus(name);
    EXPECT_EQ(Member("Name"), "gamma");

    note->SetValue("written");
    EXPECT_EQ(Member("Note"), "");
    // Validate pulls pending text from every bound control, not just from the focused one.
    cursor_.Validate();
    EXPECT_EQ(Member("Note"), "written");
    cursor_.Post();
    // Posting writes the edit back into record 0.
    EXPECT_EQ(cursor_.Record(0)->GetName(), "gamma");

    // Focus loss without a change starts nothing.
    wxTestLoseFocus(name);
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Browse);
}

TEST_F(Editors, BoxesChoicesAndDatesWriteAtOnce) {
    const ScopedTimeZone zone("UTC");
    auto* enabled = dynamic_cast<wxCheckBox*>(Make("Enabled"));
    auto* mode = dynamic_cast<wxChoice*>(Make("Mode"));
    auto* start = dynamic_cast<wxDatePickerCtrl*>(Make("Start"));

    enabled->Set3StateValue(wxCHK_UNCHECKED);
    // Check boxes and choices store on their command event; the undetermined state stores an empty
    // value.
    wxTestCommand(enabled, wxEVT_CHECKBOX, wxCHK_UNCHECKED);
    EXPECT_EQ(Member("Enabled"), "false");
    enabled->Set3StateValue(wxCHK_UNDETERMINED);
    wxTestCommand(enabled, wxEVT_CHECKBOX, wxCHK_UNDETERMINED);
    EXPECT_EQ(Member("Enabled"), "");

    mode->SetStringSelection("Time-Of-Day");
    wxTestCommand(mode, wxEVT_CHOICE, mode->GetSelection());
    EXPECT_EQ(Member("Mode"), "Time-Of-Day");
    EXPECT_EQ(cursor_.Record(0)->GetMode(), FWEditorMode(EditorMode::TimeOfDay));

    const wxDateTime day(14, wxDateTime::Mar, 2026);
    start->SetValue(day);
    wxTestDateChanged(start, day);
    // A date change alone stores nothing; the picker writes only when it loses focus.
    EXPECT_EQ(Member("Start"), "");
    wxTestLoseFocus(start);
    // Only the date part is compared, because more text may follow it.
    EXPECT_EQ(Member("Start").substr(0, 8), "03/14/26");
    cursor_.Post();
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Browse);
}

TEST_F(Editors, ARequiredEmptyMemberShowsLightBlueWhileEnabled) {
    auto* name = dynamic_cast<wxTextCtrl*>(Make("Name"));
    auto* note = dynamic_cast<wxTextCtrl*>(Make("Note"));
    const wxColour own = name->GetBackgroundColour();
    EXPECT_NE(own, kRequiredColour);
    // At the end there is no object, so the empty required Name turns blue and the optional Note
    // does not.
    cursor_.Navigate(2);
    EXPECT_EQ(name->GetBackgroundColour(), kRequiredColour);
    EXPECT_NE(note->GetBackgroundColour(), kRequiredColour);

    name->SetValue("delta");
    // Typing with no object starts an insert rather than an edit.
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Insert);
    EXPECT_EQ(name->GetValue(), "delta");
    wxTestLoseFocus(name);
    EXPECT_EQ(Member("Name"), "delta");
    // Once the name is stored, the member is no longer empty and the control's own colour comes
    // back.
    EXPECT_EQ(name->GetBackgroundColour(), own);

    cursor_.Cancel();
    EXPECT_EQ(name->GetBackgroundColour(), kRequiredColour);
    // A disabled control keeps its own colour even when it is refreshed onto an empty required
    // member.
    name->Disable();
    cursor_.Navigate(0);
    cursor_.Navigate(2);
    EXPECT_EQ(name->GetBackgroundColour(), own);
}

TEST_F(Editors, AnEmptyRequiredFieldStopsThePanelsTransfer) {
    Make("Name");
    Make("Note");
    EXPECT_TRUE(panel_->TransferDataFromWindow());
    cursor_.Navigate(2);
    // At the end the empty required Name makes the panel's transfer fail, and the cursor stays in
    // Browse.
    EXPECT_FALSE(panel_->TransferDataFromWindow());
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Browse);
}

TEST_F(Editors, ADatePickerOverATimeOfDayStartsNoEditOnRefreshOrFocusLoss) {
    const ScopedTimeZone zone("UTC");
    // The same day, with 10:30 added as the time of day.
    const FWTime withTime = 1773446400 + 10 * 3600 + 30 * 60;
    cursor_.Record(0)->SetStart(withTime);
    auto* start = dynamic_cast<wxDatePickerCtrl*>(Make("Start"));
    auto* enabled = dynamic_cast<wxCheckBox*>(Make("Enabled"));
    EXPECT_EQ(start->GetValue().GetDay(), 14);
    wxTestLoseFocus(start);
    cursor_.Navigate(1);
    cursor_.Navigate(0);
    // Neither loading the day-only picker nor losing focus may write back a date that would drop
    // the time.
    wxTestLoseFocus(start);
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Browse);

    // An edit of another member keeps the time of day when the object is validated and posted.
    enabled->Set3StateValue(wxCHK_UNCHECKED);
    wxTestCommand(enabled, wxEVT_CHECKBOX, wxCHK_UNCHECKED);
    cursor_.Post();
    EXPECT_EQ(cursor_.Record(0)->GetStart(), FWDateTime(withTime));
}

TEST_F(Editors, ANumericFieldShowsOtherUnitsAndKeepsItsRange) {
    const double megabyte = 1048576;
    cursor_.Record(0)->SetCount(10 * 1048576);
    auto* limit = new wxTextCtrl(
        panel_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
        wxFWNumericValidator(&cursor_, EditorMember("Count"), 0, 1 / megabyte, megabyte, 100 * megabyte));
    wxInitMemberControl(limit, "");
    EXPECT_EQ(limit->GetValue(), "10");
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0", "1048576"}, {"0.3", "1048576"}, {"250", "104857600"}, {"", ""}, {"7", "7340032"}};
    for (const auto& [typed, stored] : cases) {
        SCOPED_TRACE(typed);
        limit->SetValue(typed);
        wxTestLoseFocus(limit);
        EXPECT_EQ(Member("Count"), stored);
    }
    EXPECT_EQ(limit->GetValue(), "7");
}

TEST_F(Editors, ABitMaskBoxSetsAndClearsOnlyItsBits) {
    auto* box = new wxCheckBox(panel_, wxID_ANY, "bit 4", wxDefaultPosition, wxDefaultSize, 0,
                               wxFWBitMaskValidator(&cursor_, EditorMember("Count"), 4));
    wxInitMemberControl(box, "");
    EXPECT_FALSE(box->GetValue());
    box->SetValue(true);
    wxTestCommand(box, wxEVT_CHECKBOX, 1);
    EXPECT_EQ(Member("Count"), "7");
    box->SetValue(false);
    wxTestCommand(box, wxEVT_CHECKBOX, 0);
    EXPECT_EQ(Member("Count"), "3");
}

TEST_F(Editors, RadioButtonsOfOneMemberFormOneGroupAndStoreTheirValue) {
    FWMember* mode = EditorMember("Mode");
    FWMember* kind = EditorMember("Kind");
    cursor_.Record(0)->SetMode(EditorMode::OnRequest);
    cursor_.Record(0)->SetKind(EditorMode::Interval);
    std::vector<wxRadioButton*> modes;
    std::vector<wxRadioButton*> kinds;
    for (int value = 0; value < 3; ++value) {
        // Every mode button is created with wxRB_GROUP, yet only the first keeps the flag; the
        // kind buttons get it on their first button without asking, so each member forms its own
        // group.
        modes.push_back(dynamic_cast<wxRadioButton*>(wxCreateEnumRadioButton(
            &cursor_, mode, value, panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxRB_GROUP)));
    }
    for (int value = 0; value < 3; ++value) {
        kinds.push_back(
            dynamic_cast<wxRadioButton*>(wxCreateEnumRadioButton(&cursor_, kind, value, panel_, wxID_ANY)));
    }
    EXPECT_EQ(modes[1]->GetLabel(), "Interval");
    EXPECT_TRUE(modes[0]->HasFlag(wxRB_GROUP));
    EXPECT_FALSE(modes[1]->HasFlag(wxRB_GROUP));
    EXPECT_TRUE(kinds[0]->HasFlag(wxRB_GROUP));
    const auto shown = [](const std::vector<wxRadioButton*>& buttons) {
        std::string on;
        for (wxRadioButton* button : buttons) {
            on += button->GetValue() ? "1" : "0";
        }
        return on;
    };
    // OnRequest lights value 0 and Interval lights value 1.
    EXPECT_EQ(shown(modes), "100");
    EXPECT_EQ(shown(kinds), "010");

    modes[2]->SetValue(true);
    wxTestCommand(modes[2], wxEVT_RADIOBUTTON, 1);
    EXPECT_EQ(Member("Mode"), "Time-Of-Day");
    EXPECT_EQ(shown(modes), "001");
    // Picking a mode leaves the kind group untouched.
    EXPECT_EQ(shown(kinds), "010");
    // A button that goes off stores nothing.
    wxTestLoseFocus(modes[0]);
    EXPECT_EQ(Member("Mode"), "Time-Of-Day");
}

TEST_F(Editors, LabelsAndLabelledRows) {
    FWMember* folder = EditorMember("Folder");
    wxStaticText* label = wxCreateMemberLabelText(folder, panel_, 0);
    EXPECT_EQ(label->GetLabel(), "Backup folder");
    EXPECT_EQ(label->GetName(), "staticText");
    wxStaticText* description = wxCreateMemberDescriptionText(EditorMember("Name"), panel_, 0);
    EXPECT_EQ(description->GetLabel(), "The record's name.");
    wxStaticText* wrapped = wxCreateMemberDescriptionText(folder, panel_, 1);
    // A wrap width of 1 puts each word on its own line.
    EXPECT_EQ(wrapped->GetLabel(), "Where\nthe\ncopies\ngo.");

    wxControl* control = Make("Folder");
    const int width = control->GetSize().GetWidth();
    wxBoxSizer* exact = wxCreateLabelledSizer(label, control, wxHORIZONTAL, 120, width, false);
    EXPECT_EQ(exact->GetItemCount(), 2u);
    // A label width of 120 gives the label a minimum width of 116.
    EXPECT_EQ(label->GetMinSize().GetWidth(), 116);
    delete exact;
    // With a total width 30 more than the control needs, a 30-wide spacer is added as a third
    // item.
    wxBoxSizer* spare = wxCreateLabelledSizer(label, control, wxHORIZONTAL, -1, width + 30, false);
    ASSERT_EQ(spare->GetItemCount(), 3u);
    EXPECT_TRUE(spare->GetItem(2)->IsSpacer());
    EXPECT_EQ(spare->GetItem(2)->GetSize().GetWidth(), 30);
    delete spare;
    // The vertical form also has three items, and its third item expands.
    wxBoxSizer* vertical = wxCreateLabelledSizer(label, control, wxVERTICAL, -1, -1, true);
    EXPECT_EQ(vertical->GetItemCount(), 3u);
    EXPECT_TRUE(vertical->GetItem(2)->GetFlag() & wxEXPAND);
    delete vertical;
    try {
        // A total width narrower than the control raises an internal error.
        wxCreateLabelledSizer(label, control, wxHORIZONTAL, -1, width - 1, false);
        ADD_FAILURE() << "no exception";
    } catch (const FWEInternal& error) {
        EXPECT_EQ(error.GetText(), "internal consistency error (src\\wxControlFactory:103)");
    }
}

TEST_F(Editors, InputForAMemberTheCursorsObjectsLackIsIgnored) {
    RegisterCursorTestSchema();
    FWListCursor parents;
    parents.SetClass(TestParent::Class);
    parents.Open();
    // The parent class has no editor Name member, so the control stays empty; typing starts no
    // edit, and the text is reset.
    parents.Append(std::make_unique<TestParent>("A", "owner", 1));
    parents.Post();
    auto* name =
        dynamic_cast<wxTextCtrl*>(wxCreateMemberControl(&parents, EditorMember("Name"), panel_, wxID_ANY));
    EXPECT_EQ(name->GetValue(), "");
    name->SetValue("typed");
    EXPECT_EQ(parents.GetState(), FWCursorState::Browse);
    EXPECT_EQ(name->GetValue(), "");
    name->Destroy();
}

// A control of a detail reads only on the detail's own notices: when the master deletes its
// object, the control shows the next parent's child without touching the deleted one.
TEST_F(Editors, AControlOfADetailFollowsTheDetailWhenTheMasterDeletes) {
    RegisterCursorTestSchema();
    FWListCursor master;
    master.SetClass(TestParent::Class);
    // The master needs a context so that its deletes can reach the children.
    master.SetContext(std::make_unique<MemoryContext>());
    master.Open();
    // Two parents, each holding one child named after it with a "1" appended.
    for (const char* title : {"A", "B"}) {
        master.Append(std::make_unique<TestParent>(title, "owner", 0));
        master.GetCurrentObject<TestParent>()->AddChild(std::string(title) + "1");
        master.Post();
    }
    master.Navigate(0);
    {
        FWDetailCursor detail(&master, TestMemberObject(TestParent::Class, "Children"));
        detail.Open();
        auto* child = dynamic_cast<wxTextCtrl*>(
            wxCreateMemberControl(&detail, TestMember(TestChild::Class, "Name"), panel_, wxID_ANY));
        EXPECT_EQ(child->GetValue(), "A1");
        // Deleting A moves the master to B, and the detail then shows B's child.
        master.Delete();

        EXPECT_EQ(child->GetValue(), "B1");
        master.Delete();
        EXPECT_EQ(child->GetValue(), "");
        // The control is destroyed and pumped away before the detail cursor goes out of scope.
        child->Destroy();
        wxTestPump(10);
    }
}

}  // namespace
