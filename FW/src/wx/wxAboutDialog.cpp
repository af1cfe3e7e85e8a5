/*
 * Builds the about box and the tip-of-the-day box. For the about box, Create makes the window
 * white, calls CreateControls to lay out the product logo, a column of texts and the company page,
 * and a close button, and then sizes the window to the sizer. That means CreateControls must run
 * before the sizer is used. The tip dialog builds its controls in its constructor, and its event
 * table routes the Next button and the check box. wxShowTipOfTheDay creates the file tip provider,
 * shows the tip dialog modally and writes the reached tip index back to the caller.
 */
#include "wxAboutDialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tipdlg.h>

#include "FWDynamicInfo.h"
#include "FWFileSystem.h"
#include "wxBrowserHtmlWindow.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"
#include "wxImageRegistry.h"

#include <memory>

namespace {

// Templates for Expanded. Each bracketed name is filled in from the runtime values by
// FWRuntimeInfo().Expand.
const char* const kAboutTitle = "About [ProductName]";
const char* const kVersionLine = "[FileName] V[FileVersion][Status]";
// Borders in device-independent pixels, scaled by FromDIP where they are used.
constexpr int kAboutBorder = 12;
constexpr int kRowBorder = 4;
// The company text's width: the narrowest that keeps it unwrapped.
constexpr int kNarrowestUnwrapped = -1;

// The tip dialog's spacing and the initial size of its text box, in device-independent pixels.
constexpr int kTipBorder = 16;
constexpr int kTipGap = 8;
constexpr int kTipButtonGap = 4;
constexpr int kTipWidth = 200;
constexpr int kTipHeight = 100;

wxString Expanded(const char* templateText) {
    return wxStringFromStd(FWRuntimeInfo().Expand(templateText));
}

}  // namespace

wxIMPLEMENT_DYNAMIC_CLASS(wxAboutDialog, wxDialog);

wxAboutDialog::wxAboutDialog() = default;

wxAboutDialog::wxAboutDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                             const wxSize& size, long style) {
    // The default constructor leaves creation to a later call of Create.
    Create(parent, id, title, position, size, style);
}

bool wxAboutDialog::Create(wxWindow* parent, wxWindowID id, const wxString&, const wxPoint& position,
                           const wxSize& size, long style) {
    // The title parameter is not used: the title always comes from kAboutTitle.
    wxDialog::Create(parent, id, Expanded(kAboutTitle), position, size, style, wxDialogNameStr);
    // Command events from the dialog's controls stop at the dialog instead of reaching the parent.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    SetBackgroundColour(wxColour(255, 255, 255));
    CreateControls();
    // Fit and SetSizeHints need the sizer that CreateControls set. Without it, GetSizer() would be
    // null.
    GetSizer()->Fit(this);
    GetSizer()->SetSizeHints(this);
    Centre(wxBOTH);
    return true;
}

