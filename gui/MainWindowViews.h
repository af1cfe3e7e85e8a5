// The views and dialogs that the main window shows, each made by one function in one place
// (MainWindowViews.cpp).
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

// The notebook's views, created hidden in the parent (the notebook).
wxWindow* VelsumCreateStatisticsView(wxWindow* parent, int kind);
wxWindow* VelsumCreateChartView(wxWindow* parent);
wxWindow* VelsumCreateFilesView(wxWindow* parent);
wxWindow* VelsumCreateReportView(wxWindow* parent, int kind);

// The log dialog, shown modally; its outer size when it closed. False when no dialog was shown.
bool VelsumShowLogDialog(wxWindow* parent, const wxString& title, const wxSize& size, long style,
                         wxSize& outerSize);
// The restore wizard from its first page, shown modally.
void VelsumRunRestoreWizard(wxWindow* parent);
// The Quick Start wizard, or the Preferences wizard.
void VelsumRunWizard(bool quickStart);
