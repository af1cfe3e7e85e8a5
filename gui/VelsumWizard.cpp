/*
 * Builds the Quick Start or the Preferences wizard on wxClassWizard, binding each control to a
 * member of the controller's preferences, profile or rule cursor by its name. In Quick Start,
 * CanEnterPage shows the mail page only when its box is ticked and fills in the new archive's
 * source, name and target before the directory page shows; CanLeavePage checks the page's
 * validators and, on that page, the archive directories. The file also holds the source directory
 * validator, which renames the archive after its source, and the Test button handler, which sends
 * a test mail with the values in the fields.
 */
#include "VelsumWizard.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ArchiveProfile.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "FWClass.h"
#include "FWDynamicInfo.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWMember.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "VelsumTestMail.h"
#include "wxBrowserHtmlWindow.h"
#include "wxCommandTable.h"
#include "wxControlFactory.h"
#include "wxDirectoryControl.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"
#include "wxImageRegistry.h"
#include "wxMessageBoxes.h"
#include "wxStandardSizes.h"
#include "wxValidatorRules.h"

namespace {

const char* const PreferencesName = "Preferences";
const char* const PreferencesIntroduction =
    "<p>The Preferences Wizard will help you to:</p><p><ul><li>set backup defaults</li><li>configure e-mail "
    "notifications</li><li>set startup options</li><li>configure dialogs and warnings</li><li>set logging "
    "options</li></ul></p>";
const char* const QuickStartName = "Quick Start";
const char* const QuickStartIntroduction =
    "<p>The Quick Start Wizard helps you configure [ProductName] for the first time. If you want to back "
    "up to some external device (USB stick, USB hard disk, NAS device), make sure the device is connected "
    "and accessible before you proceed.</p>";
const char* const RequiredNote = "<p>Required settings will be highlighted when empty.</p>";
const char* const PreferencesClosing = "<p>You have completed the [ProductName] Preferences Wizard.</p>";
const char* const QuickStartClosing =
    "<p>To view and edit the settings of your backup tasks and archives, select an item on the left side "
    "of the main window: a task shows its settings on the 'Backup Task' tab, an archive on the 'Archive' "
    "tab.</p><p>Do you want to run your first backup immediately after finishing the Quick Start "
    "Wizard?</p>";
const char* const MoreDirectoriesText =
    "To back up more directories, choose 'New Archive' from the toolbar or the Edit menu once you have "
    "completed the Quick Start Wizard.";
const char* const MailQuestionText =
    "Do you want to enable E-Mail Notifications now? (To configure E-Mail Notifications at a later time, run "
    "the Preferences Wizard.)";
const char* const ConfigureMailLabel = "Configure E-Mail Notifications";
const char* const RunFirstBackupLabel = "Run First Backup Now";
const char* const IncompleteText = "The data you entered is incomplete";

const char* const LogoImage = "ProductLogo";
const char* const SmallLogoImage = "ProductSmallLogo";
// Both the mail fields and the test mail body use these members in this order.
const char* const MailMembers[] = {"MailServer", "MailRecipient", "MailSender"};
// One radio button for each value 0, 1 and 2 of SMTPNotification.
constexpr int NotificationValues = 3;
// Design pixels between the mail fields and the Test button.
constexpr int TestButtonBorder = 4;

FWMember* FindMember(const FWObjectCursor& cursor, const std::string& name) {
    FWMember* member = cursor.GetClass() != nullptr ? cursor.GetClass()->FindMember(name) : nullptr;
    // A name that the cursor's class lacks, or a cursor without a class, fails the check instead
    // of giving null.
    FW_CHECK(member != nullptr);
    return member;
}

wxBitmap RegistryBitmap(const char* name) {
    return wxGetImageRegistry().GetBitmap(name, wxSize(0, 0));
}

}  // namespace

std::string VelsumDefaultTargetDirectory(const VelsumData& data) {
    // Without a current rule and a current group there is no default, and the result is empty.
    if (!data.m_ruleCursor->HasCurrentObject() || !data.m_ruleGroupsCursor->HasCurrentObject()) {
        return std::string();
    }
    return data.m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetDefaultTargetDirectory(
        data.m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>());
}

// ---- VelsumWizard ----

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumWizard, wxClassWizard)
    EVT_BUTTON(VelsumCommandTestMailSettings, VelsumWizard::OnTestMail)
wxEND_EVENT_TABLE()

