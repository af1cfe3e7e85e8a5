// The harness of the GUI tests (programs made with velsum_gui_test in tests/CMakeLists.txt, run
// under Xvfb): the application object, pumping events, finding and clicking controls, and
// screenshots for a human look.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <utility>

#include "wxGUIApplication.h"

// The program's own application class without a main window. Its start-up is the program's
// (OnInit: PNG handler, help book) plus the five fonts, so windows under test find what the
// program gives them. A failed wx assertion (for example a sizer flag that 3.2 refuses) is a
// failure of the running test instead of a dialog that would hang the run.
class wxTestApplication : public wxGUIApplication {
public:
    bool OnInit() override;
    void OnAssertFailure(const wxChar* file, int line, const wxChar* function, const wxChar* condition,
                         const wxChar* message) override;
};

// Lets the toolkit run for about this long: queued and pending events, idle events, layout and
// deferred destruction (Destroy) all happen here.
void wxTestPump(int milliseconds = 50);

// Lets the toolkit run until the condition holds or the milliseconds have passed; whether it
// holds. The default is the patience a step of the X server, the window manager, a thread or a
// child process needs at most, even on a busy machine.
bool wxTestPumpUntil(const std::function<bool()>& condition, int milliseconds = 30000);

// Waits until the keys and clicks sent so far through wxUIActionSimulator reached this process
// and were handled, wherever they went (a refused key changes nothing to wait for); false when
// the X server did not take them within the milliseconds. GTK's own delays are not waited for
// (a button pressed by a key clicks a quarter second later): wait for what the click does.
bool wxTestInputHandled(int milliseconds = 30000);

// Runs the action from the event loop once the code that follows has entered a modal loop (a
// box's ShowModal): the way to press a button inside a real modal dialog.
void wxTestWhenIdle(std::function<void()> action);

// The open top-level window of the class, the newest first; null when there is none.
template <class T>
T* wxTestFindTopLevel() {
    for (auto node = wxTopLevelWindows.GetLast(); node != nullptr; node = node->GetPrevious()) {
        if (auto* window = dynamic_cast<T*>(node->GetData());
            window != nullptr && !window->IsBeingDeleted()) {
            return window;
        }
    }
    return nullptr;
}

// The first window below parent (depth first, in creation order) of the class that passes the
// test; null when there is none.
template <class T>
T* wxTestFindChild(wxWindow* parent, const std::function<bool(T*)>& test = nullptr) {
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* match = dynamic_cast<T*>(child); match != nullptr && (!test || test(match))) {
            return match;
        }
        if (T* found = wxTestFindChild<T>(child, test)) {
            return found;
        }
    }
    return nullptr;
}

// Counts, while it lives, the events of that kind the window was sent (its idle events, the
// ticks of its timers, the notifications of its thread), or only those that pass the test; the
// window's own handlers still get them, after the count.
template <class Event>
class EventCount {
public:
    EventCount(wxWindow* window, const wxEventTypeTag<Event>& type,
               std::function<bool(const Event&)> test = nullptr)
        : window_(window), type_(type), test_(std::move(test)) {
        window_->Bind(type_, &EventCount::OnEvent, this);
    }
    // The window may have gone first (a count of what led to its end).
    ~EventCount() {
        if (window_) {
            window_->Unbind(type_, &EventCount::OnEvent, this);
        }
    }
    EventCount(const EventCount&) = delete;
    EventCount& operator=(const EventCount&) = delete;

    int count = 0;

private:
    void OnEvent(Event& event) {
        if (!test_ || test_(event)) {
            ++count;
        }
        event.Skip();
    }

    wxWeakRef<wxWindow> window_;
    wxEventTypeTag<Event> type_;
    std::function<bool(const Event&)> test_;
};

// Sends the button's click as the toolkit does: a button event from the button itself.
void wxTestClick(wxButton* button);

// Writes a PNG of the window as it shows on the (virtual) screen to
// <build directory>/screenshots/<name>.png and returns the path, or an empty text when it could
// not. For a human look only: tests never compare it.
std::string wxTestSaveScreenshot(wxWindow* window, const std::string& name);
// The same of an area of the screen in root coordinates (windows of other programs too).
std::string wxTestSaveScreenArea(const wxRect& area, const std::string& name);

// Destroys every top-level window that is still open and lets the destruction run.
void wxTestDestroyTopLevelWindows();

// A test that leaves no window behind for the next one.
class wxGuiTest : public ::testing::Test {
protected:
    void TearDown() override { wxTestDestroyTopLevelWindows(); }
};
