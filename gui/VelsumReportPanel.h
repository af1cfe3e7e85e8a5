// A read-only text page of the main window's notebook: the statistics summary of the selected
// archive, task or profile (mode 0), or the SMART report of the disks under the current
// archive's directories (mode 1). The text is rebuilt on the command Refresh.
#pragma once

#include <wx/panel.h>

#include <string>

#include "FWStatistics.h"
#include "VelsumReportText.h"

class VelsumData;
class wxTextCtrl;

class VelsumReportPanel : public wxPanel {
public:
    // Mode 1 is the SMART report; any other mode the summary.
    VelsumReportPanel(wxWindow* parent, wxWindowID id, int mode);
    ~VelsumReportPanel() override;

    void CreateControls();

    std::string FormatSummary();
    std::string FormatDirectories();
    std::string FormatSmartNote(const std::string& path);
    static std::string FormatSize(double bytes, const char* format);

    // The controller the view reads; VelsumData::Instance when none is set.
    void SetData(VelsumData* data) { m_data = data; }
    // The way to the disks' SMART data; the system's by default.
    void SetDriveAccess(const VelsumDriveAccess& drives) { m_drives = drives; }

    int GetMode() const { return m_mode; }
    wxTextCtrl* GetTextCtrl() const { return m_textCtrl; }
    const FWStatistics& GetStatistics() const { return m_statistics; }

protected:
    void OnRefresh(wxCommandEvent& event);

private:
    VelsumData& Data() const;

    int m_mode;
    wxTextCtrl* m_textCtrl = nullptr;
    FWStatistics m_statistics;
    VelsumData* m_data = nullptr;
    VelsumDriveAccess m_drives;

    wxDECLARE_EVENT_TABLE();
};
