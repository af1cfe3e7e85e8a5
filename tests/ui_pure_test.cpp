// The toolkit layer's logic that needs no display: the notification bridge, the text-fitting
// rules over measured widths, the command and image tables, the answers of the message boxes,
// text conversion and the help book's place. Runs on wxBase alone, without DISPLAY.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FWNotification.h"
#include "wxCommandTable.h"
#include "wxFWNotification.h"
#include "wxFWString.h"
#include "wxHelpBook.h"
#include "wxImageRegistry.h"
#include "wxMessageBoxes.h"
#include "wxTextFit.h"

namespace {

using namespace std::chrono_literals;

// ---- Notification bridge ----

// Stands in for a window: a plain event handler whose table takes the notifications. The GUI
// thread's loop empties the queues through the application object, as wxTheApp does here.
class Receiver : public wxEvtHandler {
public:
    // The handler is bound at construction, so every notification event queued to this object
    // reaches OnNotification.
    Receiver() { Bind(wxEVT_FW_NOTIFICATION, &Receiver::OnNotification, this); }
    void OnNotification(wxFWNotificationEvent& event) {
        // Each handled event must run on the thread that built the receiver, which is the thread
        // that calls ProcessPendingEvents.
        EXPECT_EQ(std::this_thread::get_id(), guiThread);
        received.push_back(event.GetNotification());
    }
    // This is captured when the receiver is constructed, on the test's own thread.
    const std::thread::id guiThread = std::this_thread::get_id();
    std::vector<FWNotification> received;
};

TEST(NotificationBridge, AWorkersNotificationsArriveOnTheGuiThreadInOrder) {
    Receiver receiver;
    FWPublisher publisher;
    wxFWNotificationForwarder forwarder;
    // The target is set before subscribing; the test at 307 shows that a forwarder without a
    // target queues nothing.
    forwarder.m_target = &receiver;
    publisher.Subscribe(&forwarder);
    const std::vector<FWNotification> sent = {
        FWNotification("started", 0, FWNotificationSeverity::Event),
        FWNotification("update found: <b>3.7</b>", 1, FWNotificationSeverity::Info),
        FWNotification("", 2, FWNotificationSeverity::Error),
    };
    // Publish is called from a second thread, so the forwarder can only queue events for the GUI
    // thread, not handle them.
    std::thread worker([&] {
        for (const FWNotification& notification : sent) {
            publisher.Publish(notification);
        }
    });
    // Joining first guarantees all three notifications are published before the queue is
    // inspected.
    worker.join();
    // Nothing is handled on the worker: the events wait in the queue.
    EXPECT_TRUE(receiver.received.empty());
    // Draining the queue here delivers the events in publishing order, carrying text, code and
    // severity unchanged.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(receiver.received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(receiver.received[i].GetText(), sent[i].GetText());
        EXPECT_EQ(receiver.received[i].GetCode(), sent[i].GetCode());
        EXPECT_EQ(receiver.received[i].GetSeverity(), sent[i].GetSeverity());
    }
}

TEST(NotificationBridge, ManyNotificationsKeepTheirOrder) {
    Receiver receiver;
    FWPublisher publisher;
    wxFWNotificationForwarder forwarder;
    forwarder.m_target = &receiver;
    publisher.Subscribe(&forwarder);
    constexpr int kCount = 500;
    std::thread worker([&] {
        for (int i = 0; i < kCount; ++i) {
            publisher.PublishCode(i);
        }
    });
    // The GUI thread empties the queue while the worker still fills it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The 20 s deadline bounds the loop if events are lost; the size check after it then reports
    // the shortfall.
    while (receiver.received.size() < static_cast<size_t>(kCount) &&
           std::chrono::steady_clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(1ms);
    }
    worker.join();
    // This catches events queued after the loop's last pass.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(receiver.received.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) {
        // The codes arrive as 0 through 499 in sequence, so no reordering happened while the queue
        // was drained concurrently.
        EXPECT_EQ(receiver.received[i].GetCode(), i);
    }
}

