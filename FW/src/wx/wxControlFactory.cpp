/*
 * Builds wx controls that edit one reflected member. The control is chosen by the member's type
 * name and bound to a cursor through a member validator, or through a radio-button validator for
 * one enumeration value. Every control maker ends in wxInitMemberControl, which sets the tooltip
 * and loads the value with event propagation blocked. The enumeration makers look the type up in
 * FWClassRegistry. wxCreateLabelledSizer lays a label and a control out as a row or a column.
 */
#include "wxControlFactory.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "FWClassRegistry.h"
#include "FWEnum.h"
#include "FWException.h"
#include "FWMember.h"
#include "wxClassValidator.h"
#include "wxFWString.h"
#include "wxTextTools.h"

namespace {

const char* const kSourceName = "src\\wxControlFactory";
constexpr int kControlCheckLine = 43;
constexpr int kDescriptionCheckLine = 89;
constexpr int kWidthCheckLine = 103;
constexpr int kLabelCheckLine = 132;
constexpr int kRadioCheckLine = 173;
constexpr int kRadioEnumCheckLine = 175;
constexpr int kChoicesCheckLine = 187;
constexpr int kChoicesEnumCheckLine = 189;
constexpr int kInitCheckLine = 213;
// Pixels right of a horizontal label; they are taken off labelWidth, so label and gap together
// fill the given width.
constexpr int kLabelGap = 4;
constexpr int kVerticalGap = 2;

[[noreturn]] void RaiseInternal(int line) {
    throw FWEInternal(kSourceName, line, FWLocation(kSourceName, line));
}

bool IsRequired(const FWMember* member) {
    // A member whose required setting holds no value counts as optional.
    return member->GetRequired().ValueOr(false);
}

// The last radio button among the parent's children, whose group a new button would join.
wxRadioButton* LastRadioButton(wxWindow* parent) {
    const wxWindowList& children = parent->GetChildren();
    // Walks from the newest child back, skipping children that are not radio buttons, such as
    // static texts made after the last button.
    for (auto node = children.GetLast(); node != nullptr; node = node->GetPrevious()) {
        if (auto* radio = dynamic_cast<wxRadioButton*>(node->GetData())) {
            return radio;
        }
    }
    return nullptr;
}

bool IsBoundTo(wxRadioButton* radio, const FWObjectCursor* cursor, const FWMember* member) {
    // A null button or one with another validator type gives false, so the next button starts a
    // new group.
    const auto* validator =
        radio != nullptr ? dynamic_cast<wxFWRadioButtonValidator*>(radio->GetValidator()) : nullptr;
    return validator != nullptr && validator->GetCursor() == cursor && validator->GetMember() == member;
}

wxStaticText* CreateMemberText(const std::string& text, wxWindow* parent, int wrapWidth) {
    wxString shown = wxStringFromStd(text);
    // A width of 0 or below leaves the text unwrapped.
    if (wrapWidth > 0) {
        shown = wxWrapText(shown, parent, static_cast<unsigned>(wrapWidth), false);
    }
    return new wxStaticText(parent, wxID_ANY, shown, wxDefaultPosition, wxDefaultSize, 0, "staticText");
}

// Wrapped to the width and kept at it in the sizer.
void FixLabelWidth(wxStaticText* label, int width) {
    label->Wrap(width);
    label->SetSize(width, -1);
    label->SetMinSize(wxSize(width, -1));
}

}  // namespace

wxControl* wxCreateMemberControl(FWObjectCursor* cursor, FWMember* member, wxWindow* parent, int id,
                                 const wxPoint& position, const wxSize& size, long style) {
    if (member == nullptr) {
        RaiseInternal(kControlCheckLine);
    }
    const wxString name = wxStringFromStd(member->GetName());
    const std::string typeName = member->GetTypeName();
    const wxString label = wxStringFromStd(member->GetLabel());
    // Each control keeps its own copy of this one.
    const wxFWValidator validator(cursor, member, "");
    wxControl* control = nullptr;
    if (typeName == "FWBoolean") {
        long checkStyle = style | wxCHK_3STATE;
        if (!IsRequired(member)) {
            checkStyle |= wxCHK_ALLOW_3RD_STATE_FOR_USER;
        }
        auto* check = new wxCheckBox(parent, id, label, position, size, checkStyle);
        check->SetName(name);
        check->SetValidator(validator);
        control = check;
    } else if (typeName == "FWHex32" || typeName == "FWInteger" || typeName == "FWDouble" ||
               typeName == "FWUnsigned") {
        control = new wxTextCtrl(parent, id, wxString(), position, size, style | wxTE_RIGHT, validator, name);
    } else if (typeName == "FWString") {
        control = new wxTextCtrl(parent, id, wxString(), position, size, style, validator, name);
    } else if (typeName == "FWDateTime") {
        auto* picker =
            new wxDatePickerCtrl(parent, id, wxDefaultDateTime, position, wxDefaultSize,
                                 style != 0 ? style : static_cast<long>(wxDP_SHOWCENTURY), validator, name);
        // An invalid wxDateTime as upper bound leaves the range open upward.
        picker->SetRange(wxDateTime(static_cast<time_t>(0)), wxDefaultDateTime);
        control = picker;
    } else {
        // Any other type name is taken as an enumeration; wxGetEnumChoices raises when the
        // registry has none by that name.
        control = new wxChoice(parent, id, position, size, wxGetEnumChoices(member), style, validator, name);
    }
    wxInitMemberControl(control, member->GetDescription());
    return control;
}

