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
constexpr double BytesPerGigabyte = 1024.0 * 1024.0 * 1024.0;
// Added before the format rounds to one decimal, so the figure is rounded up.
constexpr double RoundUpTenth = 0.05;

void UpdateMainWindowVolumeLabel(const std::string& path) {
    if (auto* window = dynamic_cast<MainWindow*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr)) {
        window->UpdateVolumeLabel(path);
    }
}

}  // namespace

// ---- ArchiveRuleNameValidator ----

ArchiveRuleNameValidator::ArchiveRuleNameValidator(FWObjectCursor* cursor, FWMember* member,
                                                   const std::string& emptyText)
    : wxFWValidator(cursor, member, emptyText), m_targetDirectoryMember(nullptr) {
    if (cursor == nullptr || member == nullptr || cursor->GetClass() == nullptr) {
        throw FWEInternal(SourceName, NameBindingCheckLine, FWLocation(SourceName, NameBindingCheckLine));
    }
    m_targetDirectoryMember = cursor->GetClass()->FindMember("TargetDirectory");
}

wxObject* ArchiveRuleNameValidator::Clone() const {
    return new ArchiveRuleNameValidator(*this);
}

void ArchiveRuleNameValidator::SetMemberValue(const std::string& text) {
    VelsumData& data = VelsumData::Instance();
    FWObjectCursor& tasks = *data.m_ruleGroupsCursor;
    if (!tasks.HasCurrentObject() || !m_cursor->HasCurrentObject() || m_targetDirectoryMember == nullptr) {
        wxFWValidator::SetMemberValue(text);
        return;
    }
    const FWStringConverter& neutral = FWStringConverter::Neutral();
    const auto* task = tasks.GetCurrentObject<ArchiveRuleGroup>();
    const std::string oldDefault = m_cursor->GetCurrentObject<ArchiveRule>()->GetDefaultTargetDirectory(task);
    const std::string oldTarget = m_cursor->GetCurrentMember(m_targetDirectoryMember, neutral);
    wxFWValidator::SetMemberValue(text);
    const std::string newDefault = m_cursor->GetCurrentObject<ArchiveRule>()->GetDefaultTargetDirectory(task);
    // A directory the user chose stays; one that still follows the default moves with the name.
    if (newDefault != oldTarget && (oldTarget.empty() || FWFilePathsEqual(oldTarget, oldDefault))) {
        m_cursor->SetCurrentMember(newDefault, m_targetDirectoryMember, neutral);
    }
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
    if (GetWindow() != nullptr) {
        UpdateMainWindowVolumeLabel(GetMemberValue());
    }
    return wxFWPathValidator::TransferToWindow();
}

void ArchiveRuleTargetDirectoryValidator::SetMemberValue(const std::string& text) {
    UpdateMainWindowVolumeLabel(text);
    wxFWPathValidator::SetMemberValue(text);
}

std::string VelsumVolumeLabelText(const std::string& volumeRoot, double freeBytes) {
    return "Archive Volume: \"" + volumeRoot + "\"" +
           FWFormat(" - %4.1f GB free", freeBytes / BytesPerGigabyte + RoundUpTenth);
}
