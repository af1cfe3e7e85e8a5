// velsum_bench_views: times the GUI's views over a real source and archive under an X server (run
// it through bench/gui_views.sh, which gives it Xvfb and a fresh HOME). One case per process, so
// that the peak resident set of each case starts from the program's own baseline.
//   velsum_bench_views files  <source> <archive>   Files page: refresh (source scan and rows)
//   velsum_bench_views sizes  <source> <archive>   Sizes page: refresh (archive scan and chart)
//   velsum_bench_views wizard <source> <archive>   restore wizard: scan, Next (scan and tree),
//                                                  tree fill alone (files, dates, tree and date
//                                                  list), tick all, untick all, tick
//                                                  the first directory
//   velsum_bench_views dates  <source> <archive>   restore wizard over files of many dates: Next
//                                                  from the restore directory page until the
//                                                  Select Files page is ready (scan, dates, tree
//                                                  and date list), then the date list opened
//   velsum_bench_views log    <megabytes>          log dialog over a log of that size
//   velsum_bench_views engine <source> <archive>   the engine's two scans without a window
//   velsum_bench_views cancel <source> <archive>   a backup of the source into a new archive
//                                                  beside <archive> with the program's progress
//                                                  box, cancelled once CANCEL_AHEAD (5000)
//                                                  versions wait ahead of the run: time from the
//                                                  Cancel until the run ended, and the longest
//                                                  time the window did not answer meanwhile
// Prints name=value pairs: elapsed milliseconds per step, the longest time between two event
// loop turns while a step ran (max_gap_ms), and the peak RSS in KB before and after.

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWFileSystem.h"
#include "VelsumChartPanel.h"
#include "VelsumCommands.h"
#include "VelsumData.h"
#include "VelsumFilesPanel.h"
#include "VelsumImages.h"
#include "VelsumLogDialog.h"
#include "VelsumProgressTextDialog.h"
#include "VelsumRestoreTree.h"
#include "VelsumRestoreWizard.h"
#include "VelsumWindowView.h"
#include "VelsumYield.h"
#include "bench_util.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"
#include "wxImageRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lets the toolkit draw and settle.
void Pump(int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(2);
    }
}

// The longest stretch without an event loop turn while it is alive: a timer ticking every 10 ms
// notes when it last ran, so a window frozen for a second shows a gap of about a second.
class GapMeter : public wxTimer {
public:
    GapMeter() {
        last_ = Clock::now();
        Start(10);
    }
    ~GapMeter() override { Stop(); }
    void Notify() override { Note(); }
    double MaxGapMs() {
        Note();
        return maxGap_;
    }

private:
    void Note() {
        const auto now = Clock::now();
        maxGap_ = std::max(maxGap_, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    Clock::time_point last_;
    double maxGap_ = 0;
};

// Runs the step, then lets the window draw; prints its time and longest freeze.
void Step(const char* name, const std::function<void()>& step) {
    GapMeter gaps;
    const auto start = Clock::now();
    step();
    wxTheApp->Yield(true);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%s_ms=%.0f %s_max_gap_ms=%.0f %s_peak_rss_kb=%ld\n", name, elapsed, name, gaps.MaxGapMs(),
                name, PeakRssKb());
    std::fflush(stdout);
}

// The program's view with its progress dialog; a box is printed and answered OK instead of
// waiting for a user.
class BenchView : public VelsumWindowView {
public:
    VelsumAnswer ShowMessage(const std::string& text, VelsumBox) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return VelsumAnswer::Ok;
    }
};

// A controller with one task holding the archive (made by velsum_bench_run --create, which
// wrote its settings with the source directory), current.
std::unique_ptr<VelsumData> MakeData(VelsumView& view, const std::string& source,
                                     const std::string& archive) {
    auto data = std::make_unique<VelsumData>(&view);
    if (!data->NewTask() || !data->AddExistingArchive(WithSlash(archive))) {
        std::fprintf(stderr, "no archive at %s\n", archive.c_str());
        return nullptr;
    }
    data->OpenArchive();
    if (!data->m_ruleCursor->HasCurrentObject()) {
        std::fprintf(stderr, "no archive at %s\n", archive.c_str());
        return nullptr;
    }
    const auto* rule = data->m_ruleCursor->GetCurrentObject<ArchiveRule>();
    if (std::string(rule->GetSourceDirectory()) != WithSlash(source)) {
        std::fprintf(stderr, "source %s\n", std::string(rule->GetSourceDirectory()).c_str());
        return nullptr;
    }
    return data;
}

