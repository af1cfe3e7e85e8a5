// What a user does to a control, sent as the toolkit sends it: from the control itself, so the
// control's validator sees it first.
#pragma once

#include <wx/control.h>
#include <wx/dateevt.h>
#include <wx/event.h>

inline void wxTestCommand(wxControl* control, wxEventType type, int value = 0) {
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value);
    control->GetEventHandler()->ProcessEvent(event);
}

inline void wxTestLoseFocus(wxWindow* window) {
    wxFocusEvent event(wxEVT_KILL_FOCUS, window->GetId());
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

inline void wxTestDateChanged(wxWindow* picker, const wxDateTime& date) {
    wxDateEvent event(picker, date, wxEVT_DATE_CHANGED);
    picker->GetEventHandler()->ProcessEvent(event);
}
