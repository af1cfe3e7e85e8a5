#include <gtest/gtest.h>

#include <string>

#include "FWSMTPClient.h"

namespace {

TEST(SMTPReply, ACompleteReplyEndsAtTheFirstLineWithoutAContinuationMark) {
    struct Case {
        std::string buffer;
        size_t length;
    };
    const Case cases[] = {
        {"220 localhost ready\r\n", 21},
        {"250-localhost\r\n250-8BITMIME\r\n250 HELP\r\n", 39},
        {"250-localhost\r\n250-8BITMIME\r\n250 HELP\r\n221 Bye\r\n", 39},
        // A reply code alone is a final line.
        {"250\r\n", 5},
        {"250-first\r\n250\r\n", 16},
        {"\r\n", 2},
        // Not complete yet.
        {"", 0},
        {"250 OK", 0},
        {"250-localhost\r\n250-8BITMIME\r\n", 0},
        {"250-localhost\r\n250 HE", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        EXPECT_EQ(FWSMTPReplyLength(c.buffer), c.length);
    }
}

TEST(SMTPReply, CodeIsTheLeadingNumber) {
    EXPECT_EQ(FWSMTPReplyCode("250 OK\r\n"), 250u);
    EXPECT_EQ(FWSMTPReplyCode("250-a\r\n250 b\r\n"), 250u);
    EXPECT_EQ(FWSMTPReplyCode("421\r\n"), 421u);
    EXPECT_EQ(FWSMTPReplyCode("hello\r\n"), 0u);
    EXPECT_EQ(FWSMTPReplyCode(" 250 OK\r\n"), 0u);
    EXPECT_EQ(FWSMTPReplyCode(""), 0u);
}

TEST(SMTPData, LinesBeginningWithADotAreStuffedAndTheEndLineFollows) {
    struct Case {
        std::string message;
        std::string data;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
        {"a\r\nb", "a\r\nb\r\n.\r\n"},
        {"Ends with a sentence.\r\n", "Ends with a sentence.\r\n.\r\n"},
        {"a\r\n.\r\n", "a\r\n..\r\n.\r\n"},
        {".\r\n", "..\r\n.\r\n"},
        {"a\r\n..b\r\n.c", "a\r\n...b\r\n..c\r\n.\r\n"},
        {"a.b\r\n x.\r\n", "a.b\r\n x.\r\n.\r\n"},
        {"lf\n.only\n", "lf\r\n..only\r\n.\r\n"},
        {"", "\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(FWSMTPEncodeData(c.message), c.data);
    }
}

}  // namespace