// A click on the wizard's Next.
void NextPage(VelsumRestoreWizard* wizard) {
    wxCommandEvent click(wxEVT_BUTTON, wizard->GetForwardButton()->GetId());
    click.SetEventObject(wizard->GetForwardButton());
    wizard->GetForwardButton()->GetEventHandler()->ProcessEvent(click);
    wxTheApp->ProcessPendingEvents();
}

void Refresh(wxWindow* view) {
    wxCommandEvent refresh(wxEVT_MENU, VelsumCommandRefresh);
    refresh.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(refresh);
}

// The program's top window, shown.
wxFrame* ShowFrame(const wxSize& size) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, size);
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    return frame;
}

int RunPage(bool files, const std::string& source, const std::string& archive) {
    wxFrame* frame = ShowFrame(wxSize(800, 600));
    BenchView view;
    std::unique_ptr<VelsumData> data = MakeData(view, source, archive);
    if (!data) {
        return 1;
    }
    wxWindow* page = files ? static_cast<wxWindow*>(new VelsumFilesPanel(frame, wxID_ANY, data.get()))
                           : static_cast<wxWindow*>(new VelsumChartPanel(frame, wxID_ANY, data.get()));
    frame->SendSizeEvent();
    Pump(200);
    std::printf("baseline_rss_kb=%ld\n", PeakRssKb());
    Step(files ? "files_page" : "sizes_page", [&] { Refresh(page); });
    const auto* rule = data->m_ruleCursor->GetCurrentObject<ArchiveRule>();
    std::printf("files=%zu\n", files ? rule->GetSourceFiles().size() : rule->GetTargetFiles().size());
    Pump(100);
    frame->Destroy();
    Pump(50);
    data.reset();
    return 0;
}

// The scans the views run, without progress or yields: what the views are measured against.
int RunEngine(const std::string& source, const std::string& archive) {
    ArchiveRule rule;
    rule.SetTargetDirectory(WithSlash(archive));
    if (!rule.LoadRuleFile() || std::string(rule.GetSourceDirectory()) != WithSlash(source)) {
        std::fprintf(stderr, "no archive at %s\n", archive.c_str());
        return 1;
    }
    std::printf("baseline_rss_kb=%ld\n", PeakRssKb());
    Step("engine_source_scan", [&] { rule.ScanSource(false); });
    Step("engine_archive_scan", [&] { rule.ScanArchive(false); });
    std::printf("files=%zu\n", rule.GetSourceFiles().size());
    return 0;
}

std::atomic<long> benchVersionsWritten{0};

// Cancels the run once enough versions wait ahead of it, holding the run's thread in its turn
// of the event loop until then; from the Cancel on, times every turn.
class CancelTimer : public wxTimer {
public:
    CancelTimer(VelsumProgressTextDialog& box, long ahead) : box_(box), ahead_(ahead) { Start(10); }
    ~CancelTimer() override { Stop(); }
    void Notify() override {
        const auto now = Clock::now();
        if (cancelled_) {
            maxGap_ = std::max(maxGap_, std::chrono::duration<double, std::milli>(now - last_).count());
            last_ = now;
            return;
        }
        if (benchVersionsWritten == 0) {
            return;
        }
        const auto waitEnd = now + std::chrono::seconds(60);
        while (benchVersionsWritten < ahead_ && Clock::now() < waitEnd) {
            wxMilliSleep(5);
        }
        written_ = benchVersionsWritten;
        box_.Cancel();
        cancelled_ = true;
        cancelledAt_ = last_ = Clock::now();
    }
    bool cancelled_ = false;
    long written_ = 0;
    double maxGap_ = 0;
    Clock::time_point cancelledAt_;
    Clock::time_point last_;

private:
    VelsumProgressTextDialog& box_;
    const long ahead_;
};

