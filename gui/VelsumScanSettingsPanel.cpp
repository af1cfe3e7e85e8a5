/*
 * Builds the schedule editor on the tasks cursor of the VelsumData singleton and keeps its fields'
 * enabled state in step with the current task's scan mode. The constructor subscribes the panel to
 * the cursor. It makes three enum radio buttons for ScanMode and member controls for the interval,
 * time of day, week-day mask and retry, and files the fields into two vectors by mode. It then
 * calls Notify once, so the first state matches the current object; later cursor notices in
 * Notify's range repeat that step. ArchiveTimeOfDayValidator moves the time of day between the
 * member's seconds and the text field through the two free text functions.
 */
#include "VelsumScanSettingsPanel.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdint>

#include "ArchiveRuleGroup.h"
#include "FWClass.h"
#include "FWMember.h"
#include "FWObjectCursor.h"
#include "FWStringConverter.h"
#include "VelsumData.h"
#include "wxControlFactory.h"
#include "wxFWString.h"

namespace {

// Number of columns in the week-day grid, and the count VelsumWeekDayInitials pads or cuts its
// result to.
constexpr int DaysPerWeek = 7;
// Exclusive upper bound for a stored time of day, so valid values run from 0 to 86399 seconds.
constexpr int64_t SecondsPerDay = 86400;
const char* const TimeOfDayFormat = "%H:%M:%S";
const char* const IntervalUnitSuffix = " [s]";

constexpr int GridBorder = 12;
constexpr int RadioBorder = 4;
constexpr int FieldBorder = 2;
constexpr int DayColumnGap = 6;

// Each pointer must be a live window; an empty vector does nothing.
void EnableAll(const std::vector<wxWindow*>& windows, bool enable) {
    for (wxWindow* window : windows) {
        window->Enable(enable);
    }
}

}  // namespace

// ---- VelsumScanSettingsPanel ----

