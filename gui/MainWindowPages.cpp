// The main window's two settings pages, bound to the controller's cursors: the task page to the
// tasks cursor and the archive page to the archive cursor. Every control carries a member
// validator, so the pages follow the cursors by themselves.
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "ArchiveRuleValidators.h"
#include "FWClass.h"
#include "FWFileSystem.h"
#include "FWMember.h"
#include "FWMountTable.h"
#include "FWObjectCursor.h"
#include "MainWindow.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "VelsumFilterPanel.h"
#include "VelsumScanSettingsPanel.h"
#include "wxClassValidator.h"
#include "wxControlFactory.h"
#include "wxDirectoryControl.h"
#include "wxFWString.h"
#include "wxStandardSizes.h"
#include "wxValidatorRules.h"

namespace {

constexpr int PageBorder = 12;
constexpr int LabelBorder = 4;
constexpr int ControlBorder = 2;
constexpr int LineBorder = 8;
constexpr int OptionGap = 32;
constexpr int LabelFlags = wxALIGN_CENTER_VERTICAL | wxRIGHT;
constexpr int ControlFlags = wxEXPAND | wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM;

// The I/O limit is kept in bytes per second and shown in megabytes per second, from 1 to 100.
constexpr double BytesPerMegabyte = 1048576.0;
constexpr double MinimumIOLimit = 1.0 * BytesPerMegabyte;
constexpr double MaximumIOLimit = 100.0 * BytesPerMegabyte;

wxStaticText* EmptyText(wxWindow* parent) {
    return new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, "staticText");
}

// A check box, a stretching space at least a column gap wide, then the label and the number
// field of the member: at the smallest width the check box and the label still read as two.
wxBoxSizer* CreateOptionRow(wxWindow* parent, FWObjectCursor* cursor, const char* checkName,
                            const char* numberName) {
    const FWClass* cls = cursor->GetClass();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Alignment along a horizontal sizer's own direction is refused by the toolkit: the label and
    // the field sit at the right end behind the stretching space anyway.
    row->Add(wxCreateMemberControl(cursor, cls->FindMember(checkName), parent, wxID_ANY), 0,
             wxALIGN_CENTER_VERTICAL, 0);
    row->AddSpacer(parent->FromDIP(OptionGap));
    row->AddStretchSpacer();
    FWMember* number = cls->FindMember(numberName);
    row->Add(wxCreateMemberLabelText(number, parent, 0), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
             parent->FromDIP(LabelBorder));
    row->Add(
        wxCreateMemberControl(cursor, number, parent, wxID_ANY, wxDefaultPosition, parent->FromDIP(wxSize75)),
        0, wxALIGN_CENTER_VERTICAL | wxLEFT, parent->FromDIP(ControlBorder));
    return row;
}

void AddLine(wxWindow* parent, wxFlexGridSizer* grid) {
    grid->Add(0, 0);
    grid->Add(new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL), 0,
              ControlFlags, parent->FromDIP(LineBorder));
}

}  // namespace

void MainWindow::CreateTaskPage() {
    FWObjectCursor* cursor = VelsumData::Instance().m_ruleGroupsCursor.get();
    const FWClass* cls = cursor->GetClass();
    wxWindow* page = m_taskPanel;
    const int labelBorder = FromDIP(LabelBorder);
    const int controlBorder = FromDIP(ControlBorder);

    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);
    m_taskSizer->Add(grid, 1, wxALL | wxEXPAND, FromDIP(PageBorder));

    FWMember* name = cls->FindMember("Name");
    grid->Add(wxCreateMemberLabelText(name, page, 0), 0, LabelFlags, labelBorder);
    grid->Add(wxCreateMemberControl(cursor, name, page, wxID_ANY), 0, ControlFlags, controlBorder);

    grid->Add(
        new wxStaticText(page, wxID_ANY, "Scan Settings", wxDefaultPosition, wxDefaultSize, 0, "staticText"),
        0, LabelFlags, labelBorder);
    grid->Add(new VelsumScanSettingsPanel(page), 0, wxEXPAND | wxTOP | wxBOTTOM, controlBorder);

    FWMember* ioLimit = cls->FindMember("IOLimit");
    grid->Add(wxCreateMemberLabelText(ioLimit, page, 0), 0, LabelFlags, labelBorder);
    auto* ioLimitField = new wxTextCtrl(
        page, wxID_ANY, wxString(), wxDefaultPosition, FromDIP(wxSize75), wxTE_RIGHT,
        wxFWNumericValidator(cursor, ioLimit, 0, 1.0 / BytesPerMegabyte, MinimumIOLimit, MaximumIOLimit),
        wxStringFromStd(ioLimit->GetName()));
    wxInitMemberControl(ioLimitField, ioLimit->GetDescription());
    grid->Add(ioLimitField, 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, controlBorder);
}