int RunCancel(const std::string& source, const std::string& archive) {
    const std::string target = WithSlash(archive).substr(0, WithSlash(archive).size() - 1) + ".cancel/";
    FWNotification ignored;
    FWFileMakeDirectory(ignored, target, true);
    ArchiveRule rule;
    rule.SetName("Bench");
    rule.SetSourceDirectory(WithSlash(source));
    rule.SetTargetDirectory(target);
    rule.SetSmart(false);
    rule.SetTimeStamp(FWDateTime(ArchiveClock()));
    wxFrame* frame = ShowFrame(wxSize(400, 300));
    Pump(100);
    rule.ScanSource(false);
    rule.ScanArchive(false);
    const size_t files = rule.GetSourceFiles().size();
    const char* aheadText = std::getenv("CANCEL_AHEAD");
    const long ahead = aheadText != nullptr ? std::atol(aheadText) : 5000;
    auto* box = new VelsumProgressTextDialog(nullptr, wxID_ANY, wxEmptyString);
    box->EnableOtherWindows(false);
    box->Show();
    rule.Subscribe(box);
    ArchiveYieldCallback = VelsumYieldToWindows;
    ArchiveVersionWrittenHook = [](const std::string&) { ++benchVersionsWritten; };
    ArchiveCancelFlag = false;
    double elapsed = 0;
    double maxGap = 0;
    long written = 0;
    {
        CancelTimer cancel(*box, ahead);
        rule.Backup();
        const auto end = Clock::now();
        elapsed = std::chrono::duration<double, std::milli>(end - cancel.cancelledAt_).count();
        maxGap =
            std::max(cancel.maxGap_, std::chrono::duration<double, std::milli>(end - cancel.last_).count());
        written = cancel.written_;
    }
    ArchiveVersionWrittenHook = nullptr;
    ArchiveYieldCallback = nullptr;
    rule.Unsubscribe(box);
    box->Show(false);
    box->Destroy();
    std::printf("files=%zu written_ahead=%ld cancel_to_end_ms=%.0f cancel_max_gap_ms=%.0f\n", files, written,
                elapsed, maxGap);
    ArchiveCancelFlag = false;
    frame->Destroy();
    Pump(50);
    return 0;
}

// The wizard on the restore directory page of the archive, shown over the frame; null when the
// archive's field is missing.
VelsumRestoreWizard* OpenWizardAtRestoreDirectory(wxFrame* frame, VelsumData& data,
                                                  const std::string& archive) {
    auto* wizard = new VelsumRestoreWizard(frame, wxID_ANY, &data);
    wizard->Restart();
    wizard->Show();
    Pump(100);
    NextPage(wizard);
    wxComboBox* combo = nullptr;
    for (wxWindow* child : wizard->GetArchiveDirectoryPanel()->GetChildren()) {
        combo = combo != nullptr ? combo : dynamic_cast<wxComboBox*>(child);
    }
    if (combo == nullptr) {
        std::fprintf(stderr, "no archive field\n");
        return nullptr;
    }
    combo->SetValue(wxStringFromStd(WithSlash(archive)));
    NextPage(wizard);
    Pump(100);
    return wizard;
}

// The wizard over the archive on its restore directory page: runs the steps, then closes all.
int RunOnWizard(const std::string& source, const std::string& archive,
                const std::function<void(VelsumData&, VelsumRestoreWizard*)>& steps) {
    wxFrame* frame = ShowFrame(wxSize(400, 300));
    BenchView view;
    std::unique_ptr<VelsumData> data = MakeData(view, source, archive);
    if (!data) {
        return 1;
    }
    VelsumRestoreWizard* wizard = OpenWizardAtRestoreDirectory(frame, *data, archive);
    if (wizard == nullptr) {
        return 1;
    }
    std::printf("baseline_rss_kb=%ld\n", PeakRssKb());
    steps(*data, wizard);
    Pump(100);
    wizard->Destroy();
    frame->Destroy();
    Pump(50);
    data.reset();
    return 0;
}

