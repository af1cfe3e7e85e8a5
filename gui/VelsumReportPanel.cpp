/*
 * Builds the report page as one read-only multiline text control filling the panel. On the Refresh
 * menu command, it puts in the control the text that VelsumBuildReport gives for the page's mode.
 * The Format methods pass the panel's statistics table, the archive clock and the drive access to
 * the free functions of VelsumReportText. Data() gives the controller set through SetData, or else
 * the shared instance, so every method reads the same selection.
 */
#include "VelsumReportPanel.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <optional>

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWStringConverter.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"

namespace {

constexpr int kTextBorder = 4;

}  // namespace

// m_drives starts as the system's access; SetDriveAccess may replace it at any time before a
// refresh.
VelsumReportPanel::VelsumReportPanel(wxWindow* parent, wxWindowID id, int mode)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel"),
      m_mode(mode),
      m_drives(VelsumSystemDriveAccess()) {
    CreateControls();
}

VelsumReportPanel::~VelsumReportPanel() = default;

void VelsumReportPanel::CreateControls() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    SetSizer(sizer);
    m_textCtrl = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL, wxDefaultValidator, "text");
    sizer->Add(m_textCtrl, 1, wxEXPAND | wxALL, FromDIP(kTextBorder));
    // The fixed font is used only when an application object exists and holds one; otherwise the
    // control keeps its default font.
    if (wxTheApp != nullptr && wxGetApp().m_fixedFont != nullptr) {
        m_textCtrl->SetFont(*wxGetApp().m_fixedFont);
    }
    // Caret and view start at the end of the text.
    m_textCtrl->SetInsertionPointEnd();
    m_textCtrl->ShowPosition(m_textCtrl->GetLastPosition());
}

std::string VelsumReportPanel::FormatSummary() {
    return VelsumFormatSummary(m_statistics, ArchiveClock(), VelsumSummaryStatus(Data()),
                               FWStringConverter::Local());
}

std::string VelsumReportPanel::FormatDirectories() {
    const FWListCursor& rules = *Data().m_ruleCursor;
    // With no current archive, the directories part is empty rather than a dereference of a
    // missing object.
    if (!rules.HasCurrentObject()) {
        return std::string();
    }
    const auto* rule = rules.GetCurrentObject<ArchiveRule>();
    return VelsumFormatDirectories(rule->GetSourceDirectory(), rule->GetTargetDirectory(), m_drives);
}

std::string VelsumReportPanel::FormatSmartNote(const std::string& path) {
    return VelsumFormatSmartNote(path, m_drives);
}

std::string VelsumReportPanel::FormatSize(double bytes, const char* format) {
    return VelsumFormatSize(bytes, format);
}

void VelsumReportPanel::OnRefresh(wxCommandEvent&) {
    VelsumData& data = Data();
    // A refresh without a current archive leaves the old text in place.
    if (!data.m_ruleCursor->HasCurrentObject()) {
        return;
    }
    // The report is built on this thread, and loading statistics files or reading disks may take a
    // while, so the cursor shows it.
    wxBusyCursor busy;
    const std::optional<std::string> text =
        VelsumBuildReport(data, m_mode, m_statistics, ArchiveClock(), m_drives);
    // An absent text leaves the control unchanged.
    if (text) {
        m_textCtrl->SetValue(wxStringFromStd(*text));
    }
}

VelsumData& VelsumReportPanel::Data() const {
    // A null m_data falls back to the shared instance on every call, not once.
    return m_data != nullptr ? *m_data : VelsumData::Instance();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumReportPanel, wxPanel)
    EVT_MENU(VelsumCommandRefresh, VelsumReportPanel::OnRefresh)
wxEND_EVENT_TABLE()
    // clang-format on