VelsumScanSettingsPanel::VelsumScanSettingsPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_STATIC,
              "panel") {
    // The panel stays subscribed after construction, and every validator made below uses this same
    // cursor, so they all read and write its current object.
    FWObjectCursor* cursor = VelsumData::Instance().m_ruleGroupsCursor.get();
    cursor->Subscribe(this);

    auto* box = new wxBoxSizer(wxVERTICAL);
    SetSizer(box);
    // Makes Validate and data-transfer calls on this panel reach the validators of its child
    // controls too.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    // Two columns: a radio button or a blank on the left, its field on the right, and the right
    // column takes the spare width.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);
    box->Add(grid, 0, wxALL, FromDIP(GridBorder));

    const FWClass* cls = cursor->GetClass();
    FWMember* scanMode = cls->FindMember("ScanMode");
    FWMember* scanInterval = cls->FindMember("ScanInterval");
    FWMember* scanTimeOfDay = cls->FindMember("ScanTimeOfDay");
    FWMember* scanDays = cls->FindMember("ScanDays");
    FWMember* scanRetry = cls->FindMember("ScanRetry");
    SetToolTip(wxStringFromStd(scanMode->GetDescription()));

    // Made one after the other, the three form one group: GTK switches a radio button off only
    // by switching another of its group on.
    m_intervalRadio = wxCreateEnumRadioButton(cursor, scanMode, static_cast<int>(ArchiveScanMode::Interval),
                                              this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_timeOfDayRadio = wxCreateEnumRadioButton(cursor, scanMode, static_cast<int>(ArchiveScanMode::TimeOfDay),
                                               this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_onRequestRadio = wxCreateEnumRadioButton(cursor, scanMode, static_cast<int>(ArchiveScanMode::OnRequest),
                                               this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    // The interval is entered in seconds.
    m_intervalRadio->SetLabel(m_intervalRadio->GetLabel() + IntervalUnitSuffix);

    const int radioFlags = wxALL | wxALIGN_CENTER_VERTICAL;
    const int fieldFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM;

    // The interval field is the only entry in m_intervalControls; the radio buttons are in neither
    // vector, so they stay enabled in every mode.
    wxControl* interval = wxCreateMemberControl(cursor, scanInterval, this, wxID_ANY);
    grid->Add(m_intervalRadio, 0, radioFlags, FromDIP(RadioBorder));
    grid->Add(interval, 1, fieldFlags, FromDIP(FieldBorder));
    m_intervalControls.push_back(interval);

    auto* timeOfDay = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_RIGHT,
                                     ArchiveTimeOfDayValidator(cursor, scanTimeOfDay), "ScanTimeOfDay");
    wxInitMemberControl(timeOfDay, scanTimeOfDay->GetDescription());
    grid->Add(m_timeOfDayRadio, 0, radioFlags, FromDIP(RadioBorder));
    grid->Add(timeOfDay, 1, fieldFlags, FromDIP(FieldBorder));
    m_timeOfDayControls.push_back(timeOfDay);

    // A blank left cell, so the day grid lines up under the time field.
    grid->Add(new wxStaticText(this, wxID_ANY, wxString()), 0,
              wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT, FromDIP(RadioBorder));
    // Seven columns: the first row takes the seven initials and the second the seven boxes, so
    // each box sits under its day's initial.
    auto* days = new wxFlexGridSizer(DaysPerWeek, 0, FromDIP(DayColumnGap));
    const int dayFlags = wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM;
    const std::vector<wxString> initials = VelsumWeekDayInitials(FWStringConverter::Local());
    for (int day = 0; day < DaysPerWeek; ++day) {
        auto* initial = new wxStaticText(this, wxID_ANY, initials[day]);
        days->Add(initial, 0, dayFlags, 0);
        m_timeOfDayControls.push_back(initial);
    }
    for (int day = 0; day < DaysPerWeek; ++day) {
        // Each box owns one bit of ScanDays: day 0 is mask 1, day 3 is mask 8, day 6 is mask 64.
        auto* check = new wxCheckBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                     wxFWBitMaskValidator(cursor, scanDays, 1 << day), "check");
        // Shown at once: a box still unchecked from its making would clear its day from the
        // task when the cursor validates before its next move.
        wxInitMemberControl(check, std::string());
        days->Add(check, 0, dayFlags, FromDIP(FieldBorder));
        m_timeOfDayControls.push_back(check);
    }
    grid->Add(days, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 0);

    wxControl* retry = wxCreateMemberControl(cursor, scanRetry, this, wxID_ANY);
    // An empty spacer fills the left cell, which puts the retry box in the right column under the
    // days.
    grid->Add(0, 0);
    grid->Add(retry, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, FromDIP(FieldBorder));
    m_timeOfDayControls.push_back(retry);

    grid->Add(m_onRequestRadio, 0, radioFlags, FromDIP(RadioBorder));
    // A blank right cell closes the last row of the two-column grid.
    grid->Add(new wxStaticText(this, wxID_ANY, wxString()), 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM,
              FromDIP(FieldBorder));

    // Runs the mode check once as if the cursor had moved, so the fields start out enabled for the
    // task that is already current.
    Notify(FWNotification(static_cast<int>(FWCursorEvent::Navigate)), cursor);
}

void VelsumScanSettingsPanel::Notify(const FWNotification& notification, FWPublisher* publisher) {
    // Only cursor notices with codes from CancelInsert to Open change anything; other publishers
    // and other codes are ignored.
    auto* cursor = dynamic_cast<FWObjectCursor*>(publisher);
    const int code = notification.GetCode();
    if (cursor == nullptr || code < static_cast<int>(FWCursorEvent::CancelInsert) ||
        code > static_cast<int>(FWCursorEvent::Open)) {
        return;
    }
    // A null kind reads as Interval: the member is required and the buttons never store null.
    ArchiveScanMode kind = ArchiveScanMode::Interval;
    // With no current object, the Interval layout is shown.
    if (cursor->HasCurrentObject()) {
        kind = cursor->GetCurrentObject<ArchiveRuleGroup>()->GetScanMode().ValueOr(ArchiveScanMode::Interval);
    }
    switch (kind) {
        case ArchiveScanMode::Interval:
            EnableAll(m_intervalControls, true);
            EnableAll(m_timeOfDayControls, false);
            break;
        case ArchiveScanMode::OnRequest:
            EnableAll(m_intervalControls, false);
            EnableAll(m_timeOfDayControls, false);
            break;
        case ArchiveScanMode::TimeOfDay:
            EnableAll(m_intervalControls, false);
            EnableAll(m_timeOfDayControls, true);
            break;
        // An unlisted mode leaves every field as it was.
        default:
            break;
    }
}

// ---- ArchiveTimeOfDayValidator ----

ArchiveTimeOfDayValidator::ArchiveTimeOfDayValidator(FWObjectCursor* cursor, FWMember* member)
    : wxFWValidator(cursor, member, "") {}

// The copy keeps the same cursor and member as this validator.
wxObject* ArchiveTimeOfDayValidator::Clone() const {
    return new ArchiveTimeOfDayValidator(*this);
}

// Reads the member's decimal seconds and hands the field its clock form; for example, 7200 becomes
// 02:00:00.
std::string ArchiveTimeOfDayValidator::GetMemberValue() {
    return ArchiveTimeOfDayToControl(wxFWValidator::GetMemberValue());
}

// Stores the typed time as decimal seconds; a time outside one day is stored as an empty text.
void ArchiveTimeOfDayValidator::SetMemberValue(const std::string& text) {
    wxFWValidator::SetMemberValue(ArchiveTimeOfDayToMember(text));
}

// ---- texts ----

std::string ArchiveTimeOfDayToControl(const std::string& memberText) {
    // An unset member shows as an empty field and is not parsed.
    if (memberText.empty()) {
        return memberText;
    }
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    // In UTC, so that 7200 reads 02:00:00 in every time zone.
    return neutral.FormatDateTime(neutral.ToLong(memberText, 10), TimeOfDayFormat, true);
}

std::string ArchiveTimeOfDayToMember(const std::string& controlText) {
    if (controlText.empty()) {
        return controlText;
    }
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    // Parsed in UTC to match the display, so 02:00:00 gives 7200 whatever the local time zone.
    const auto seconds = static_cast<int32_t>(neutral.ParseDateTime(controlText, std::string(), true));
    // Results of 86400 or more (24:00:00 onward) and negative results store an empty text instead
    // of a number.
    if (seconds < 0 || seconds >= SecondsPerDay) {
        return std::string();
    }
    return neutral.FromLong(seconds, 10);
}

std::vector<wxString> VelsumWeekDayInitials(const FWStringConverter& converter) {
    std::vector<wxString> initials;
    for (const std::string& name : converter.GetShortWeekdayNames()) {
        // A character, not a byte: wxString holds code points here.
        initials.push_back(wxStringFromStd(name).Left(1));
    }
    // Forces exactly seven entries: a shorter name list is padded with empty initials and a longer
    // one is cut, so initials[day] in the constructor stays in range.
    initials.resize(DaysPerWeek);
    return initials;
}
