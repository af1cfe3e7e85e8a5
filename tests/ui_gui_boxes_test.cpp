// Message boxes: the product's box scripted to each answer, and the question box with its
// buttons, icon, check box and answers, in a real modal loop.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/testing.h>

#include <string>
#include <vector>

#include "ui_test_app.h"
#include "wxMessageBoxes.h"
#include "wxMessageIcons.h"

// Answers a wxMessageDialogEx at once with an end code, and records what it showed.
template <>
class wxExpectModal<wxMessageDialogEx> : public wxExpectModalBase<wxMessageDialogEx> {
public:
    // endCode is the value OnInvoked hands back as the dialog's end code. buttons is optional:
    // with nullptr no labels are recorded, otherwise it must outlive the expectation.
    wxExpectModal(int endCode, std::vector<wxString>* buttons = nullptr)
        : endCode_(endCode), buttons_(buttons) {}

protected:
    // Called by the testing framework in place of the dialog's own modal loop. It appends the
    // label of every direct wxButton child in the order GetChildren lists them, then returns
    // endCode_ without any user input.
    int OnInvoked(wxMessageDialogEx* dialog) const override {
        if (buttons_ != nullptr) {
            for (wxWindow* child : dialog->GetChildren()) {
                if (auto* button = dynamic_cast<wxButton*>(child)) {
                    buttons_->push_back(button->GetLabel());
                }
            }
        }
        return endCode_;
    }

private:
    int endCode_;
    // Not owned, and appended to rather than cleared, so passing the same vector to two dialogs
    // would mix their labels.
    std::vector<wxString>* buttons_;
};

namespace {

// The colours of an icon's opaque pixels, "-" for a transparent one.
std::string Pixels(const wxImage& image) {
    // Each row of the image becomes one text line. An opaque pixel is written as six hex digits
    // and a space, and a transparent one as "-". For example, a 2×1 image with one opaque red
    // pixel and one transparent pixel gives "ff0000 -\n".
    std::string pixels;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.IsTransparent(x, y)) {
                pixels += "-";
            } else {
                pixels += wxString::Format("%02x%02x%02x ", image.GetRed(x, y), image.GetGreen(x, y),
                                           image.GetBlue(x, y))
                              .ToStdString();
            }
        }
        pixels += "\n";
    }
    return pixels;
}

// The expectation type is the toolkit's wxMessageDialog, not wxMessageDialogEx. Each case scripts
// a wxID_* end code and checks that wxProductMessageBox returns the matching wx* answer, e.g.
// wxID_NO → wxNO.
TEST(ProductMessageBox, IsTheToolkitsBoxCaptionedWithTheProductAndGivesEachAnswer) {
    struct Case {
        long style;
        int answer;
        int expected;
    };
    const Case cases[] = {
        {wxYES_NO | wxICON_QUESTION, wxID_YES, wxYES},
        {wxYES_NO | wxICON_QUESTION, wxID_NO, wxNO},
        {wxYES_NO | wxCANCEL, wxID_CANCEL, wxCANCEL},
        {wxOK | wxICON_INFORMATION, wxID_OK, wxOK},
        {wxOK | wxCANCEL | wxICON_ERROR, wxID_CANCEL, wxCANCEL},
    };
    for (const Case& c : cases) {
        // Names the failing case by its scripted end code, since several cases share one style.
        SCOPED_TRACE(c.answer);
        int answer = 0;
        // The assignment happens inside the macro. wxTEST_DIALOG fails the test if no dialog of
        // the expected type is shown while the expression runs.
        wxTEST_DIALOG(answer = wxProductMessageBox("Save the changes?", c.style, nullptr),
                      wxExpectModal<wxMessageDialog>(c.answer).Describe("the product's box"));
        EXPECT_EQ(answer, c.expected);
    }
}

// Every button of the box with the end code it gives and the answer that code means.
struct ButtonAnswer {
    int id;
    int answer;
};
// Each row pairs an end code with the answer it should become. The two "to all" answers are cast
// to int to fit the field.
const ButtonAnswer kButtonAnswers[] = {
    {wxID_YES, wxYES}, {wxID_YESTOALL, static_cast<int>(wxYES_TO_ALL)},
    {wxID_NO, wxNO},   {wxID_NOTOALL, static_cast<int>(wxNO_TO_ALL)},
    {wxID_OK, wxOK},   {wxID_CANCEL, wxCANCEL},
};
// All six button flags together, so each answer can be scripted against the same box.
const long kEveryButton = wxYES | wxNO | wxYES_TO_ALL | wxNO_TO_ALL | wxOK | wxCANCEL;

