/*
 * Shows one statistics chart page, either disk usage or I/O, whose curve comes from a table taken
 * from the selected archive, task or profile. The constructor builds three choice rows and a chart
 * window whose painter is removed from that window in the destructor. A Refresh menu command loads
 * the table into m_statistics, sets the y axis and redraws. A display-type change also sets the
 * axis and redraws, while the other two choices only redraw from the table already kept.
 */
#include "VelsumStatisticsPanel.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "FWException.h"
#include "VelsumChartWindow.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "cairoChartPainter.h"

namespace {

constexpr int PageBorder = 12;
constexpr int GridColumns = 4;
constexpr int GrowingColumn = 2;
// Index of the byte entry in both display-type lists: it is the default choice and the test for a
// byte-scaled y axis.
constexpr int ByteTypeSelection = 1;

// Runs the kind through FW_CHECK before m_kind takes it, so only the two statistics kinds are
// accepted.
int CheckedKind(int kind) {
    FW_CHECK(kind == VelsumStatisticsDiskUsage || kind == VelsumStatisticsInputOutput);
    return kind;
}

// Copies the owner's freshly loaded table into the view's and empties the owner's, so that only
// the view keeps rows in memory.
template <class Owner>
void TakeStatistics(Owner& owner, FWStatistics& view) {
    owner.LoadStatistics();
    view = owner.GetStatistics();
    owner.GetStatistics().Clear();
}

}  // namespace

VelsumStatisticsPanel::VelsumStatisticsPanel(wxWindow* parent, wxWindowID id, int kind, VelsumData* data)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"),
      m_kind(CheckedKind(kind)),
      m_data(data) {
    CreateControls();
}

VelsumStatisticsPanel::~VelsumStatisticsPanel() {
    VelsumRemoveChartPainter(m_chartWindow, m_painter);
}

VelsumData& VelsumStatisticsPanel::Data() const {
    return m_data != nullptr ? *m_data : VelsumData::Instance();
}

void VelsumStatisticsPanel::CreateControls() {
    auto* box = new wxBoxSizer(wxVERTICAL);
    SetSizer(box);
    auto* grid = new wxFlexGridSizer(GridColumns, 0, 0);
    grid->AddGrowableCol(GrowingColumn);
    box->Add(grid, 0, wxALL | wxEXPAND, FromDIP(PageBorder));
    const bool io = m_kind == VelsumStatisticsInputOutput;
    m_displayValue = VelsumAddChoiceRow(
        this, grid, "Display Value", DisplayValueId,
        io ? std::initializer_list<const char*>{"Archive Files Read/Write", "Source Files Read/Write"}
           : std::initializer_list<const char*>{"Disk Usage (Archive)", "Selected Files (Source)"},
        0);
    m_timeRange = VelsumAddChoiceRow(this, grid, "Time Range", TimeRangeId,
                                     {"<Auto>", "24 hours", "Week", "Month"}, VelsumStatisticsRangeAuto);
    m_displayType = VelsumAddChoiceRow(
        this, grid, "Display Type", DisplayTypeId,
        io ? std::initializer_list<const char*>{"Files (Files/second)", "Byte (Byte/second)"}
           : std::initializer_list<const char*>{"Count (Files)", "Size (Byte)"},
        ByteTypeSelection);

    // Fills m_painter, which is used just below to set up the plotter and later removed from the
    // chart window in the destructor.
    m_chartWindow = VelsumCreateChartWindow(this, m_painter);
    box->Add(m_chartWindow, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(PageBorder));
    VelsumConfigureStatisticsChart(*m_painter->GetPlotter(), VelsumChartLabelFont(), ArchiveClock());
}

void VelsumStatisticsPanel::LoadSeries() {
    VelsumLoadStatisticsSeries(*m_painter->GetPlotter(), m_statistics, m_kind, m_displayValue->GetSelection(),
                               m_timeRange->GetSelection(), m_displayType->GetSelection(), ArchiveClock());
    // Redraws the whole chart, erasing the old curve.
    m_chartWindow->Refresh(true);
}

void VelsumStatisticsPanel::OnRefresh(wxCommandEvent&) {
    wxBusyCursor busy;
    VelsumData& data = Data();
    // The most specific selection wins: an archive over its task, and a task over the profile.
    // With none of them selected, the previous table is simply drawn again.
    if (data.m_ruleProxiesCursor->HasCurrentObject()) {
        TakeStatistics(*data.m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>(), m_statistics);
    } else if (data.m_ruleGroupsCursor->HasCurrentObject()) {
        TakeStatistics(*data.m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>(), m_statistics);
    } else if (data.m_profileCursor->HasCurrentObject()) {
        // A profile already set in ArchiveCurrentProfile is preferred to the cursor's object.
        ArchiveProfile* profile = ArchiveCurrentProfile != nullptr
                                      ? ArchiveCurrentProfile
                                      : data.m_profileCursor->GetCurrentObject<ArchiveProfile>();
        TakeStatistics(*profile, m_statistics);
    }
    // The refresh ends the way a display-type change does: it sets the axis first, then redraws.
    wxCommandEvent none;
    OnScale(none);
}

void VelsumStatisticsPanel::OnScale(wxCommandEvent&) {
    VelsumWaitCursor wait(this);
    // The axis is byte-scaled only when the byte entry is selected.
    VelsumSetStatisticsYAxis(*m_painter->GetPlotter(), m_displayType->GetSelection() == ByteTypeSelection);
    LoadSeries();
}

void VelsumStatisticsPanel::OnChoice(wxCommandEvent&) {
    VelsumWaitCursor wait(this);
    LoadSeries();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VelsumStatisticsPanel, wxPanel)
    EVT_CHOICE(VelsumStatisticsPanel::DisplayValueId, VelsumStatisticsPanel::OnChoice)
    EVT_CHOICE(VelsumStatisticsPanel::TimeRangeId, VelsumStatisticsPanel::OnChoice)
    EVT_CHOICE(VelsumStatisticsPanel::DisplayTypeId, VelsumStatisticsPanel::OnScale)
    EVT_MENU(VelsumCommandRefresh, VelsumStatisticsPanel::OnRefresh)
wxEND_EVENT_TABLE()
