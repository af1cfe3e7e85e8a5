#include "wxTextTools.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/datectrl.h>
#include <wx/dcclient.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "FWBaseType.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "wxFWString.h"
#include "wxTextFit.h"

namespace {

const char* const kSourceName = "src\\wxtools";
constexpr int kEllipsizeCheckLine = 92;
constexpr int kWrapCheckLine = 304;

// Partial extents of the text and the width of "..." in the window's font, or the default GUI
// font when the window has none. A count that differs from the text's length is an internal
// error at the caller's line.
//
// Each extent is the measured width of its prefix: on GTK the partial extents of a whole text
// run off by a character after every ligature ("fi"), which would let shortened and wrapped
// texts overrun their width. A line feed has no width, and the line after it is measured on its
// own, continuing from the extent before it (a prefix of several lines would measure the
// widest line).
void Measure(wxWindow* window, const wxString& text, int checkLine, wxArrayInt& extents, int& ellipsisWidth) {
    wxClientDC dc(window);
    const wxFont font = window->GetFont();
    dc.SetFont(font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    extents.clear();
    extents.reserve(text.length());
    int lineOffset = 0;
    size_t lineStart = 0;
    for (size_t i = 0; i < text.length(); ++i) {
        if (text[i] == '\n') {
            lineOffset = extents.empty() ? 0 : extents.back();
            extents.push_back(lineOffset);
            lineStart = i + 1;
            continue;
        }
        extents.push_back(lineOffset + dc.GetTextExtent(text.Mid(lineStart, i + 1 - lineStart)).GetWidth());
    }
    ellipsisWidth = dc.GetTextExtent("...").GetWidth();
    if (extents.size() != text.length()) {
        throw FWEInternal(kSourceName, checkLine, FWLocation(kSourceName, checkLine));
    }
}

}  // namespace

wxSize wxGetTextExtent(wxWindow* window, const wxString& text) {
    wxClientDC dc(window);
    return dc.GetTextExtent(text);
}

wxString wxEllipsizePath(const wxString& text, wxWindow* window, int maxWidth) {
    if (text.empty()) {
        return wxString();
    }
    wxArrayInt extents;
    int ellipsisWidth = 0;
    Measure(window, text, kEllipsizeCheckLine, extents, ellipsisWidth);
    return wxEllipsizeExtents(text, extents, ellipsisWidth, maxWidth, FWFileSeparator[0]);
}

wxString wxWrapText(const wxString& text, wxWindow* window, unsigned maxWidth, bool breakWords) {
    if (text.empty()) {
        return wxString();
    }
    wxArrayInt extents;
    int ellipsisWidth = 0;
    Measure(window, text, kWrapCheckLine, extents, ellipsisWidth);
    return wxWrapExtents(text, extents, maxWidth, breakWords);
}

void wxSetControlValue(wxWindow* control, const wxString& text, const FWStringConverter& converter) {
    const std::string narrow = wxStringToStd(text);
    if (auto* check = dynamic_cast<wxCheckBox*>(control)) {
        if (text.empty()) {
            if (check->Is3State()) {
                check->Set3StateValue(wxCHK_UNDETERMINED);
            } else {
                check->SetValue(false);
            }
        } else {
            bool value = false;
            FWFromString(value, narrow, converter);
            // GTK keeps a box's undetermined look through SetValue.
            if (check->Is3State()) {
                check->Set3StateValue(value ? wxCHK_CHECKED : wxCHK_UNCHECKED);
            } else {
                check->SetValue(value);
            }
        }
    } else if (auto* combo = dynamic_cast<wxComboBox*>(control);
               combo != nullptr && !combo->HasFlag(wxCB_READONLY)) {
        // An editable combo box holds any text, also one that is not among its choices; a choice
        // is selected, so that the drop-down marks the entry the field holds.
        const int index = combo->FindString(text, true);
        if (index != wxNOT_FOUND) {
            combo->SetSelection(index);
        } else {
            combo->SetValue(text);
        }
    } else if (auto* items = dynamic_cast<wxControlWithItems*>(control)) {
        int index = items->FindString(text, false);
        if (index == wxNOT_FOUND) {
            index = items->Append(text);
        }
        items->SetSelection(index);
    } else if (auto* dirDialog = dynamic_cast<wxDirDialog*>(control)) {
        // GTK's chooser takes only a folder that exists (else it opens where it was) and reports
        // nothing until the user confirms: it opens at the nearest folder that exists, and the
        // path is kept besides it, so that a cancelled chooser gives it back.
        const std::string path = FWFileGetAbsolutePath(FWUnquote(narrow));
        dirDialog->wxDirDialogBase::SetPath(wxStringFromStd(path));
        dirDialog->SetPath(wxStringFromStd(FWFileGetNearestExistingDirectory(path)));
    } else if (auto* fileDialog = dynamic_cast<wxFileDialog*>(control)) {
        const std::string path = FWFileGetAbsolutePath(FWUnquote(narrow));
        fileDialog->SetDirectory(wxStringFromStd(FWFileGetDirectoryPart(path)));
        fileDialog->SetFilename(wxStringFromStd(FWFileGetNamePart(path)));
    } else if (auto* radioBox = dynamic_cast<wxRadioBox*>(control)) {
        const int index = radioBox->FindString(text, true);
        if (index != wxNOT_FOUND) {
            radioBox->SetSelection(index);
        }
    } else if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        // GTK cannot clear a single radio button; only setting one takes effect there.
        bool value = false;
        if (!text.empty()) {
            FWFromString(value, narrow, converter);
        }
        radio->SetValue(value);
    } else if (auto* textCtrl = dynamic_cast<wxTextCtrl*>(control)) {
        textCtrl->SetValue(text);
    } else if (auto* date = dynamic_cast<wxDatePickerCtrl*>(control)) {
        const FWTime time = converter.ParseDateTime(narrow, converter.GetDateOrder(), false);
        date->SetValue(wxDateTime(static_cast<time_t>(time)));
    }
}