// Whichever button is scripted, the labels must come out in the fixed order Yes, Yes to All, No,
// No to All, OK, Cancel, mnemonics included.
TEST(MessageBoxEx, ShowsTheButtonsOfTheStyleInOrderAndMapsEachEndCode) {
    for (const ButtonAnswer& c : kButtonAnswers) {
        SCOPED_TRACE(c.id);
        // A fresh vector each pass, because the expectation only appends.
        std::vector<wxString> buttons;
        int answer = 0;
        wxTEST_DIALOG(answer = wxMessageBoxEx("Replace the file?", "Velsum", kEveryButton, nullptr),
                      wxExpectModal<wxMessageDialogEx>(c.id, &buttons));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(buttons,
                  (std::vector<wxString>{"&Yes", "Yes to &All", "&No", "No &to All", "&OK", "&Cancel"}));
    }
}

// Only three flags are set, so only three buttons appear, with Yes to All kept between Yes and No.
TEST(MessageBoxEx, AQuestionWithYesToAllShowsOnlyItsButtons) {
    std::vector<wxString> buttons;
    wxTEST_DIALOG(wxMessageBoxEx("Ignore error and continue?", "Velsum",
                                 wxYES | wxNO | wxYES_TO_ALL | wxICON_QUESTION, nullptr),
                  wxExpectModal<wxMessageDialogEx>(wxID_YES, &buttons));
    EXPECT_EQ(buttons, (std::vector<wxString>{"&Yes", "Yes to &All", "&No"}));
}

// The dialog of a running ShowModal.
wxMessageDialogEx* OpenQuestion() {
    // EXPECT_NE records a failure but does not return, so callers must still check for nullptr
    // themselves.
    wxMessageDialogEx* dialog = wxTestFindTopLevel<wxMessageDialogEx>();
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
        // Confirms the box is inside ShowModal rather than just constructed.
        EXPECT_TRUE(dialog->IsModal());
    }
    return dialog;
}

// Fixture for tests that let the box run its own modal loop instead of the scripted expectation.
class MessageDialogEx : public wxGuiTest {};

TEST_F(MessageDialogEx, EachButtonEndsTheModalLoopWithItsAnswer) {
    for (const ButtonAnswer& c : kButtonAnswers) {
        SCOPED_TRACE(c.id);
        // The callback runs once the loop is idle, i.e. after wxMessageBoxEx below has entered
        // ShowModal. It captures the id by value because c changes each pass.
        wxTestWhenIdle([id = c.id] {
            if (wxMessageDialogEx* dialog = OpenQuestion()) {
                wxTestClick(
                    wxTestFindChild<wxButton>(dialog, [id](wxButton* b) { return b->GetId() == id; }));
            }
        });
        // Blocks until the idle callback clicks the button, then returns the answer mapped from
        // that button's id.
        EXPECT_EQ(wxMessageBoxEx("Replace the file?", "Velsum", kEveryButton | wxICON_QUESTION, nullptr),
                  c.answer);
    }
}

