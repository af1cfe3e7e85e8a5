/*
 * Builds a directory field: a text field or other control with a validator, and a bitmap button
 * that owns a directory dialog given a copy of the same validator. wxEllipsisButton runs the
 * dialog's validator when a panel transfers data and around each click, so field and dialog read
 * and write through equal validators. wxCreateEllipsisSizer then sets the button beside the field
 * at the field's height.
 */
#include "wxDirectoryControl.h"

#include <wx/bitmap.h>
#include <wx/dirdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "FWMember.h"
#include "wxClassValidator.h"
#include "wxControlFactory.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"

namespace {

constexpr int kButtonGap = 2;
constexpr int kFolderImageSize = 16;

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(wxEllipsisButton, wxBitmapButton);

wxBEGIN_EVENT_TABLE(wxEllipsisButton, wxBitmapButton) EVT_BUTTON(wxID_ANY, wxEllipsisButton::OnClick)
    wxEND_EVENT_TABLE()

        wxEllipsisButton::~wxEllipsisButton() {
    // The weak reference is null once the dialog was destroyed elsewhere, so the button deletes it
    // only while it is still alive; clearing the reference first leaves none to a dialog that is
    // being destroyed.
    if (wxDialog* dialog = m_boundDialog.get()) {
        m_boundDialog = nullptr;
        delete dialog;
    }
}

bool wxEllipsisButton::Create(wxWindow* parent, wxWindowID id, const wxBitmapBundle& bitmap,
                              wxDialog* boundDialog, const wxPoint& position, const wxSize& size, long style,
                              const wxValidator& validator, const wxString& name) {
    m_boundDialog = boundDialog;
    return wxBitmapButton::Create(parent, id, bitmap, position, size, style, validator, name);
}

bool wxEllipsisButton::TransferDataToWindow() {
    wxDialog* dialog = m_boundDialog.get();
    // A missing dialog or validator is no failure; only a transfer that returns false stops before
    // the button's own transfer.
    if (dialog != nullptr && dialog->GetValidator() != nullptr &&
        !dialog->GetValidator()->TransferToWindow()) {
        return false;
    }
    return wxBitmapButton::TransferDataToWindow();
}

bool wxEllipsisButton::TransferDataFromWindow() {
    wxDialog* dialog = m_boundDialog.get();
    if (dialog != nullptr && dialog->GetValidator() != nullptr &&
        !dialog->GetValidator()->TransferFromWindow()) {
        return false;
    }
    return wxBitmapButton::TransferDataFromWindow();
}

void wxEllipsisButton::OnClick(wxCommandEvent&) {
    wxDialog* dialog = m_boundDialog.get();
    if (dialog == nullptr) {
        return;
    }
    wxValidator* validator = dialog->GetValidator();
    if (validator != nullptr) {
        validator->TransferToWindow();
    }
    const int answer = dialog->ShowModal();
    if (validator != nullptr && answer == wxID_OK) {
        validator->TransferFromWindow();
    }
}

wxBoxSizer* wxCreateEllipsisSizer(wxWindow* control, wxWindow* button) {
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(control, 1, wxEXPAND);
    const int height = control->GetSize().GetHeight();
    // A field 28 pixels high gives a 28 by 28 bitmap button; any other kind of button keeps its
    // width, and only its height is set.
    const wxSize size(dynamic_cast<wxBitmapButton*>(button) != nullptr ? height : -1, height);
    button->SetSize(size);
    // Equal minimum and maximum sizes keep the sizer from resizing the button.
    button->SetMinSize(size);
    button->SetMaxSize(size);
    // Alignment along a horizontal sizer's own direction is refused by the toolkit: the button
    // is the last item anyway.
    sizer->Add(button, 0, wxLEFT, kButtonGap);
    return sizer;
}

wxBoxSizer* wxCreateDirectoryControl(wxWindow* parent, const wxValidator& validator) {
    auto* text =
        new wxTextCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, validator, "text");
    return wxCreateDirectoryChooser(parent, text, validator);
}

wxBoxSizer* wxCreateDirectoryChooser(wxWindow* parent, wxControl* field, const wxValidator& validator) {
    wxString title = "Select Directory";
    std::string help;
    // A plain validator, or a member validator without a member, keeps the default title and an
    // empty help, which sets no tooltip.
    if (const auto* memberValidator = dynamic_cast<const wxFWValidator*>(&validator);
        memberValidator != nullptr && memberValidator->GetMember() != nullptr) {
        title = wxStringFromStd(memberValidator->GetMember()->GetLabel());
        help = memberValidator->GetMember()->GetDescription();
    }
    return wxCreateDirectoryChooser(parent, field, validator, title, help);
}

wxBoxSizer* wxCreateDirectoryChooser(wxWindow* parent, wxControl* field, const wxValidator& validator,
                                     const wxString& title, const std::string& help) {
    // The field shows the member's value and its tooltip before the dialog exists.
    wxInitMemberControl(field, help);
    auto* dialog = new wxDirDialog(parent, title, wxString(), wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER,
                                   wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    // GTK's chooser drops the name given to its constructor.
    dialog->SetName("wxDirCtrl");
    dialog->SetValidator(validator);
    auto* button = new wxEllipsisButton;
    // From here on the button holds the dialog and deletes it in its destructor.
    button->Create(parent, wxID_ANY,
                   wxGetImageRegistry().GetBitmap("folderopen", wxSize(kFolderImageSize, kFolderImageSize)),
                   dialog, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW, wxDefaultValidator, "button");
    return wxCreateEllipsisSizer(field, button);
}
