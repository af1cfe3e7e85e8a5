/*
 * Shows the size-class bars of the current archive, built from the rule's version list or its
 * source file list. Changing the display value, or a Refresh command, scans the matching list
 * through VelsumData::ScanRule and then fills the chart. Changing the display type only refills
 * from the lists already held. The painter and its plotter are created with the chart window and
 * configured once, and they are popped and deleted when the page is destroyed.
 */
#include "VelsumChartPanel.h"

#include <wx/choice.h>
#include <wx/sizer.h>

#include "ArchiveRule.h"
#include "FWException.h"
#include "VelsumChartModel.h"
#include "VelsumChartWindow.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "cairoChartPainter.h"

namespace {

constexpr int PageBorder = 12;
// Scan modes of VelsumData::ScanRule.
constexpr int ArchiveScan = 0;
constexpr int SourceScan = 2;

}  // namespace

VelsumChartPanel::VelsumChartPanel(wxWindow* parent, wxWindowID id, VelsumData* data)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_data(data) {
    CreateControls();
}

VelsumChartPanel::~VelsumChartPanel() {
    // Pops the painter from the chart window before deleting it, so the window no longer passes
    // its events to it.
    VelsumRemoveChartPainter(m_chartWindow, m_painter);
}

VelsumData& VelsumChartPanel::Data() const {
    // Falls back to the shared controller when the page was built without one.
    return m_data != nullptr ? *m_data : VelsumData::Instance();
}

void VelsumChartPanel::CreateControls() {
    auto* box = new wxBoxSizer(wxVERTICAL);
    SetSizer(box);
    // Two columns: each choice row adds its label and then its choice, so the rows stack in the
    // order of the calls below.
    auto* grid = new wxFlexGridSizer(2, 0, 0);
    box->Add(grid, 0, wxALL | wxEXPAND, FromDIP(PageBorder));
    m_displayValue = VelsumAddChoiceRow(this, grid, "Display Value", DisplayValueId,
                                        {"File Summary (Archive)", "File Summary (Source)"}, ValueArchive);
    m_displayType = VelsumAddChoiceRow(this, grid, "Display Type", DisplayTypeId,
                                       {"Count (Files)", "Accumulated Size (Byte)"}, TypeAccumulatedSize);

    // Sets m_painter through its reference parameter, so the plotter configured on the next lines
    // exists only after this call.
    m_chartWindow = VelsumCreateChartWindow(this, m_painter);
    box->Add(m_chartWindow, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(PageBorder));
    VelsumConfigureSizeChart(*m_painter->GetPlotter(), VelsumChartLabelFont());
}

void VelsumChartPanel::FillChart() {
    FWListCursor& cursor = *Data().m_ruleCursor;
    FW_CHECK(cursor.HasCurrentObject());
    auto* rule = cursor.GetCurrentObject<ArchiveRule>();
    const bool source = m_displayValue->GetSelection() == ValueSource;
    const bool size = m_displayType->GetSelection() == TypeAccumulatedSize;
    // Archive shows the rule's target (version) files and source shows its source files; the size
    // flag picks accumulated bytes over counts.
    VelsumFillSizeChart(*m_painter->GetPlotter(), source ? rule->GetSourceFiles() : rule->GetTargetFiles(),
                        size);
    m_chartWindow->Refresh(true);
}

void VelsumChartPanel::ScanAndFill() {
    VelsumData& data = Data();
    // A run or scan in progress owns the rule; the main window refreshes the page after it.
    if (!data.m_ruleCursor->HasCurrentObject() || data.IsWorking()) {
        return;
    }
    VelsumWaitCursor wait(this);
    const bool source = m_displayValue->GetSelection() == ValueSource;
    // After invalid settings or a cancel the chart shows what the lists hold.
    data.ScanRule(source ? SourceScan : ArchiveScan, *data.m_ruleCursor->GetCurrentObject<ArchiveRule>());
    // The scan yields to the window's events, which may have closed the archive.
    if (data.m_ruleCursor->HasCurrentObject()) {
        FillChart();
    }
}

void VelsumChartPanel::OnDisplayValue(wxCommandEvent&) {
    ScanAndFill();
}

void VelsumChartPanel::OnRefresh(wxCommandEvent&) {
    ScanAndFill();
}

// Only the bars' measure changes, so the lists already scanned are used again without a new scan.
void VelsumChartPanel::OnDisplayType(wxCommandEvent&) {
    if (!Data().m_ruleCursor->HasCurrentObject()) {
        return;
    }
    VelsumWaitCursor wait(this);
    FillChart();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumChartPanel, wxPanel)
    EVT_CHOICE(VelsumChartPanel::DisplayValueId, VelsumChartPanel::OnDisplayValue)
    EVT_CHOICE(VelsumChartPanel::DisplayTypeId, VelsumChartPanel::OnDisplayType)
    EVT_MENU(VelsumCommandRefresh, VelsumChartPanel::OnRefresh)
wxEND_EVENT_TABLE()