TEST(NotificationBridge, WithoutATargetNothingIsQueued) {
    Receiver receiver;
    FWPublisher publisher;
    wxFWNotificationForwarder forwarder;
    publisher.Subscribe(&forwarder);
    publisher.PublishCode(2);
    wxTheApp->ProcessPendingEvents();
    EXPECT_TRUE(receiver.received.empty());
}

TEST(NotificationBridge, ADeletedForwarderPassesNothingOn) {
    Receiver receiver;
    FWPublisher publisher;
    auto forwarder = std::make_unique<wxFWNotificationForwarder>();
    forwarder->m_target = &receiver;
    publisher.Subscribe(forwarder.get());
    publisher.PublishCode(0);
    // Deleting the forwarder removes its subscription from the publisher, as HasSubscribers
    // confirms.
    forwarder.reset();
    EXPECT_FALSE(publisher.HasSubscribers());
    publisher.PublishCode(2);
    wxTheApp->ProcessPendingEvents();
    // The event for code 0 was queued before the deletion and is still delivered; code 2 went to
    // no one.
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].GetCode(), 0);
}

TEST(NotificationBridge, AForwarderDeletedWhileAWorkerPublishesIsNeverCalledAfterwards) {
    // The worker publishes without pause; the GUI thread replaces the forwarder again and again,
    // as the update check does with the forwarder of an earlier check.
    Receiver receiver;
    FWPublisher publisher;
    std::atomic<bool> stop{false};
    std::atomic<int> published{0};
    // The worker publishes without pause until stop is set, so publishing overlaps every
    // forwarder's creation and deletion.
    std::thread worker([&] {
        while (!stop) {
            publisher.PublishCode(1);
            ++published;
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto forwarder = std::make_unique<wxFWNotificationForwarder>();
        forwarder->m_target = &receiver;
        publisher.Subscribe(forwarder.get());
        // This gives the worker a moment to publish into the live forwarder before it is deleted.
        std::this_thread::sleep_for(50us);
        forwarder.reset();
        wxTheApp->ProcessPendingEvents();
    }
    stop = true;
    worker.join();
    wxTheApp->ProcessPendingEvents();
    // With no forwarder left, a further publish must add nothing to what the receiver has already
    // collected.
    const size_t before = receiver.received.size();
    publisher.PublishCode(3);
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(receiver.received.size(), before);
    // This proves the worker really ran, so the race was exercised.
    EXPECT_GT(published.load(), 0);
}

TEST(NotificationBridge, TheEventIsItsOwnTypeAndCopiesItsNotification) {
    EXPECT_NE(wxEVT_FW_NOTIFICATION, wxEVT_NULL);
    const wxFWNotificationEvent empty;
    // A default event carries the notification type, id 0, is not a command event, and holds an
    // empty Info notification with code 0.
    EXPECT_EQ(empty.GetEventType(), wxEVT_FW_NOTIFICATION);
    EXPECT_EQ(empty.GetId(), 0);
    EXPECT_FALSE(empty.IsCommandEvent());
    EXPECT_EQ(empty.GetNotification().GetText(), "");
    EXPECT_EQ(empty.GetNotification().GetCode(), 0);
    EXPECT_EQ(empty.GetNotification().GetSeverity(), FWNotificationSeverity::Info);

    wxFWNotificationEvent event(FWNotification("finished", 2, FWNotificationSeverity::Warning));
    event.SetTimestamp(1234);
    // Clone must keep the derived type, the timestamp and the whole notification.
    const std::unique_ptr<wxEvent> clone(event.Clone());
    auto* copy = dynamic_cast<wxFWNotificationEvent*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetEventType(), wxEVT_FW_NOTIFICATION);
    EXPECT_EQ(copy->GetTimestamp(), 1234);
    EXPECT_EQ(copy->GetNotification().GetText(), "finished");
    EXPECT_EQ(copy->GetNotification().GetCode(), 2);
    EXPECT_EQ(copy->GetNotification().GetSeverity(), FWNotificationSeverity::Warning);

    // Known to the toolkit by name, with a default constructor.
    const wxClassInfo* info = wxClassInfo::FindClass("wxFWNotificationEvent");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->IsKindOf(wxCLASSINFO(wxEvent)));
    const std::unique_ptr<wxObject> made(info->CreateObject());
    EXPECT_NE(dynamic_cast<wxFWNotificationEvent*>(made.get()), nullptr);
}