void wxAboutDialog::CreateControls() {
    // The application's fonts and colours may be null or invalid. Each one is checked, and a
    // missing one leaves the control's default in place.
    wxGUIApplication& application = wxGetApp();
    const int border = FromDIP(kAboutBorder);
    const int rowBorder = FromDIP(kRowBorder);
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    SetSizer(top);

    // The picture registered as "ProductLogo".
    auto* productLogo =
        new wxStaticBitmap(this, wxID_ANY, wxGetImageRegistry().GetBitmap("ProductLogo", wxSize(0, 0)),
                           wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    top->Add(productLogo, 0, wxLEFT | wxTOP | wxBOTTOM, border);

    auto* texts = new wxBoxSizer(wxVERTICAL);
    top->Add(texts, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    auto* name = new wxStaticText(this, wxID_ANY, wxStringFromStd(FWRuntimeInfo().GetValue("FileName")),
                                  wxDefaultPosition, wxDefaultSize, 0, "staticText");
    if (application.m_titleFont != nullptr) {
        name->SetFont(*application.m_titleFont);
    }
    if (application.m_titleColour.IsOk()) {
        name->SetForegroundColour(application.m_titleColour);
    }
    texts->Add(name, 0, wxBOTTOM, rowBorder);

    auto* version = new wxStaticText(this, wxID_ANY, Expanded(kVersionLine), wxDefaultPosition, wxDefaultSize,
                                     0, "staticText");
    if (application.m_boldFont != nullptr) {
        version->SetFont(*application.m_boldFont);
    }
    texts->Add(version, 0, wxBOTTOM, rowBorder);

    auto* companyLogo =
        new wxStaticBitmap(this, wxID_ANY, wxGetImageRegistry().GetBitmap("CompanyLogo", wxSize(0, 0)),
                           wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
    texts->Add(companyLogo, 0, wxBOTTOM, rowBorder);

    auto* company = new wxBrowserHtmlWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                            wxHW_SCROLLBAR_NEVER | wxHW_SCROLLBAR_AUTO, "htmlWindow");
    // Links take the title colour. The text and background colours are null, so BodyColour leaves
    // them unmarked and the page's own colours stay.
    wxSetColouredHtmlPage(company, wxStringFromStd(FWRuntimeInfo().GetValue("CompanyHTML")),
                          application.m_titleColour, wxNullColour, wxNullColour);
    // With -1, FitToContent searches for the narrowest width that does not wrap the text.
    // SetMinSize then stops the sizer from shrinking the window below that fitted size.
    company->FitToContent(kNarrowestUnwrapped);
    company->SetMinSize(company->GetSize());
    texts->Add(company, 0, wxALL, 0);

    // The column itself stands at the bottom of the row; 3.2 refuses a bottom alignment of an
    // item inside a vertical sizer.
    m_buttonColumn = new wxBoxSizer(wxVERTICAL);
    top->Add(m_buttonColumn, 0, wxALIGN_BOTTOM | wxTOP | wxBOTTOM | wxRIGHT, border);
    // With wxID_OK, the dialog's standard handling ends the dialog with OK when this button is
    // pressed.
    auto* close = new wxButton(this, wxID_OK, "Close", wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    m_buttonColumn->Add(close, 0, 0, 0);
}

// clang-format off
wxBEGIN_EVENT_TABLE(wxShowTipDialog, wxDialog)
    EVT_BUTTON(wxShowTipDialog::NextTipId, wxShowTipDialog::OnNextTip)
    EVT_CHECKBOX(wxID_ANY, wxShowTipDialog::OnShowAtStartup)
wxEND_EVENT_TABLE()

wxShowTipDialog::wxShowTipDialog(wxWindow* parent, wxTipProvider* tipProvider, bool* showAtStartup)
    : wxDialog(parent, wxID_ANY, _("Tip of the Day"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER, wxDialogNameStr),
      m_tipProvider(tipProvider),
      m_showAtStartupFlag(showAtStartup) {
    // clang-format on
    auto* close = new wxButton(this, wxID_CLOSE, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "button");
    // The close button ends the modal dialog because its id is the affirmative id.
    SetAffirmativeId(wxID_CLOSE);
    m_showAtStartup = new wxCheckBox(this, wxID_ANY, _("&Show tips at startup"), wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "check");
    // A null flag leaves the box unchecked.
    m_showAtStartup->SetValue(m_showAtStartupFlag != nullptr && *m_showAtStartupFlag);
    auto* next = new wxButton(this, NextTipId, _("&Next Tip"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button");
    auto* heading = new wxStaticText(this, wxID_ANY, _("Did you know..."), wxDefaultPosition, wxDefaultSize,
                                     0, "staticText");
    // The only control whose text changes later, through OnNextTip.
    m_tipText =
        new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, FromDIP(wxSize(kTipWidth, kTipHeight)),
                       wxTE_MULTILINE | wxTE_READONLY | wxSUNKEN_BORDER, wxDefaultValidator, "text");
    auto* icon = new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_TIP, wxART_CMN_DIALOG),
                                    wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");

    const int border = FromDIP(kTipBorder);
    auto* top = new wxBoxSizer(wxVERTICAL);
    // Alignments along a row's own direction are refused by 3.2: the icon and heading centre
    // vertically, and a stretch keeps the buttons at the right.
    auto* headingRow = new wxBoxSizer(wxHORIZONTAL);
    headingRow->Add(icon, 0, wxALIGN_CENTER_VERTICAL, 0);
    headingRow->Add(heading, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(kTipGap));
    top->Add(headingRow, 0, wxEXPAND | wxALL, border);
    // Proportion 1 lets the tip text take any extra height when the dialog is resized.
    top->Add(m_tipText, 1, wxEXPAND | wxLEFT | wxRIGHT, border);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->Add(m_showAtStartup, 0, 0, 0);
    // The stretch spacer pushes Next and Close to the right edge, with the check box at the left.
    buttonRow->AddStretchSpacer(1);
    buttonRow->Add(next, 0, wxLEFT, FromDIP(kTipButtonGap));
    buttonRow->Add(close, 0, wxLEFT, FromDIP(kTipButtonGap));
    top->Add(buttonRow, 0, wxEXPAND | wxALL, border);

    // Without a provider, the text stays empty and Next does nothing.
    if (m_tipProvider != nullptr) {
        m_tipText->SetValue(m_tipProvider->GetTip());
    }
    SetSizer(top);
    // The minimum size comes from the sizer first; Fit then sizes the window to it.
    top->SetSizeHints(this);
    top->Fit(this);
    Centre(wxBOTH);
}

// Each press asks the provider for a tip, and the provider moves on to the next one.
void wxShowTipDialog::OnNextTip(wxCommandEvent&) {
    if (m_tipProvider != nullptr) {
        m_tipText->SetValue(m_tipProvider->GetTip());
    }
}

// The caller's flag is written on every change, so it is already correct however the dialog is
// closed.
void wxShowTipDialog::OnShowAtStartup(wxCommandEvent&) {
    if (m_showAtStartupFlag != nullptr) {
        *m_showAtStartupFlag = m_showAtStartup->GetValue();
    }
}

bool wxShowTipOfTheDay(wxWindow* parent, const std::string& tipFile, int& tipIndex, bool& showAtStartup) {
    FWNotification status;
    // Only a tip file that exists goes on. The status of the existence check is not examined
    // further.
    if (tipFile.empty() || !FWFileExists(status, tipFile)) {
        return false;
    }
    std::unique_ptr<wxTipProvider> provider;
    {
        // A file that cannot be read gives the provider's "not available" tip, not an error box.
        const wxLogNull quiet;
        // A negative index starts at 0. wxLogNull silences logging only while the provider is
        // created.
        provider.reset(wxCreateFileTipProvider(wxStringFromStd(tipFile), tipIndex < 0 ? 0 : tipIndex));
    }
    // The dialog lives on the stack, so the provider and showAtStartup outlive it as the dialog
    // requires.
    wxShowTipDialog dialog(parent, provider.get(), &showAtStartup);
    dialog.ShowModal();
    // The provider's current tip is narrowed to int and handed back, so that the next call can
    // continue from there.
    tipIndex = static_cast<int>(provider->GetCurrentTip());
    return true;
}