void MainWindow::CreateArchivePage() {
    FWObjectCursor* cursor = VelsumData::Instance().m_ruleCursor.get();
    const FWClass* cls = cursor->GetClass();
    wxWindow* page = m_archivePanel;
    const int labelBorder = FromDIP(LabelBorder);
    const int controlBorder = FromDIP(ControlBorder);

    m_archiveSizer->Add(FromDIP(4), FromDIP(4));
    auto* toolbar = new wxToolBar(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxTB_TEXT | wxTB_NODIVIDER | wxTB_HORZ_LAYOUT | wxBORDER_NONE);
    CreateArchiveToolBar(toolbar);
    m_archiveSizer->Add(toolbar, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, FromDIP(PageBorder));

    auto* grid = new wxFlexGridSizer(2, 0, 0);
    grid->AddGrowableCol(1);
    grid->AddGrowableRow(5);
    m_archiveSizer->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(PageBorder));

    // 0: the name, which drags a default archive directory along.
    FWMember* name = cls->FindMember("Name");
    grid->Add(wxCreateMemberLabelText(name, page, 0), 0, LabelFlags, labelBorder);
    auto* nameField =
        new wxTextCtrl(page, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                       ArchiveRuleNameValidator(cursor, name, ""), wxStringFromStd(name->GetName()));
    wxInitMemberControl(nameField, name->GetDescription());
    grid->Add(nameField, 0, ControlFlags, controlBorder);

    // 1, 2: enabled, then a line.
    grid->Add(0, 0);
    grid->Add(wxCreateMemberControl(cursor, cls->FindMember("Enabled"), page, wxID_ANY), 0, ControlFlags,
              controlBorder);
    AddLine(page, grid);

    // 3 to 5: the source directory (a new archive's proposed name follows it), its subdirectories
    // and the patterns.
    FWMember* source = cls->FindMember("SourceDirectory");
    grid->Add(wxCreateMemberLabelText(source, page, 0), 0, LabelFlags, labelBorder);
    grid->Add(wxCreateDirectoryControl(page, ArchiveRuleSourceValidator(cursor, source)), 0, ControlFlags,
              controlBorder);
    grid->Add(0, 0);
    grid->Add(wxCreateMemberControl(cursor, cls->FindMember("Recursive"), page, wxID_ANY), 0, ControlFlags,
              controlBorder);
    grid->Add(EmptyText(page), 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT | wxRIGHT, labelBorder);
    grid->Add(CreateFilterPanel(page, cursor), 0, wxEXPAND | wxTOP | wxBOTTOM, controlBorder);

    // 6 to 9: a line, the archive directory and the options of the versions kept there.
    AddLine(page, grid);
    grid->Add(wxCreateMemberLabelText(cls->FindMember("TargetDirectory"), page, 0), 0, LabelFlags,
              labelBorder);
    grid->Add(wxCreateDirectoryControl(page, ArchiveRuleTargetDirectoryValidator()), 0, ControlFlags,
              controlBorder);
    grid->Add(EmptyText(page), 0, wxALIGN_RIGHT | wxRIGHT, labelBorder);
    grid->Add(CreateOptionRow(page, cursor, "Smart", "PurgeCount"), 0, wxEXPAND | wxTOP | wxBOTTOM,
              controlBorder);
    grid->Add(0, 0);
    grid->Add(CreateOptionRow(page, cursor, "Zipped", "PurgeDays"), 0, wxEXPAND | wxTOP | wxBOTTOM,
              controlBorder);
}

void MainWindow::UpdateVolumeLabel(const std::string& path) {
    wxStatusBar* statusBar = GetStatusBar();
    if (statusBar == nullptr || path == m_volumePath) {
        return;
    }
    m_volumePath = path;
    // Linux has no drive roots: the note names the mount point that holds the directory.
    FWNotification status;
    FWMount mount;
    wxLongLong freeBytes;
    if (!path.empty() && FWFileDirectoryExists(status, path) && FWFileFindMount(path, mount) &&
        wxGetDiskSpace(wxStringFromStd(FWFileGetAbsolutePath(path)), nullptr, &freeBytes)) {
        // The status bar gives the note its room.
        statusBar->SetStatusText(wxStringFromStd(VelsumVolumeLabelText(FWFileAddSeparator(mount.mountPoint),
                                                                       freeBytes.ToDouble())),
                                 1);
    } else if (statusBar->GetFieldsCount() > 1) {
        statusBar->SetStatusText(wxString(), 1);
    }
}