// ---- Text fitting over measured widths ----

// Widths of a made-up font: "a", "b", "c" and "W" are wide, the rest narrow.
int CharacterWidth(wxUniChar c) {
    // In this made-up font "..." measures 2+2+2 = 6, while the ellipsis width passed to the
    // function is 3.
    switch (c.GetValue()) {
        case 'a':
        case 'b':
        case 'c':
            return 10;
        case 'W':
            return 9;
        default:
            return 2;
    }
}

wxArrayInt Extents(const wxString& text) {
    // Each entry is the running width up to and including that character, so "ab" gives {10, 20}
    // and the last entry is the whole width.
    wxArrayInt extents;
    int sum = 0;
    for (wxUniChar c : text) {
        sum += CharacterWidth(c);
        extents.push_back(sum);
    }
    return extents;
}

int Width(const wxString& text) {
    const wxArrayInt extents = Extents(text);
    return extents.empty() ? 0 : extents.back();
}

constexpr int kEllipsisWidth = 3;  // of "..."

wxString Ellipsize(const wxString& text, int width) {
    // '/' is the separator between the path components that may be dropped whole.
    return wxEllipsizeExtents(text, Extents(text), kEllipsisWidth, width, '/');
}

// Every distinct result while the width shrinks one pixel at a time.
std::vector<wxString> ShrinkingForms(const wxString& text, int lowestWidth) {
    std::vector<wxString> forms;
    // The loop starts two pixels above the full width, so the first form is the untouched text,
    // and it keeps only forms that differ from the previous one.
    for (int width = Width(text) + 2; width >= lowestWidth; --width) {
        const wxString form = Ellipsize(text, width);
        if (forms.empty() || forms.back() != form) {
            forms.push_back(form);
        }
    }
    return forms;
}

TEST(Ellipsize, APathLosesWholeComponentsFirstThenCharacters) {
    // The full width is 58: C, ':' and each '/' are 2, a, b and c are 10, and "file.txt" is 16.
    // Dropping "a" for the 3-wide ellipsis gives 51. Once only the file name is left, characters
    // go from the front, down to "...t".
    const std::vector<wxString> expected = {
        "C:/a/b/c/file.txt",
        "C:/.../b/c/file.txt",
        "C:/.../c/file.txt",
        "C:/.../file.txt",
        "C:.../file.txt",
        "C.../file.txt",
        ".../file.txt",
        "...file.txt",
        "...ile.txt",
        "...le.txt",
        "...e.txt",
        "....txt",
        "...txt",
        "...xt",
        "...t",
    };
    EXPECT_EQ(ShrinkingForms("C:/a/b/c/file.txt", -20), expected);
}

TEST(Ellipsize, EveryFormFitsWhileAnythingCanStillGo) {
    for (const wxString text : {"/home/user/archive/file.txt", "C:/a/b/c/file.txt", "abcWWWabc", "/x"}) {
        for (int width = Width(text); width >= -5; --width) {
            const wxString form = Ellipsize(text, width);
            const wxString last = wxString("...") + text.Last();
            if (form != last) {
                // Width(form) counts "..." as 6, so 6 is subtracted and the ellipsis's 3 added
                // back to get the width the function worked with. Only the final "..." plus last
                // character may exceed the limit.
                EXPECT_LE(Width(form) - Width("...") + kEllipsisWidth, width) << form << " at " << width;
            }
        }
    }
}

TEST(Ellipsize, TextThatFitsOrIsEmptyStaysAsItIs) {
    EXPECT_EQ(Ellipsize("/a/b", Width("/a/b")), "/a/b");
    EXPECT_EQ(Ellipsize("", 0), "");
    EXPECT_EQ(Ellipsize("", -4), "");
}

