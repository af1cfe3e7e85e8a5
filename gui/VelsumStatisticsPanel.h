// The "Disk Usage" and "I/O" pages of a task or an archive: the history of the statistics tables
// as a curve over time, of the selected archive, the merged archives of the selected task, or the
// whole profile.
#pragma once

#include <wx/panel.h>

#include "FWStatistics.h"
#include "VelsumChartModel.h"

class VelsumData;
class cairoChartPainter;
class wxChoice;

class VelsumStatisticsPanel : public wxPanel {
public:
    // Ids of the page's choices.
    static constexpr wxWindowID DisplayValueId = 6030;
    static constexpr wxWindowID TimeRangeId = 6031;
    static constexpr wxWindowID DisplayTypeId = 6032;

    // kind: VelsumStatisticsDiskUsage or VelsumStatisticsInputOutput, fixed for the page's life.
    // data: the controller whose selection the page shows; null means VelsumData::Instance().
    // The curve stays empty until a Refresh command reaches the page.
    VelsumStatisticsPanel(wxWindow* parent, wxWindowID id, int kind, VelsumData* data = nullptr);
    ~VelsumStatisticsPanel() override;

    void CreateControls();
    // Draws the view's table by the choices' selections.
    void LoadSeries();

    int GetKind() const { return m_kind; }
    const FWStatistics& GetStatistics() const { return m_statistics; }
    wxChoice* GetDisplayValueChoice() const { return m_displayValue; }
    wxChoice* GetTimeRangeChoice() const { return m_timeRange; }
    wxChoice* GetDisplayTypeChoice() const { return m_displayType; }
    cairoChartPainter* GetPainter() const { return m_painter; }
    wxPanel* GetChartWindow() const { return m_chartWindow; }

private:
    VelsumData& Data() const;

    void OnChoice(wxCommandEvent& event);
    void OnScale(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);

    wxChoice* m_displayValue = nullptr;
    wxChoice* m_timeRange = nullptr;
    wxChoice* m_displayType = nullptr;
    int m_kind;
    cairoChartPainter* m_painter = nullptr;
    wxPanel* m_chartWindow = nullptr;
    FWStatistics m_statistics;
    VelsumData* m_data;

    wxDECLARE_EVENT_TABLE();
};
