// The report view on a window: its text control, the summary and the drive report shown by the
// command Refresh over a controller with the fixture archive, on this machine's disk and on
// recorded disks. Each view is written to screenshots/ for a human look.
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <string>

#include "VelsumCommands.h"
#include "VelsumReportPanel.h"
#include "gui_report_fixture.h"
#include "ui_test_app.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"

namespace {

class ReportPanel : public wxGuiTest {
protected:
    // A panel of the mode in a frame of its own, reading the fixture's controller.
    VelsumReportPanel* Show(int mode) {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "report", wxPoint(0, 0), wxSize(760, 560));
        auto* panel = new VelsumReportPanel(frame, wxID_ANY, mode);
        panel->SetData(profile.data.get());
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Show();
        frame->Layout();
        wxTestPump();
        return panel;
    }

    // The command as the main window sends it to the current page.
    static void Refresh(VelsumReportPanel* panel) {
        wxCommandEvent event(wxEVT_MENU, VelsumCommandRefresh);
        event.SetEventObject(panel);
        panel->GetEventHandler()->ProcessEvent(event);
        wxTestPump();
    }

    static std::string Text(VelsumReportPanel* panel) {
        return wxStringToStd(panel->GetTextCtrl()->GetValue());
    }

    ScopedReportClock clock;
    ReportProfile profile;
};

TEST_F(ReportPanel, IsAReadOnlyTextInTheFixedFont) {
    VelsumReportPanel* panel = Show(VelsumReportSmart);
    EXPECT_EQ(panel->GetName(), "panel");
    EXPECT_TRUE(panel->HasFlag(wxTAB_TRAVERSAL));
    EXPECT_TRUE(panel->HasFlag(wxNO_BORDER));
    EXPECT_EQ(panel->GetMode(), VelsumReportSmart);
    wxTextCtrl* text = panel->GetTextCtrl();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetParent(), panel);
    EXPECT_EQ(text->GetName(), "text");
    EXPECT_TRUE(text->IsMultiLine());
    EXPECT_FALSE(text->IsEditable());
    EXPECT_TRUE(text->HasFlag(wxHSCROLL));
    EXPECT_TRUE(text->IsEmpty());
    ASSERT_NE(wxGetApp().m_fixedFont, nullptr);
    EXPECT_EQ(text->GetFont(), *wxGetApp().m_fixedFont);
    EXPECT_TRUE(text->GetFont().IsFixedWidth()) << "columns of the reports line up";
    EXPECT_EQ(panel->GetStatistics().GetRowCount(), 0);

    // The text fills the panel but for its border.
    const wxRect inside = text->GetRect();
    EXPECT_GT(inside.GetWidth(), panel->GetClientSize().GetWidth() / 2);
    EXPECT_EQ(inside.GetX(), panel->FromDIP(4));
}

TEST_F(ReportPanel, RefreshWithoutACurrentArchiveLeavesTheTextAsItWas) {
    for (int mode : {VelsumReportSummary, VelsumReportSmart}) {
        SCOPED_TRACE(mode);
        VelsumReportPanel* panel = Show(mode);
        panel->GetTextCtrl()->SetValue("before");
        Refresh(panel);
        EXPECT_EQ(Text(panel), "before");
    }
}

TEST_F(ReportPanel, TheSummaryOfAnArchiveShowsTheFixtureStatisticsWithItsStatus) {
    profile.AddArchive("Docs", true);
    VelsumReportPanel* panel = Show(VelsumReportSummary);
    Refresh(panel);
    EXPECT_EQ(Text(panel), FixtureSummary("Success"));
    EXPECT_EQ(panel->GetStatistics().GetRowCount(), 5);
    EXPECT_EQ(panel->FormatSummary(), FixtureSummary("Success"));
    wxTestSaveScreenshot(panel->GetParent(), "report_summary");

    // The text is replaced as a whole by the next refresh.
    profile.SelectTaskOnly();
    Refresh(panel);
    EXPECT_EQ(Text(panel), FixtureSummary("")) << "a task's summary has no status";
}

TEST_F(ReportPanel, TheSummaryOfAnArchiveWithoutStatisticsSaysNoDataYet) {
    profile.AddArchive("Docs", false);
    VelsumReportPanel* panel = Show(VelsumReportSummary);
    Refresh(panel);
    EXPECT_EQ(Text(panel), "No data collected yet");
}

// This machine's disk is virtual: it cannot be read, and the source and the archive share it. On
// a machine whose disk answers, the report is the disk's own.
TEST_F(ReportPanel, TheDriveReportOnThisMachineNamesBothDirectoriesAndTheDisk) {
    profile.AddArchive("Docs", true);
    VelsumReportPanel* panel = Show(VelsumReportSmart);
    Refresh(panel);

    const std::string source = profile.Source("Docs");
    const std::string note = SystemSmartNote(source);
    EXPECT_EQ(Text(panel), "Source Directory: " + source + "\n\n" + note + "\n\nArchive Directory: " +
                               profile.Archive("Docs") + "\n\nSame device as source (see above)\n");
    EXPECT_EQ(panel->GetStatistics().GetRowCount(), 0);
    wxTestSaveScreenshot(panel->GetParent(), "report_smart_this_machine");
}

TEST_F(ReportPanel, TheDriveReportShowsTheDataOfReadableDisks) {
    profile.AddArchive("Docs", true);
    RecordedDrives drives({{profile.Source("Docs"), "/dev/sda", "VELSUM SOURCE DISK"},
                           {profile.Archive("Docs"), "/dev/sdb", "VELSUM BACKUP DISK"}});
    VelsumReportPanel* panel = Show(VelsumReportSmart);
    panel->SetDriveAccess(drives.Access());
    Refresh(panel);
    EXPECT_EQ(Text(panel), "Source Directory: " + profile.Source("Docs") + "\n\n" +
                               RecordedReport("VELSUM SOURCE DISK") + "\n\nArchive Directory: " +
                               profile.Archive("Docs") + "\n\n" + RecordedReport("VELSUM BACKUP DISK"));
    EXPECT_EQ(drives.openDevices, 0);
    wxTestSaveScreenshot(panel->GetParent(), "report_smart_recorded");
}

TEST_F(ReportPanel, TheDriveReportShowsTheFailureOfAnUnreadableDisk) {
    profile.AddArchive("Docs", true);
    RecordedDrives drives({{profile.Source("Docs"), "/dev/nvme0n1", ""},
                           {profile.Archive("Docs"), "/dev/sdb", "VELSUM BACKUP DISK", 3}});
    VelsumReportPanel* panel = Show(VelsumReportSmart);
    panel->SetDriveAccess(drives.Access());
    Refresh(panel);
    const std::string noRights =
        UnreadableNote("/dev/nvme0n1", "the disk cannot be opened (Operation not permitted)");
    EXPECT_EQ(Text(panel), "Source Directory: " + profile.Source("Docs") + "\n\n" + noRights +
                               "\n\nArchive Directory: " + profile.Archive("Docs") + "\n\n" +
                               UnreadableNote("/dev/sdz", "the disk did not answer (Input/output error)"));
    EXPECT_EQ(panel->FormatSmartNote(profile.Source("Docs")), noRights);
    wxTestSaveScreenshot(panel->GetParent(), "report_smart_unreadable");
}

}  // namespace
