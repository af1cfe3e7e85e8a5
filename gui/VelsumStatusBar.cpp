#include "VelsumStatusBar.h"

#include <algorithm>

namespace {

// Design pixels a field needs beside its text for the bar to draw it whole.
constexpr int TextMargin = 8;

}  // namespace

VelsumStatusBar::VelsumStatusBar(wxWindow* parent, wxWindowID id, long style, const wxString& name)
    : wxStatusBar(parent, id, style, name) {
    // The note's width is always given: the first field takes the rest.
    const int widths[] = {-1, 0};
    SetFieldsCount(FieldCount, widths);
    Bind(wxEVT_SIZE, &VelsumStatusBar::OnSize, this);
}

void VelsumStatusBar::DoUpdateStatusText(int number) {
    FitFields();
    wxStatusBar::DoUpdateStatusText(number);
}

void VelsumStatusBar::OnSize(wxSizeEvent& event) {
    FitFields();
    event.Skip();
}

void VelsumStatusBar::FitFields() {
    wxRect first;
    if (GetFieldsCount() != FieldCount || !GetFieldRect(0, first)) {
        return;
    }
    const int margin = FromDIP(TextMargin);
    // The last field also holds the size grip.
    const int grip = HasFlag(wxSTB_SIZEGRIP) ? GetClientSize().GetHeight() : 0;
    const wxString note = GetStatusText(1);
    const int noteNeeds = (note.empty() ? 0 : GetTextExtent(note).GetWidth() + margin) + grip;
    // The first field grows by what the note gives up (the bar's borders stay as they are).
    const int firstWithWholeNote = first.GetWidth() + GetStatusWidth(1) - noteNeeds;
    const int firstNeeds = GetTextExtent(GetStatusText(0)).GetWidth() + margin;
    const int noteWidth = std::max(noteNeeds - std::max(firstNeeds - firstWithWholeNote, 0), grip);
    if (GetStatusWidth(1) != noteWidth) {
        const int widths[] = {-1, noteWidth};
        SetStatusWidths(FieldCount, widths);
    }
    // What is cut shows whole in the bar's tip.
    wxString tip;
    if (firstWithWholeNote + noteNeeds - noteWidth < firstNeeds) {
        tip = GetStatusText(0);
    }
    if (noteWidth < noteNeeds) {
        tip += (tip.empty() ? "" : "\n") + note;
    }
    if (tip.empty()) {
        if (GetToolTip() != nullptr) {
            UnsetToolTip();
        }
    } else if (GetToolTipText() != tip) {
        SetToolTip(tip);
    }
}
