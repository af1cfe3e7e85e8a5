// The object wizard: page navigation as a table, validation stopping Next, Back keeping what was
// entered, banner and member pages, and the frame around them.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/validate.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FWException.h"
#include "ui_test_app.h"
#include "ui_test_editor_schema.h"
#include "wxClassWizard.h"

namespace {

// Carries a text field to a string and back; leaving the field empty fails the transfer, as a
// required member's validator does.
class RequiredTextValidator : public wxValidator {
public:
    // The validator keeps only the pointer, so the string must outlive the control; in TestWizard
    // each target is a member of the wizard that owns the field.
    explicit RequiredTextValidator(std::string* value) : value_(value) {}
    // The copy shares value_ with the source, so every copy writes into the same string.
    RequiredTextValidator(const RequiredTextValidator& other) : wxValidator(other), value_(other.value_) {}

    // The control keeps a copy made through Clone rather than the object passed to its
    // constructor, which is why the copy constructor must carry value_ over.
    wxObject* Clone() const override { return new RequiredTextValidator(*this); }
    // Validate never refuses; the only refusal is TransferFromWindow returning false on empty
    // text.
    bool Validate(wxWindow*) override { return true; }
    bool TransferToWindow() override {
        // ChangeValue sets the text without sending a text-change event; the cast assumes the
        // validator sits on a wxTextCtrl, as it does in every use here.
        static_cast<wxTextCtrl*>(GetWindow())->ChangeValue(wxString::FromUTF8(*value_));
        return true;
    }
    bool TransferFromWindow() override {
        const wxString text = static_cast<wxTextCtrl*>(GetWindow())->GetValue();
        // Returning before the write leaves the old value in place: clearing the name field keeps
        // name_ at "Documents" while the page refuses to let go.
        if (text.empty()) {
            return false;
        }
        *value_ = text.utf8_string();
        return true;
    }

private:
    std::string* value_;
};

// Pages: 0 start, 1 name (required), 2 folder (required), 3 options, 4 finish. The pages in
// refused take no part.
class TestWizard : public wxClassWizard {
public:
    // An empty refused set lets every page be entered; the default style lacks wxRESIZE_BORDER,
    // and the banner test ties that to the wizard having no status bar.
    explicit TestWizard(std::set<size_t> refused = {}, long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
        : wxClassWizard(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style,
                        "classWizard"),
          refused_(std::move(refused)) {
        SetTitle("Backup Wizard");
        AddStartPage(wxNullBitmap, "Backup Wizard");
        AddText("This wizard sets up a backup of one folder.", 0);

        AddPage(wxNullBitmap, "Name", "The name under which the archive shows in the task tree.");
        // Controls take GetCurrentPage() as parent, so each AddPage must come before the controls
        // of its page; the field starts empty and gets name_ when the pages are laid out.
        nameField_ = new wxTextCtrl(GetCurrentPage(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                    0, RequiredTextValidator(&name_), "text");
        AddWindow(nameField_, 0, 0);

        AddPage(wxNullBitmap, "Folder", "The folder to back up, with its subfolders.");
        folderField_ = new wxTextCtrl(GetCurrentPage(), wxID_ANY, wxString(), wxDefaultPosition,
                                      wxDefaultSize, 0, RequiredTextValidator(&folder_), "text");
        AddWindow(folderField_, 0, 0);

        AddPage(wxNullBitmap, "Options", "How the archive treats its versions.");
        verify_ = new wxCheckBox(GetCurrentPage(), wxID_ANY, "Verify each copy");
        AddCheckControl(verify_, 0, 0);
        // The spacer uses the wizard's own small spacing, which the sizing test derives from the
        // font as half its point size.
        AddSpacer(GetSmallSpacing(), 0);

        AddFinishPage(wxNullBitmap, "Backup Wizard");
        // The '-' rows of the navigation table record the button state right after this call.
        LayoutPages();
    }

    // Every caller in these tests passes flag true, which the expectation checks; refusing a
    // page's index makes the wizard skip it in both directions.
    bool CanEnterPage(wxWindow* page, bool flag) override {
        EXPECT_TRUE(flag);
        return refused_.count(IndexOf(page)) == 0;
    }
    // The direction is logged before the base decides, so leaves_ records every attempt, including
    // ones the base refuses, such as Next on an empty required field.
    bool CanLeavePage(wxWindow* page, bool forward) override {
        leaves_.push_back(forward);
        return wxClassWizard::CanLeavePage(page, forward);
    }

    // A window not among the pages yields the page count, so it is never found in refused_ unless
    // that count was put there.
    size_t IndexOf(wxWindow* page) const {
        const auto& pages = GetPages();
        return static_cast<size_t>(std::find(pages.begin(), pages.end(), page) - pages.begin());
    }

    std::set<size_t> refused_;
    // name_ starts filled so the name page passes on the first Next; folder_ starts empty, so Next
    // from the folder page fails unless a test fills both the string and its field.
    std::string name_ = "Documents";
    std::string folder_;
    wxTextCtrl* nameField_ = nullptr;
    wxTextCtrl* folderField_ = nullptr;
    wxCheckBox* verify_ = nullptr;
    std::vector<bool> leaves_;
};

// The button state after a step: the page shown (the page count for none), the forward label and
// which buttons are enabled.
struct Step {
    char action;  // 'N' Next, 'B' Back, '-' nothing (the state after LayoutPages)
    // Five pages means 5 stands for no page shown, as in the case that refuses them all.
    size_t page;
    const char* forward;
    bool forwardEnabled;
    bool backEnabled;
};

struct NavigationCase {
    const char* name;
    std::set<size_t> refused;
    std::string folder;
    std::vector<Step> steps;
    // A nonzero code expects the wizard closed with that return code after the last step.
    int endCode;  // 0: the wizard is still open
};

// The labels keep their '&' mnemonic markers, since GetLabel returns them that way.
const char* const kNext = "&Next >";
const char* const kFinish = "&Finish";

class ClassWizard : public wxGuiTest {};

TEST_F(ClassWizard, NavigatesThePagesItMayEnter) {
    // Trace of the first case: four Nexts walk 0 to 4 and the label turns to Finish, Back returns
    // to 3, and the last Next on page 4 closes with wxID_OK while page 4 stays the recorded one.
    // With pages 2 and 3 refused, Next from 1 lands on 4, so the empty folder is never checked.
    // With page 4 refused, page 3 is last: its label stays Next, yet Next there finishes.
    const NavigationCase cases[] = {
        {"every page",
         {},
         "/home/user",
         {{'-', 0, kNext, true, false},
          {'N', 1, kNext, true, true},
          {'N', 2, kNext, true, true},
          {'N', 3, kNext, true, true},
          {'N', 4, kFinish, true, true},
          {'B', 3, kNext, true, true},
          {'N', 4, kFinish, true, true},
          {'N', 4, kFinish, true, true}},
         wxID_OK},
        {"refused pages are skipped both ways",
         {2, 3},
         "",
         {{'-', 0, kNext, true, false},
          {'N', 1, kNext, true, true},
          {'N', 4, kFinish, true, true},
          {'B', 1, kNext, true, true},
          {'B', 0, kNext, true, false}},
         0},
        {"a refused first page is skipped at the start but shown by Back",
         {0},
         "/home/user",
         {{'-', 1, kNext, true, true}, {'B', 0, kNext, true, false}, {'N', 1, kNext, true, true}},
         0},
        {"when every later page is refused, Next reads Next and finishes",
         {4},
         "/home/user",
         {{'-', 0, kNext, true, false},
          {'N', 1, kNext, true, true},
          {'N', 2, kNext, true, true},
          {'N', 3, kNext, true, true},
          {'N', 3, kNext, true, true}},
         wxID_OK},
        {"an empty required field keeps its page; Back still moves",
         {},
         "",
         {{'-', 0, kNext, true, false},
          {'N', 1, kNext, true, true},
          {'N', 2, kNext, true, true},
          {'N', 2, kNext, true, true},
          {'B', 1, kNext, true, true}},
         0},
        {"with no page to enter only Cancel is left",
         {0, 1, 2, 3, 4},
         "/home/user",
         {{'-', 5, kFinish, false, false}, {'N', 5, kFinish, false, false}, {'B', 5, kFinish, false, false}},
         0},
    };
    for (const NavigationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh wizard, which is destroyed at its end so no state carries into
        // the next case.
        auto* wizard = new TestWizard(c.refused);
        wizard->folder_ = c.folder;
        // The field took its text from folder_ at layout, so setting only the string afterwards
        // would leave the old empty text in the field and Next from page 2 would fail.
        wizard->folderField_->ChangeValue(wxString::FromUTF8(c.folder));
        wizard->Show();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            if (step.action == 'N') {
                wxTestClick(wizard->GetForwardButton());
            } else if (step.action == 'B') {
                wxTestClick(wizard->GetBackButton());
            }
            EXPECT_EQ(wizard->GetCurrentPageIndex(), step.page);
            EXPECT_EQ(wizard->GetForwardButton()->GetLabel(), step.forward);
            // IsThisEnabled reads the button's own state, unaffected by whether its parent is
            // enabled.
            EXPECT_EQ(wizard->GetForwardButton()->IsThisEnabled(), step.forwardEnabled);
            EXPECT_EQ(wizard->GetBackButton()->IsThisEnabled(), step.backEnabled);
            // Exactly the current page shows.
            for (size_t p = 0; p < wizard->GetPages().size(); ++p) {
                EXPECT_EQ(wizard->GetPages()[p]->IsShown(), p == step.page) << p;
            }
        }
        if (c.endCode != 0) {
            EXPECT_EQ(wizard->GetReturnCode(), c.endCode);
            // A finished wizard hides itself rather than staying shown with its last page.
            EXPECT_FALSE(wizard->IsShown());
        } else {
            EXPECT_TRUE(wizard->IsShown());
        }
        wizard->Destroy();
        // Destroy on a top-level window defers deletion to idle time; pumping lets it happen
        // before the next case builds its own wizard.
        wxTestPump(10);
    }
}

// Values move at each page leave: Next from page 1 writes "Letters" into name_, and Back from page
// 2 writes the folder even though the move is backwards.
TEST_F(ClassWizard, BackKeepsWhatWasEnteredAndNextStoresIt) {
    auto* wizard = new TestWizard;
    wizard->Show();
    // The fields are filled from their values at layout.
    EXPECT_EQ(wizard->nameField_->GetValue(), "Documents");
    // Leaving the start page counts as the first forward entry in leaves_.
    wxTestClick(wizard->GetForwardButton());
    wizard->nameField_->ChangeValue("Letters");
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(wizard->name_, "Letters");
    wizard->folderField_->ChangeValue("/home/user/Letters");
    wxTestClick(wizard->GetBackButton());
    // Leaving backwards transfers too, and the field keeps its text.
    EXPECT_EQ(wizard->folder_, "/home/user/Letters");
    // Back from the folder page lands on the name page, index 1.
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 1u);
    EXPECT_EQ(wizard->nameField_->GetValue(), "Letters");
    wxTestClick(wizard->GetForwardButton());
    // Returning forward shows the folder text unchanged, so moving does not refill fields from
    // stale values.
    EXPECT_EQ(wizard->folderField_->GetValue(), "/home/user/Letters");
    // Every move asked the page it left: forwards, forwards, backwards, forwards.
    EXPECT_EQ(wizard->leaves_, (std::vector<bool>{true, true, false, true}));
    wxTestSaveScreenshot(wizard, "class_wizard_member_page");
}

// The wizard lives on the stack because ShowModal blocks; the clicks are queued to run once the
// modal loop goes idle.
TEST_F(ClassWizard, RunsModallyToFinishOrCancel) {
    for (const int end : {wxID_OK, wxID_CANCEL}) {
        SCOPED_TRACE(end);
        TestWizard wizard({}, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        wizard.folder_ = "/home/user";
        wizard.folderField_->ChangeValue("/home/user");
        wxTestWhenIdle([&wizard, end] {
            if (end == wxID_CANCEL) {
                // Cancel is found by its id among the wizard's children, as the wizard exposes
                // getters only for Back and Next.
                wxTestClick(wxTestFindChild<wxButton>(&wizard,
                                                      [](wxButton* b) { return b->GetId() == wxID_CANCEL; }));
                return;
            }
            // Four Nexts walk pages 0 to 4 and the fifth finishes, which is why five leaves are
            // expected for wxID_OK.
            for (int i = 0; i < 5; ++i) {
                wxTestClick(wizard.GetForwardButton());
            }
        });
        EXPECT_EQ(wizard.ShowModal(), end);
        // Cancel asks no page.
        EXPECT_EQ(wizard.leaves_.size(), end == wxID_OK ? 5u : 0u);
    }
}

TEST_F(ClassWizard, RestartGoesBackToTheFirstPageItMayEnter) {
    // With page 0 refused the wizard opens on page 1; two Nexts pass the folder check, because it
    // was filled, and reach page 3.
    auto* wizard = new TestWizard({0});
    wizard->folder_ = "/home/user";
    wizard->folderField_->ChangeValue("/home/user");
    wizard->Show();
    wxTestClick(wizard->GetForwardButton());
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 3u);
    wizard->Restart();
    // Restart lands on the first page it may enter, 1, not on index 0.
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 1u);
    EXPECT_TRUE(wizard->GetPages()[1]->IsShown());
    EXPECT_FALSE(wizard->GetPages()[3]->IsShown());
}

