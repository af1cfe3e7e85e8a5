// The setup wizard over the controller's cursors: Quick Start sets up a first backup (device,
// first directory and its archive, mail notification), Preferences revisits the options. The
// wizard edits the cursors' objects and saves nothing itself.
#pragma once

#include <string>

#include "wxClassValidator.h"
#include "wxClassWizard.h"

class FWMember;
class VelsumData;
class wxCheckBox;

enum VelsumWizardMode : int {
    VelsumWizardPreferences = 0,
    VelsumWizardQuickStart = 1,
};

class VelsumWizard : public wxClassWizard {
public:
    // Builds the pages of the mode over the cursors of data, which must outlive the wizard.
    VelsumWizard(wxWindow* parent, int mode, VelsumData& data);
    ~VelsumWizard() override;

    // Quick Start: the mail page only while "Configure E-Mail Notifications" is ticked, and
    // entering the first directory page sets the archive directory to its default again (and a
    // source still as proposed to the proposal beside the chosen backup device).
    bool CanEnterPage(wxWindow* page, bool flag) override;
    // Forwards: an incomplete page says so and stays; the first directory page also asks the
    // controller whether the chosen source and archive directories may be used together.
    bool CanLeavePage(wxWindow* page, bool forward) override;

    // "Run First Backup Now" on the finish page; false in Preferences mode.
    bool IsRunFirstBackupChecked() const;

    int GetMode() const { return m_mode; }
    wxCheckBox* GetRunFirstBackupBox() const { return m_runFirstBackup; }
    wxCheckBox* GetMailBox() const { return m_mailBox; }
    wxWindow* GetInterfacePage() const { return m_interfacePage; }
    wxWindow* GetMailPage() const { return m_mailPage; }
    wxWindow* GetBackupDevicePage() const { return m_backupDevicePage; }
    wxWindow* GetBackupOptionsPage() const { return m_backupOptionsPage; }
    wxWindow* GetFirstDirectoryPage() const { return m_firstDirectoryPage; }

    // The three lines of the test mail: label, ": ", the profile's current text, for the mail
    // server, the recipient and the sender.
    std::string MakeTestMailBody() const;

private:
    void CreatePages();
    // The text of a start or finish page: product name expanded, links in the title colour.
    void AddHtmlText(const std::string& html);
    // A directory field with its chooser for the member, bound through the validator.
    void AddDirectoryRow(FWMember* member, const wxValidator& validator);
    // AddDirectoryRow with a path validator of the cursor's member of that name.
    void AddPathRow(FWObjectCursor* cursor, const std::string& memberName);
    void AddMailPage();
    // Sends the test mail with the settings as entered and shows how it went.
    void OnTestMail(wxCommandEvent& event);

    VelsumData& m_data;
    wxCheckBox* m_runFirstBackup = nullptr;
    wxWindow* m_interfacePage = nullptr;
    wxWindow* m_mailPage = nullptr;
    wxWindow* m_backupDevicePage = nullptr;
    wxWindow* m_backupOptionsPage = nullptr;
    wxWindow* m_firstDirectoryPage = nullptr;
    wxCheckBox* m_mailBox = nullptr;
    // The source directory as proposed to the new archive; one the user chose stays as chosen.
    std::string m_proposedSource;
    int m_mode;

    wxDECLARE_EVENT_TABLE();
};

// The source directory of the archive being created: choosing it names the archive after the
// directory's last part, and an archive directory that still followed the default (or was
// empty) follows the new default.
class ArchiveRuleSourceDirectoryValidator : public wxFWPathValidator {
public:
    explicit ArchiveRuleSourceDirectoryValidator(VelsumData& data);
    ArchiveRuleSourceDirectoryValidator(const ArchiveRuleSourceDirectoryValidator& other) = default;

    wxObject* Clone() const override;
    void SetMemberValue(const std::string& text) override;

private:
    VelsumData* m_data;
    FWMember* m_nameMember;
};

// The current archive's default directory (ArchiveRule::GetDefaultTargetDirectory) for the
// controller's current task; empty when there is no archive or no task.
std::string VelsumDefaultTargetDirectory(const VelsumData& data);
