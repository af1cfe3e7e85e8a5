// The about box (runtime values and the registry's pictures) and the "Tip of the Day" box.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxBoxSizer;
class wxCheckBox;
class wxTextCtrl;
class wxTipProvider;

// White, modal; its texts are the runtime values "FileName", "FileVersion", "Status" and
// "CompanyHTML".
class wxAboutDialog : public wxDialog {
public:
    wxAboutDialog();
    // The title argument is replaced by "About [ProductName]".
    wxAboutDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                  const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

private:
    wxBoxSizer* m_buttonColumn = nullptr;

    wxDECLARE_DYNAMIC_CLASS(wxAboutDialog);
};

// One tip at a time from the caller's provider; the caller's show-at-start-up flag follows the
// check box at once. The caller keeps provider and flag alive while the dialog lives.
class wxShowTipDialog : public wxDialog {
public:
    static constexpr int NextTipId = 12345;

    wxShowTipDialog(wxWindow* parent, wxTipProvider* tipProvider, bool* showAtStartup);

    wxTextCtrl* GetTipText() const { return m_tipText; }
    wxCheckBox* GetShowAtStartup() const { return m_showAtStartup; }

private:
    void OnNextTip(wxCommandEvent& event);
    void OnShowAtStartup(wxCommandEvent& event);

    wxTipProvider* m_tipProvider = nullptr;
    wxTextCtrl* m_tipText = nullptr;
    wxCheckBox* m_showAtStartup = nullptr;
    bool* m_showAtStartupFlag = nullptr;

    wxDECLARE_EVENT_TABLE();
};

// The tip of the day as the main window shows it: a file tip provider over the tip file from
// tipIndex, the dialog shown modally, then tipIndex set to the provider's current tip. A missing
// tip file (or an empty name) shows nothing and returns false: no tip is no error.
bool wxShowTipOfTheDay(wxWindow* parent, const std::string& tipFile, int& tipIndex, bool& showAtStartup);
