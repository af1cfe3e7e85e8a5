// The update check: the request runs on a thread of its own, asked interactively (a progress
// dialog with Cancel, then a message box or the update page) or in the background (only a newer
// version shows its page).
#pragma once

#include <wx/dialog.h>

#include <string>

#include "FWThread.h"

class wxFWNotificationEvent;
class wxFWNotificationForwarder;
class wxBrowserHtmlWindow;

// The request of one check. Result 1 when a newer version exists, 0 when not, -1 when the
// request failed (the error is the thread's error notification).
class wxUpdateCheckThread : public FWThread {
public:
    wxUpdateCheckThread(const std::string& extra, const std::string& proxy);
    ~wxUpdateCheckThread() override;

    int Execute() override;

    // The reply's text (UTF-8 HTML). Written only by the thread's body, so read it only after
    // Wait has returned.
    const std::string& GetUpdateText() const { return m_updateText; }

private:
    const std::string m_extra;
    const std::string m_proxy;
    std::string m_updateText;
};

// Runs one check and shows its outcome; hidden until it shows the update page.
class wxUpdateCheckDialog : public wxDialog {
public:
    wxUpdateCheckDialog();
    wxUpdateCheckDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Unlinks the forwarder and leaves a running request to end on its own.
    ~wxUpdateCheckDialog() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    // Deletes the current dialog and makes a new, hidden one under the application's top window.
    static wxUpdateCheckDialog* Recreate();
    // The dialog of the latest check; null when none.
    static wxUpdateCheckDialog* GetCurrent() { return ms_current; }

    int CheckForUpdates(const std::string& extra, const std::string& proxy, bool interactive);

    wxBrowserHtmlWindow* GetHtmlWindow() const { return m_htmlWindow; }

private:
    void OnNotification(wxFWNotificationEvent& event);
    void DropThread();

    wxFWNotificationForwarder* m_forwarder = nullptr;
    wxBrowserHtmlWindow* m_htmlWindow = nullptr;
    wxUpdateCheckThread* m_thread = nullptr;

    static wxUpdateCheckDialog* ms_current;

    wxDECLARE_DYNAMIC_CLASS(wxUpdateCheckDialog);
    wxDECLARE_EVENT_TABLE();
};

// A new dialog's check (the previous dialog goes). Without an "UpdateURL" nothing is checked: an
// interactive call says so in a box. The result has no meaning for callers.
int wxCheckForUpdates(const std::string& extra, const std::string& proxy, bool interactive);
