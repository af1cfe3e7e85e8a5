// The modeless progress window: one line of text, an optional gauge and a Cancel button. The
// work runs on the GUI thread between updates; every update lets pending events run, and the
// caller polls WasCancelled.
#pragma once

#include <wx/dialog.h>
#include <wx/weakref.h>

#include <memory>

class wxButton;
class wxGauge;
class wxPanel;
class wxStaticText;
class wxWindowDisabler;

class wxProgressTextDialog : public wxDialog {
public:
    wxProgressTextDialog();
    wxProgressTextDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                         const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    // Gives back what EnableOtherWindows(false) took: Destroy no longer hides a dialog when no
    // other window is shown, so hiding alone cannot be relied on.
    ~wxProgressTextDialog() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    // Shows or hides the gauge (re-fitting and re-centring only when that changes), then sets
    // its range.
    void SetRange(int range, bool showGauge);
    // The text (shortened as a path to the line's width with ellipsize, the whole text then as
    // tooltip), the gauge's value when it is shown, then pending events.
    void Update(const wxString& text, int value, bool ellipsize);
    // With a parent its top-level window only; without, every other top-level window. The control
    // that had the keyboard gets it back when they are enabled again: the toolkit takes it from a
    // disabled control and gives it to none.
    void EnableOtherWindows(bool enable);
    // Hiding first enables what EnableOtherWindows disabled.
    bool Show(bool show = true) override;
    // From the first press of Cancel on; the button's own state, so a disabled parent never
    // reads as a cancel.
    bool WasCancelled() const;
    // Presses Cancel as the user does (nothing once it was pressed).
    void Cancel();

    wxGauge* GetGauge() const { return m_gauge; }
    wxStaticText* GetTextLine() const { return m_textLine; }
    wxPanel* GetTextPanel() const { return m_textPanel; }
    wxButton* GetCancelButton() const { return m_cancelButton; }

protected:
    void OnCancel(wxCommandEvent& event);
    // Closing the box (its title bar, the window manager) is its Cancel: the box stays, and the
    // other windows stay disabled, until the work it shows has ended and its owner takes it down.
    void OnClose(wxCloseEvent& event);

private:
    void Reenable();

    wxButton* m_cancelButton = nullptr;
    std::unique_ptr<wxWindowDisabler> m_windowDisabler;
    wxGauge* m_gauge = nullptr;
    wxStaticText* m_textLine = nullptr;
    wxPanel* m_textPanel = nullptr;
    // The top-level window of the parent, while this dialog keeps it disabled.
    wxWindow* m_disabledParent = nullptr;
    // The control that had the keyboard when the other windows were disabled.
    wxWeakRef<wxWindow> m_keyboardBefore;

    wxDECLARE_DYNAMIC_CLASS(wxProgressTextDialog);
    wxDECLARE_EVENT_TABLE();
};
