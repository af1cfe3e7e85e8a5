// The directory field with its chooser, the HTML view, and a demo of the editors for a human
// look (screenshots of a form and a grid).
#include <wx/bmpbuttn.h>
#include <wx/dirdlg.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>
#include <wx/valtext.h>

#include <chrono>
#include <string>
#include <thread>

#include "fw_temp_tree.h"
#include "ui_test_app.h"
#include "ui_test_editor_events.h"
#include "ui_test_editor_schema.h"
#include "wxBrowserHtmlWindow.h"
#include "wxClassGrid.h"
#include "wxClassValidator.h"
#include "wxControlFactory.h"
#include "wxDirectoryControl.h"
#include "wxValidatorRules.h"

// A directory chooser in which the user picks the folder (unless it is empty) and ends with the
// button of the id.
class ChooseFolder : public wxExpectModalBase<wxDirDialog, ChooseFolder> {
public:
    // An empty folder leaves the chooser's path untouched, and the id is the result the chooser
    // reports, so wxID_CANCEL makes the field ignore whatever path was set.
    ChooseFolder(const std::string& folder, int id) : folder_(folder), id_(id) {}

protected:
    // This runs in place of the modal loop when the chooser is shown, and its return value is
    // taken as the chooser's result.
    int OnInvoked(wxDirDialog* dialog) const override {
        if (!folder_.empty()) {
            // The chooser's own answer to a pick: the widget's folder and the path it reports.
            dialog->SetPath(wxString::FromUTF8(folder_));
            dialog->wxDirDialogBase::SetPath(wxString::FromUTF8(folder_));
        }
        return id_;
    }

private:
    std::string folder_;
    int id_;
};

namespace {

// Builds a temporary tree holding work/sub and chosen, then shows a frame with one directory
// control bound to the cursor's Folder member through a path validator, and looks up the text and
// ellipsis button inside it.
class DirectoryField : public wxGuiTest {
protected:
    void SetUp() override {
        tree_.MakeDirectory("work/sub");
        tree_.MakeDirectory("chosen");
        frame_ = new wxFrame(nullptr, wxID_ANY, "directory", wxDefaultPosition, wxSize(500, 120));
        panel_ = new wxPanel(frame_);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // The validator's path options are what give the behaviour checked below: "/srv/backup" is
        // shown as "/srv/backup/", and a relative "sub" is stored as an absolute path with a
        // trailing separator.
        sizer->Add(wxCreateDirectoryControl(panel_, wxFWPathValidator(&cursor_, EditorMember("Folder"),
                                                                      wxPathUniversal, wxSeparatorAdd)),
                   0, wxEXPAND | wxALL, 8);
        panel_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        // The pump lets showing and layout finish before the children are looked up, because the
        // first test compares their real sizes.
        wxTestPump(30);
        // Both widgets are found by type inside the panel, so SetUp fails at once if the control
        // stops making either of them.
        text_ = wxTestFindChild<wxTextCtrl>(panel_);
        button_ = wxTestFindChild<wxEllipsisButton>(panel_);
        ASSERT_NE(text_, nullptr);
        ASSERT_NE(button_, nullptr);
    }
    // The frame goes before the base teardown, while cursor_, which the controls are bound to,
    // still exists.
    void TearDown() override {
        frame_->Destroy();
        wxGuiTest::TearDown();
    }
    // Reads the member from the record at the cursor's position rather than from the control, so
    // it shows only what the validator actually stored.
    std::string Folder() { return cursor_.Record(cursor_.GetPosition())->GetFolder(); }

    TempTree tree_;
    EditorCursor cursor_;
    wxFrame* frame_ = nullptr;
    wxPanel* panel_ = nullptr;
    wxTextCtrl* text_ = nullptr;
    wxEllipsisButton* button_ = nullptr;
};

TEST_F(DirectoryField, TheChooserHasTheMembersLabelAndTheFieldItsHelp) {
    EXPECT_EQ(text_->GetName(), "text");
    ASSERT_NE(text_->GetToolTip(), nullptr);
    EXPECT_EQ(text_->GetToolTip()->GetTip(), "Where the copies go.");
    auto* chooser = dynamic_cast<wxDirDialog*>(button_->GetBoundDialog());
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->GetMessage(), "Backup folder");
    EXPECT_EQ(chooser->GetName(), "wxDirCtrl");
    EXPECT_EQ(button_->GetName(), "button");
    // The button is square, with its side equal to the text's height.
    EXPECT_EQ(button_->GetSize().GetHeight(), text_->GetSize().GetHeight());
    EXPECT_EQ(button_->GetSize().GetWidth(), button_->GetSize().GetHeight());

    // This second control gets a plain wxTextValidator that names no member, so the chooser has no
    // member label and falls back to the default message.
    auto* plain = new wxPanel(frame_);
    wxBoxSizer* sizer = wxCreateDirectoryControl(plain, wxTextValidator());
    // The returned sizer is attached to no window, so it is deleted here; the controls remain
    // children of the plain panel, and the button can still be found.
    delete sizer;
    auto* plainButton = wxTestFindChild<wxEllipsisButton>(plain);
    ASSERT_NE(plainButton, nullptr);
    EXPECT_EQ(dynamic_cast<wxDirDialog*>(plainButton->GetBoundDialog())->GetMessage(), "Select Directory");
}