void WizardSteps(VelsumData& data, VelsumRestoreWizard* wizard) {
    Step("wizard_scan", [&] { data.ScanRule(0, *wizard->GetRule()); });
    std::printf("files=%zu\n", wizard->GetRule()->GetTargetFiles().size());
    Step("wizard_next", [wizard] { NextPage(wizard); });
    std::printf("page=%zu tree_files=%zu snapshots=%zu\n", wizard->GetCurrentPageIndex(),
                wizard->GetRule()->GetTargetFiles().size(), wizard->GetSnapshotDates().size());
    Pump(100);
    // What Next does after the scan: the files by directory, the dates, the tree and the list.
    Step("wizard_fill", [wizard] {
        wizard->PrepareFiles();
        wizard->FillTree();
    });
    Pump(100);
    // The latest version of every file.
    wizard->GetSnapshotChoice()->SetSelection(0);
    const wxTreeItemId root = wizard->GetTree()->GetRootItem();
    Step("wizard_tick_all", [&] { wizard->ToggleItem(root); });
    std::printf("selected_files=%d\n", wizard->GetSelectedFiles());
    Pump(100);
    Step("wizard_untick_all", [&] { wizard->ToggleItem(root); });
    Pump(100);
    // The first directory below the root, not opened yet.
    wxTreeItemIdValue cookie;
    const wxTreeItemId directory = wizard->GetTree()->GetFirstChild(root, cookie);
    Step("wizard_tick_directory", [&] { wizard->ToggleItem(directory); });
    std::printf("directory_selected_files=%d\n", wizard->GetSelectedFiles());
}

void DatesSteps(VelsumData&, VelsumRestoreWizard* wizard) {
    Step("dates_next", [wizard] { NextPage(wizard); });
    auto* choice = wizard->GetSnapshotChoice();
    std::printf("page=%zu files=%zu snapshots=%zu entries=%u\n", wizard->GetCurrentPageIndex(),
                wizard->GetRule()->GetTargetFiles().size(), wizard->GetSnapshotDates().size(),
                choice->GetCount());
    std::fflush(stdout);
    Pump(100);
    Step("dates_list_open", [choice] { choice->Popup(); });
    choice->Dismiss();
}

int RunLog(long megabytes) {
    const std::string path = VelsumLogDialog::GetLogPath();
    FWNotification ignored;
    FWFileMakeDirectory(ignored, FWFileGetDirectoryPart(path), true);
    {
        std::ofstream log(path, std::ios::binary | std::ios::trunc);
        const std::string line =
            "2026-12-15 05:00:00 [Bench] copied /home/user/documents/project/some/file/name.txt\n";
        const long lines = megabytes * 1024 * 1024 / static_cast<long>(line.size());
        for (long i = 0; i < lines; ++i) {
            log << line;
        }
    }
    wxFrame* frame = ShowFrame(wxSize(400, 300));
    Pump(100);
    std::printf("log_mb=%ld baseline_rss_kb=%ld\n", megabytes, PeakRssKb());
    VelsumLogDialog* dialog = nullptr;
    Step("log_open", [&] {
        dialog = new VelsumLogDialog(frame, wxID_ANY, "Log");
        dialog->Show();
        dialog->Update();
    });
    Step("log_settle", [] { Pump(300); });
    dialog->Destroy();
    frame->Destroy();
    Pump(50);
    return 0;
}

}  // namespace

class BenchApplication : public wxGUIApplication {
public:
    bool OnInit() override {
        if (!wxGUIApplication::OnInit()) {
            return false;
        }
        auto* frame = new wxFrame(nullptr, wxID_ANY, "fonts");
        InitFonts(frame);
        frame->Destroy();
        return true;
    }
};

wxIMPLEMENT_GUI_APPLICATION_NO_MAIN(BenchApplication);

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr, "usage: %s files|sizes|wizard|dates|engine|cancel <source> <archive> | log <megabytes>\n",
            argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) {
        std::fprintf(stderr, "wx could not start (no display?)\n");
        return 1;
    }
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 1;
    }
    ArchiveRegisterClasses();
    RegisterImages();
    wxGetImageRegistry().AddAlias("velsum96x96", "ProductLogo");
    wxGetImageRegistry().AddAlias("velsum32x32", "ProductSmallLogo");
    int result = 2;
    if (mode == "log") {
        result = RunLog(std::atol(argv[2]));
    } else if (argc >= 4 && (mode == "files" || mode == "sizes")) {
        result = RunPage(mode == "files", argv[2], argv[3]);
    } else if (argc >= 4 && mode == "cancel") {
        result = RunCancel(argv[2], argv[3]);
    } else if (argc >= 4 && mode == "engine") {
        result = RunEngine(argv[2], argv[3]);
    } else if (argc >= 4 && (mode == "wizard" || mode == "dates")) {
        result = RunOnWizard(argv[2], argv[3], mode == "wizard" ? WizardSteps : DatesSteps);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
