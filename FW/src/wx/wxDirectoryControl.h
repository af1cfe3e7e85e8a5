// A text field with a small folder button that opens a directory chooser; field and chooser
// share one validator, so both read and write the same member.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/weakref.h>

#include <string>

class wxBoxSizer;
class wxControl;
class wxDialog;
class wxValidator;

// A bitmap button bound to a dialog that it shows on every click, with the dialog's validator
// run around it. The button deletes the dialog unless the dialog's parent destroyed it first.
class wxEllipsisButton : public wxBitmapButton {
public:
    wxEllipsisButton() = default;
    ~wxEllipsisButton() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxBitmapBundle& bitmap, wxDialog* boundDialog,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxBU_AUTODRAW, const wxValidator& validator = wxDefaultValidator,
                const wxString& name = wxButtonNameStr);

    // The dialog's validator first (false when it fails), then the button's own transfer, so a
    // panel's transfer reaches the chooser too.
    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    wxDialog* GetBoundDialog() const { return m_boundDialog.get(); }

private:
    // Member into the dialog, the dialog shown, and its choice back into the member only when
    // it was confirmed: a cancelled chooser leaves the member as it was.
    void OnClick(wxCommandEvent& event);

    wxWeakRef<wxDialog> m_boundDialog;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxEllipsisButton);
    wxDECLARE_EVENT_TABLE();
};

// The control stretched and the button beside it at the control's height (square for a bitmap
// button).
wxBoxSizer* wxCreateEllipsisSizer(wxWindow* control, wxWindow* button);
// A text field ("text") and a folder button bound to a directory chooser ("wxDirCtrl"), each
// with a copy of the validator. A member validator gives the chooser the member's label as title
// and the field the description as tooltip; otherwise the title is "Select Directory".
wxBoxSizer* wxCreateDirectoryControl(wxWindow* parent, const wxValidator& validator);
// The folder button and its chooser beside a field that the caller made with a copy of the
// validator (a text field, an editable combo box): the field gets the member's description as
// tooltip and its value.
wxBoxSizer* wxCreateDirectoryChooser(wxWindow* parent, wxControl* field, const wxValidator& validator);
// The same with the chooser's title and the field's tooltip given, for a field whose member
// means something else where it is shown.
wxBoxSizer* wxCreateDirectoryChooser(wxWindow* parent, wxControl* field, const wxValidator& validator,
                                     const wxString& title, const std::string& help);
