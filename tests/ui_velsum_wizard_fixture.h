// The setup wizard over a real controller in a fresh HOME under Xvfb: a top frame that records
// the commands posted to it, a window view whose controller boxes answer from a script, a hook
// that answers the wizard's own boxes, and a driver that works the modal wizard from inside its
// loop.
#pragma once

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveGlobals.h"
#include "ArchiveReflection.h"
#include "FWException.h"
#include "FWMember.h"
#include "VelsumData.h"
#include "VelsumImages.h"
#include "VelsumWindowView.h"
#include "VelsumWizard.h"
#include "fw_temp_tree.h"
#include "gui_test_window_manager.h"
#include "ui_test_app.h"
#include "wxClassValidator.h"
#include "wxFWString.h"
#include "wxImageRegistry.h"
#include "wxMessageBoxes.h"

namespace wizard_test {

// Stands in for the main window: the top window, which records every menu command it gets.
class CommandFrame : public wxFrame {
public:
    CommandFrame() : wxFrame(nullptr, wxID_ANY, "Velsum") {
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) { commands.push_back(event.GetId()); });
    }

    std::vector<int> commands;
};

struct Box {
    std::string text;
    long style;
};

// Answers the toolkit's message boxes (the wizard's own) at once with OK and records them; every
// other dialog (the wizard itself) shows.
class BoxHook : public wxModalDialogHook {
public:
    std::vector<Box> boxes;

protected:
    int Enter(wxDialog* dialog) override {
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog)) {
            boxes.push_back({box->GetMessage().utf8_string(), box->GetMessageDialogStyle()});
            return wxID_OK;
        }
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}
};

// The window view of the program, except that the controller's boxes answer from a script (Cancel
// when it runs out) and the wizard is worked by the script while it is modal.
class ScriptedWindowView : public VelsumWindowView {
public:
    struct ControllerBox {
        std::string text;
        VelsumBox box;
    };

    VelsumAnswer ShowMessage(const std::string& text, VelsumBox box) override {
        boxes.push_back({text, box});
        if (answers.empty()) {
            return VelsumAnswer::Cancel;
        }
        const VelsumAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }

    bool ShowWizard(VelsumData& data, bool quickStart, bool& runFirstBackup) override {
        if (failBuilding) {
            throw FWEInternal("src\\VelsumWizard", 1, FWLocation("src\\VelsumWizard", 1));
        }
        ++wizardsShown;
        wxTestWhenIdle([this] { Drive(); });
        const bool finished = VelsumWindowView::ShowWizard(data, quickStart, runFirstBackup);
        return finished;
    }

    std::string Texts() const {
        std::string all;
        for (const ControllerBox& box : boxes) {
            all += box.text + "|";
        }
        return all;
    }

    std::deque<VelsumAnswer> answers;
    std::vector<ControllerBox> boxes;
    // Works the shown wizard; a wizard still open afterwards is cancelled, so a failed step never
    // leaves a modal loop behind.
    std::function<void(VelsumWizard&)> script;
    int wizardsShown = 0;
    // The wizard cannot be built, as when a page names a member the schema lacks.
    bool failBuilding = false;

private:
    void Drive() {
        auto* wizard = wxTestFindTopLevel<VelsumWizard>();
        if (wizard == nullptr) {
            ADD_FAILURE() << "no wizard shown";
            return;
        }
        if (script) {
            script(*wizard);
        }
        if (wizard->IsModal()) {
            wizard->EndModal(wxID_CANCEL);
        }
    }
};

// The control bound to the member of that name below the window.
template <class T>
T* MemberControl(wxWindow* parent, const std::string& member) {
    T* control = wxTestFindChild<T>(parent, [&](T* candidate) {
        const auto* validator = dynamic_cast<wxFWValidator*>(candidate->GetValidator());
        return validator != nullptr && validator->GetMember()->GetName() == member;
    });
    EXPECT_NE(control, nullptr) << member;
    return control;
}

// The radio button of the member for the value name.
inline wxRadioButton* RadioButton(wxWindow* parent, const std::string& member, const std::string& valueName) {
    auto* radio = wxTestFindChild<wxRadioButton>(parent, [&](wxRadioButton* candidate) {
        const auto* validator = dynamic_cast<wxFWRadioButtonValidator*>(candidate->GetValidator());
        return validator != nullptr && validator->GetMember()->GetName() == member &&
               validator->GetValueName() == valueName;
    });
    EXPECT_NE(radio, nullptr) << member << " " << valueName;
    return radio;
}

template <class Event>
void Send(wxWindow* control, Event& event) {
    event.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(event);
}

// Typing and leaving the field, as the user does before pressing a button.
inline void Type(wxTextCtrl* field, const std::string& text) {
    ASSERT_NE(field, nullptr);
    field->SetValue(wxString::FromUTF8(text));
    wxFocusEvent left(wxEVT_KILL_FOCUS, field->GetId());
    Send(field, left);
}

