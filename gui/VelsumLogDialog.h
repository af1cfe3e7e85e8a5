// The program log, read-only and scrolled to its newest lines, with its path in the status bar
// and a button that opens the file in the user's editor.
#pragma once

#include <wx/dialog.h>

#include <string>

class VelsumLogDialog : public wxDialog {
public:
    VelsumLogDialog();
    VelsumLogDialog(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                    const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(496, 448),
                    long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~VelsumLogDialog() override;

    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(496, 448),
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    // Velsum.log in the per-user data folder, the file both programs write.
    static std::string GetLogPath();

    // The edit button's id.
    static constexpr int EditId = 5999;

private:
    void OnEdit(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(VelsumLogDialog);
    wxDECLARE_EVENT_TABLE();
};