TEST_F(DirectoryField, PathsAreShownAndStoredInTheirNormalForm) {
    // Relative texts resolve against the current directory, so "sub" below becomes work/sub.
    const ScopedCurrentDirectory here(tree_.Path("work"));
    // The record is changed directly, and the control only picks that up when the cursor navigates
    // to it.
    cursor_.Record(1)->SetFolder("/srv/backup");
    cursor_.Navigate(1);
    EXPECT_EQ(text_->GetValue(), "/srv/backup/");
    // A text that differs from the member only in its form is no change.
    wxTestLoseFocus(text_);
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Browse);
    EXPECT_EQ(Folder(), "/srv/backup");

    // The relative text is stored as an absolute path with the separator added.
    text_->SetValue("sub");
    wxTestLoseFocus(text_);
    EXPECT_EQ(Folder(), tree_.Path("work/sub/"));
    // An empty text stays empty; no separator is added to it.
    text_->SetValue("");
    wxTestLoseFocus(text_);
    EXPECT_EQ(Folder(), "");
    // Posting closes the edit that the typed texts opened.
    cursor_.Post();
}

TEST_F(DirectoryField, CancellingTheChooserLeavesTheDirectoryAsItWas) {
    cursor_.Record(0)->SetFolder(tree_.Path("work/"));
    // Navigating away and back makes the control reload the folder that was written straight into
    // record 0.
    cursor_.Navigate(1);
    cursor_.Navigate(0);
    // The click must open exactly one chooser; it reports "chosen" but ends with cancel, so
    // neither the member nor the cursor state may change.
    wxTEST_DIALOG(wxTestClick(button_), ChooseFolder(tree_.Path("chosen"), wxID_CANCEL));
    EXPECT_EQ(Folder(), tree_.Path("work/"));
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Browse);
    EXPECT_EQ(text_->GetValue(), wxString::FromUTF8(tree_.Path("work/")));
}

TEST_F(DirectoryField, AConfirmedChoiceIsStoredInTheMember) {
    cursor_.Record(0)->SetFolder(tree_.Path("work/"));
    cursor_.Navigate(1);
    cursor_.Navigate(0);
    wxTEST_DIALOG(wxTestClick(button_), ChooseFolder(tree_.Path("chosen"), wxID_OK));
    EXPECT_EQ(Folder(), tree_.Path("chosen/"));
    EXPECT_EQ(text_->GetValue(), wxString::FromUTF8(tree_.Path("chosen/")));
    // A confirmed pick stores the path with its separator and leaves the cursor editing, not
    // posted.
    EXPECT_EQ(cursor_.GetState(), FWCursorState::Edit);
}

class HtmlView : public wxGuiTest {
protected:
    void SetUp() override {
        // A plain frame holding a single HTML window, shown and pumped before each test.
        frame_ = new wxFrame(nullptr, wxID_ANY, "html", wxDefaultPosition, wxSize(400, 300));
        html_ = new wxBrowserHtmlWindow(frame_, wxID_ANY);
        frame_->Show();
        wxTestPump(20);
    }

    wxFrame* frame_ = nullptr;
    wxBrowserHtmlWindow* html_ = nullptr;
};

TEST_F(HtmlView, APageWithoutAClosingBodyIsShown) {
    // The body is never closed, yet the call still reports success, and the text form keeps only
    // the words without the tags.
    EXPECT_TRUE(wxSetColouredHtmlPage(html_, "<body>Version <b>2.1</b> is ready", wxColour(0, 0, 255),
                                      wxColour(0, 0, 0), wxColour(255, 255, 240)));
    EXPECT_EQ(html_->ToText(), "Version 2.1 is ready");
    // Null colours and a text without any markup are also accepted.
    EXPECT_TRUE(wxSetColouredHtmlPage(html_, "no tags at all", wxNullColour, wxNullColour, wxNullColour));
    EXPECT_EQ(html_->ToText(), "no tags at all");
}

TEST_F(HtmlView, OnlyWebAndMailLinksReachTheDesktop) {
    TempTree tree;
    tree.WriteFile("xdg-open",
                   "#!/bin/sh\n"
                   "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened.txt\"\n",
                   0755);
    const ScopedEnvironment path("PATH", tree.Root() + ":/usr/bin:/bin");
    // A file URL, a bare path, a script URL and an anchor are each clicked, and none of them may
    // start the opener.
    for (const char* link : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "#top"}) {
        html_->OnLinkClicked(wxHtmlLinkInfo(link));
    }
    // Every start of the opener adds its line to the file, in the order the clicks started them:
    // a refused link's line would come before the web link's.
    html_->OnLinkClicked(wxHtmlLinkInfo("https://example.org/update?v=2.1&x='y'"));
    // The opener may run after the click returns, so this polls for at most 3000 × 10 ms, about 30
    // s, until the first line appears.
    for (int attempt = 0; attempt < 3000 && tree.Read("opened.txt").find('\n') == std::string::npos;
         ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Exactly one line, with the ampersand and quotes intact, shows that the URL arrived as a
    // single argument and that no refused link ran the opener.
    EXPECT_EQ(tree.Read("opened.txt"), "https://example.org/update?v=2.1&x='y'\n");
}

