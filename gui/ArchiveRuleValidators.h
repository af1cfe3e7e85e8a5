// The validators of the archive page with behaviour of their own: the name drags a directory that
// still follows the default along, a new archive's source drags a name still as proposed along,
// and the archive directory keeps the status bar's free-space note current.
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
    // becomes the default for the new one (VelsumData::FollowArchiveName).
    void SetMemberValue(const std::string& text) override;
};

// The source directory: absolute, with a trailing "/".
class ArchiveRuleSourceValidator : public wxFWPathValidator {
public:
    ArchiveRuleSourceValidator(FWObjectCursor* cursor, FWMember* member);
    ArchiveRuleSourceValidator(const ArchiveRuleSourceValidator& other) = default;

    wxObject* Clone() const override;
    // Writes the source; a new archive's name and directory follow it while they are as
    // proposed (VelsumData::FollowArchiveSource).
    void SetMemberValue(const std::string& text) override;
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
