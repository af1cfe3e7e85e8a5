// The "Sizes", "Disk Usage" and "I/O" pages in a frame of their own, over a controller with one
// task and one archive made by a real run, and a statistics file written by the test.
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "ArchiveRuleGroup.h"
#include "ArchiveRuleProxy.h"
#include "ChartAxis.h"
#include "ChartLine.h"
#include "VelsumChartModel.h"
#include "VelsumChartPanel.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "VelsumStatisticsPanel.h"
#include "cairoChartPainter.h"
#include "fw_temp_tree.h"
#include "gui_chart_test_points.h"
#include "gui_recording_view.h"
#include "ui_test_app.h"

namespace {

constexpr double KB = 1024.0;
// Monday 14 December 2026, 12:00 UTC.
const FWTime kNow = DaysFromCivil(2026, 12, 14) * 86400 + 12 * 3600;
constexpr FWTime kHour = 3600;
constexpr FWTime kDay = 86400;

// Answers every box with OK and counts the runs and scans it is shown.
class CountingView : public RecordingView {
public:
    // Counts each run without returning a subscriber.
    FWSubscriber* BeginRun() override {
        ++runs;
        return nullptr;
    }

    int runs = 0;
};

// One statistics row: time and the cells of the columns below.
struct StatRow {
    FWTime time;
    // The fields follow the column order of kStatHeader.
    int archiveCount, archiveSize, sourceCount, sourceSize, backupCount, backupRead, backupWrite;
};
// Semicolon-separated columns with CRLF line ends, as StatisticsText writes the rows.
const char* const kStatHeader =
    "Date;Archive/Count;Archive/Size;Source/Count;Source/Size;Backup/Count;Backup/Read;Backup/Write\r\n";
// Sizes are in kilobytes (Levels scales them by KB), the times run from three days to one hour
// before kNow, and the last row has no backup activity.
const StatRow kStatRows[] = {
    {kNow - 3 * kDay, 4, 100, 5, 120, 4, 100, 100}, {kNow - 2 * kDay, 5, 300, 6, 320, 1, 200, 200},
    {kNow - kDay, 6, 3000, 6, 3000, 2, 2700, 2700}, {kNow - 2 * kHour, 7, 7000, 7, 7000, 1, 4000, 4000},
    {kNow - kHour, 7, 7368, 8, 7408, 0, 0, 0},
};

// Writes each cell followed by ";", then turns the last ";" into "\r" and appends "\n". For
// example, a row starting {t, 4, 100, ...} becomes "t;4;100;...;100\r\n".
std::string StatisticsText(const StatRow* first, const StatRow* last) {
    std::string text = kStatHeader;
    for (const StatRow* row = first; row != last; ++row) {
        for (const int64_t cell :
             {row->time, int64_t{row->archiveCount}, int64_t{row->archiveSize}, int64_t{row->sourceCount},
              int64_t{row->sourceSize}, int64_t{row->backupCount}, int64_t{row->backupRead},
              int64_t{row->backupWrite}}) {
            text += std::to_string(cell) + ";";
        }
        text.back() = '\r';
        text += "\n";
    }
    return text;
}

// The points the page draws.
template <class Page>
std::vector<ChartDataPoint> PagePoints(const Page* page) {
    return FirstLinePoints(*page->GetPainter()->GetPlotter());
}

// Picks the item as a user does: the choice's selection event reaches the page.
void Choose(wxChoice* choice, int item) {
    // SetSelection alone sends no event, so the selection event is built and processed by the
    // choice's handler to reach the page.
    choice->SetSelection(item);
    wxCommandEvent event(wxEVT_CHOICE, choice->GetId());
    event.SetEventObject(choice);
    event.SetInt(item);
    choice->GetEventHandler()->ProcessEvent(event);
}

// The main window's Refresh command sent to the page.
void Refresh(wxWindow* page) {
    // Sent to the page's own handler, as the main window's Refresh command would be.
    wxCommandEvent event(wxEVT_MENU, VelsumCommandRefresh);
    event.SetEventObject(page);
    page->GetEventHandler()->ProcessEvent(event);
}

class ChartViews : public wxGuiTest {
protected:
    void SetUp() override {
        // The static runs the registration once per process, however many tests use the fixture.
        static const bool registered = (ArchiveRegisterClasses(), true);
        (void)registered;
        // Cleared so that a cancel left by an earlier test cannot stop RunOnce.
        ArchiveCancelFlag = false;
        data = std::make_unique<VelsumData>(&view);
        ASSERT_TRUE(data->NewTask());
        ASSERT_TRUE(data->NewArchive());
        data->OpenArchive();
        tree.MakeDirectory("home/Docs");
        // The new archive's rule gets its source and target under the temporary tree.
        auto* rule = data->m_ruleCursor->GetCurrentObject<ArchiveRule>();
        rule->SetName("Docs");
        rule->SetSourceDirectory(tree.Path("home/Docs/"));
        rule->SetTargetDirectory(tree.Path("backup/Docs/"));
        ASSERT_TRUE(data->SaveChanges());
        // Kilobytes, rounded up: 1, 3 | 4, 20 | 196 | 2048 | 5120.
        const std::pair<const char*, size_t> files[] = {
            {"a.bin", 1000},   {"b.bin", 3072},    {"c.bin", 4096},   {"d.bin", 20000},
            {"e.bin", 200000}, {"f.bin", 2097152}, {"g.bin", 5242880}};
        for (const auto& [name, size] : files) {
            tree.WriteFile(std::string("home/Docs/") + name, std::string(size, 'x'));
        }
        // A real run, so the Sizes page has an archive to scan.
        ASSERT_TRUE(data->RunOnce());
        ASSERT_TRUE(tree.Exists("backup/Docs/Velsum.rule"));
        // Not yet archived: 40 kilobytes in the source only.
        tree.WriteFile("home/Docs/h.bin", std::string(40000, 'x'));
        // Written after RunOnce, so the statistics file the pages read holds exactly kStatRows.
        tree.WriteFile("backup/Docs/Velsum.stat", StatisticsText(std::begin(kStatRows), std::end(kStatRows)));
        // Reset so that each test counts only its own runs and boxes.
        view.runs = 0;
        view.boxes.clear();
        // Time ranges are computed against the fixed kNow.
        ArchiveClock = [] { return kNow; };

        frame = new wxFrame(nullptr, wxID_ANY, "chart views", wxPoint(0, 0), wxSize(760, 520));
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    }
    // The base TearDown runs before data is released; the pages were built on data.get().
    void TearDown() override {
        wxGuiTest::TearDown();
        data.reset();
        ArchiveClock = savedClock;
        ArchiveCancelFlag = false;
    }

