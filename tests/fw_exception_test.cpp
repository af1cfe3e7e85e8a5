/*
 * Checks the notification builders and the exception classes. Each builder must give a fixed code,
 * Info severity and an exact text, and FWRaise must throw the class that belongs to a
 * notification's code. The raise tests catch the expected class first and the FWException base
 * second, so a throw of any other class counts as a failure rather than escaping. Codes outside
 * the known set must come back as plain FWException, and FW_CHECK must raise an internal error
 * that carries the file and line of the check.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "FWException.h"
#include "source_location.h"

namespace {

// One row per builder: the code it must set, a call that builds it with its own arguments, and the
// exact text expected.
struct BuilderCase {
    int code;
    std::function<FWNotification()> build;
    std::string text;
};

TEST(Exceptions, BuildersFormatEveryCodeWithInfoSeverity) {
    // An empty argument is written as "<unset>" (codes 10003, 10012 and 10021). Codes 10004,
    // 10008, 10016, 10018 and 10019 have no row here and are checked only by the raise test below.
    const BuilderCase cases[] = {
        {10000, [] { return FWMessageInternal("FW/src/x.cpp:12"); },
         "internal consistency error (FW/src/x.cpp:12)"},
        {10001, [] { return FWMessageCastFromNull(); }, "Illegal cast from null value"},
        {10002, [] { return FWMessageBadCast("FWString"); }, "Cannot cast to FWString"},
        {10003, [] { return FWMessageBadMember("", "ArchiveRule"); },
         "<unset> is not a member of ArchiveRule"},
        {10005, [] { return FWMessageOperationDenied("Update", "State: 1 at 0/3"); },
         "Update denied (State: 1 at 0/3)"},
        {10006, [] { return FWMessageOperationNotAvailable("Run"); }, "Operation Run not available"},
        {10007, [] { return FWMessageCantPost("Name must not be empty"); },
         "Cannot save invalid object (Name must not be empty)"},
        {10009, [] { return FWMessageCantControlService("start", "denied"); },
         "Cannot start service (denied)"},
        {10010, [] { return FWMessageSocketError("connect", "timed out waiting for peer"); },
         "(connect) timed out waiting for peer"},
        {10011, [] { return FWMessageProtocolError("bad reply"); }, "protocol error: bad reply"},
        {10012, [] { return FWMessageCantOpen("/tmp/a", "", ""); },
         "Cannot open file /tmp/a mode=<unset> (<unset>)"},
        {10013, [] { return FWMessageOperationFailed("delete", "No such file or directory"); },
         "delete operation failed (No such file or directory)"},
        {10014, [] { return FWMessageSizeExceeded("buffer"); }, "Size exceeded (buffer)"},
        {10015, [] { return FWMessageUnhandledException("std::bad_alloc"); },
         "Unhandled exception (std::bad_alloc)"},
        {10017, [] { return FWMessageObjectRequired("Task"); }, "Task required"},
        {10020, [] { return FWMessageValueOutOfRange("Port", "70000"); },
         "Port may not take a value of 70000"},
        {10021, [] { return FWMessageValueRequired(""); }, "<unset> must not be empty"},
    };
    for (const BuilderCase& c : cases) {
        // SCOPED_TRACE tags every failure in the loop with its row's code, because the three
        // expectations share one source line.
        SCOPED_TRACE(c.code);
        const FWNotification n = c.build();
        EXPECT_EQ(n.GetCode(), c.code);
        EXPECT_EQ(n.GetText(), c.text);
        EXPECT_EQ(n.GetSeverity(), FWNotificationSeverity::Info);
    }
}

// Raises the notification of the code and reports which class a catcher saw.
template <class E>
bool RaisesAs(int code) {
    // E is caught before the base, so a throw of another class reaches the base handler and gives
    // false instead of leaving the test.
    try {
        FWRaise("file.cpp", 3,
                FWNotification("text of the stored status", code, FWNotificationSeverity::Info));
    } catch (const E& e) {
        return e.GetText() == "text of the stored status" && e.GetCode() == code &&
               e.GetFile() == "file.cpp" && e.GetLine() == 3;
    } catch (const FWException&) {
        return false;
    }
    // Reached only when FWRaise returns without throwing, which also counts as a failure.
    return false;
}

TEST(Exceptions, ANameWithControlBytesStaysOnTheLineOfItsText) {
    const std::pair<FWNotification, std::string> cases[] = {
        {FWMessageCantOpen("/s/a\nb\t\x01", "rb", "denied"),
         "Cannot open file /s/a\\nb\\t\\x01 mode=rb (denied)"},
        {FWMessageOperationFailed("rename /s/a\nb", "Busy"), "rename /s/a\\nb operation failed (Busy)"},
        {FWMessageOperationDenied("open /s/a\rb", "is a link"), "open /s/a\\rb denied (is a link)"},
        {FWMessageSizeExceeded("/s/a\x7F"), "Size exceeded (/s/a\\x7F)"},
        // A reason may hold a name too: it stays on the line as well.
        {FWMessageOperationFailed("copy", "first\nsecond"), "copy operation failed (first\\nsecond)"},
        {FWMessageOperationFailed("copy",
                                  "/s/a\x1B[2K\xE2\x80\xA8"
                                  "b"),
         "copy operation failed (/s/a\\x1B[2K\\u2028b)"},
    };
    for (const auto& [notification, text] : cases) {
        EXPECT_EQ(notification.GetText(), text);
    }
}

TEST(Exceptions, RaiseChoosesTheClassOfTheCode) {
    const std::pair<int, std::function<bool(int)>> cases[] = {
        {10000, RaisesAs<FWEInternal>},
        {10001, RaisesAs<FWECastFromNull>},
        {10002, RaisesAs<FWEBadCast>},
        {10003, RaisesAs<FWEBadMember>},
        {10004, RaisesAs<FWEOperationAborted>},
        {10005, RaisesAs<FWEOperationDenied>},
        {10006, RaisesAs<FWEOperationNotAvailable>},
        {10007, RaisesAs<FWECantPost>},
        {10008, RaisesAs<FWEXMLParserError>},
        {10009, RaisesAs<FWECantControlService>},
        {10010, RaisesAs<FWESocketError>},
        {10011, RaisesAs<FWEProtocolError>},
        {10012, RaisesAs<FWECantOpen>},
        {10013, RaisesAs<FWEOperationFailed>},
        {10014, RaisesAs<FWESizeExceeded>},
        {10015, RaisesAs<FWEUnhandledException>},
        {10016, RaisesAs<FWESystemException>},
        {10017, RaisesAs<FWEObjectRequired>},
        {10018, RaisesAs<FWETooManyObjects>},
        {10019, RaisesAs<FWEValueNotUnique>},
        {10020, RaisesAs<FWEValueOutOfRange>},
        {10021, RaisesAs<FWEValueRequired>},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.second(c.first)) << c.first;
    }
}

TEST(Exceptions, CodesWithoutAClassRaisePlainException) {
    // 0, 1005 and 9999 lie below the known codes and 10022 lies just past the last one. None has a
    // class, so the caught object must be the base itself.
    for (int code : {0, 1005, 9999, 10022}) {
        try {
            FWRaise("f", 1, FWNotification("t", code));
            FAIL() << code;
        } catch (const FWException& e) {
            EXPECT_EQ(typeid(e), typeid(FWException)) << code;
            EXPECT_EQ(e.GetCode(), code);
        }
    }
}

TEST(Exceptions, EveryClassIsCaughtAsFWExceptionButNotAsAnother) {
    try {
        FW_THROW(FWEValueRequired, "Name");
    } catch (const FWException& e) {
        EXPECT_EQ(e.GetText(), "Name must not be empty");
    }
    // Set only if the inner handler for a different class is wrongly chosen. The outer handler for
    // the right class must receive the exception.
    bool wrongHandler = false;
    try {
        try {
            FW_THROW(FWEValueOutOfRange, "Port", "0");
        } catch (const FWEValueRequired&) {
            wrongHandler = true;
        }
    } catch (const FWEValueOutOfRange& e) {
        EXPECT_EQ(e.GetText(), "Port may not take a value of 0");
    }
    EXPECT_FALSE(wrongHandler);
}

TEST(Exceptions, ClassesDeriveDirectlyFromFWException) {
    static_assert(std::is_base_of<FWException, FWEInternal>::value, "");
    static_assert(!std::is_base_of<FWEOperationFailed, FWECantOpen>::value, "");
    static_assert(!std::is_polymorphic<FWException>::value, "no virtual operations");
    // Copying into a plain FWException keeps the text and the location, so a catcher may hold the
    // base by value.
    const FWECantOpen e("f.cpp", 9, "/a b", "rb", "denied");
    const FWException copy = e;
    EXPECT_EQ(copy.GetText(), "Cannot open file /a b mode=rb (denied)");
    EXPECT_EQ(copy.GetLine(), 9);
}

TEST(Exceptions, CheckRaisesInternalErrorWithItsLocation) {
    try {
        // The condition is false at run time, so FW_CHECK must throw FWEInternal. FAIL is reached
        // only when it does not.
        FW_CHECK(1 + 1 == 3);
        FAIL();
    } catch (const FWEInternal& e) {
        // The recorded file is matched against this test's path through IsSourceFile. The text
        // must embed that same file and line in the form FWLocation gives them.
        EXPECT_TRUE(IsSourceFile(e.GetFile(), "tests/fw_exception_test.cpp"));
        EXPECT_EQ(e.GetText(), "internal consistency error (" + FWLocation(e.GetFile(), e.GetLine()) + ")");
        EXPECT_TRUE(IsInternalErrorIn(e.GetText(), "tests/fw_exception_test.cpp"));
    }
}

}  // namespace
