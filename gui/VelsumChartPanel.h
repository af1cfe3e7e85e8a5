// The "Sizes" page of an archive: a bar chart of the size classes (1 KB to 1 GB) of the archive's
// versions or of its source's files, as counts or accumulated bytes.
#pragma once

#include <wx/panel.h>

class VelsumData;
class cairoChartPainter;
class wxChoice;

class VelsumChartPanel : public wxPanel {
public:
    // Ids of the page's choices.
    static constexpr wxWindowID DisplayValueId = 6030;
    static constexpr wxWindowID DisplayTypeId = 6031;
    // Items of the choices.
    enum DisplayValue { ValueArchive = 0, ValueSource = 1 };
    enum DisplayType { TypeCount = 0, TypeAccumulatedSize = 1 };

    // data: the controller whose current archive the page shows; null means VelsumData::Instance().
    // The page stays empty until a Refresh command reaches it.
    VelsumChartPanel(wxWindow* parent, wxWindowID id, VelsumData* data = nullptr);
    ~VelsumChartPanel() override;

    void CreateControls();
    // Rebuilds the bars from the current archive's scanned lists; the archive must exist.
    void FillChart();

    wxChoice* GetDisplayValueChoice() const { return m_displayValue; }
    wxChoice* GetDisplayTypeChoice() const { return m_displayType; }
    cairoChartPainter* GetPainter() const { return m_painter; }
    wxPanel* GetChartWindow() const { return m_chartWindow; }

private:
    VelsumData& Data() const;
    // Scans what the display value selects, then fills; nothing without a current archive.
    void ScanAndFill();

    void OnDisplayValue(wxCommandEvent& event);
    void OnDisplayType(wxCommandEvent& event);
    void OnRefresh(wxCommandEvent& event);

    wxChoice* m_displayValue = nullptr;
    wxChoice* m_displayType = nullptr;
    cairoChartPainter* m_painter = nullptr;
    wxPanel* m_chartWindow = nullptr;
    VelsumData* m_data;

    wxDECLARE_EVENT_TABLE();
};