    // Adds the page to the frame, shows and lays it out, and pumps events so it has a size before
    // any check.
    template <class Page>
    Page* Show(Page* page) {
        frame->GetSizer()->Add(page, 1, wxEXPAND);
        frame->Show();
        frame->Layout();
        wxTestPump(50);
        return page;
    }

    // Declared before the ScopedEnvironment members, whose initializers call tree.Path.
    TempTree tree;
    ScopedEnvironment config{"XDG_CONFIG_HOME", tree.Path("config")};
    ScopedEnvironment home{"HOME", tree.Path("home")};
    ScopedEnvironment services{"FW_SERVICE_ROOT", tree.Path("services")};
    // Taken at construction, before SetUp replaces ArchiveClock, and restored in TearDown.
    ArchiveClockFunction savedClock = ArchiveClock;
    CountingView view;
    std::unique_ptr<VelsumData> data;
    wxFrame* frame = nullptr;
};

// Size classes of the archive (a to g) and of the source (h as well), by class.
const std::vector<ChartDataPoint> kArchiveSizes = {
    {1024, 4 * KB},        {10240, 24 * KB}, {102400, 196 * KB}, {1048576, 2048 * KB},
    {10485760, 5120 * KB}, {104857600, 0},   {1073741824, 0}};
// The same classes counted in files. The first class holds a.bin and b.bin: 2 files, 1 + 3 = 4
// kilobytes in kArchiveSizes.
const std::vector<ChartDataPoint> kArchiveCounts = {
    {1024, 2}, {10240, 2}, {102400, 1}, {1048576, 1}, {10485760, 1}, {104857600, 0}, {1073741824, 0}};
// h.bin exists only in the source and raises the third class from 1 to 2.
const std::vector<ChartDataPoint> kSourceCounts = {
    {1024, 2}, {10240, 2}, {102400, 2}, {1048576, 1}, {10485760, 1}, {104857600, 0}, {1073741824, 0}};

TEST_F(ChartViews, TheSizesPageShowsTheClassesOfTheArchiveAndOfItsSource) {
    auto* page = Show(new VelsumChartPanel(frame, wxID_ANY, data.get()));
    // The value choice starts on the archive and the type choice on sizes.
    EXPECT_EQ(page->GetDisplayValueChoice()->GetId(), 6030);
    EXPECT_EQ(page->GetDisplayValueChoice()->GetSelection(), 0);
    EXPECT_EQ(page->GetDisplayValueChoice()->GetString(1), "File Summary (Source)");
    EXPECT_EQ(page->GetDisplayTypeChoice()->GetId(), 6031);
    EXPECT_EQ(page->GetDisplayTypeChoice()->GetSelection(), 1);
    EXPECT_EQ(page->GetDisplayTypeChoice()->GetString(0), "Count (Files)");
    // Filled only by Refresh.
    EXPECT_TRUE(PagePoints(page).empty());

    // The first Refresh starts exactly one scan.
    Refresh(page);
    EXPECT_EQ(view.runs, 1);
    ExpectPoints(PagePoints(page), kArchiveSizes);
    EXPECT_NE(dynamic_cast<ChartBinaryLinearAxis*>(page->GetPainter()->GetPlotter()->GetYAxis()), nullptr);
    // The y axis ends at the largest class, 5120 kilobytes.
    EXPECT_DOUBLE_EQ(page->GetPainter()->GetPlotter()->GetYAxis()->m_maximum, 5120 * KB);
    EXPECT_FALSE(wxTestSaveScreenshot(frame, "chart_view_sizes_archive").empty());

    // The display type draws the same scan anew.
    Choose(page->GetDisplayTypeChoice(), 0);
    // Changing the display type redraws the last scan without starting a new run.
    EXPECT_EQ(view.runs, 1);
    ExpectPoints(PagePoints(page), kArchiveCounts);
    EXPECT_EQ(dynamic_cast<ChartBinaryLinearAxis*>(page->GetPainter()->GetPlotter()->GetYAxis()), nullptr);

    // The display value scans the source.
    Choose(page->GetDisplayValueChoice(), 1);
    // Switching to the source starts a second run.
    EXPECT_EQ(view.runs, 2);
    ExpectPoints(PagePoints(page), kSourceCounts);
    EXPECT_FALSE(wxTestSaveScreenshot(frame, "chart_view_sizes_source_counts").empty());
    EXPECT_TRUE(view.boxes.empty());
}

TEST_F(ChartViews, WithoutAnArchiveTheSizesPageScansNothingAndKeepsItsChart) {
    auto* page = Show(new VelsumChartPanel(frame, wxID_ANY, data.get()));
    Refresh(page);
    ASSERT_EQ(view.runs, 1);
    // Navigating to GetCount() leaves no archive selected.
    data->m_ruleProxiesCursor->Navigate(data->m_ruleProxiesCursor->GetCount());
    data->OpenArchive();
    ASSERT_FALSE(data->m_ruleCursor->HasCurrentObject());
    Refresh(page);
    Choose(page->GetDisplayValueChoice(), 1);
    Choose(page->GetDisplayTypeChoice(), 0);
    // Neither the Refresh nor the choices started a run, and the earlier archive points remain.
    EXPECT_EQ(view.runs, 1);
    ExpectPoints(PagePoints(page), kArchiveSizes);
}

TEST_F(ChartViews, AfterInvalidSettingsTheSizesPageShowsWhatTheListsHold) {
    auto* page = Show(new VelsumChartPanel(frame, wxID_ANY, data.get()));
    Refresh(page);
    ASSERT_EQ(view.runs, 1);
    // Editing the rule with an empty source directory makes the settings invalid.
    data->m_ruleCursor->Edit();
    data->m_ruleCursor->GetCurrentObject<ArchiveRule>()->SetSourceDirectory(std::string());

    Refresh(page);
    // The invalid settings show a box instead of starting a run, and the chart keeps the earlier
    // scan.
    EXPECT_EQ(view.runs, 1);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].rfind("Archive settings are invalid.", 0), 0u) << view.boxes[0];
    ExpectPoints(PagePoints(page), kArchiveSizes);

    // The source was never scanned: seven empty classes.
    Choose(page->GetDisplayValueChoice(), 1);
    // The source choice shows a second box rather than scanning.
    EXPECT_EQ(view.boxes.size(), 2u);
    ExpectPoints(
        PagePoints(page),
        {{1024, 0}, {10240, 0}, {102400, 0}, {1048576, 0}, {10485760, 0}, {104857600, 0}, {1073741824, 0}});
    // With every class empty, the y axis still spans up to 1.
    EXPECT_DOUBLE_EQ(page->GetPainter()->GetPlotter()->GetYAxis()->m_maximum, 1);
    // Discards the edit, so the rule is not left with an empty source.
    data->m_ruleCursor->Cancel();
}