VelsumWizard::VelsumWizard(wxWindow* parent, int mode, VelsumData& data)
    : wxClassWizard(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "classWizard"),
      m_data(data),
      m_mode(mode) {
    // clang-format on
    // The Test button's label and tooltip come from the command table.
    RegisterCommands();
    // Remembered so that CanEnterPage can tell whether the user has changed the proposed source.
    if (mode == VelsumWizardQuickStart && data.m_ruleCursor->HasCurrentObject()) {
        m_proposedSource = data.m_ruleCursor->GetCurrentObject<ArchiveRule>()->GetSourceDirectory();
    }
    CreatePages();
}

VelsumWizard::~VelsumWizard() = default;

void VelsumWizard::CreatePages() {
    const bool quickStart = m_mode == VelsumWizardQuickStart;
    const FWRuntimeInfo runtime;
    const std::string title =
        runtime.GetValue("ProductName") + " " + (quickStart ? QuickStartName : PreferencesName) + " Wizard";
    SetTitle(wxStringFromStd(title));

    AddStartPage(RegistryBitmap(LogoImage), wxStringFromStd(title));
    AddHtmlText(std::string(quickStart ? QuickStartIntroduction : PreferencesIntroduction) + RequiredNote);

    FWObjectCursor* preferences = m_data.m_preferencesCursor.get();
    FWObjectCursor* profile = m_data.m_profileCursor.get();
    FWObjectCursor* rule = m_data.m_ruleCursor.get();
    if (quickStart) {
        AddPage(RegistryBitmap(SmallLogoImage), "Backup Path", "Choose backup device");
        // The page pointers are compared by CanEnterPage and CanLeavePage to recognise pages.
        m_backupDevicePage = GetCurrentPage();
        AddPathRow(preferences, "BackupDirectory");
    } else {
        AddPage(RegistryBitmap(SmallLogoImage), "Backup Options", "Configure backup options");
        m_backupOptionsPage = GetCurrentPage();
        for (const char* name : {"Verify", "SkipLocked", "Strict"}) {
            AddMemberByName(profile, name, FromDIP(wxSize150), false, 0);
        }
    }
    if (quickStart) {
        AddPage(RegistryBitmap(SmallLogoImage), "Create Backup Directory",
                "Create your first backup directory");
        m_firstDirectoryPage = GetCurrentPage();
        // The source row uses the validator that also renames the archive after its source.
        AddDirectoryRow(FindMember(*rule, "SourceDirectory"), ArchiveRuleSourceDirectoryValidator(m_data));
        AddPathRow(rule, "TargetDirectory");
        AddText(MoreDirectoriesText, 0);
        AddSpacer(GetControlSpacing(), 0);
        AddSpacer(0, 1);
        AddText(MailQuestionText, 0);
        AddSpacer(GetDescriptionSpacing(), 0);
        // Exists only in Quick Start; in Preferences, CanEnterPage returns before the mail page
        // test ever reads it.
        m_mailBox = new wxCheckBox(GetCurrentPage(), wxID_ANY, ConfigureMailLabel, wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "check");
        AddCheckControl(m_mailBox, 0, 0);
        AddSpacer(0, 1);
    }
    AddMailPage();
    if (!quickStart) {
        AddPage(RegistryBitmap(SmallLogoImage), "Interface Options", "Configure user interface options");
        m_interfacePage = GetCurrentPage();
        AddPathRow(preferences, "BackupDirectory");
        AddMemberByName(preferences, "StartMinimized", FromDIP(wxSize150), false, 0);
        AddMemberByName(preferences, "ConfirmSave", FromDIP(wxSize150), false, 0);
    }

    AddFinishPage(RegistryBitmap(LogoImage), wxStringFromStd(title));
    AddHtmlText(quickStart ? QuickStartClosing : PreferencesClosing);
    if (quickStart) {
        AddSpacer(GetControlSpacing(), 0);
        m_runFirstBackup = new wxCheckBox(GetCurrentPage(), wxID_ANY, RunFirstBackupLabel, wxDefaultPosition,
                                          wxDefaultSize, 0, wxDefaultValidator, "check");
        // Ticked by default, so finishing without touching it runs the first backup.
        m_runFirstBackup->SetValue(true);
        AddWindow(m_runFirstBackup, 0, GetIndent());
    }
    LayoutPages();
}

