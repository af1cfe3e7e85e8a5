// Text measured in a window's font, and member texts in and out of standard controls.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include <string>

#include "FWFileSystem.h"
#include "FWStringConverter.h"
#include "FWTestTimeZone.h"
#include "ui_test_app.h"
#include "wxTextTools.h"

namespace {

// Measures with a client DC whose font is set to the window's own font, giving the same pixel
// widths the tests expect from the text tools for that window.
int WidthIn(wxWindow* window, const wxString& text) {
    wxClientDC dc(window);
    dc.SetFont(window->GetFont());
    return dc.GetTextExtent(text).GetWidth();
}

// Shows the frame and calls wxTestPump before each test, so every test measures text in, and
// parents its controls on, a window that has already been shown.
class TextTools : public wxGuiTest {
protected:
    void SetUp() override {
        frame_ = new wxFrame(nullptr, wxID_ANY, "text");
        frame_->Show();
        wxTestPump(20);
    }
    wxFrame* frame_ = nullptr;
};

// The height is expected to be the same for one and three characters: a single-line extent grows
// only in width as the text gets longer.
TEST_F(TextTools, AnExtentGrowsWithTheText) {
    const wxSize one = wxGetTextExtent(frame_, "W");
    const wxSize three = wxGetTextExtent(frame_, "WWW");
    EXPECT_GT(one.GetWidth(), 0);
    EXPECT_GT(one.GetHeight(), 0);
    EXPECT_GT(three.GetWidth(), one.GetWidth());
    EXPECT_EQ(three.GetHeight(), one.GetHeight());
}

// At its full measured width the path comes back unchanged. Every smaller width adds "..." and
// never makes the text longer than the previous result. The floor is "...t", which keeps only the
// last character of the file name.
TEST_F(TextTools, AShortenedPathFitsItsWidthInTheWindowsFont) {
    const wxString path = "/home/user/Documents/Projects/Velsum/archive/file name.txt";
    const int full = WidthIn(frame_, path);
    EXPECT_EQ(wxEllipsizePath(path, frame_, full), path);
    // Empty input stays empty at any width.
    EXPECT_EQ(wxEllipsizePath("", frame_, 10), "");
    const int shortest = WidthIn(frame_, "...t");
    wxString previous = path;
    // Steps of 7 go from full-1 down to the last value not below -10, so zero and negative widths
    // are covered too.
    for (int width = full - 1; width >= -10; width -= 7) {
        SCOPED_TRACE(width);
        const wxString shortened = wxEllipsizePath(path, frame_, width);
        EXPECT_TRUE(shortened.Contains("...")) << shortened;
        EXPECT_LE(shortened.length(), previous.length());
        // A result can only fit when the width is at least that of "...t". Below that floor,
        // including negative widths, the floor text itself is expected.
        if (width >= shortest) {
            EXPECT_LE(WidthIn(frame_, shortened), width) << shortened;
        } else {
            EXPECT_EQ(shortened, "...t");
        }
        previous = shortened;
    }
}

// The limit is the width of the first few words, so the first line of the text must wrap, and the
// test checks both word-breaking modes.
TEST_F(TextTools, WrappedLinesFitTheirWidthInTheWindowsFont) {
    const wxString text =
        "An error occurred while the archive was written to the backup volume.\n"
        "Check the free space of the volume and run the task again.";
    const int limit = WidthIn(frame_, "An error occurred while the");
    for (bool breakWords : {false, true}) {
        SCOPED_TRACE(breakWords);
        const wxString wrapped = wxWrapText(text, frame_, static_cast<unsigned>(limit), breakWords);
        // wxTOKEN_RET_EMPTY_ALL also returns empty tokens, so blank lines are counted and measured
        // as well.
        wxStringTokenizer lines(wrapped, "\n", wxTOKEN_RET_EMPTY_ALL);
        int count = 0;
        while (lines.HasMoreTokens()) {
            const wxString line = lines.GetNextToken();
            EXPECT_LE(WidthIn(frame_, line), limit) << line;
            ++count;
        }
        // Turning every newline back into a space must give back the text, with its one newline
        // also turned into a space. So wrapping may only change spaces into line breaks. No word
        // here is wider than the limit, so even with breakWords true, no word may be split.
        EXPECT_GE(count, 4);
        wxString joined = wrapped;
        joined.Replace("\n", " ");
        wxString original = text;
        original.Replace("\n", " ");
        EXPECT_EQ(joined, original);
    }
    // A width far beyond the text leaves it on one line.
    EXPECT_EQ(wxWrapText("one two", frame_, 100000, false), "one two");
}

// Reuses the shown frame as the parent of every control under test.
class ControlValues : public TextTools {};

TEST_F(ControlValues, ChecksAndRadiosReadTheConvertersTruth) {
    const FWStringConverter& converter = FWStringConverter::Neutral();
    auto* check = new wxCheckBox(frame_, wxID_ANY, "check");
    auto* threeState =
        new wxCheckBox(frame_, wxID_ANY, "three", wxDefaultPosition, wxDefaultSize, wxCHK_3STATE);
    auto* radioA = new wxRadioButton(frame_, wxID_ANY, "a", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    auto* radioB = new wxRadioButton(frame_, wxID_ANY, "b");
    struct Case {
        const char* text;
        bool value;
    };
    // "true", "yes" and "1" set the box, while "false", "no" and the empty text clear a two-state
    // box. Reading back always gives the words "true" or "false", whatever text was written.
    for (const Case& c : {Case{"true", true}, Case{"yes", true}, Case{"1", true}, Case{"false", false},
                          Case{"no", false}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        wxSetControlValue(check, c.text, converter);
        EXPECT_EQ(check->GetValue(), c.value);
        EXPECT_EQ(wxGetControlValue(check, converter), c.value ? "true" : "false");
    }
    wxSetControlValue(threeState, "true", converter);
    EXPECT_EQ(wxGetControlValue(threeState, converter), "true");
    // On a three-state box, empty text means the undetermined state, and that state reads back as
    // empty text.
    wxSetControlValue(threeState, "", converter);
    EXPECT_EQ(threeState->Get3StateValue(), wxCHK_UNDETERMINED);
    EXPECT_EQ(wxGetControlValue(threeState, converter), "");

    // radioA starts a group with wxRB_GROUP. Setting one button of the group to true clears the
    // other, and each button reads back its own state.
    wxSetControlValue(radioB, "true", converter);
    EXPECT_TRUE(radioB->GetValue());
    EXPECT_EQ(wxGetControlValue(radioB, converter), "true");
    EXPECT_EQ(wxGetControlValue(radioA, converter), "false");
    wxSetControlValue(radioA, "true", converter);
    EXPECT_EQ(wxGetControlValue(radioB, converter), "false");
}

TEST_F(ControlValues, ItemListsSelectTheTextAndAppendANewOne) {
    const FWStringConverter& converter = FWStringConverter::Neutral();
    const wxString items[] = {"Daily", "Weekly"};
    auto* combo =
        new wxComboBox(frame_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 2, items, wxCB_READONLY);
    auto* choice = new wxChoice(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, items);
    for (wxControlWithItems* control : std::initializer_list<wxControlWithItems*>{combo, choice}) {
        // The lowercase "weekly" selects the item "Weekly", so matching ignores case, and reading
        // returns the item's own text. Text that is not in the list is appended as a third item
        // and selected.
        wxSetControlValue(control, "weekly", converter);
        EXPECT_EQ(control->GetSelection(), 1);
        EXPECT_EQ(wxGetControlValue(control, converter), "Weekly");
        wxSetControlValue(control, "Monthly", converter);
        EXPECT_EQ(control->GetCount(), 3u);
        EXPECT_EQ(control->GetSelection(), 2);
        EXPECT_EQ(wxGetControlValue(control, converter), "Monthly");
    }
}

TEST_F(ControlValues, RadioBoxesTextsAndUnknownWindows) {
    const FWStringConverter& converter = FWStringConverter::Neutral();
    const wxString choices[] = {"Interval", "Time-Of-Day"};
    auto* box = new wxRadioBox(frame_, wxID_ANY, "kind", wxDefaultPosition, wxDefaultSize, 2, choices);
    wxSetControlValue(box, "Time-Of-Day", converter);
    EXPECT_EQ(box->GetSelection(), 1);
    EXPECT_EQ(wxGetControlValue(box, converter), "Time-Of-Day");
    // Unlike the lists above, a radio box does not add unknown text; its selection stays at index
    // 1.
    wxSetControlValue(box, "Never", converter);
    EXPECT_EQ(box->GetSelection(), 1);

    auto* text = new wxTextCtrl(frame_, wxID_ANY);
    // The non-ASCII text round-trips unchanged through a text control.
    wxSetControlValue(text, "C:/data Grüße", converter);
    EXPECT_EQ(text->GetValue(), "C:/data Grüße");
    EXPECT_EQ(wxGetControlValue(text, converter), "C:/data Grüße");

    auto* panel = new wxPanel(frame_);
    // A panel holds no value: setting is ignored and reading gives empty text.
    wxSetControlValue(panel, "anything", converter);
    EXPECT_EQ(wxGetControlValue(panel, converter), "");
}

TEST_F(ControlValues, DirectoryAndFileDialogsTakeAnAbsoluteUnquotedPath) {
    const FWStringConverter& converter = FWStringConverter::Neutral();
    wxDirDialog directory(frame_, "Select Directory");
    // The surrounding quotes are stripped. A relative path is made absolute with
    // FWFileGetAbsolutePath, and the directory keeps its trailing slash.
    wxSetControlValue(&directory, "\"/srv/backup/\"", converter);
    EXPECT_EQ(wxGetControlValue(&directory, converter), "/srv/backup/");
    wxSetControlValue(&directory, "relative", converter);
    EXPECT_EQ(wxGetControlValue(&directory, converter),
              wxString::FromUTF8(FWFileGetAbsolutePath("relative").c_str()));

    wxFileDialog file(frame_, "Open");
    // The file dialog splits the path into a directory without a trailing slash and a file name,
    // and reading joins them back.
    wxSetControlValue(&file, "\"/srv/backup/Velsum.rule\"", converter);
    EXPECT_EQ(file.GetDirectory(), "/srv/backup");
    EXPECT_EQ(file.GetFilename(), "Velsum.rule");
    EXPECT_EQ(wxGetControlValue(&file, converter), "/srv/backup/Velsum.rule");
}

TEST_F(ControlValues, DatePickersTakeTheConvertersDateOrder) {
    // With UTC, midnight cannot move to a different day. The text is read as month/day/two-digit
    // year, so "03/14/26" becomes 14 March 2026 and reads back in the same form.
    const ScopedTimeZone zone("UTC");
    const FWStringConverter& converter = FWStringConverter::Neutral();
    auto* picker = new wxDatePickerCtrl(frame_, wxID_ANY);
    wxSetControlValue(picker, "03/14/26 00:00:00", converter);
    const wxDateTime date = picker->GetValue();
    EXPECT_EQ(date.GetYear(), 2026);
    EXPECT_EQ(date.GetMonth(), wxDateTime::Mar);
    EXPECT_EQ(date.GetDay(), 14);
    EXPECT_EQ(wxGetControlValue(picker, converter), "03/14/26 00:00:00");
}

}  // namespace
