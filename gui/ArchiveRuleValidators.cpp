/*
 * Validators for archive rule fields that bind a cursor member to a control and add side effects
 * when the value is written. The name and source validators read the old value before delegating
 * the write, then hand that old value to the shared VelsumData singleton so that dependent fields
 * can follow the change. The target directory validator pushes its directory to the main window's
 * volume label, both when the value is shown and when it is written. VelsumVolumeLabelText formats
 * that label.
 */
#include "ArchiveRuleValidators.h"

#include <wx/app.h>

#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "FWClass.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWMember.h"
#include "FWObjectCursor.h"
#include "FWStringUtils.h"
#include "MainWindow.h"
#include "VelsumData.h"
#include "wxValidatorRules.h"

namespace {

const char* const SourceName = "gui\\MainWindow";
constexpr int NameBindingCheckLine = 139;
// Binary gigabyte (1024³ bytes) used to scale the free-byte count.
constexpr double BytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;
// Added before the format rounds to one decimal, so the figure is rounded up.
constexpr double RoundUpTenth = 0.05;

void UpdateMainWindowVolumeLabel(const std::string& path) {
    // Does nothing when there is no app, no top window, or a top window that is not a MainWindow.
    if (auto* window = dynamic_cast<MainWindow*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr)) {
        window->UpdateVolumeLabel(path);
    }
}

}  // namespace

// ---- ArchiveRuleNameValidator ----

ArchiveRuleNameValidator::ArchiveRuleNameValidator(FWObjectCursor* cursor, FWMember* member,
                                                   const std::string& emptyText)
    : wxFWValidator(cursor, member, emptyText) {
    // The base is already constructed with these pointers, so a null cursor, member or class is
    // rejected here, before any use.
    if (cursor == nullptr || member == nullptr || cursor->GetClass() == nullptr) {
        throw FWEInternal(SourceName, NameBindingCheckLine, FWLocation(SourceName, NameBindingCheckLine));
    }
}

wxObject* ArchiveRuleNameValidator::Clone() const {
    return new ArchiveRuleNameValidator(*this);
}

void ArchiveRuleNameValidator::SetMemberValue(const std::string& text) {
    // Must be read before the write, since the follow-up needs the old value to tell whether
    // dependents were still at their defaults.
    const std::string oldName = GetMemberValue();
    wxFWValidator::SetMemberValue(text);
    VelsumData::Instance().FollowArchiveName(oldName);
}

// ---- ArchiveRuleSourceValidator ----

ArchiveRuleSourceValidator::ArchiveRuleSourceValidator(FWObjectCursor* cursor, FWMember* member)
    : wxFWPathValidator(cursor, member, wxPathUniversal, wxSeparatorAdd) {}

wxObject* ArchiveRuleSourceValidator::Clone() const {
    return new ArchiveRuleSourceValidator(*this);
}

void ArchiveRuleSourceValidator::SetMemberValue(const std::string& text) {
    const std::string oldSource = GetMemberValue();
    wxFWPathValidator::SetMemberValue(text);
    VelsumData::Instance().FollowArchiveSource(oldSource);
}

// ---- ArchiveRuleTargetDirectoryValidator ----

ArchiveRuleTargetDirectoryValidator::ArchiveRuleTargetDirectoryValidator()
    : wxFWPathValidator(VelsumData::Instance().m_ruleCursor.get(),
                        VelsumData::Instance().m_ruleCursor->GetClass()->FindMember("TargetDirectory"),
                        wxPathUniversal, wxSeparatorAdd) {}

wxObject* ArchiveRuleTargetDirectoryValidator::Clone() const {
    return new ArchiveRuleTargetDirectoryValidator(*this);
}

bool ArchiveRuleTargetDirectoryValidator::TransferToWindow() {
    // Without a bound control nothing is shown, so the label stays as it is.
    if (GetWindow() != nullptr) {
        UpdateMainWindowVolumeLabel(GetMemberValue());
    }
    return wxFWPathValidator::TransferToWindow();
}

void ArchiveRuleTargetDirectoryValidator::SetMemberValue(const std::string& text) {
    // Takes the label from the incoming text, before the write commits it.
    UpdateMainWindowVolumeLabel(text);
    wxFWPathValidator::SetMemberValue(text);
}

// With freeBytes at 1.23 GiB, 1.23 + 0.05 = 1.28, which formats as " 1.3", padded to width 4.
std::string VelsumVolumeLabelText(const std::string& volumeRoot, double freeBytes) {
    return "Archive Volume: \"" + volumeRoot + "\"" +
           FWFormat(" - %4.1f GB free", freeBytes / BytesPerGigabyte + RoundUpTenth);
}