// Neither style has a Cancel button, yet both Escape and closing the window must still yield
// wxCANCEL.
TEST_F(MessageDialogEx, EscapeAndTheCloseBoxAnswerCancelAlsoWithoutACancelButton) {
    struct Case {
        const char* name;
        long style;
        bool escape;
    };
    const Case cases[] = {
        {"escape, OK only", wxOK, true},
        {"close box, OK only", wxOK, false},
        {"escape, yes and no", wxYES | wxNO, true},
        {"close box, yes and no", wxYES | wxNO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wxTestWhenIdle([escape = c.escape] {
            wxMessageDialogEx* dialog = OpenQuestion();
            if (dialog == nullptr) {
                return;
            }
            if (escape) {
                // Escape is sent as a char-hook event straight to the dialog's own handler, where
                // dialogs see key presses first.
                wxKeyEvent key(wxEVT_CHAR_HOOK);
                key.m_keyCode = WXK_ESCAPE;
                key.SetEventObject(dialog);
                dialog->GetEventHandler()->ProcessEvent(key);
            } else {
                // Close raises the same close event as the title bar's close box.
                dialog->Close();
            }
        });
        EXPECT_EQ(wxMessageBoxEx("Done.", "Velsum", c.style, nullptr), wxCANCEL);
    }
}

// Built directly with wxDISPLAY_NEXT_TIME, which adds the check box. Each case unchecks it and
// answers; only Yes and OK may store the new value.
TEST_F(MessageDialogEx, TheCheckBoxIsStoredByAnAnswerButNotByCancel) {
    struct Case {
        int id;
        bool stored;
    };
    for (const Case& c : {Case{wxID_YES, true}, Case{wxID_OK, true}, Case{wxID_CANCEL, false}}) {
        SCOPED_TRACE(c.id);
        wxMessageDialogEx dialog(nullptr, "Show this again?", "Velsum",
                                 wxYES | wxOK | wxCANCEL | wxDISPLAY_NEXT_TIME);
        auto* check = wxTestFindChild<wxCheckBox>(&dialog);
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->GetLabel(), "&Display next time");
        EXPECT_EQ(check->GetName(), "check");
        // Capturing dialog by reference is valid because ShowModal below blocks until the callback
        // has run.
        wxTestWhenIdle([&dialog, check, id = c.id] {
            check->SetValue(false);
            wxTestClick(wxTestFindChild<wxButton>(&dialog, [id](wxButton* b) { return b->GetId() == id; }));
        });
        // ShowModal returns the raw button id, unlike wxMessageBoxEx, which maps it to an answer.
        EXPECT_EQ(dialog.ShowModal(), c.id);
        // Checked at construction; cleared in the box before the answer.
        EXPECT_EQ(dialog.GetDisplayNextTime(), !c.stored);
    }
}

// A style without an icon flag shows the information icon, wxICON_HAND shows the exclamation icon,
// and wxICON_QUESTION wins when combined with wxICON_HAND.
TEST_F(MessageDialogEx, TheIconFollowsTheStyle) {
    struct Case {
        long style;
        const char* icon;
    };
    const Case cases[] = {
        {wxOK, "info.xpm"},
        {wxOK | wxICON_INFORMATION, "info.xpm"},
        {wxYES | wxNO | wxICON_QUESTION, "question.xpm"},
        {wxOK | wxICON_EXCLAMATION, "exclamation.xpm"},
        {wxOK | wxICON_HAND, "exclamation.xpm"},
        {wxOK | wxICON_QUESTION | wxICON_HAND, "question.xpm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        wxMessageDialogEx dialog(nullptr, "Message", "Velsum", c.style);
        auto* icon = wxTestFindChild<wxStaticBitmap>(&dialog);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->GetName(), "staticBitmap");
        // Converts the shown bitmap to an image so it can be compared pixel by pixel with the
        // icon's XPM data.
        const wxImage shown = icon->GetBitmap().ConvertToImage();
        const wxImage expected(wxGetMessageIconXpm(c.icon));
        ASSERT_TRUE(shown.IsOk());
        // Sizes are checked first so that unequal Pixels strings mean differing pixels rather than
        // differing dimensions.
        ASSERT_EQ(shown.GetSize(), expected.GetSize());
        EXPECT_EQ(Pixels(shown), Pixels(expected));
    }
    // No XPM is registered under this name, so the lookup yields nullptr.
    EXPECT_EQ(wxGetMessageIconXpm("warning.xpm"), nullptr);
}

TEST_F(MessageDialogEx, LaysOutMessageAndButtonsWithinTheBox) {
    wxMessageDialogEx* shown = nullptr;
    // Runs inside the live modal loop. It checks that every child lies within the client area,
    // saves a screenshot, then answers No to end the loop.
    wxTestWhenIdle([&shown] {
        shown = OpenQuestion();
        if (shown == nullptr) {
            return;
        }
        const wxRect box = shown->GetClientRect();
        for (wxWindow* child : shown->GetChildren()) {
            EXPECT_TRUE(box.Contains(child->GetRect())) << child->GetName();
        }
        wxTestSaveScreenshot(shown, "message_dialog_ex");
        wxTestClick(wxTestFindChild<wxButton>(shown, [](wxButton* b) { return b->GetId() == wxID_NO; }));
    });
    // A two-line message with four buttons, an icon and the check box, so every child must fit
    // inside the box.
    EXPECT_EQ(wxMessageBoxEx(
                  "An error occurred while copying a file.\nIgnore error and continue?", "Velsum",
                  wxYES | wxYES_TO_ALL | wxNO | wxNO_TO_ALL | wxICON_QUESTION | wxDISPLAY_NEXT_TIME, nullptr),
              wxNO);
    // Proves the idle callback found the dialog; otherwise its layout checks were silently
    // skipped.
    EXPECT_NE(shown, nullptr);
}

}  // namespace