// The disk usage level of each row of the file.
std::vector<ChartDataPoint> Levels(int StatRow::*cell, double factor, FWTime from) {
    // cell picks the column, factor scales it, and from drops earlier rows. For example,
    // (&StatRow::sourceCount, 1, kNow - kDay) keeps the last three rows, giving 6, 7, 8.
    std::vector<ChartDataPoint> points;
    for (const StatRow& row : kStatRows) {
        if (row.time >= from) {
            points.emplace_back(static_cast<double>(row.time), row.*cell * factor);
        }
    }
    return points;
}

TEST_F(ChartViews, TheDiskUsagePageShowsTheLevelsOfTheArchiveOverTheChosenTime) {
    auto* page = Show(new VelsumStatisticsPanel(frame, wxID_ANY, VelsumStatisticsDiskUsage, data.get()));
    EXPECT_EQ(page->GetDisplayValueChoice()->GetString(0), "Disk Usage (Archive)");
    EXPECT_EQ(page->GetDisplayValueChoice()->GetString(1), "Selected Files (Source)");
    EXPECT_EQ(page->GetTimeRangeChoice()->GetString(0), "<Auto>");
    EXPECT_EQ(page->GetTimeRangeChoice()->GetString(3), "Month");
    EXPECT_EQ(page->GetDisplayTypeChoice()->GetString(1), "Size (Byte)");
    EXPECT_EQ(page->GetDisplayTypeChoice()->GetSelection(), 1);

    Refresh(page);
    // All five rows of the file are loaded.
    EXPECT_EQ(page->GetStatistics().GetRowCount(), 5);
    // Only the page keeps the rows.
    EXPECT_EQ(data->m_ruleProxiesCursor->GetCurrentObject<ArchiveRuleProxy>()->GetStatistics().GetRowCount(),
              0);
    ChartPlotter* plotter = page->GetPainter()->GetPlotter();
    ExpectPoints(PagePoints(page), Levels(&StatRow::archiveSize, KB, 0));
    // In auto range, the x axis runs from the first row's time to the last row's.
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_shownMinimum, kNow - 3.0 * kDay);
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_shownMaximum, kNow - 1.0 * kHour);
    EXPECT_NE(dynamic_cast<ChartBinaryLinearAxis*>(plotter->GetYAxis()), nullptr);
    EXPECT_FALSE(wxTestSaveScreenshot(frame, "chart_view_disk_usage").empty());

    // The choices draw the loaded table again: a changed file is not read.
    tree.WriteFile("backup/Docs/Velsum.stat",
                   StatisticsText(std::begin(kStatRows), std::begin(kStatRows) + 1));
    Choose(page->GetDisplayTypeChoice(), 0);
    EXPECT_EQ(dynamic_cast<ChartBinaryLinearAxis*>(plotter->GetYAxis()), nullptr);
    ExpectPoints(PagePoints(page), Levels(&StatRow::archiveCount, 1, 0));
    Choose(page->GetDisplayValueChoice(), 1);
    ExpectPoints(PagePoints(page), Levels(&StatRow::sourceCount, 1, 0));
    // Day range keeps rows from kNow - kDay and shows the axis from kNow - kDay to kNow.
    Choose(page->GetTimeRangeChoice(), VelsumStatisticsRangeDay);
    ExpectPoints(PagePoints(page), Levels(&StatRow::sourceCount, 1, kNow - kDay));
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_shownMinimum, kNow - 1.0 * kDay);
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_shownMaximum, kNow);
    EXPECT_EQ(page->GetStatistics().GetRowCount(), 5);

    // Refresh reads the file again: one row shows the last 24 hours, without a curve there.
    Choose(page->GetTimeRangeChoice(), VelsumStatisticsRangeAuto);
    // Refresh reloads the file, which now holds one row three days old.
    Refresh(page);
    EXPECT_EQ(page->GetStatistics().GetRowCount(), 1);
    EXPECT_TRUE(PagePoints(page).empty());
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_shownMinimum, kNow - 1.0 * kDay);
}