inline void Tick(wxCheckBox* box, bool on) {
    ASSERT_NE(box, nullptr);
    box->SetValue(on);
    wxCommandEvent click(wxEVT_CHECKBOX, box->GetId());
    click.SetInt(on ? 1 : 0);
    Send(box, click);
}

inline void Choose(wxRadioButton* radio) {
    ASSERT_NE(radio, nullptr);
    radio->SetValue(true);
    wxCommandEvent click(wxEVT_RADIOBUTTON, radio->GetId());
    click.SetInt(1);
    Send(radio, click);
}

inline std::string Text(wxTextCtrl* field) {
    return field != nullptr ? field->GetValue().utf8_string() : std::string("<no field>");
}

inline void Next(VelsumWizard& wizard) {
    wxTestClick(wizard.GetForwardButton());
}

inline void Back(VelsumWizard& wizard) {
    wxTestClick(wizard.GetBackButton());
}

inline void Cancel(VelsumWizard& wizard) {
    wxTestClick(
        wxTestFindChild<wxButton>(&wizard, [](wxButton* button) { return button->GetId() == wxID_CANCEL; }));
}

inline wxWindow* CurrentPage(const VelsumWizard& wizard) {
    return wizard.GetCurrentPageIndex() < wizard.GetPages().size()
               ? wizard.GetPages()[wizard.GetCurrentPageIndex()]
               : nullptr;
}

// Pumps events until the condition holds; false when it did not within half a minute, which a
// step of the window manager takes at most even on a busy machine.
inline bool WaitUntil(const std::function<bool()>& condition) {
    return wxTestPumpUntil(condition);
}

// Under a window manager, once the wizard of that title is the active window and a control of it
// has the keyboard: each of the real Tabs from that control moves the keyboard on to a control,
// which shows that it has the keyboard, never to a text or a panel, which show nothing.
inline void ExpectTabReachesOnlyControls(const std::string& title, int tabs) {
    wxTestScreenWindow shown;
    ASSERT_TRUE(WaitUntil([&title, &shown] { return wxTestFindScreenWindow(title, shown) && shown.active; }))
        << title;
    ASSERT_TRUE(WaitUntil([] { return wxWindow::FindFocus() != nullptr; })) << "nothing has the keyboard";
    wxUIActionSimulator input;
    for (int tab = 1; tab <= tabs; ++tab) {
        wxWindow* const before = wxWindow::FindFocus();
        input.Char(WXK_TAB);
        // The page has more than one stop: the Tab was handled once the keyboard moved.
        EXPECT_TRUE(WaitUntil([before] { return wxWindow::FindFocus() != before; })) << "Tab " << tab;
        wxWindow* focus = wxWindow::FindFocus();
        EXPECT_NE(dynamic_cast<wxControl*>(focus), nullptr)
            << "Tab " << tab << " reached "
            << (focus != nullptr ? wxStringToStd(focus->GetClassInfo()->GetClassName()) : "nothing");
    }
}

// A fresh HOME (the data folder below it), a top frame, the boxes answered, and the controller
// made on request.
class WizardTest : public wxGuiTest {
protected:
    WizardTest() {
        // The schema and the pictures are registered once per process, as the program does.
        static const bool registered = [] {
            ArchiveRegisterClasses();
            RegisterImages();
            wxImageRegistry& registry = wxGetImageRegistry();
            registry.AddAlias("velsum96x96", "ProductLogo");
            registry.AddAlias("velsum32x32", "ProductSmallLogo");
            return true;
        }();
        (void)registered;
    }

    void SetUp() override {
        tree.MakeDirectory("home");
        tree.MakeDirectory("backup");
        frame = new CommandFrame;
        wxTheApp->SetTopWindow(frame);
        frame->Show();
        hook.Register();
    }

    void TearDown() override {
        hook.Unregister();
        data.reset();
        ArchiveCancelFlag = false;
        wxGuiTest::TearDown();
    }

    VelsumData& Controller() {
        data = std::make_unique<VelsumData>(&view);
        return *data;
    }

    // A file of the data folder, or "<missing>".
    std::string DataFile(const std::string& name) const {
        const std::string relative = "home/.config/Velsum/" + name;
        return tree.Exists(relative) ? tree.Read(relative) : std::string("<missing>");
    }

    TempTree tree;
    ScopedEnvironment home{"HOME", tree.Path("home")};
    ScopedEnvironment config{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnvironment services{"FW_SERVICE_ROOT", tree.Path("services")};
    ScriptedWindowView view;
    BoxHook hook;
    CommandFrame* frame = nullptr;
    std::unique_ptr<VelsumData> data;
};

}  // namespace wizard_test
