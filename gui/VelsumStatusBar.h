// The main window's status bar: the first field says what goes on (the status, the schedule)
// and keeps room for its whole text; the second holds a note (the archive's volume), which gives
// way when both do not fit, cut in its middle with its whole text as the field's tip.
#pragma once

#include <wx/statusbr.h>

class VelsumStatusBar : public wxStatusBar {
public:
    static constexpr int FieldCount = 2;
    // A cut text shows its start and end; the bar's tip holds it whole (the toolkit's tips of
    // cut fields are Windows-only).
    static constexpr long Style = wxSTB_SIZEGRIP | wxSTB_ELLIPSIZE_MIDDLE | wxFULL_REPAINT_ON_RESIZE;

    VelsumStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name);

protected:
    void DoUpdateStatusText(int number) override;

private:
    // Widths from the texts and the bar's width.
    void FitFields();
    void OnSize(wxSizeEvent& event);
};
