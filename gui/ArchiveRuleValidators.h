// The two validators of the archive page with behaviour of their own: the name drags a directory
// that still follows the default along, and the archive directory keeps the status bar's
// free-space note current.
#pragma once

#include <string>

#include "wxClassValidator.h"

class ArchiveRuleNameValidator : public wxFWValidator {
public:
    // FWEInternal without cursor or member.
    ArchiveRuleNameValidator(FWObjectCursor* cursor, FWMember* member, const std::string& emptyText);
    ArchiveRuleNameValidator(const ArchiveRuleNameValidator& other) = default;

    wxObject* Clone() const override;
    // Writes the name; an archive directory that is empty or still the default for the old name
    // becomes the default for the new one.
    void SetMemberValue(const std::string& text) override;

private:
    FWMember* m_targetDirectoryMember;
};

// The archive directory of the controller's archive cursor: absolute, with a trailing "/".
class ArchiveRuleTargetDirectoryValidator : public wxFWPathValidator {
public:
    ArchiveRuleTargetDirectoryValidator();
    ArchiveRuleTargetDirectoryValidator(const ArchiveRuleTargetDirectoryValidator& other) = default;

    wxObject* Clone() const override;
    bool TransferToWindow() override;
    void SetMemberValue(const std::string& text) override;
};

// The free-space note: the volume's mount point in double quotes and the free gigabytes rounded
// up to the next tenth.
std::string VelsumVolumeLabelText(const std::string& volumeRoot, double freeBytes);
