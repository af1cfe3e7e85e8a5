// The schedule editor of the task page: the schedule kind as three radio buttons, the interval,
// the time of day with its week days and the retry box of the controller's current task; only the
// fields of the chosen kind are enabled.
#pragma once

#include <wx/panel.h>

#include <string>
#include <vector>

#include "FWNotification.h"
#include "wxClassValidator.h"

class FWStringConverter;

class VelsumScanSettingsPanel : public wxPanel, public FWSubscriber {
public:
    // Subscribed to the controller's tasks cursor for its whole life.
    explicit VelsumScanSettingsPanel(wxWindow* parent);

    // The cursor's notices 0 to 9 enable the fields of the current task's kind.
    void Notify(const FWNotification& notification, FWPublisher* publisher) override;

    std::vector<wxWindow*> m_intervalControls;
    // The time field, the seven day initials, the seven day boxes and the retry box.
    std::vector<wxWindow*> m_timeOfDayControls;
    wxControl* m_intervalRadio = nullptr;
    wxControl* m_onRequestRadio = nullptr;
    wxControl* m_timeOfDayRadio = nullptr;
};

// A time of day kept as seconds after midnight, shown as "%H:%M:%S".
class ArchiveTimeOfDayValidator : public wxFWValidator {
public:
    ArchiveTimeOfDayValidator(FWObjectCursor* cursor, FWMember* member);
    ArchiveTimeOfDayValidator(const ArchiveTimeOfDayValidator& other) = default;

    wxObject* Clone() const override;
    std::string GetMemberValue() override;
    void SetMemberValue(const std::string& text) override;
};

// The member's seconds after midnight as "%H:%M:%S" (whatever the time zone); empty stays empty.
std::string ArchiveTimeOfDayToControl(const std::string& memberText);
// A typed time ("2:30", "2:30 pm": hours, minutes and seconds, a "p" adds 12 hours) as seconds
// in decimal; empty for an empty text and for a time outside one day.
std::string ArchiveTimeOfDayToMember(const std::string& controlText);
// The first character of each abbreviated week-day name of the converter's locale, Sunday first.
std::vector<wxString> VelsumWeekDayInitials(const FWStringConverter& converter);