TEST(Ellipsize, TextWithoutSeparatorsLosesItsStartAndKeepsTheLastCharacter) {
    const std::vector<wxString> expected = {"abcdef", "...bcdef", "...cdef", "...def", "...ef", "...f"};
    EXPECT_EQ(ShrinkingForms("abcdef", -10), expected);
}

TEST(Ellipsize, ATrailingSeparatorIsNoPlaceToDropComponents) {
    // The empty component after the trailing '/' is not dropped, so "def" is never removed while
    // "C:" is kept. The second form drops "abc", and the last is ".../".
    const std::vector<wxString> forms = ShrinkingForms("C:/abc/def/", -10);
    ASSERT_GE(forms.size(), 3u);
    EXPECT_EQ(forms[1], "C:/.../def/");
    EXPECT_EQ(forms.back(), ".../");
    for (const wxString& form : forms) {
        EXPECT_NE(form, "C:/.../");
    }
}

TEST(Ellipsize, EndsForEveryWidthEvenBelowTheEllipsis) {
    // Even INT_MIN returns the shortest form "...t" without overflowing. A lone "x" is 2 wide and
    // fits from width 2 upward.
    for (int width : {kEllipsisWidth + 1, kEllipsisWidth, 1, 0, -1, -1000, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(Ellipsize("/home/user/file.txt", width), "...t");
        EXPECT_EQ(Ellipsize("x", width), width >= 2 ? "x" : "...x");
    }
}

// The width is unsigned, so a negative width passed in becomes a very large limit.
wxString Wrap(const wxString& text, unsigned width, bool breakWords) {
    return wxWrapExtents(text, Extents(text), width, breakWords);
}

TEST(Wrap, LinesBreakAtWhiteSpaceThatIsDropped) {
    // "xx xx xx" with narrow characters: 2 pixels each.
    EXPECT_EQ(Wrap("xx xx xx", 100, false), "xx xx xx");
    // "xx xx" is exactly 10 wide and fits. The space at each break is dropped, not carried into
    // the next line; a tab is treated the same way.
    EXPECT_EQ(Wrap("xx xx xx", 10, false), "xx xx\nxx");
    EXPECT_EQ(Wrap("xx xx xx", 4, false), "xx\nxx\nxx");
    EXPECT_EQ(Wrap("xx\txx", 4, false), "xx\nxx");
}

TEST(Wrap, ALineFeedStaysAndStartsTheCountAgain) {
    // Each existing line feed is kept and the width count restarts after it, so "xxxx" (8) fits
    // twice at width 8.
    EXPECT_EQ(Wrap("xxxx\nxxxx", 8, false), "xxxx\nxxxx");
    EXPECT_EQ(Wrap("xx xx\nxx xx", 10, false), "xx xx\nxx xx");
    EXPECT_EQ(Wrap("\n\nxx", 2, false), "\n\nxx");
}

TEST(Wrap, ALongWordStaysWholeUnlessWordsMayBreak) {
    // "abcabc" is 60 wide and goes onto its own line whole. With breaking allowed it splits every
    // 20 pixels: "ab" is 20, while "abc" would be 30.
    EXPECT_EQ(Wrap("xx abcabc xx", 20, false), "xx\nabcabc\nxx");
    EXPECT_EQ(Wrap("abcabc", 20, false), "abcabc");
    EXPECT_EQ(Wrap("abcabc", 20, true), "ab\nca\nbc");
    EXPECT_EQ(Wrap("xx abcabc", 20, true), "xx\nab\nca\nbc");
}

TEST(Wrap, EveryLineFitsWhenWordsMayBreak) {
    const wxString text = "Wax abc cab WWWWWWWW x\nbaWcab a b c W W abcabcabc";
    for (unsigned width = 10; width <= 80; ++width) {
        const wxString wrapped = Wrap(text, width, true);
        size_t start = 0;
        // Using <= also checks the empty line after a trailing line feed.
        while (start <= wrapped.length()) {
            size_t end = wrapped.find('\n', start);
            if (end == wxString::npos) {
                end = wrapped.length();
            }
            const wxString line = wrapped.substr(start, end - start);
            EXPECT_LE(static_cast<unsigned>(Width(line)), width) << "'" << line << "' at " << width;
            start = end + 1;
        }
    }
}

TEST(Wrap, ANegativeWidthNeverWrapsAndTinyWidthsEnd) {
    // static_cast<unsigned>(-1) is the largest unsigned value, so nothing wraps. At width 0 each
    // line still takes one character, so wrapping ends.
    EXPECT_EQ(Wrap("xx xx xx", static_cast<unsigned>(-1), true), "xx xx xx");
    EXPECT_EQ(Wrap("abc", 0, true), "a\nb\nc");
    EXPECT_EQ(Wrap("a b", 0, false), "a\nb");
    EXPECT_EQ(Wrap("", 0, true), "");
}

TEST(Wrap, CharactersBeyondAsciiAreOrdinaryLetters) {
    // A no-break space (U+00A0) is no place to break.
    EXPECT_EQ(Wrap(wxString::FromUTF8("xx\xC2\xA0xx"), 4, false), wxString::FromUTF8("xx\xC2\xA0xx"));
}

// ---- Command table ----

TEST(CommandTableRows, TheFirstRowUnderAnIdStays) {
    wxCommandTable table;
    // A second row under an existing id is ignored, for commands and menus alike. An unset kind,
    // flag and menu data all read 0.
    table.AddCommand(7, wxCommandInfo("RunOnce", "Run &Once", "Run", "Runs now", "F5"));
    table.AddCommand(7, wxCommandInfo("Other", "&Other", "", "", ""));
    table.AddMenu(1, wxMenuInfo("FileMenu", "&File"));
    table.AddMenu(1, wxMenuInfo("EditMenu", "&Edit"));
    const wxCommandInfo* row = table.FindCommand(7);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_name, "RunOnce");
    EXPECT_EQ(row->m_label, "Run &Once");
    EXPECT_EQ(row->m_shortHelp, "Run");
    EXPECT_EQ(row->m_longHelp, "Runs now");
    EXPECT_EQ(row->m_accelerator, "F5");
    EXPECT_EQ(row->m_kind, 0);
    EXPECT_EQ(row->m_noMenuBitmap, 0);
    EXPECT_EQ(table.FindCommand(8), nullptr);
    ASSERT_NE(table.FindMenu(1), nullptr);
    EXPECT_EQ(table.FindMenu(1)->m_name, "FileMenu");
    EXPECT_EQ(table.FindMenu(1)->m_label, "&File");
    EXPECT_EQ(table.FindMenu(1)->m_data, 0);
}