wxControl* wxCreateEnumRadioButton(FWObjectCursor* cursor, FWMember* member, int value, wxWindow* parent,
                                   int id, const wxPoint& position, const wxSize& size, long style) {
    if (member == nullptr) {
        RaiseInternal(kRadioCheckLine);
    }
    const FWEnum* enumeration = FWClassRegistry::Instance().FindEnum(member->GetTypeName());
    if (enumeration == nullptr) {
        RaiseInternal(kRadioEnumCheckLine);
    }
    const std::string valueName = enumeration->GetValueName(value);
    const std::string help = enumeration->GetValueText(value);
    // For buttons made in turn for values A, B and C of one member, A finds no button bound to the
    // same cursor and member and gets wxRB_GROUP, while B and C each find the one before and join
    // A's group; a wxRB_GROUP passed by the caller is cleared for them too.
    if (IsBoundTo(LastRadioButton(parent), cursor, member)) {
        style &= ~wxRB_GROUP;
    } else {
        style |= wxRB_GROUP;
    }
    auto* radio = new wxRadioButton(parent, id, wxStringFromStd(valueName), position, size, style,
                                    wxFWRadioButtonValidator(cursor, member, valueName),
                                    wxStringFromStd(member->GetName()));
    wxInitMemberControl(radio, help);
    return radio;
}

wxArrayString wxGetEnumChoices(FWMember* member) {
    if (member == nullptr) {
        RaiseInternal(kChoicesCheckLine);
    }
    const FWEnum* enumeration = FWClassRegistry::Instance().FindEnum(member->GetTypeName());
    if (enumeration == nullptr) {
        RaiseInternal(kChoicesEnumCheckLine);
    }
    wxArrayString choices;
    if (!IsRequired(member)) {
        // The empty item takes index 0, so each value name sits one place later than in the
        // enumeration's list.
        choices.Add(wxString());
    }
    for (const auto& [value, name] : enumeration->GetValueNames()) {
        choices.Add(wxStringFromStd(name));
    }
    return choices;
}

void wxInitMemberControl(wxControl* control, const std::string& helpText) {
    if (control == nullptr) {
        RaiseInternal(kInitCheckLine);
    }
    if (!helpText.empty()) {
        control->SetToolTip(wxStringFromStd(helpText));
    }
    const long extraStyle = control->GetExtraStyle();
    // SetExtraStyle replaces the whole extra style, so the other bits are off during the transfer;
    // the saved value is put back on both the normal and the throwing path before the exception
    // goes on.
    control->SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    try {
        if (wxValidator* validator = control->GetValidator()) {
            validator->TransferToWindow();
        }
    } catch (...) {
        control->SetExtraStyle(extraStyle);
        throw;
    }
    control->SetExtraStyle(extraStyle);
}

wxStaticText* wxCreateMemberLabelText(FWMember* member, wxWindow* parent, int wrapWidth) {
    if (member == nullptr) {
        RaiseInternal(kLabelCheckLine);
    }
    return CreateMemberText(member->GetLabel(), parent, wrapWidth);
}

wxStaticText* wxCreateMemberDescriptionText(FWMember* member, wxWindow* parent, int wrapWidth) {
    if (member == nullptr) {
        RaiseInternal(kDescriptionCheckLine);
    }
    return CreateMemberText(member->GetDescription(), parent, wrapWidth);
}

wxBoxSizer* wxCreateLabelledSizer(wxStaticText* label, wxWindow* control, int orientation, int labelWidth,
                                  int totalWidth, bool expand) {
    auto* sizer = new wxBoxSizer(orientation);
    int spare = 0;
    if (totalWidth != -1) {
        // Room left for a spacer: a total of 300 and a control 220 wide give 80; a control 320
        // wide gives -20 and raises, after the sizer, owned by nothing yet, is deleted.
        spare = totalWidth - control->GetSize().GetWidth();
        if (spare < 0) {
            delete sizer;
            RaiseInternal(kWidthCheckLine);
        }
    }
    if (orientation == wxHORIZONTAL) {
        if (labelWidth != -1) {
            // The gap is taken off: a label width of 100 fixes the label at 96, and the 4 pixels
            // of gap fill the rest.
            FixLabelWidth(label, labelWidth - kLabelGap);
        }
        sizer->Add(label, 0, wxFIXED_MINSIZE | wxALIGN_CENTER_VERTICAL | wxRIGHT, kLabelGap);
        // Without a total width the control takes the row's spare room; with one it stays fixed,
        // and the spacer makes control plus spacer the total width.
        sizer->Add(control, totalWidth == -1 ? 1 : 0,
                   wxFIXED_MINSIZE |
                       (expand ? static_cast<int>(wxEXPAND) : static_cast<int>(wxALIGN_CENTER_VERTICAL)),
                   0);
        if (spare > 0) {
            sizer->Add(spare, 0);
        }
    } else {
        if (labelWidth != -1) {
            FixLabelWidth(label, labelWidth);
        }
        sizer->Add(label, 0, wxFIXED_MINSIZE, 0);
        // The spacer's width holds the column at the total width, and -1 becomes 0, leaving only
        // the vertical gap.
        sizer->Add(std::max(totalWidth, 0), kVerticalGap);
        // Expand grows the control in height; without a total width, wxEXPAND stretches it across
        // the column.
        sizer->Add(control, expand ? 1 : 0,
                   wxFIXED_MINSIZE | (totalWidth == -1 ? static_cast<int>(wxEXPAND) : 0), 0);
    }
    return sizer;
}
