#include "VelsumRestoreWizard.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "ArchiveGlobals.h"
#include "ArchivePreferences.h"
#include "ArchiveProfile.h"
#include "ArchiveRestoreChoice.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWClassRegistry.h"
#include "FWDynamicInfo.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWListCursor.h"
#include "FWStringUtils.h"
#include "VelsumApplication.h"
#include "VelsumData.h"
#include "VelsumProgressTextDialog.h"
#include "VelsumRestoreRun.h"
#include "VelsumRestoreTree.h"
#include "wxClassValidator.h"
#include "wxDirectoryControl.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"
#include "wxMessageBoxes.h"
#include "wxStandardSizes.h"
#include "wxTextTools.h"
#include "wxValidatorRules.h"

namespace {

const long kWizardStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER;
const long kPanelStyle = wxTAB_TRAVERSAL | wxNO_BORDER;
const long kTreeStyle = wxBORDER_SUNKEN | wxTR_NO_LINES | wxTR_HAS_BUTTONS;
constexpr unsigned kWrapWidth = 300;
// Design pixels of the size the wizard opens at.
constexpr int kOpenWidth = 800;
constexpr int kOpenHeight = 600;
const char* const kRuleClassName = "ArchiveRule";
const char* const kRestoreFolderName = "Restore/";
// The failure texts a restore's report quotes; the log holds them all.
constexpr size_t kReportedFailures = 5;

const char* const kIntroduction =
    "This wizard will help you to restore files from a Velsum archive. To restore files, you need to "
    "specify the following:\n\n- Select an archive repository\n- Select a directory for restored files\n"
    "- Select files to restore\n\nNote that required fields will be highlighted, and cannot be left empty.";
const char* const kSelectRuleText =
    "Velsum keeps the backup files of each archive in an archive directory of its own. Please select the "
    "archive that holds the archived file(s) you want to restore.";
const char* const kNoArchiveText =
    "There is no archive to restore from: no task has an archive yet. If you have an archive made before, "
    "choose its directory (the one that holds its Velsum.rule file).";
const char* const kNoArchive =
    "There is no archive to restore from.\nCreate one with 'New Archive' in the Edit menu, or choose the "
    "directory of an archive made before.";
const char* const kChooseArchive =
    "Choose the archive to restore from: pick its directory in the list of Archive Directory, or choose "
    "the directory of an archive made before.";
const char* const kNoArchiveIn = "There is no archive to restore from in ";
const char* const kNoArchiveInEnd =
    ".\nChoose the directory of an archive: it holds the archive's Velsum.rule file.";
const char* const kRestoreDirectoryText =
    "Please select a directory where the restored file(s) will be placed. If you want to restore files "
    "directly to the source directory, check 'Restore to Original Location'.";
const char* const kDangerText =
    "Note that restoring to the original location is potentially dangerous, as you may inadvertently "
    "replace a file you want to keep with an older version from the archive. However, you will be prompted "
    "before any existing file is overwritten.";
const char* const kNeverDeletesText =
    "Velsum never deletes existing files in the restore directory. If you want to make a \"clean\" start, "
    "restore to the original location, but rename the original location directory before starting to "
    "restore. If you later realize that some files are missing, you can still find them in the renamed "
    "directory.";
const char* const kSelectFilesText =
    "You can check individual files or folders to select a file or all files in a folder. By checking a "
    "file version, you can select a particular version of a file.";
const char* const kSnapshotText =
    "When selecting a file or folder, Velsum automatically chooses the file version valid at the snapshot "
    "date entered below.";
const char* const kReadyText = "You are now ready to restore your files.";
const char* const kIncomplete = "The data you entered is incomplete";
const char* const kUnknownLocation =
    "Original location is unknown.\nNo archive settings found in the archive directory.";
const char* const kNothingSelected = "Please select files to restore";
const char* const kRestoreDirectoryHelp = "Choose the directory where the restored files will be placed.";

// Keeps the texts of the failures a restore publishes; progress and the replace question are no
// failures.
class FailureRecorder : public FWSubscriber {
public:
    void Notify(const FWNotification& notification, FWPublisher*) override {
        const int code = notification.GetCode();
        if (code != static_cast<int>(ArchiveProgressCode::RestoreStarted) &&
            code != static_cast<int>(ArchiveProgressCode::Progress) &&
            code != static_cast<int>(ArchiveNotificationCode::FileExists) &&
            !notification.GetText().empty()) {
            const bool note = code == static_cast<int>(ArchiveNotificationCode::RestoredOwnerOnly) ||
                              code == static_cast<int>(ArchiveNotificationCode::RestoreLeftOut);
            (note ? notes : failures).push_back(notification.GetText());
        }
    }

