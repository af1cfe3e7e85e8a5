// Editing controls made from a reflected member's type and bound to a cursor's current object
// through a member validator, with their label and description texts and labelled rows.
#pragma once

#include <wx/arrstr.h>
#include <wx/gdicmn.h>

#include <string>

class FWMember;
class FWObjectCursor;
class wxBoxSizer;
class wxControl;
class wxStaticText;
class wxWindow;

// By the member's type name: a three-state check box ("FWBoolean"; the user may choose the null
// state only when the member is not required), a right-aligned text field (numbers), a text
// field ("FWString"), a date picker ("FWDateTime"; always of its default size, from 1970 on,
// with the century when the style is 0) or a choice of the enumeration's value names. The
// control is named after the member, shows its value and the description as tooltip.
wxControl* wxCreateMemberControl(FWObjectCursor* cursor, FWMember* member, wxWindow* parent, int id,
                                 const wxPoint& position = wxDefaultPosition,
                                 const wxSize& size = wxDefaultSize, long style = 0);
// A radio button for one value of an enumeration member, labelled with the value's name. The
// buttons of one member made one after the other form one group (GTK cannot switch a button off
// by itself, only by switching another of its group on); the first starts a group of its own.
wxControl* wxCreateEnumRadioButton(FWObjectCursor* cursor, FWMember* member, int value, wxWindow* parent,
                                   int id, const wxPoint& position = wxDefaultPosition,
                                   const wxSize& size = wxDefaultSize, long style = 0);
// An empty first item for a member that is not required, then the value names by value.
wxArrayString wxGetEnumChoices(FWMember* member);
// Sets the help text as tooltip (unless empty) and shows the member's value, without letting the
// change events of that write reach the parents.
void wxInitMemberControl(wxControl* control, const std::string& helpText);
// The member's label or plain description, wrapped at white space to the width when it is above
// 0, as a static text named "staticText".
wxStaticText* wxCreateMemberLabelText(FWMember* member, wxWindow* parent, int wrapWidth);
wxStaticText* wxCreateMemberDescriptionText(FWMember* member, wxWindow* parent, int wrapWidth);
// The label beside (wxHORIZONTAL) or above (wxVERTICAL) the control. A label width wraps and
// fixes the label; a total width (-1: none) fixes the control's column and must not be smaller
// than the control.
wxBoxSizer* wxCreateLabelledSizer(wxStaticText* label, wxWindow* control, int orientation, int labelWidth,
                                  int totalWidth, bool expand);