wxString wxGetControlValue(wxWindow* control, const FWStringConverter& converter) {
    if (auto* check = dynamic_cast<wxCheckBox*>(control)) {
        if (check->Is3State() && check->Get3StateValue() == wxCHK_UNDETERMINED) {
            return wxString();
        }
        return wxStringFromStd(converter.FromBool(check->GetValue()));
    }
    if (auto* combo = dynamic_cast<wxComboBox*>(control);
        combo != nullptr && !combo->HasFlag(wxCB_READONLY)) {
        return combo->GetValue();
    }
    if (auto* items = dynamic_cast<wxControlWithItems*>(control)) {
        return items->GetStringSelection();
    }
    if (auto* date = dynamic_cast<wxDatePickerCtrl*>(control)) {
        const wxDateTime value = date->GetValue();
        if (!value.IsValid()) {
            return wxString();
        }
        const wxLongLong ticks = value.GetValue() / 1000;
        const FWTime time = ticks.GetValue();
        if (time < 0 || time > FWTimeMax) {
            return wxString();
        }
        return wxStringFromStd(converter.FormatDateTime(time, converter.GetDateTimeFormat(), false));
    }
    if (auto* dirDialog = dynamic_cast<wxDirDialog*>(control)) {
        return dirDialog->GetPath();
    }
    if (auto* fileDialog = dynamic_cast<wxFileDialog*>(control)) {
        return wxStringFromStd(FWFileAddSeparator(wxStringToStd(fileDialog->GetDirectory()))) +
               fileDialog->GetFilename();
    }
    if (auto* radioBox = dynamic_cast<wxRadioBox*>(control)) {
        return radioBox->GetStringSelection();
    }
    if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
        return wxStringFromStd(converter.FromBool(radio->GetValue()));
    }
    if (auto* textCtrl = dynamic_cast<wxTextCtrl*>(control)) {
        return textCtrl->GetValue();
    }
    return wxString();
}
