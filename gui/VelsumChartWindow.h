// What the chart pages share: their choice rows, the chart window with its painter, the labels'
// font and the wait cursor while a page refills.
#pragma once

#include <wx/panel.h>
#include <wx/string.h>

#include <initializer_list>

#include "ChartColour.h"

class cairoChartPainter;
class wxChoice;
class wxFlexGridSizer;

// The chart labels in the system's GUI font (face and size), black.
ChartFont VelsumChartLabelFont();

// Adds a row of the label and a choice of the items, with the selection made, to the grid.
wxChoice* VelsumAddChoiceRow(wxWindow* parent, wxFlexGridSizer* grid, const wxString& label, wxWindowID id,
                             std::initializer_list<const char*> items, int selection);

// A white, sunken child window of the parent with a new painter pushed onto it.
wxPanel* VelsumCreateChartWindow(wxWindow* parent, cairoChartPainter*& painter);
// Pops the painter from the window and deletes it (with its plotter).
void VelsumRemoveChartPainter(wxWindow* chartWindow, cairoChartPainter*& painter);

// The wait cursor on a window for the life of the object, the normal one after it (also when an
// exception leaves).
class VelsumWaitCursor {
public:
    explicit VelsumWaitCursor(wxWindow* window);
    ~VelsumWaitCursor();
    VelsumWaitCursor(const VelsumWaitCursor&) = delete;
    VelsumWaitCursor& operator=(const VelsumWaitCursor&) = delete;

private:
    wxWindow* m_window;
};