    std::vector<std::string> failures;
    // What the log keeps beside the failures.
    std::vector<std::string> notes;
};

std::string FileCount(int count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

bool ProfileHasArchive() {
    return ArchiveCurrentProfile != nullptr && !ArchiveCurrentProfile->GetTargetDirectories().empty();
}

// The profile's archive entry whose archive directory that is; null when none is.
const ArchiveRuleProxy* EntryOf(const std::string& directory) {
    if (ArchiveCurrentProfile != nullptr) {
        for (const auto& task : ArchiveCurrentProfile->GetRuleGroups()) {
            for (const auto& entry : task->GetRuleProxies()) {
                if (FWFilePathsEqual(entry->GetTargetDirectory(), directory)) {
                    return entry.get();
                }
            }
        }
    }
    return nullptr;
}

wxBitmap Picture(const char* name) {
    return wxGetImageRegistry().GetBitmap(name, wxSize(0, 0));
}

FWMember* RuleMember(const char* name) {
    return ArchiveRule::ClassInfo != nullptr ? ArchiveRule::ClassInfo->FindMember(name) : nullptr;
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumRestoreWizard, wxClassWizard)
    EVT_CHECKBOX(VelsumRestoreWizard::OriginalLocationId, VelsumRestoreWizard::OnOriginalLocation)
wxEND_EVENT_TABLE()

VelsumRestoreWizard::VelsumRestoreWizard(wxWindow* parent, int id, VelsumData* data)
    : wxClassWizard(parent, id, wxString(), wxDefaultPosition, wxDefaultSize, kWizardStyle, "classWizard"),
      m_data(data != nullptr ? data : &VelsumData::Instance()) {
    // clang-format on
    m_ruleCursor = std::make_unique<FWListCursor>();
    m_ruleCursor->SetClass(FWClassRegistry::Instance().FindClass(kRuleClassName));
    m_ruleCursor->Open();
    m_ruleCursor->Insert(nullptr);
    ArchiveRule* rule = GetRule();
    // Without a selected archive or task nothing is proposed: the backup directory holds archives
    // but is none (with no archive yet it is the home folder).
    if (const ArchiveRuleProxy* entry = m_data->GetProposedRestoreArchive()) {
        rule->LoadFromProxy(*entry);
    }
    CreatePages();
    m_tree->Bind(wxEVT_LEFT_DOWN, &VelsumRestoreWizard::OnTreeLeftDown, this);
    m_tree->Bind(wxEVT_KEY_DOWN, &VelsumRestoreWizard::OnTreeKeyDown, this);
    m_tree->Bind(wxEVT_TREE_ITEM_EXPANDING, &VelsumRestoreWizard::OnTreeExpanding, this);
}

VelsumRestoreWizard::~VelsumRestoreWizard() {
    // The controls' validators are subscribed to the cursor: they go first.
    DestroyChildren();
    m_tree = nullptr;
    m_itemsByPath.clear();
    m_directoryItems.clear();
    m_files.Clear();
    m_snapshotDates.clear();
    m_ruleCursor.reset();
}

void VelsumRestoreWizard::RunModal(wxWindow* parent) {
    // The restore's progress disables the parent too, which then has the keyboard on no control:
    // it goes back where it was once the wizard and its report are gone, as after Escape.
    const wxWeakRef<wxWindow> keyboard = FindFocus();
    {
        VelsumRestoreWizard wizard(parent, wxID_ANY);
        wizard.Restart();
        wizard.ShowModal();
    }
    if (keyboard && keyboard->IsShownOnScreen() && keyboard->IsEnabled()) {
        keyboard->SetFocus();
    }
}

ArchiveRule* VelsumRestoreWizard::GetRule() const {
    return m_ruleCursor->GetCurrentObject<ArchiveRule>();
}

std::string VelsumRestoreWizard::GetPrivateRestoreDirectory() {
    const std::string home = FWFileGetProfileFolder();
    return home.empty() ? home : FWFileAddSeparator(home) + kRestoreFolderName;
}

std::string VelsumRestoreReportText(const std::string& directory, const ArchiveRestoreCounts& counts,
                                    int chosen, const std::vector<std::string>& failures) {
    // Fewer restored than chosen: the headline says so, and each reason below counts its files.
    const std::string restored = chosen > counts.restored
                                     ? FWFormatLine("%d of the %s chosen", counts.restored, FileCount(chosen))
                                     : FileCount(counts.restored);
    std::string text;
    if (counts.notRestored > 0) {
        text =
            FWFormatLine("The restore was cancelled: restored %s to %s, %s %s not restored.", restored,
                         directory, FileCount(counts.notRestored), counts.notRestored == 1 ? "was" : "were");
    } else if (chosen > counts.restored) {
        const int missing = chosen - counts.restored;
        text = FWFormatLine("Restored %s to %s; %d %s not restored:", restored, directory, missing,
                            missing == 1 ? "was" : "were");
    } else {
        text = FWFormatLine("Restored %s to %s.", restored, directory);
    }
    if (counts.skipped > 0) {
        text += "\n" + FileCount(counts.skipped) +
                (counts.skipped == 1 ? " left as it was" : " left as they were") +
                " (equal to the archived version, or not to be replaced).";
    }
    if (counts.ownerOnly > 0) {
        text += "\n" + FileCount(counts.ownerOnly) +
                " kept only their owner's rights: a folder they were restored into was not made by the "
                "restore and belongs to another account or gives more rights than its folder in the "
                "archive (see the log).";
    }
    if (counts.leftOut > 0) {
        text += "\n" + FileCount(counts.leftOut) + " left out: a file and a folder had one name, and " +
                ArchiveRestoreKeptText(counts.kept) + " was restored (see the log).";
    }
    if (counts.failed > 0) {
        text += "\n" + FileCount(counts.failed) + " could not be restored:";
        for (size_t i = 0; i < failures.size() && i < kReportedFailures; ++i) {
            text += "\n" + failures[i];
        }
        if (failures.size() > kReportedFailures) {
            text += "\n... (see the log)";
        }
    }
    const int accounted =
        counts.restored + counts.skipped + counts.failed + counts.leftOut + counts.notRestored;
    if (chosen > accounted) {
        text += "\n" + FileCount(chosen - accounted) +
                " not found in the archive when the restore ran (see the log).";
    }
    return text;
}

void VelsumRestoreWizard::CreatePages() {
    const wxString title = wxStringFromStd(FWRuntimeInfo().GetValue("ProductName")) + " Restore Wizard";
    SetTitle(title);
    const int wrapWidth = FromDIP(static_cast<int>(kWrapWidth));

    AddStartPage(Picture("ProductLogo"), title);
    auto* introduction = new wxStaticText(GetCurrentPage(), wxID_ANY, wxString(), wxDefaultPosition,
                                          wxDefaultSize, 0, "staticText");
    introduction->SetLabel(wxWrapText(kIntroduction, introduction, static_cast<unsigned>(wrapWidth), false));
    AddWindow(introduction, 0, 0);

    AddPage(Picture("ProductSmallLogo"), "Select Archive",
            "Choose the archive that holds the files you want to restore");
    m_selectRulePage = GetCurrentPage();
    AddText(kSelectRuleText, 0);
    if (!ProfileHasArchive()) {
        AddSpacer(GetSmallSpacing(), 0);
        AddText(kNoArchiveText, 0);
    }
    AddSpacer(GetDescriptionSpacing(), 0);
    {
        const wxFWPathValidator validator(m_ruleCursor.get(), RuleMember("TargetDirectory"), wxPathUniversal,
                                          wxSeparatorAdd);
        m_archiveDirectoryPanel = CreateArchiveDirectoryPanel(GetCurrentPage(), validator);
        AddLabelledControl(CreateLabel("Archive Directory", GetCurrentPage()), m_archiveDirectoryPanel, 0, 0);
    }

    AddPage(Picture("ProductSmallLogo"), "Restore Directory",
            "Choose the directory where the restored files will be placed");
    m_restoreDirectoryPage = GetCurrentPage();
    AddText(kRestoreDirectoryText, 0);
    AddSpacer(GetSmallSpacing(), 0);
    AddText(kDangerText, 0);
    AddSpacer(GetSmallSpacing(), 0);
    AddText(kNeverDeletesText, 0);
    AddSpacer(GetDescriptionSpacing(), 0);
    m_originalLocationBox =
        new wxCheckBox(GetCurrentPage(), OriginalLocationId, "Restore to Original Location",
                       wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "check");
    AddCheckControl(m_originalLocationBox, 0, 0);
    AddSpacer(GetDescriptionSpacing(), 0);
    {
        const wxFWPathValidator validator(m_ruleCursor.get(), RuleMember("SourceDirectory"), wxPathUniversal,
                                          wxSeparatorAdd);
        // The member is the rule's source directory; here it is where the files go.
        m_restoreDirectoryPanel = wxCreateSizedPanel(
            GetCurrentPage(), wxID_ANY,
            [](wxWindow* panel, const wxValidator& panelValidator) {
                auto* field = new wxTextCtrl(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                             panelValidator, "text");
                return wxCreateDirectoryChooser(panel, field, panelValidator, "Restore Directory",
                                                kRestoreDirectoryHelp);
            },
            validator, wxDefaultPosition, FromDIP(wxSize300), kPanelStyle, "panel");
        AddLabelledControl(CreateLabel("Restore Directory", GetCurrentPage()), m_restoreDirectoryPanel, 0, 0);
    }

    AddPage(Picture("ProductSmallLogo"), "Select Files", "Choose the files you want to restore");
    m_selectFilesPage = GetCurrentPage();
    AddText(kSelectFilesText, 0);
    AddSpacer(GetSmallSpacing(), 0);
    AddText(kSnapshotText, 0);
    AddSpacer(GetSmallSpacing(), 0);
    // A read-only field rather than GTK's button-like choice: when its list closes the keyboard
    // is on the field, where Enter presses Next, as in the archive's.
    m_snapshotChoice = new VelsumSnapshotChoice(GetCurrentPage(), wxID_ANY, FromDIP(wxSize300), "choice");
    AddLabelledControl(CreateLabel("Snapshot Date", GetCurrentPage()), m_snapshotChoice, 0, 0);
    AddSpacer(GetSmallSpacing(), 0);
    m_tree = new VelsumRestoreTreeCtrl(GetCurrentPage(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       kTreeStyle, "treeCtrl");
    AddWindow(m_tree, 1, 0);

    AddBannerPage(Picture("ProductLogo"), title, "Completing the " + title,
                  "To begin restoring files, click 'Finish'.");
    m_finishPage = GetCurrentPage();
    auto* ready = new wxStaticText(GetCurrentPage(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                   0, "staticText");
    ready->SetLabel(wxWrapText(kReadyText, ready, static_cast<unsigned>(wrapWidth), false));
    AddWindow(ready, 0, 0);
    AddSpacer(GetControlSpacing(), 0);
    auto addBox = [this](const char* label, bool ticked) {
        auto* box = new wxCheckBox(GetCurrentPage(), wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "check");
        box->SetValue(ticked);
        AddCheckControl(box, 0, 0);
        return box;
    };
    m_preserveTimeBox = addBox("Preserve original time stamp", false);
    AddSpacer(GetSmallSpacing(), 0);
    m_modifiedOnlyBox = addBox("Restore modified/missing files only", false);
    AddSpacer(GetSmallSpacing(), 0);
    m_promptBox = addBox("Prompt before overwriting a file", true);

    LayoutPages();
    // Opens large enough for paths and the file tree to read whole, within the screen; the laid-out
    // size stays its minimum.
    wxSize size = FromDIP(wxSize(kOpenWidth, kOpenHeight));
    size.DecTo(wxGetClientDisplayRect().GetSize());
    size.IncTo(GetMinSize());
    SetSize(size);
    Centre(wxBOTH);
}

wxWindow* VelsumRestoreWizard::CreateArchiveDirectoryPanel(wxWindow* parent, const wxValidator& validator) {
    return wxCreateSizedPanel(
        parent, wxID_ANY,
        [this](wxWindow* panel, const wxValidator& panelValidator) {
            return CreateArchiveDirectoryControl(panel, panelValidator);
        },
        validator, wxDefaultPosition, FromDIP(wxSize300), kPanelStyle, "panel");
}

wxSizer* VelsumRestoreWizard::CreateArchiveDirectoryControl(wxWindow* panel, const wxValidator& validator) {
    wxArrayString choices;
    if (ArchiveCurrentProfile != nullptr) {
        for (const std::string& directory : ArchiveCurrentProfile->GetTargetDirectories()) {
            choices.Add(wxStringFromStd(directory));
        }
    }
    m_archiveCombo = new wxComboBox(panel, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, choices,
                                    wxCB_DROPDOWN, validator, "comboBox");
    return wxCreateDirectoryChooser(panel, m_archiveCombo, validator);
}

void VelsumRestoreWizard::OnOriginalLocation(wxCommandEvent&) {
    m_ruleCursor->PublishCode(static_cast<int>(FWCursorEvent::BeforeSetCurrentObject));
    ArchiveRule* rule = GetRule();
    bool original = m_originalLocationBox->GetValue();
    if (original && m_originalLocation.empty()) {
        wxProductMessageBox(kUnknownLocation, wxOK, nullptr);
        m_originalLocationBox->SetValue(false);
        original = false;
    }
    if (original) {
        rule->SetSourceDirectory(m_originalLocation);
        m_restoreDirectoryPanel->Disable();
    } else {
        // Never the location of an archive chosen before: that would restore one archive's files
        // into another's source.
        std::string directory;
        if (ArchiveCurrentPreferences != nullptr) {
            directory = ArchiveCurrentPreferences->GetRestoreDirectory();
        }
        rule->SetSourceDirectory(directory.empty() ? GetPrivateRestoreDirectory() : directory);
        m_restoreDirectoryPanel->Enable();
    }
    m_ruleCursor->PublishCode(static_cast<int>(FWCursorEvent::SetCurrentObject));
}

void VelsumRestoreWizard::ClearFiles() {
    if (m_tree != nullptr) {
        m_tree->DeleteAllItems();
    }
    m_itemsByPath.clear();
    m_directoryItems.clear();
    m_files.Clear();
    m_snapshotDates.clear();
    m_snapshotTexts.Clear();
    m_selectedDirectories = 0;
    m_selectedFiles = 0;
    GetRule()->ClearTargetFiles();
    FormatSelection();
}

bool VelsumRestoreWizard::HoldsArchive() const {
    // An entry's archive whose settings file is gone is still restored from, under its name.
    const ArchiveRule* rule = GetRule();
    return EntryOf(rule->GetTargetDirectory()) != nullptr || rule->ContainsBackupData();
}

void VelsumRestoreWizard::LoadArchiveSettings() {
    ClearFiles();
    ArchiveRule* rule = GetRule();
    // The settings file is read over the rule: what it does not name must not stay from the
    // archive chosen before (its source directory above all), nor the name of an entry proposed
    // for another directory.
    ArchiveRule fresh;
    fresh.SetTargetDirectory(rule->GetTargetDirectory());
    if (const ArchiveRuleProxy* entry = EntryOf(rule->GetTargetDirectory())) {
        fresh.SetName(entry->GetName());
    }
    rule->CopyMembers(fresh);
    // The settings, the listing and the restore all come from the folder opened here once.
    bool loaded = false;
    try {
        rule->HoldArchiveFolder();
        loaded = rule->LoadRuleFile();
    } catch (const FWException& refusal) {
        rule->ReportCaughtError(refusal);
    }
    if (loaded) {
        m_originalLocation = rule->GetSourceDirectory();
    } else {
        m_originalLocation.clear();
    }
}

void VelsumRestoreWizard::PageShown() {
    VelsumTestReport(wxString::Format("page|%zu", GetCurrentPageIndex()));
}

bool VelsumRestoreWizard::CanLeavePage(wxWindow* page, bool forward) {
    // As typed: the path rule reads the field into the rule in its own form (a relative path or one
    // with blanks around it below the data folder), which is neither what to name nor to show.
    const wxString typed = m_archiveCombo->GetValue();
    // Blanks alone name no folder (the path rule would take them relative to the data folder).
    if (forward && page == m_selectRulePage && typed.Strip(wxString::both).IsEmpty()) {
        wxProductMessageBox(ProfileHasArchive() ? kChooseArchive : kNoArchive, wxOK | wxICON_ERROR, this);
        return false;
    }
    if (!wxClassWizard::CanLeavePage(page, forward)) {
        wxProductMessageBox(kIncomplete, wxOK | wxICON_ERROR, this);
        return false;
    }
    if (!forward) {
        return true;
    }
    if (page == m_selectRulePage) {
        if (!HoldsArchive()) {
            wxProductMessageBox(kNoArchiveIn + typed + kNoArchiveInEnd, wxOK | wxICON_ERROR, this);
            m_archiveCombo->ChangeValue(typed);
            return false;
        }
        LoadArchiveSettings();
        wxCommandEvent none;
        OnOriginalLocation(none);
        return true;
    }
    if (page == m_restoreDirectoryPage) {
        // A scan that raises early must not leave the previous archive's files in the list.
        ClearFiles();
        if (!m_data->ScanRule(0, *GetRule(), [this] { PrepareFiles(); })) {
            // Nothing may point into the lists a cancel emptied.
            ClearFiles();
            return false;
        }
        FillTree();
        return true;
    }
    if (page == m_selectFilesPage) {
        if (m_selectedFiles == 0) {
            wxProductMessageBox(kNothingSelected, wxOK | wxICON_ERROR, this);
            return false;
        }
        return true;
    }
    if (page == m_finishPage) {
        RunRestore();
        return true;
    }
    return true;
}

void VelsumRestoreWizard::RunRestore() {
    ArchiveRule* rule = GetRule();
    const int ticked = m_selectedFiles;
    m_files.ReduceList(rule->GetTargetFiles());
    rule->SetRestoreSnapshot(GetSnapshot());
    ArchiveCancelFlag = false;
    const bool skipEqual = m_modifiedOnlyBox->GetValue();
    const bool keepTimeStamps = m_preserveTimeBox->GetValue();
    const bool replace = !m_promptBox->GetValue();
    const std::string directory = rule->GetSourceDirectory();

    FailureRecorder recorder;
    rule->Subscribe(&recorder);
    VelsumRestoreWithProgress(*rule, directory, replace, skipEqual, keepTimeStamps,
                              GetPrivateRestoreDirectory());
    rule->Unsubscribe(&recorder);
    // The list now holds only the selection: no item may point into it any longer.
    ClearFiles();
    RememberRestoreDirectory(directory);
    ArchiveRestoreCounts counts = rule->GetRestoreCounts();
    // A restore that could not begin (its folder not made) failed as a whole.
    if (counts.restored + counts.skipped + counts.failed + counts.notRestored == 0 &&
        !recorder.failures.empty()) {
        counts.failed = static_cast<int>(recorder.failures.size());
    }
    // Named on one line of the log and of the report, whatever the folder's name holds.
    std::string summary = FWFormatLine("restore to %s: %d restored, %d left, %d failed", directory,
                                       counts.restored, counts.skipped, counts.failed);
    if (counts.notRestored > 0) {
        summary += ", cancelled with " + std::to_string(counts.notRestored) + " not restored";
    }
    std::vector<std::string> logLines = {summary};
    logLines.insert(logLines.end(), recorder.notes.begin(), recorder.notes.end());
    logLines.insert(logLines.end(), recorder.failures.begin(), recorder.failures.end());
    m_data->WriteLogLines(logLines);
    m_report = VelsumRestoreReportText(directory, counts, ticked, recorder.failures);
    // The wizard is gone before its report shows, so that closing the report hands the keyboard
    // straight back to the window that opened the wizard, as Escape does. Shown over the wizard,
    // the report and the wizard closed one right after the other, and the window manager's hand-
    // back then sometimes went to the wizard just as it went away, leaving no window active.
    EndWizard(wxID_OK);
    m_data->ShowReport(m_report, counts.failed > 0);
}

void VelsumRestoreWizard::RememberRestoreDirectory(const std::string& directory) {
    FWListCursor& preferences = *m_data->m_preferencesCursor;
    if (m_originalLocationBox->GetValue() || !preferences.HasCurrentObject() ||
        FWFilePathsEqual(directory, GetPrivateRestoreDirectory())) {
        return;
    }
    auto* current = preferences.GetCurrentObject<ArchivePreferences>();
    if (FWFilePathsEqual(directory, current->GetRestoreDirectory())) {
        return;
    }
    preferences.BeginEdit();
    preferences.GetCurrentObject<ArchivePreferences>()->SetRestoreDirectory(directory);
    m_data->SavePreferences();
}