TEST_F(HtmlView, FittingGivesTheWidthAskedOrTheNarrowestUnwrappedWidth) {
    html_->SetPage("<body>A short line of text</body>");
    // With a width given, the window takes that width and a height that fits the content.
    html_->FitToContent(300);
    EXPECT_EQ(html_->GetSize().GetWidth(), 300);
    const int height = html_->GetSize().GetHeight();
    EXPECT_GT(height, 0);
    // With -1 it takes the narrowest width at which the short line does not wrap: below 300, and
    // with the same height, because at 300 the line did not wrap either.
    html_->FitToContent(-1);
    EXPECT_GT(html_->GetSize().GetWidth(), 0);
    EXPECT_LT(html_->GetSize().GetWidth(), 300);
    EXPECT_EQ(html_->GetSize().GetHeight(), height);
}

// Not a check: a form and a grid over the test class written as PNG files for a human look.
TEST_F(HtmlView, DemoFormAndGridScreenshots) {
    EditorCursor cursor;
    // Record 0 gets a mode, a start and a folder so that the form shows filled values.
    cursor.Record(0)->SetMode(EditorMode::Interval);
    cursor.Record(0)->SetStart(FWTime{1773446400});
    cursor.Record(0)->SetFolder("/srv/backup/");
    auto* form = new wxFrame(nullptr, wxID_ANY, "form", wxPoint(0, 0));
    auto* panel = new wxPanel(form);
    auto* rows = new wxBoxSizer(wxVERTICAL);
    // Each member gets a row holding its label, 110 pixels wide, beside its control.
    for (const char* name : {"Name", "Note", "Count", "Enabled", "Mode", "Start"}) {
        FWMember* member = EditorMember(name);
        wxControl* control = wxCreateMemberControl(&cursor, member, panel, wxID_ANY);
        rows->Add(wxCreateLabelledSizer(wxCreateMemberLabelText(member, panel, 0), control, wxHORIZONTAL, 110,
                                        -1, false),
                  0, wxEXPAND | wxALL, 4);
    }
    auto* radios = new wxBoxSizer(wxHORIZONTAL);
    // One radio button is made for each of the Kind values 0, 1 and 2.
    for (int value = 0; value < 3; ++value) {
        radios->Add(wxCreateEnumRadioButton(&cursor, EditorMember("Kind"), value, panel, wxID_ANY), 0,
                    wxRIGHT, 8);
    }
    rows->Add(radios, 0, wxALL, 4);
    rows->Add(wxCreateDirectoryControl(
                  panel, wxFWPathValidator(&cursor, EditorMember("Folder"), wxPathUniversal, wxSeparatorAdd)),
              0, wxEXPAND | wxALL, 4);
    auto* html = new wxBrowserHtmlWindow(panel, wxID_ANY, wxDefaultPosition, wxSize(360, 60));
    wxSetColouredHtmlPage(html,
                          "<body><b>Velsum</b> 2.1 is available. <a href=\"https://example.org\">Details</a>",
                          wxColour(0, 0, 200), wxColour(0, 0, 0), wxColour(255, 255, 240));
    rows->Add(html, 0, wxEXPAND | wxALL, 4);
    panel->SetSizerAndFit(rows);
    // The frame's client area is sized to the fitted panel, so the screenshot holds the form and
    // nothing more.
    form->SetClientSize(panel->GetSize());
    form->Show();
    wxTestPump(100);
    const std::string formShot = wxTestSaveScreenshot(form, "editors_form");
    // An empty name means no screenshot file was written.
    EXPECT_FALSE(formShot.empty());

    auto* gridFrame = new wxFrame(nullptr, wxID_ANY, "grid", wxPoint(0, 0), wxSize(480, 200));
    auto* grid = new wxClassGrid(gridFrame, wxID_ANY);
    auto* table = new wxClassGridTable(&cursor);
    for (const char* name : {"Name", "Count", "Enabled"}) {
        table->m_columns.emplace_back(EditorMember(name));
    }
    table->m_columns.emplace_back(EditorMember("Mode"), true);
    table->m_columns[0].m_sortMark = 1;
    table->m_columns[1].m_sortMark = 2;
    grid->SetTable(table, true);
    grid->SetStretchColumn(0);
    cursor.Navigate(1);
    // Clearing row 1's first cell puts that row into an edit for the shot; Cancel below drops the
    // change before the frames are destroyed.
    grid->SetCellValue(1, 0, "");
    gridFrame->Show();
    gridFrame->Raise();
    wxTestPump(100);
    const std::string gridShot = wxTestSaveScreenshot(gridFrame, "editors_grid");
    EXPECT_FALSE(gridShot.empty());
    cursor.Cancel();
    gridFrame->Destroy();
    form->Destroy();
    // The pump lets the deferred destruction of both frames happen while the local cursor still
    // exists.
    wxTestPump(20);
}

}  // namespace