// The start page lists four static texts in child order: the given title, a heading built from it,
// the hint to click Next, and the text added with AddText.
TEST_F(ClassWizard, BannerPagesCarryTheirTextsAndTheFrameItsButtons) {
    auto* wizard = new TestWizard;
    wizard->Show();
    std::vector<wxString> labels;
    for (wxWindow* child : wizard->GetPages().front()->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            labels.push_back(text->GetLabel());
        }
    }
    EXPECT_EQ(labels, (std::vector<wxString>{"Backup Wizard", "Starting the Backup Wizard",
                                             "To continue, click 'Next'.",
                                             "This wizard sets up a backup of one folder."}));
    labels.clear();
    for (wxWindow* child : wizard->GetPages().back()->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            labels.push_back(text->GetLabel());
        }
    }
    // The finish page has the same banner pair and a Finish hint, but no text of its own.
    EXPECT_EQ(labels, (std::vector<wxString>{"Backup Wizard", "Completing the Backup Wizard",
                                             "To continue, click 'Finish'."}));
    // The banner pages are painted white.
    EXPECT_EQ(wizard->GetPages().front()->GetBackgroundColour(), *wxWHITE);

    std::vector<wxString> buttons;
    for (wxWindow* child : wizard->GetChildren()) {
        if (auto* button = dynamic_cast<wxButton*>(child)) {
            buttons.push_back(button->GetLabel());
        }
    }
    // Only three buttons exist; finishing reuses the forward button with its label changed to
    // Finish.
    EXPECT_EQ(buttons, (std::vector<wxString>{"< &Back", "&Next >", "&Cancel"}));
    // Without wxRESIZE_BORDER there is no status bar; with it the wizard adds one carrying a size
    // grip.
    EXPECT_EQ(wizard->GetStatusBar(), nullptr);
    wxTestSaveScreenshot(wizard, "class_wizard_start_page");

    auto* resizable = new TestWizard({}, wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER);
    ASSERT_NE(resizable->GetStatusBar(), nullptr);
    EXPECT_TRUE(resizable->GetStatusBar()->HasFlag(wxSTB_SIZEGRIP));
}