TEST(CommandTableRows, KindComesBeforeTheFlagInTheConstructor) {
    const wxCommandInfo row("Refresh", "&Refresh", "", "", "", 1, 1);
    EXPECT_EQ(row.m_kind, 1);
    EXPECT_EQ(row.m_noMenuBitmap, 1);
    const wxCommandInfo copy = row;
    EXPECT_EQ(copy.m_name, "Refresh");
}

TEST(CommandTableRows, TheMenuTextAddsTheAcceleratorAfterATab) {
    // An empty accelerator adds no tab.
    EXPECT_EQ(wxCommandInfo("Exit", "E&xit", "", "", "Alt-X").GetMenuText(), "E&xit\tAlt-X");
    EXPECT_EQ(wxCommandInfo("Log", "Show &Log", "", "", "").GetMenuText(), "Show &Log");
}

TEST(CommandTableRows, TheProgramHasOneTable) {
    // Both calls return the same object, so the whole program shares one table.
    EXPECT_EQ(&wxGetCommandTable(), &wxGetCommandTable());
}

// ---- Image registry ----

TEST(ImageRegistryNames, TheSizeIsPartOfTheNameUnlessItIsZero) {
    struct Case {
        const char* base;
        wxSize size;
        const char* name;
    };
    // The size is appended as "WxH" unless both parts are zero. One zero part, or negative parts,
    // still appear as they are.
    const Case cases[] = {
        {"rule_success", wxSize(16, 16), "rule_success16x16"},
        {"RunOnce", wxSize(24, 24), "RunOnce24x24"},
        {"ProductLogo", wxSize(0, 0), "ProductLogo"},
        {"clock", wxSize(16, 0), "clock16x0"},
        {"clock", wxSize(0, 16), "clock0x16"},
        {"clock", wxSize(-1, -1), "clock-1x-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wxImageRegistry::MakeImageName(c.base, c.size), c.name);
    }
}

TEST(ImageRegistryNames, NamesAreComparedWithoutRegardToCase) {
    wxImageRegistry registry;
    // Names ignore case both when stored and when looked up; storing under a name that differs
    // only in case replaces the data. A missing name reads as empty.
    registry.SetImageData("Rule_Success16x16", "first");
    EXPECT_TRUE(registry.HasImage("rule_success16x16"));
    EXPECT_TRUE(registry.HasImage("RULE_SUCCESS16X16"));
    EXPECT_FALSE(registry.HasImage("rule_success24x24"));
    EXPECT_EQ(registry.GetImageData("rule_SUCCESS16x16"), "first");
    registry.SetImageData("RULE_success16x16", "second");
    EXPECT_EQ(registry.GetImageData("rule_success16x16"), "second");
    EXPECT_EQ(registry.GetImageData("missing16x16"), "");
}

TEST(ImageRegistryNames, AnAliasCopiesWhatItsSourceHoldsAtThatMoment) {
    wxImageRegistry registry;
    registry.SetImageData("folder16x16", "folder");
    // AddAlias takes the source first and the new name second, and copies the data the source
    // holds at that moment.
    registry.AddAlias("Folder16x16", "FolderOpen16x16");
    EXPECT_EQ(registry.GetImageData("folderopen16x16"), "folder");
    // Made before its source is stored: empty, and stays so.
    registry.AddAlias("later16x16", "early16x16");
    EXPECT_TRUE(registry.HasImage("later16x16"));
    EXPECT_TRUE(registry.HasImage("early16x16"));
    registry.SetImageData("later16x16", "picture");
    EXPECT_EQ(registry.GetImageData("early16x16"), "");
    EXPECT_EQ(&wxGetImageRegistry(), &wxGetImageRegistry());
}

// ---- Message box answers ----

TEST(MessageBoxAnswers, EachEndCodeGivesItsStyleBit) {
    // Each known end code maps to its style bit; yes-to-all and no-to-all give 0x100000 and
    // 0x200000. Close, none and any unknown code count as Cancel. The checks below pin the style
    // constants' values.
    const std::map<int, int> cases = {
        {wxID_OK, wxOK},          {wxID_YES, wxYES},       {wxID_NO, wxNO},        {wxID_YESTOALL, 0x100000},
        {wxID_NOTOALL, 0x200000}, {wxID_CANCEL, wxCANCEL}, {wxID_CLOSE, wxCANCEL}, {wxID_NONE, wxCANCEL},
        {-1, wxCANCEL},           {12345, wxCANCEL},
    };
    for (const auto& [endCode, answer] : cases) {
        EXPECT_EQ(wxMessageBoxAnswer(endCode), answer) << endCode;
    }
    EXPECT_EQ(wxOK, 0x4);
    EXPECT_EQ(wxYES, 0x2);
    EXPECT_EQ(wxNO, 0x8);
    EXPECT_EQ(wxCANCEL, 0x10);
    EXPECT_EQ(wxDISPLAY_NEXT_TIME, 0x400000);
}

// ---- Text conversion ----

TEST(TextConversion, Utf8RoundTripsAndOtherBytesSurvive) {
    // Valid UTF-8 round-trips exactly, and so do invalid bytes and a truncated sequence.
    const std::string texts[] = {
        "",
        "plain",
        "Gr\xC3\xBC\xC3\x9F"
        "e",
        "\xE2\x82\xAC 5",
        "\xF0\x9F\x98\x80",
        "bad \xFF\xFE name",
        "half \xC3",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(wxStringToStd(wxStringFromStd(text)), text);
    }
    EXPECT_EQ(wxStringFromStd("Gr\xC3\xBC\xC3\x9F"
                              "e"),
              wxString(L"Gr\u00FC\u00DFe"));
    EXPECT_EQ(wxStringToStd(wxString(L"\u20AC")), "\xE2\x82\xAC");
    // "bad " (4) + one character for 0xFF + " name" (5) = 10, so each invalid byte becomes exactly
    // one character.
    EXPECT_EQ(wxStringFromStd("bad \xFF name").length(), 10u);
}

// ---- Help book ----

TEST(HelpBook, TheFirstFolderThatHoldsTheBookWins) {
    const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "velsum-help-folders";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "program");
    std::filesystem::create_directories(root / "share");
    const std::string program = (root / "program").string() + "/";
    const std::string share = (root / "share").string() + "/";
    // The result is folder plus book name without the ".htb" extension. When no folder holds the
    // book, the first folder is returned; otherwise the first folder in list order that holds it
    // wins.
    EXPECT_EQ(wxFindHelpBook({program, share}, "Velsum"), program + "Velsum");
    std::ofstream(share + "Velsum.htb") << "zip";
    EXPECT_EQ(wxFindHelpBook({program, share}, "Velsum"), share + "Velsum");
    std::ofstream(program + "Velsum.htb") << "zip";
    EXPECT_EQ(wxFindHelpBook({program, share}, "Velsum"), program + "Velsum");
    std::filesystem::remove_all(root);
}

