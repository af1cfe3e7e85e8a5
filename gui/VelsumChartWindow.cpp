/*
 * Builds the pieces the chart pages have in common: a label font taken from the system GUI font, a
 * labelled choice row in a two-column grid, a chart window with a painter pushed as its first
 * event handler, the removal of that painter, and a wait cursor tied to an object's lifetime.
 * Create and remove come in pairs: the painter pointer filled by the first is the one the second
 * pops and deletes.
 */
#include "VelsumChartWindow.h"

#include <wx/choice.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "cairoChartPainter.h"
#include "wxFWString.h"

namespace {

constexpr int LabelBorder = 4;
constexpr int ChoiceBorder = 2;
// Used when the system names no size.
constexpr int FallbackPoints = 9;

}  // namespace

ChartFont VelsumChartLabelFont() {
    const wxFont system = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    ChartFont font;
    font.colour = 0x000000ff;
    if (system.IsOk()) {
        font.family = wxStringToStd(system.GetFaceName());
    }
    // A font that is not valid, or that reports a point size of 1 or less, gets FallbackPoints
    // instead.
    font.size = system.IsOk() && system.GetPointSize() > 1 ? system.GetPointSize() : FallbackPoints;
    font.slant = 0;
    font.weight = 0;
    return font;
}

wxChoice* VelsumAddChoiceRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindowID id,
                             std::initializer_list<const char*> items, int selection) {
    auto* text = new wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    // The label goes right-aligned into the first column, with borders scaled by FromDIP for the
    // window's DPI.
    grid->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxRIGHT, parent->FromDIP(LabelBorder));
    wxArrayString choices;
    for (const char* item : items) {
        choices.Add(wxString::FromUTF8(item));
    }
    auto* choice =
        new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, choices, 0, wxDefaultValidator, "choice");
    choice->SetSelection(selection);
    grid->Add(choice, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, parent->FromDIP(ChoiceBorder));
    return choice;
}

wxPanel* VelsumCreateChartWindow(wxWindow* parent, cairoChartPainter*& painter) {
    auto* window = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSUNKEN_BORDER, "panel");
    window->SetBackgroundColour(*wxWHITE);
    painter = new cairoChartPainter;
    // Once pushed, the painter gets the window's events before the window itself does.
    window->PushEventHandler(painter);
    return window;
}

void VelsumRemoveChartPainter(wxWindow* chartWindow, cairoChartPainter*& painter) {
    // Pops only when both exist. The delete runs either way, and clearing the pointer makes a
    // second call delete nothing.
    if (chartWindow != nullptr && painter != nullptr) {
        chartWindow->RemoveEventHandler(painter);
    }
    delete painter;
    painter = nullptr;
}

VelsumWaitCursor::VelsumWaitCursor(wxWindow* window) : m_window(window) {
    m_window->SetCursor(*wxHOURGLASS_CURSOR);
}

VelsumWaitCursor::~VelsumWaitCursor() {
    m_window->SetCursor(wxNullCursor);
}