// Worked example for a 9-point font: indent and both spacings are 18, small spacing is 4 by
// integer division, and at unit scale the page width is 450 + 36 = 486, the wizard width 518 and
// the banner width 360.
TEST_F(ClassWizard, SizesFollowTheWizardFontAndTheTallestPage) {
    auto* wizard = new TestWizard;
    const int points = wizard->GetWizardFont().GetPointSize();
    EXPECT_EQ(wizard->GetWizardFont(), *wxGetApp().m_normalFont);
    EXPECT_EQ(wizard->GetIndent(), 2 * points);
    EXPECT_EQ(wizard->GetSmallSpacing(), points / 2);
    EXPECT_EQ(wizard->GetDescriptionSpacing(), 2 * points);
    EXPECT_EQ(wizard->GetControlSpacing(), 2 * points);
    EXPECT_EQ(wizard->GetLabelWidth(), wizard->FromDIP(150));
    EXPECT_EQ(wizard->GetPageWidth(), wizard->FromDIP(450) + 2 * wizard->GetIndent());
    EXPECT_EQ(wizard->GetWizardWidth(), wizard->GetPageWidth() + wizard->FromDIP(32));
    EXPECT_EQ(wizard->GetBannerWidth(), wizard->GetPageWidth() - wizard->FromDIP(126));
    EXPECT_EQ(wizard->verify_->GetFont(), wizard->GetWizardFont());

    int tallest = 0;
    for (wxWindow* page : wizard->GetPages()) {
        // Each page's best height feeds the tallest value; the shown page must be at least that
        // tall and never under FromDIP(300).
        tallest = std::max(tallest, page->GetBestSize().GetHeight());
        EXPECT_LE(page->GetBestSize().GetWidth(), wizard->GetWizardWidth());
    }
    const wxWindow* shown = wizard->GetPages().front();
    EXPECT_GE(shown->GetSize().GetHeight(), std::max(tallest, wizard->FromDIP(300)));
    EXPECT_GE(shown->GetSize().GetWidth(), wizard->GetWizardWidth());
    // It cannot be made smaller than it started.
    EXPECT_EQ(wizard->GetMinSize(), wizard->GetSize());
}