TEST(HelpBook, AProgramFileIsFoundInTheFirstFolderThatHoldsItOrNowhere) {
    const std::filesystem::path root = std::filesystem::path(::testing::TempDir()) / "velsum-program-files";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "program");
    std::filesystem::create_directories(root / "share");
    const std::string program = (root / "program").string() + "/";
    const std::string share = (root / "share").string() + "/";
    // A file found nowhere, or searched for in an empty list, gives an empty string.
    EXPECT_EQ(wxFindProgramFile({program, share}, "Velsum.tip"), "");
    EXPECT_EQ(wxFindProgramFile({}, "Velsum.tip"), "");
    std::ofstream(share + "Velsum.tip") << "tip";
    EXPECT_EQ(wxFindProgramFile({program, share}, "Velsum.tip"), share + "Velsum.tip");
    std::ofstream(program + "Velsum.tip") << "tip";
    EXPECT_EQ(wxFindProgramFile({program, share}, "Velsum.tip"), program + "Velsum.tip");
    // A folder of that name is no file.
    std::filesystem::create_directories(root / "other" / "Velsum.tip");
    // The folder named "Velsum.tip" does not count, so the search goes on to share.
    EXPECT_EQ(wxFindProgramFile({(root / "other").string() + "/", share}, "Velsum.tip"),
              share + "Velsum.tip");
    std::filesystem::remove_all(root);
}

// A failed wx assertion is a failure of the running test.
void FailTestOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                      const wxString& message) {
    // The UTF-8 copy is kept in a local so its c_str stays valid while ADD_FAILURE_AT reports the
    // failure, non-fatally, at the assertion's own file and line.
    const std::string where = file.utf8_string();
    ADD_FAILURE_AT(where.c_str(), line) << "wx assertion failed: " << condition.utf8_string() << " in "
                                        << function.utf8_string() << ": " << message.utf8_string();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // wxBase only: the event queue needs the application object, never a display.
    const wxInitializer wx;
    if (!wx.IsOk()) {
        // Without an initialized wxBase there is no wxTheApp to drain, so the run stops with exit
        // code 1.
        return 1;
    }
    // wx assertions become test failures instead of going to the toolkit's default handler.
    wxSetAssertHandler(FailTestOnAssert);
    return RUN_ALL_TESTS();
}