// Backup/Write per second over each interval, as flat segments; the first row shows 0.
std::vector<ChartDataPoint> WriteRates() {
    // Each interval yields two points with the same rate, at p + 1 and t. For example, the second
    // row gives 200·1024 / 86400 ≈ 2.37 bytes per second.
    std::vector<ChartDataPoint> points = {{static_cast<double>(kStatRows[0].time), 0}};
    for (size_t i = 1; i < std::size(kStatRows); ++i) {
        const double p = static_cast<double>(kStatRows[i - 1].time);
        const double t = static_cast<double>(kStatRows[i].time);
        const double rate = kStatRows[i].backupWrite * KB / (t - p);
        points.emplace_back(p + 1, rate);
        points.emplace_back(t, rate);
    }
    return points;
}

TEST_F(ChartViews, TheInputOutputPageOfATaskShowsTheRatesOfItsArchives) {
    // The task, no archive of it.
    data->m_ruleProxiesCursor->Navigate(data->m_ruleProxiesCursor->GetCount());
    ASSERT_FALSE(data->m_ruleProxiesCursor->HasCurrentObject());
    auto* page = Show(new VelsumStatisticsPanel(frame, wxID_ANY, VelsumStatisticsInputOutput, data.get()));
    EXPECT_EQ(page->GetDisplayValueChoice()->GetString(0), "Archive Files Read/Write");
    EXPECT_EQ(page->GetDisplayTypeChoice()->GetString(0), "Files (Files/second)");
    EXPECT_EQ(page->GetDisplayTypeChoice()->GetString(1), "Byte (Byte/second)");

    Refresh(page);
    EXPECT_EQ(page->GetStatistics().GetRowCount(), 5);
    // As on the disk usage page, the rows stay with the page, not with the task's data object.
    EXPECT_EQ(data->m_ruleGroupsCursor->GetCurrentObject<ArchiveRuleGroup>()->GetStatistics().GetRowCount(),
              0);
    ExpectPoints(PagePoints(page), WriteRates());
    EXPECT_FALSE(wxTestSaveScreenshot(frame, "chart_view_io").empty());
}