TEST_F(ClassWizard, ProgrammingErrorsRaiseInternalErrorsAtTheirPlaces) {
    struct Case {
        const char* name;
        std::function<void(wxClassWizard&)> action;
        int line;
    };
    // Each case runs against a wizard that has no page yet; the error must name the wizard's
    // source file and the position recorded for that check.
    const Case cases[] = {
        {"no page yet", [](wxClassWizard& w) { w.GetCurrentPage(); }, 325},
        {"no page for rows", [](wxClassWizard& w) { w.AddSpacer(4, 0); }, 334},
        {"no page for its width", [](wxClassWizard& w) { w.GetCurrentPageWidth(); }, 343},
        {"a title word too long for the header",
         [](wxClassWizard& w) { w.AddPage(wxNullBitmap, wxString('W', 400), "description"); }, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* wizard = new wxClassWizard(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                         wxCAPTION, "classWizard");
        try {
            c.action(*wizard);
            // Reaching this point means the action returned without throwing, which counts as a
            // failure.
            ADD_FAILURE() << "no error";
        } catch (const FWEInternal& error) {
            EXPECT_EQ(error.GetLine(), c.line);
            EXPECT_EQ(error.GetFile(), "src\\wxClassWizard");
        }
        wizard->Destroy();
    }
}

}  // namespace

