// Menus, toolbars and buttons made from command ids through the command table.
#include <wx/accel.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/tooltip.h>
#include <wx/uiaction.h>

#include <string>

#include "FWException.h"
#include "ui_test_app.h"
#include "ui_test_images.h"
#include "wxCommandTable.h"
#include "wxImageRegistry.h"

namespace {

// The test ids begin at 20001 and follow on one by one; every command id the tests below use comes
// from this list, and 1 is deliberately left out of it.
enum {
    kRunOnce = 20001,
    kExit,
    kHelpContents,
    kStopRun,
    kSave,
    kShowLog,
    kAutoRefresh,
    kNoImage,
    kPlain,
};

// Command rows as the program writes them; images exist for some at 24 x 24 and 16 x 16.
wxCommandTable MakeTable() {
    // Rows are keyed by id; the arguments are the image name, menu label, short help, long help
    // and accelerator text. The tests below show that the trailing 1 on AutoRefresh makes a check
    // item, and that Save's extra trailing 1 keeps its menu image away.
    wxCommandTable table;
    // The accelerator texts differ in case and form ("CTRL-R", "Alt-X", "F1", "ESC"), and the menu
    // test expects them to become wxACCEL_CTRL with 'R', wxACCEL_ALT with 'X', and plain F1 and
    // Escape.
    table.AddCommand(kRunOnce, wxCommandInfo("TestRunOnce", "Run &Once", "Run once",
                                             "Runs the selected archive now", "CTRL-R"));
    table.AddCommand(kExit, wxCommandInfo("TestExit", "E&xit", "Exit", "Ends the program", "Alt-X"));
    table.AddCommand(kHelpContents,
                     wxCommandInfo("TestHelp", "&Contents", "Help", "Shows the help's contents", "F1"));
    table.AddCommand(kStopRun, wxCommandInfo("TestStop", "&Stop", "Stop", "Stops the run", "ESC"));
    table.AddCommand(kSave, wxCommandInfo("TestSave", "&Save", "Save", "Saves the settings", "CTRL-S", 0, 1));
    table.AddCommand(kShowLog, wxCommandInfo("TestLog", "Show &Log", "Log", "Shows the program log", ""));
    table.AddCommand(kAutoRefresh,
                     wxCommandInfo("TestRefresh", "&Auto Refresh", "Refresh", "Refreshes the views", "", 1));
    table.AddCommand(kNoImage, wxCommandInfo("TestNothing", "&Nothing", "Nothing", "Has no image", ""));
    table.AddCommand(kPlain,
                     wxCommandInfo("TestPlain", "&Plain", "Plain", "A check item without image", "", 1));
    return table;
}

// Images go into the shared registry under the command's image name followed by the size, for
// example TestRefresh plus 16x16. Each test therefore sees them only after SetUp has run.
void RegisterCommandImages() {
    wxImageRegistry& images = wxGetImageRegistry();
    const std::string green24 = TestPictureData(TestPicture(24, 24, 0, 160, 0));
    const std::string green16 = TestPictureData(TestPicture(16, 16, 0, 160, 0));
    images.SetImageData("TestRunOnce24x24", green24);  // only at the toolbar's size
    // The key is lower case while the row's image name is TestExit, yet the menu test expects a 16
    // x 16 picture for Exit, so the lookup must not depend on case.
    images.SetImageData("testexit16x16", green16);
    images.SetImageData("TestSave16x16", green16);     // but the row asks for no menu image
    images.SetImageData("TestRefresh16x16", green16);  // a check item
    images.SetImageData("TestRefresh24x24", green24);
}

class CommandTableTest : public wxGuiTest {
protected:
    // The images are registered again before each test, so no test depends on the order in which
    // the tests run.
    void SetUp() override { RegisterCommandImages(); }
};

TEST_F(CommandTableTest, MenuItemsCarryLabelHelpKindAndAccelerator) {
    const wxCommandTable table = MakeTable();
    wxMenu menu;
    for (int id : {kRunOnce, kExit, kHelpContents, kStopRun, kSave, kShowLog, kAutoRefresh}) {
        // The last argument is true only for kRunOnce; none of the checks below depends on it.
        table.AppendMenuItem(&menu, id, wxSize(16, 16), id == kRunOnce);
    }
    ASSERT_EQ(menu.GetMenuItemCount(), 7u);
    struct Case {
        int id;
        const char* label;
        const char* help;
        int flags;
        int key;
        bool check;
    };
    const Case cases[] = {
        {kRunOnce, "Run &Once", "Runs the selected archive now", wxACCEL_CTRL, 'R', false},
        {kExit, "E&xit", "Ends the program", wxACCEL_ALT, 'X', false},
        {kHelpContents, "&Contents", "Shows the help's contents", wxACCEL_NORMAL, WXK_F1, false},
        {kStopRun, "&Stop", "Stops the run", wxACCEL_NORMAL, WXK_ESCAPE, false},
        {kSave, "&Save", "Saves the settings", wxACCEL_CTRL, 'S', false},
        {kShowLog, "Show &Log", "Shows the program log", 0, 0, false},
        {kAutoRefresh, "&Auto Refresh", "Refreshes the views", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        wxMenuItem* item = menu.FindItem(c.id);
        ASSERT_NE(item, nullptr);
        // A menu label with an accelerator carries the key text after a tab, so only the part
        // before the tab is compared with the row's label.
        EXPECT_EQ(item->GetItemLabel().BeforeFirst('\t'), c.label);
        EXPECT_EQ(item->GetHelp(), c.help);
        EXPECT_EQ(item->IsCheckable(), c.check);
        // wxMenuItem::GetAccel returns a newly allocated entry, or null when there is none, and
        // the caller owns it; the unique_ptr frees it.
        std::unique_ptr<wxAcceleratorEntry> accelerator(item->GetAccel());
        if (c.key == 0) {
            EXPECT_EQ(accelerator, nullptr);
            // Without an accelerator the whole label, tab part included, must equal the row's
            // label, so no empty key text may be appended.
            EXPECT_EQ(item->GetItemLabel(), c.label);
        } else {
            ASSERT_NE(accelerator, nullptr);
            EXPECT_EQ(accelerator->GetFlags(), c.flags);
            EXPECT_EQ(accelerator->GetKeyCode(), c.key);
        }
    }
}

TEST_F(CommandTableTest, MenuImagesOnlyWhereTheRegistryHoldsTheAskedSize) {
    const wxCommandTable table = MakeTable();
    wxMenu menu;
    for (int id : {kRunOnce, kExit, kSave, kAutoRefresh, kPlain, kNoImage}) {
        table.AppendMenuItem(&menu, id, wxSize(16, 16), false);
    }
    // RunOnce exists at 24 x 24 only; Save asks for none; check items keep the system's mark.
    EXPECT_FALSE(menu.FindItem(kRunOnce)->GetBitmap().IsOk());
    const wxBitmap exitBitmap = menu.FindItem(kExit)->GetBitmap();
    ASSERT_TRUE(exitBitmap.IsOk());
    EXPECT_EQ(exitBitmap.GetSize(), wxSize(16, 16));
    EXPECT_FALSE(menu.FindItem(kSave)->GetBitmap().IsOk());
    // AutoRefresh has a 16 x 16 image registered, yet it is a check item, and those keep the
    // toolkit's own check mark instead of a picture.
    EXPECT_FALSE(menu.FindItem(kAutoRefresh)->GetBitmap().IsOk());
    EXPECT_TRUE(menu.FindItem(kAutoRefresh)->IsCheckable());
    EXPECT_FALSE(menu.FindItem(kPlain)->GetBitmap().IsOk());
    EXPECT_FALSE(menu.FindItem(kNoImage)->GetBitmap().IsOk());
}

TEST_F(CommandTableTest, ToolsAlwaysHaveAPictureAndItsGreyForm) {
    const wxCommandTable table = MakeTable();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tools");
    wxToolBar* toolbar = frame->CreateToolBar();
    toolbar->SetToolBitmapSize(wxSize(24, 24));
    for (int id : {kRunOnce, kAutoRefresh, kNoImage}) {
        table.AddTool(toolbar, id, wxSize(24, 24));
    }
    toolbar->Realize();
    frame->Show();
    // The frame is shown and events are pumped so the toolbar is fully realized before its tools
    // are read back.
    wxTestPump(50);

    const wxToolBarToolBase* runOnce = toolbar->FindById(kRunOnce);
    ASSERT_NE(runOnce, nullptr);
    EXPECT_EQ(runOnce->GetLabel(), "Run &Once");
    EXPECT_EQ(runOnce->GetShortHelp(), "Run once");
    EXPECT_EQ(runOnce->GetLongHelp(), "Runs the selected archive now");
    EXPECT_EQ(runOnce->GetKind(), wxITEM_NORMAL);
    const wxImage normal = runOnce->GetNormalBitmap().ConvertToImage();
    ASSERT_EQ(normal.GetSize(), wxSize(24, 24));
    // The registered picture is a flat colour with red 0, green 160 and blue 0, so any inner pixel
    // must read green 160.
    EXPECT_EQ(normal.GetGreen(5, 5), 160);
    const wxImage disabled = runOnce->GetDisabledBitmap().ConvertToImage();
    ASSERT_EQ(disabled.GetSize(), wxSize(24, 24));
    // 160 x 0.587 = 93.9: the grey form of the green picture.
    EXPECT_EQ(disabled.GetRed(5, 5), 94);
    // The grey form has equal channels, so red reads 94 as well, although the source pixel's red
    // is 0.
    EXPECT_EQ(disabled.GetGreen(5, 5), 94);

    EXPECT_EQ(toolbar->FindById(kAutoRefresh)->GetKind(), wxITEM_CHECK);

    // No image of the command at all: the missing-image picture at the toolbar's size.
    const wxToolBarToolBase* nothing = toolbar->FindById(kNoImage);
    ASSERT_NE(nothing, nullptr);
    // Even with no registered image, the tool gets normal and disabled bitmaps at the toolbar's
    // size instead of none.
    EXPECT_EQ(nothing->GetNormalBitmap().GetSize(), wxSize(24, 24));
    EXPECT_EQ(nothing->GetDisabledBitmap().GetSize(), wxSize(24, 24));
}

TEST_F(CommandTableTest, ButtonsHaveTheLabelAndTheLongHelpAsTip) {
    const wxCommandTable table = MakeTable();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "buttons");
    wxButton* button = table.CreateButton(frame, kRunOnce);
    EXPECT_EQ(button->GetId(), kRunOnce);
    EXPECT_EQ(button->GetParent(), frame);
    EXPECT_EQ(button->GetLabel(), "Run &Once");
    EXPECT_EQ(button->GetName(), "button");
    ASSERT_NE(button->GetToolTip(), nullptr);
    EXPECT_EQ(button->GetToolTip()->GetTip(), "Runs the selected archive now");
    // The button takes no image, although kRunOnce has a 24 x 24 one registered.
    EXPECT_FALSE(button->GetBitmap().IsOk());
}

TEST_F(CommandTableTest, AnIdTheTableDoesNotHoldIsAnInternalError) {
    const wxCommandTable table = MakeTable();
    wxMenu menu;
    // An unknown id throws FWEInternal before anything is appended, so the menu stays empty.
    EXPECT_THROW(table.AppendMenuItem(&menu, 1, wxSize(16, 16), false), FWEInternal);
    EXPECT_EQ(menu.GetMenuItemCount(), 0u);
}

// A window with menus and a toolbar made from the table, as the program builds its own.
class CommandFrame : public wxFrame {
public:
    // The window is built as the program builds its own: File and View menus from the table,
    // separators between them, and a toolbar realized at 24 x 24. Every command then reaches the
    // frame as a wxEVT_MENU event.
    explicit CommandFrame(const wxCommandTable& table) : wxFrame(nullptr, wxID_ANY, "Velsum") {
        auto* file = new wxMenu;
        table.AppendMenuItem(file, kRunOnce, wxSize(16, 16), true);
        table.AppendMenuItem(file, kSave, wxSize(16, 16), false);
        file->AppendSeparator();
        table.AppendMenuItem(file, kExit, wxSize(16, 16), false);
        auto* view = new wxMenu;
        table.AppendMenuItem(view, kAutoRefresh, wxSize(16, 16), false);
        table.AppendMenuItem(view, kShowLog, wxSize(16, 16), false);
        auto* bar = new wxMenuBar;
        bar->Append(file, "&File");
        bar->Append(view, "&View");
        SetMenuBar(bar);
        wxToolBar* toolbar = CreateToolBar();
        toolbar->SetToolBitmapSize(wxSize(24, 24));
        table.AddTool(toolbar, kRunOnce, wxSize(24, 24));
        table.AddTool(toolbar, kAutoRefresh, wxSize(24, 24));
        toolbar->AddSeparator();
        table.AddTool(toolbar, kNoImage, wxSize(24, 24));
        toolbar->Realize();
        // Each menu event, whether from a menu item, an accelerator or a tool, appends its id, so
        // the test can see both which commands arrived and how many times.
        Bind(wxEVT_MENU, [this](wxCommandEvent& event) { received.push_back(event.GetId()); });
    }
    // Filled on the GUI thread by the handler bound above, and read by the test after pumping.
    std::vector<int> received;
};

TEST_F(CommandTableTest, AnAcceleratorOfTheTableSendsItsCommandToTheWindow) {
    const wxCommandTable table = MakeTable();
    auto* frame = new CommandFrame(table);
    // The client size is given in DIP so that the screenshot and the pointer position scale with
    // the display.
    frame->SetClientSize(frame->FromDIP(wxSize(420, 160)));
    frame->Show();
    frame->Raise();
    wxTestPump(100);
    wxTestSaveScreenshot(frame, "command_table_frame");
    // Keys typed on the (virtual) keyboard while the pointer rests on the window.
    wxUIActionSimulator keyboard;
    // The pointer is moved to the middle of the client area, so the simulated keys go to this
    // frame.
    keyboard.MouseMove(frame->GetScreenRect().GetPosition() + frame->GetClientSize() / 2);
    wxTestPump(50);
    keyboard.Char('r', wxMOD_CONTROL);
    // The loop waits at most 100 x 20 ms = 2 s and stops as soon as an event arrives.
    for (int i = 0; i < 100 && frame->received.empty(); ++i) {
        wxTestPump(20);
    }
    // Ctrl+R must yield exactly one kRunOnce: a second event, for example from the toolbar, would
    // fail this check.
    EXPECT_EQ(frame->received, std::vector<int>{kRunOnce});
}

}  // namespace
