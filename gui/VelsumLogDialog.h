// The program log, read-only and scrolled to its newest lines, with its path in the status bar
// and a button that opens the file in the user's editor (or says why it cannot). A long log
// shows its last part only, under a note that says so.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <string>

// What the dialog shows of a log: at most limit bytes from its end, beginning at a line.
struct VelsumLogView {
    // The text shown; the reason in its place when the log cannot be read.
    std::string text;
    // The log's size in bytes.
    int64_t size = 0;
    // Whether text leaves out the start of the log.
    bool cut = false;
};
// Reads the log's last limit bytes, without the part of a line they start in, so that a long log
// costs no more time and memory than its tail.
VelsumLogView VelsumReadLogView(const std::string& path, int64_t limit);
// The note above a cut log: its size, the part shown and where the rest is.
std::string VelsumLogCutNote(int64_t size, int64_t shown);
// What Edit says when the editor could not be started (the errno value of the failure).
std::string VelsumLogEditFailureText(int error, const std::string& path);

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
    // At most this much of the log's end is read and shown: thousands of lines, which the text
    // control takes in well under a second.
    static constexpr int64_t ShownBytes = 256 * 1024;

private:
    void OnEdit(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(VelsumLogDialog);
    wxDECLARE_EVENT_TABLE();
};