// ---- Member pages over a cursor ----

namespace {

// Pages: 0 the name (required) and the note, 1 count, switch and folder, 2 the end.
class RecordWizard : public wxClassWizard {
public:
    // Members are taken from the cursor's current object by name; the wizard has no start page, so
    // it opens on the name page.
    explicit RecordWizard(FWObjectCursor* cursor)
        : wxClassWizard(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                        wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "classWizard") {
        AddPage(wxNullBitmap, "Name", "How the record is called.");
        AddMemberByName(cursor, "Name", wxDefaultSize, false, 0);
        AddMemberByName(cursor, "Note", wxDefaultSize, true, 0);
        AddPage(wxNullBitmap, "Details", "Count, switch and folder.");
        AddMemberByName(cursor, "Count", wxDefaultSize, true, 0);
        AddMemberByName(cursor, "Enabled", wxDefaultSize, false, 0);
        AddMemberByName(cursor, "Checked", wxDefaultSize, false, 0);
        AddMemberByName(cursor, "Folder", wxDefaultSize, false, 0);
        AddFinishPage(wxNullBitmap, "Record Wizard");
        LayoutPages();
    }

    // The lookup goes by window name, which for member controls matches the member name, as these
    // tests show.
    template <class T>
    T* Control(const wxString& name) {
        return wxTestFindChild<T>(this, [&name](T* control) { return control->GetName() == name; });
    }
};

// Labels come back in child order, which follows the order the rows were added to the page.
std::vector<wxString> StaticTexts(wxWindow* page) {
    std::vector<wxString> texts;
    for (wxWindow* child : page->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child)) {
            texts.push_back(text->GetLabel());
        }
    }
    return texts;
}