void VelsumWizard::AddHtmlText(const std::string& html) {
    auto* view = new wxBrowserHtmlWindow(GetCurrentPage(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                         wxHW_SCROLLBAR_NEVER | wxHW_NO_SELECTION, "htmlWindow");
    wxSetColouredHtmlPage(view, wxStringFromStd(FWRuntimeInfo().Expand(html)), wxGetApp().m_titleColour,
                          wxNullColour, wxNullColour);
    // The height is fitted to the page width, and the minimum size is fixed to it so the sizer
    // cannot shrink the text.
    view->FitToContent(GetCurrentPageWidth());
    view->SetMinSize(view->GetSize());
    // Text only, which shows no mark of the keyboard: Tab passes it by, as the page's header.
    view->SetCanFocus(false);
    AddWindow(view, 1, 0);
}

void VelsumWizard::AddDirectoryRow(FWMember* member, const wxValidator& validator) {
    // The field and its chooser hold copies of the validator.
    wxPanel* panel =
        wxCreateSizedPanel(GetCurrentPage(), wxID_ANY, wxCreateDirectoryControl, validator, wxDefaultPosition,
                           FromDIP(wxSize300), wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    AddMemberControl(member, panel, 0, 0);
}

void VelsumWizard::AddPathRow(FWObjectCursor* cursor, const std::string& memberName) {
    FWMember* member = FindMember(*cursor, memberName);
    // The same path validator serves every plain directory row; only the source row uses its own.
    AddDirectoryRow(member, wxFWPathValidator(cursor, member, wxPathUniversal, wxSeparatorAdd));
}

void VelsumWizard::AddMailPage() {
    AddPage(RegistryBitmap(SmallLogoImage), "Mail Notification Options",
            "Configure e-mail notification settings");
    m_mailPage = GetCurrentPage();
    FWObjectCursor* profile = m_data.m_profileCursor.get();
    FWMember* notification = FindMember(*profile, "SMTPNotification");

    AddWindow(wxCreateMemberDescriptionText(notification, m_mailPage, GetCurrentPageWidth()), 0, 0);
    AddSpacer(GetDescriptionSpacing(), 0);
    // The factory joins the buttons of one member into one group: GTK cannot switch a button off by
    // itself, so separate groups would show two values at once.
    for (int value = 0; value < NotificationValues; ++value) {
        wxControl* radio = wxCreateEnumRadioButton(profile, notification, value, m_mailPage, wxID_ANY,
                                                   wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
        AddCheckControl(radio, 0, 0);
        // Values 0 and 1 are followed by the small spacing and value 2 by the larger control
        // spacing before the field panel.
        AddSpacer(value + 1 < NotificationValues ? GetSmallSpacing() : GetControlSpacing(), 0);
    }

    auto* panel = new wxPanel(m_mailPage, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    // Without this style the page's validation and data transfers would not reach the fields
    // inside the panel.
    panel->SetExtraStyle(panel->GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* fields = new wxBoxSizer(wxVERTICAL);
    for (const char* name : MailMembers) {
        FWMember* member = FindMember(*profile, name);
        wxControl* field = wxCreateMemberControl(profile, member, panel, wxID_ANY);
        fields->Add(wxCreateLabelledSizer(CreateMemberLabel(member, panel), field, wxHORIZONTAL,
                                          GetLabelWidth() - GetIndent(), -1, false),
                    0, wxEXPAND | wxBOTTOM, GetSmallSpacing());
    }
    row->Add(fields, 1, wxALIGN_CENTER_VERTICAL, 0);
    wxButton* test = wxGetCommandTable().CreateButton(panel, VelsumCommandTestMailSettings);
    row->Add(test, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, FromDIP(TestButtonBorder));
    panel->SetSizerAndFit(row);
    AddWindow(panel, 0, GetIndent());
    AddSpacer(GetControlSpacing(), 0);

    AddMemberByName(profile, "DetailedLogging", FromDIP(wxSize150), false, 0);
}

bool VelsumWizard::CanEnterPage(wxWindow* page, bool) {
    const std::vector<wxWindow*>& pages = GetPages();
    // Start and finish pages, and every page in Preferences, can always be entered.
    if (pages.empty() || page == pages.front() || page == pages.back() || m_mode != VelsumWizardQuickStart) {
        return true;
    }
    if (page == m_mailPage) {
        // The mail page is skipped unless Configure E-Mail Notifications is ticked.
        return m_mailBox != nullptr && m_mailBox->GetValue();
    }
    if (page == m_firstDirectoryPage) {
        FWObjectCursor* rule = m_data.m_ruleCursor.get();
        // An existing archive chosen in its place: there is no new archive left to edit.
        if (!rule->HasCurrentObject()) {
            return false;
        }
        // BeginEdit comes before the SetCurrentMember calls below.
        rule->BeginEdit();
        const FWStringConverter& local = FWStringConverter::Local();
        // A source still as proposed follows the backup device, so that it never holds the
        // archive; the archive's name follows the source.
        FWMember* source = FindMember(*rule, "SourceDirectory");
        // When the source still equals the proposal, it and the archive name move to the current
        // default source, and that default becomes the new proposal for the next visit.
        if (FWFilePathsEqual(rule->GetCurrentMember(source, local), m_proposedSource)) {
            m_proposedSource = m_data.DefaultSourceDirectory();
            rule->SetCurrentMember(m_proposedSource, source, local);
            rule->SetCurrentMember(FWFileGetNamePart(FWFileRemoveSeparator(m_proposedSource)),
                                   FindMember(*rule, "Name"), local);
        }
        // The target is reset to the default for the current group on each entry, also when the
        // source was changed by the user.
        rule->SetCurrentMember(VelsumDefaultTargetDirectory(m_data), FindMember(*rule, "TargetDirectory"),
                               local);
    }
    return true;
}

bool VelsumWizard::CanLeavePage(wxWindow* page, bool forward) {
    // The base check runs in both directions, but only a failed forward move shows the box.
    const bool left = wxClassWizard::CanLeavePage(page, forward);
    if (!forward) {
        return left;
    }
    if (!left) {
        wxProductMessageBox(IncompleteText, wxOK | wxICON_ERROR, this);
        return false;
    }
    // The directory page also needs AcceptArchiveDirectories to agree before the wizard goes on.
    return page != m_firstDirectoryPage || m_data.AcceptArchiveDirectories();
}

bool VelsumWizard::IsRunFirstBackupChecked() const {
    return m_runFirstBackup != nullptr && m_runFirstBackup->GetValue();
}

std::string VelsumWizard::MakeTestMailBody() const {
    const FWObjectCursor& profile = *m_data.m_profileCursor;
    std::string body;
    for (const char* name : MailMembers) {
        FWMember* member = FindMember(profile, name);
        body +=
            member->GetLabel() + ": " + profile.GetCurrentMember(member, FWStringConverter::Local()) + "\n";
    }
    return body;
}

void VelsumWizard::OnTestMail(wxCommandEvent&) {
    // What the fields show, also when pressing the button took no focus from them.
    if (m_mailPage != nullptr) {
        m_mailPage->TransferDataFromWindow();
    }
    VelsumSendTestMail(*m_data.m_profileCursor->GetCurrentObject<ArchiveProfile>(), MakeTestMailBody());
}

// ---- ArchiveRuleSourceDirectoryValidator ----

ArchiveRuleSourceDirectoryValidator::ArchiveRuleSourceDirectoryValidator(VelsumData& data)
    : wxFWPathValidator(data.m_ruleCursor.get(), FindMember(*data.m_ruleCursor, "SourceDirectory"),
                        wxPathUniversal, wxSeparatorAdd),
      m_data(&data),
      m_nameMember(FindMember(*data.m_ruleCursor, "Name")) {}

wxObject* ArchiveRuleSourceDirectoryValidator::Clone() const {
    // wxWidgets copies validators through Clone; each copy shares m_data and m_nameMember.
    return new ArchiveRuleSourceDirectoryValidator(*this);
}

void ArchiveRuleSourceDirectoryValidator::SetMemberValue(const std::string& text) {
    // The old name is read before the base class writes the new source, so it can be compared
    // afterwards.
    const std::string oldName =
        m_cursor->HasCurrentObject() ? m_cursor->GetCurrentMember(m_nameMember, m_converter) : "";
    wxFWPathValidator::SetMemberValue(text);
    if (!m_cursor->HasCurrentObject()) {
        return;
    }
    const std::string name = FWFileGetNamePart(FWFileRemoveSeparator(text));
    // The name is written only when the source's name part differs from the old name.
    if (name != oldName) {
        m_cursor->SetCurrentMember(name, m_nameMember, m_converter);
    }
    // An archive directory the user typed himself stays; one that followed the default goes on
    // following it.
    m_data->FollowArchiveName(oldName);
}