TEST_F(ChartViews, WithoutASelectionTheProfileIsShown) {
    // Moving past the last task leaves neither a task nor an archive selected.
    data->m_ruleGroupsCursor->Navigate(data->m_ruleGroupsCursor->GetCount());
    ASSERT_FALSE(data->m_ruleGroupsCursor->HasCurrentObject());
    ASSERT_FALSE(data->m_ruleProxiesCursor->HasCurrentObject());
    auto* page = Show(new VelsumStatisticsPanel(frame, wxID_ANY, VelsumStatisticsDiskUsage, data.get()));
    Refresh(page);
    // The profile shows the same five rows from the one archive's file.
    EXPECT_EQ(page->GetStatistics().GetRowCount(), 5);
    ExpectPoints(PagePoints(page), Levels(&StatRow::archiveSize, KB, 0));
}

TEST_F(ChartViews, BeforeTheFirstRefreshTheStatisticsPageShowsFourEmptyDays) {
    auto* page = Show(new VelsumStatisticsPanel(frame, wxID_ANY, VelsumStatisticsDiskUsage, data.get()));
    ChartPlotter* plotter = page->GetPainter()->GetPlotter();
    EXPECT_TRUE(PagePoints(page).empty());
    // Before any Refresh, the x axis spans the four days ending at kNow.
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_maximum, static_cast<double>(kNow));
    EXPECT_DOUBLE_EQ(plotter->GetXAxis()->m_minimum, kNow - 4.0 * kDay);
    // A choice before any Refresh draws the empty table on an axis of its own.
    Choose(page->GetTimeRangeChoice(), VelsumStatisticsRangeWeek);
    ASSERT_NE(plotter->GetYAxis(), nullptr);
    // The y axis of the empty table spans up to 1.
    EXPECT_DOUBLE_EQ(plotter->GetYAxis()->m_maximum, 1);
    EXPECT_FALSE(wxTestSaveScreenshot(frame, "chart_view_statistics_empty").empty());
}

}  // namespace