// The cursor's current record starts with the name "alpha"; clearing the field makes Next refuse,
// and "gamma" passes and is written into the record at once, before Finish.
TEST_F(ClassWizard, AnEmptyRequiredMemberStopsNextAndBackKeepsWhatWasEntered) {
    EditorCursor cursor;
    auto* wizard = new RecordWizard(&cursor);
    wizard->Show();
    auto* name = wizard->Control<wxTextCtrl>("Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetValue(), "alpha");

    name->ChangeValue("");
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 0u);

    name->ChangeValue("gamma");
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 1u);
    EXPECT_EQ(cursor.GetCurrentObject<EditorRecord>()->GetName(), "gamma");

    auto* count = wizard->Control<wxTextCtrl>("Count");
    ASSERT_NE(count, nullptr);
    count->ChangeValue("7");
    // The count "7" typed on page 1 survives Back and Next, as the name did.
    wxTestClick(wizard->GetBackButton());
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 0u);
    EXPECT_EQ(name->GetValue(), "gamma");
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(count->GetValue(), "7");
    wxTestSaveScreenshot(wizard, "class_wizard_record_page");
    // The required switch still has no state: the page stays until it gets one.
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 1u);
    wizard->Control<wxCheckBox>("Checked")->Set3StateValue(wxCHK_CHECKED);
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(wizard->GetCurrentPageIndex(), 2u);
    wxTestClick(wizard->GetForwardButton());
    EXPECT_EQ(wizard->GetReturnCode(), wxID_OK);
    // Finishing writes the count into the record as the integer 7.
    EXPECT_EQ(cursor.GetCurrentObject<EditorRecord>()->GetCount(), FWInteger(7));
}

TEST_F(ClassWizard, MemberRowsCarryTheirDescriptionLabelAndControl) {
    EditorCursor cursor;
    auto* wizard = new RecordWizard(&cursor);
    // The name's description (plain text), its label, the note's label (no description).
    const std::vector<wxString> first = StaticTexts(wizard->GetPages()[0]);
    // Only the name carries a description; the note shows its label alone.
    EXPECT_EQ(first, (std::vector<wxString>{"The record's name.", "Name", "Note"}));
    // Only a text member becomes multi-line; the count stays one line.
    EXPECT_TRUE(wizard->Control<wxTextCtrl>("Note")->IsMultiLine());
    EXPECT_FALSE(wizard->Control<wxTextCtrl>("Count")->IsMultiLine());
    // A check box stands indented on its own, with its own text and the wizard font.
    auto* enabled = wizard->Control<wxCheckBox>("Enabled");
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(enabled->GetFont(), wizard->GetWizardFont());
    const std::vector<wxString> second = StaticTexts(wizard->GetPages()[1]);
    // The switch's description appears without a label, since a check box carries its own text;
    // the folder shows a label that differs from its member name.
    EXPECT_EQ(second, (std::vector<wxString>{"How many.", "Count", "Whether it runs.", "Where the copies go.",
                                             "Backup folder"}));
}

TEST_F(ClassWizard, AMemberThatCannotBeFoundIsAnInternalError) {
    EditorCursor cursor;
    struct Case {
        const char* name;
        std::function<void(wxClassWizard&)> action;
        int line;
    };
    // An unknown name and a null cursor fail at the same check; a null member given to a control
    // fails at a separate one.
    const Case cases[] = {
        {"unknown member name",
         [&cursor](wxClassWizard& w) { w.AddMemberByName(&cursor, "Nothing", wxDefaultSize, false, 0); },
         199},
        {"no cursor", [](wxClassWizard& w) { w.AddMemberByName(nullptr, "Name", wxDefaultSize, false, 0); },
         199},
        {"no member for a control",
         [](wxClassWizard& w) {
             // The control's parent is the page added before each action, so the failure comes
             // from the missing member and not from a missing page.
             w.AddMemberControl(nullptr, new wxTextCtrl(w.GetCurrentPage(), wxID_ANY), 0, 0);
         },
         183},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* wizard = new wxClassWizard(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                         wxCAPTION, "classWizard");
        // A page is added first so no case fails earlier on having no page.
        wizard->AddPage(wxNullBitmap, "Page", "");
        try {
            c.action(*wizard);
            ADD_FAILURE() << "no error";
        } catch (const FWEInternal& error) {
            EXPECT_EQ(error.GetLine(), c.line);
        }
        wizard->Destroy();
    }
}

}  // namespace
