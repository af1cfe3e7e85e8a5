// velsum_bench_gui: the GUI program's own paths, timed from inside. Runs under an X server.
//   velsum_bench_gui --run-once
//       Run Once of the controller over the profile in the data folder ($XDG_CONFIG_HOME/Velsum),
//       with the window view's progress dialog: the current archive, else the current task.
//   velsum_bench_gui --wizard-restore <archive directory> <restore directory>
//       The restore wizard's restore of every file's newest version, after the archive scan.
// Both start with a shown window, as the program's do. Prints the elapsed time and the peak
// resident memory, both before and after the work.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveProfile.h"
#include "ArchiveReflection.h"
#include "ArchiveRule.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "VelsumData.h"
#include "VelsumRestoreRun.h"
#include "VelsumWindowView.h"
#include "bench_util.h"
#include "wxFWString.h"
#include "wxGUIApplication.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSettleMs = 200;
constexpr int kPumpSleepMs = 5;

// The processor time at the start: of the process and of the run's thread (this one).
struct CpuStart {
    long long process = CpuMs();
    long long thread = CpuMs(RUSAGE_THREAD);
};

void PrintFigures(Clock::time_point start, const CpuStart& cpu, long baselineKb) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::printf("elapsed_ms %lld\n", static_cast<long long>(elapsed.count()));
    std::printf("cpu_ms %lld\n", CpuMs() - cpu.process);
    std::printf("thread_cpu_ms %lld\n", CpuMs(RUSAGE_THREAD) - cpu.thread);
    std::printf("baseline_rss_kb %ld\n", baselineKb);
    std::printf("peak_rss_kb %ld\n", PeakRssKb());
    std::fflush(stdout);
}

// The program's window, shown and drawn before the clock starts: the user starts Run Once and
// the wizard's restore from the main window, so the toolkit's first window and its theme are set
// up before either begins. Destroyed with the program's other windows at the end.
void ShowProgramWindow() {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Velsum", wxDefaultPosition, wxSize(640, 480));
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    const auto end = Clock::now() + std::chrono::milliseconds(kSettleMs);
    while (Clock::now() < end) {
        wxTheApp->Yield(true);
        wxMilliSleep(kPumpSleepMs);
    }
}

bool RunOnce() {
    ShowProgramWindow();
    VelsumWindowView view;
    VelsumData data(&view);
    const long baselineKb = PeakRssKb();
    const CpuStart cpu;
    const auto start = Clock::now();
    const bool ran = data.RunOnce();
    PrintFigures(start, cpu, baselineKb);
    std::printf("status %s\n", ran ? "ran" : "not run");
    return ran;
}

bool WizardRestore(const std::string& archive, const std::string& destination) {
    ShowProgramWindow();
    ArchiveRule rule;
    rule.SetTargetDirectory(FWFileAddSeparator(archive));
    const long baselineKb = PeakRssKb();
    const CpuStart cpu;
    const auto start = Clock::now();
    if (!rule.LoadRuleFile()) {
        return false;
    }
    rule.ScanArchive(false);
    const auto scanned = Clock::now();
    const long scanKb = PeakRssKb();
    // The wizard restores into the rule's source directory, which it sets to its choice.
    rule.SetSourceDirectory(FWFileAddSeparator(destination));
    VelsumRestoreWithProgress(rule, FWFileAddSeparator(destination), true, false, true, std::string());
    std::printf("scan_ms %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(scanned - start).count()));
    std::printf("scan_peak_rss_kb %ld\n", scanKb);
    PrintFigures(start, cpu, baselineKb);
    return true;
}

}  // namespace

class BenchApplication : public wxGUIApplication {
public:
    wxFrame* CreateTopWindow() override {
        std::vector<std::string> arguments;
        for (int i = 0; i < argc; ++i) {
            arguments.push_back(wxStringToStd(argv[i]));
        }
        ArchiveRegisterClasses();
        m_exitCode = 2;
        try {
            if (arguments.size() == 2 && arguments[1] == "--run-once") {
                m_exitCode = RunOnce() ? 0 : 1;
            } else if (arguments.size() == 4 && arguments[1] == "--wizard-restore") {
                m_exitCode = WizardRestore(arguments[2], arguments[3]) ? 0 : 1;
            } else {
                std::fprintf(stderr,
                             "usage: velsum_bench_gui --run-once\n"
                             "       velsum_bench_gui --wizard-restore <archive> <restore directory>\n");
            }
        } catch (const FWException& error) {
            std::fprintf(stderr, "velsum_bench_gui: %s\n", error.GetText().c_str());
            m_exitCode = 3;
        }
        if (wxWindow* top = GetTopWindow()) {
            top->Destroy();
        }
        return nullptr;
    }
};

wxIMPLEMENT_GUI_APPLICATION(BenchApplication);
