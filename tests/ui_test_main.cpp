// The main of the GUI test programs: starts wx (GTK on the Xvfb display the test command made),
// runs the tests, and ends wx. Listing the tests needs no display.
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stopwatch.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui_test_app.h"
#include "ui_test_screen.h"

namespace {

// The screenshot folder below the build directory.
const char* const kScreenshotFolder = VELSUM_SCREENSHOT_DIR;

}  // namespace

bool wxTestApplication::OnInit() {
    if (!wxGUIApplication::OnInit()) {
        return false;
    }
    // The tests that need the end of the session watch it themselves; others end on a signal.
    StopWatchingEndOfSession();
    // The program makes its fonts with the main window; here a hidden frame stands in for it.
    auto* frame = new wxFrame(nullptr, wxID_ANY, "fonts");
    InitFonts(frame);
    frame->Destroy();
    return true;
}

void wxTestApplication::OnAssertFailure(const wxChar* file, int line, const wxChar* function,
                                        const wxChar* condition, const wxChar* message) {
    const std::string where = wxString(file).utf8_string();
    ADD_FAILURE_AT(where.c_str(), line)
        << "wx assertion failed: " << wxString(condition).utf8_string() << " in "
        << wxString(function).utf8_string() << ": " << wxString(message).utf8_string();
}

void wxTestPump(int milliseconds) {
    const wxStopWatch watch;
    do {
        wxTheApp->Yield(true);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxMilliSleep(5);
    } while (watch.Time() < milliseconds);
}

bool wxTestPumpUntil(const std::function<bool()>& condition, int milliseconds) {
    const wxStopWatch watch;
    while (!condition() && watch.Time() < milliseconds) {
        wxTestPump(20);
    }
    return condition();
}

bool wxTestInputHandled(int milliseconds) {
    // A pointer move of one pixel, sent after that input: once the server shows the pointer
    // there it has handled what came before and sent this process the events it caused; a round
    // trip on the toolkit's connection brings them in, and the pump runs them.
    int x = 0;
    int y = 0;
    if (!wxTestPointerPosition(x, y)) {
        return false;
    }
    const int markX = x > 0 ? x - 1 : x + 1;
    const int markY = y;
    wxUIActionSimulator().MouseMove(markX, markY);
    const wxStopWatch watch;
    while (!wxTestPointerPosition(x, y) || x != markX || y != markY) {
        if (watch.Time() > milliseconds) {
            return false;
        }
        wxMilliSleep(5);
    }
    wxTestSyncDisplay(wxGetDisplay());
    // Runs what the input caused and what that queued in turn (bounded: a busy timer or an idle
    // handler that always asks for more would never let the queue run dry).
    constexpr int kRounds = 20;
    for (int round = 0;
         round < kRounds && (round == 0 || wxTheApp->Pending() || wxTheApp->HasPendingEvents()); ++round) {
        wxTestPump(0);
    }
    // What that asked of the server (a shown pop-up, a grab) is done there too.
    wxTestSyncDisplay(wxGetDisplay());
    return true;
}

void wxTestWhenIdle(std::function<void()> action) {
    wxTheApp->CallAfter(std::move(action));
}

void wxTestClick(wxButton* button) {
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

std::string wxTestSaveScreenshot(wxWindow* window, const std::string& name) {
    if (window == nullptr || !window->IsShownOnScreen()) {
        return std::string();
    }
    // Without a window manager nothing else brings it to the top of the stack.
    if (wxWindow* top = wxGetTopLevelParent(window)) {
        top->Raise();
    }
    window->Update();
    wxTestPump(100);
    return wxTestSaveScreenArea(window->GetScreenRect(), name);
}

std::string wxTestSaveScreenArea(const wxRect& rect, const std::string& name) {
    // Only what lies on the screen can be read.
    const wxRect area = rect.Intersect(wxRect(wxPoint(0, 0), wxGetDisplaySize()));
    if (area.IsEmpty()) {
        return std::string();
    }
    std::vector<unsigned char> pixels;
    if (!wxTestReadScreen(area.GetX(), area.GetY(), area.GetWidth(), area.GetHeight(), pixels)) {
        return std::string();
    }
    // wxImage takes ownership of malloc'ed data; a copy keeps the vector's own.
    wxImage image(area.GetWidth(), area.GetHeight(), false);
    std::copy(pixels.begin(), pixels.end(), image.GetData());
    if (!image.IsOk() || !wxFileName::Mkdir(kScreenshotFolder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
        return std::string();
    }
    const std::string path = std::string(kScreenshotFolder) + name + ".png";
    return image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG) ? path : std::string();
}

void wxTestDestroyTopLevelWindows() {
    const wxWindowList open = wxTopLevelWindows;
    for (wxWindow* window : open) {
        if (!window->IsBeingDeleted()) {
            window->Destroy();
        }
    }
    wxTestPump(20);
}

wxIMPLEMENT_GUI_APPLICATION_NO_MAIN(wxTestApplication);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing runs without a display (GTK would refuse to start).
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wx could not start (is DISPLAY set? run the test through run_under_xvfb.sh)\n");
        return 1;
    }
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
