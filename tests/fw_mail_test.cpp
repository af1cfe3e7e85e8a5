/*
 * Checks the mail layer from its encoders up to whole messages: Base64 and quoted-printable
 * encoding, the header lines of a MIME part, and FWMailMessage composition with its header order,
 * priority lines, body encoding, refusal of line breaks and date form. Small helpers split a
 * composed message at its first empty line into header lines, header names and body, so each test
 * can inspect one piece. Compose builds a fresh FWMailMessage on each call, so no state carries
 * from one case to the next. The date test changes the time zone within blocks, each zone object
 * ending with its block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "FWException.h"
#include "FWMailMessage.h"
#include "FWSocket.h"
#include "FWTestTimeZone.h"

namespace {

using std::string_literals::operator""s;

// The header lines of a composed message, each without its "\r\n", up to the empty line.
std::vector<std::string> HeaderLines(const std::string& message) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Stops at the first empty line, where a CRLF starts right at start, or when no CRLF is left;
    // e.g. "A: 1\r\nB: 2\r\n\r\nx" gives "A: 1" (end 4, start 6), then "B: 2" (end 12, start 14),
    // then end 14 equals start and the loop ends. A message with no empty line would also yield
    // the CRLF-ended lines of its body.
    for (size_t end = message.find("\r\n"); end != std::string::npos && end != start;
         end = message.find("\r\n", start)) {
        lines.push_back(message.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> HeaderNames(const std::string& message) {
    std::vector<std::string> names;
    for (const std::string& line : HeaderLines(message)) {
        // A line without ':' keeps its whole text as the name, since find gives npos.
        names.push_back(line.substr(0, line.find(':')));
    }
    return names;
}

std::string BodyOf(const std::string& message) {
    const size_t end = message.find("\r\n\r\n");
    // The body starts after the first CRLF CRLF; a message without one has an empty body here.
    return end == std::string::npos ? std::string() : message.substr(end + 4);
}

bool StartsWithText(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal, so no length check is needed first.
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Compose(const std::string& recipients, const std::string& sender, const std::string& subject,
                    const std::string& body, FWMailPriority priority) {
    FWMailMessage message;
    return message.Compose(recipients, sender, subject, body, priority);
}

TEST(Base64, EncodesAndDecodesEveryLengthModuloThree) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\0\xff\xfe"s, "AP/+"},
        {"user:pass word", "dXNlcjpwYXNzIHdvcmQ="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FWBase64Encode(c.bytes), c.text);
        // Empty text decodes to the refusal text (see the next test), so for the empty case only
        // the encoding is checked.
        if (!c.bytes.empty()) {
            EXPECT_EQ(FWBase64Decode(c.text), c.bytes);
        }
    }
    std::string allBytes;
    for (int b = 0; b < 256; ++b) {
        allBytes += static_cast<char>(b);
    }
    // A round trip over every byte value, NUL and bytes above 0x7F included, which the table only
    // samples.
    EXPECT_EQ(FWBase64Decode(FWBase64Encode(allBytes)), allBytes);
}

TEST(Base64, RefusedInputGivesTheInBandErrorText) {
    const std::string refused = "<MIME error: base-64 decode failed>";
    EXPECT_EQ(FWMIMEError("base-64 decode failed"), refused);
    // Refused: empty text, lengths that are not a multiple of four (3 and 5) and a byte above
    // 0x7F; each returns the in-band text rather than throwing.
    for (const std::string& text : {""s, "abc"s, "Zm9vY"s, "Zm9\x80"s}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FWBase64Decode(text), refused);
    }
}

TEST(Base64, CharactersOutsideTheAlphabetDecodeAsZero) {
    // '-' is not in the alphabet, so "-AAA" is four zero digits, that is three zero bytes.
    EXPECT_EQ(FWBase64Decode("-AAA"), "\0\0\0"s);
    EXPECT_EQ(FWBase64Decode("Zg-="), FWBase64Decode("ZgA="));
    // A "=" that is neither of the last two characters is a zero digit.
    EXPECT_EQ(FWBase64Decode("Z=9v"), FWBase64Decode("ZA9v"));
}

TEST(QuotedPrintable, EncodesWhatIsNotPlainASCIIAndBreaksAtLineEnds) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text.", "plain text."},
        {"a=b", "a=3Db"},
        {"\xC3\xA4 \xE6\x96\x87", "=C3=A4 =E6=96=87"},
        {"tail \nnext\t", "tail=20\r\nnext=09"},
        {"crlf\r\nlf\nlone cr\rend\n", "crlf\r\nlf\r\nlone cr\r\nend\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"nul\0ctl\x7F"s, "nul=00ctl=7F"},
        // A line of 76 fits as it is; one more character takes a soft break.
        {std::string(76, 'a'), std::string(76, 'a')},
        {std::string(77, 'a'), std::string(75, 'a') + "=\r\naa"},
        // An escape is never split by a soft break.
        {std::string(74, 'a') + "==", std::string(74, 'a') + "=\r\n=3D=3D"},
        {std::string(75, 'a') + " ", std::string(75, 'a') + "=\r\n=20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FWQuotedPrintableEncode(c.text), c.encoded);
    }
}

TEST(QuotedPrintable, NoEncodedLineIsLongerThanSeventySixCharacters) {
    std::string text;
    // Each round is 5 bytes that encode to 11 characters, "=C3=A4=3Dx ", so each half is about
    // 7700 encoded characters and must take soft breaks.
    for (int i = 0; i < 700; ++i) {
        text += "\xC3\xA4=x ";
    }
    const std::string encoded = FWQuotedPrintableEncode(text + "\n" + text);
    size_t start = 0;
    size_t lines = 0;
    // The last line has no CRLF: find gives npos, which min clamps to the end so that line's
    // length is still measured.
    for (size_t end = encoded.find("\r\n"); start < encoded.size(); end = encoded.find("\r\n", start)) {
        end = std::min(end, encoded.size());
        EXPECT_LE(end - start, 76u);
        start = end + 2;
        ++lines;
    }
    // At about 75 characters a line the two halves give some two hundred lines; more than 100
    // shows soft breaks happened at all.
    EXPECT_GT(lines, 100u);
}

TEST(MIMEPart, AddHeaderKeepsOrReplacesLinesOfTheSameNameInAnyCase) {
    FWMIMEPart part;
    // The value is trimmed; with false, a later header of the same name in any case is dropped.
    part.AddHeader("Subject", "  first  ", false);
    part.AddHeader("X-Other", "x", false);
    part.AddHeader("SUBJECT", "second", false);
    EXPECT_EQ(part.GetHeaderLines(), (std::vector<std::string>{"Subject: first\r\n", "X-Other: x\r\n"}));
    // true replaces the line in its place, taking the new spelling of the name.
    part.AddHeader("subject", "third", true);
    EXPECT_EQ(part.GetHeaderLines(), (std::vector<std::string>{"subject: third\r\n", "X-Other: x\r\n"}));
    part.SetBody("body");
    // Format gives the header lines, an empty line, then the body as set.
    EXPECT_EQ(part.Format(), "subject: third\r\nX-Other: x\r\n\r\nbody");
}

TEST(MailMessage, HeadersStandInTheirOrderWithCRLFLineEnds) {
    const std::string message = Compose("a@example.com b@example.com", "backup@example.com", "Report",
                                        "line 1\nline 2\rline 3\r\n", FWMailPriorityNormal);
    // Date stands at index 3; only its place is checked here, its form in the date test.
    EXPECT_EQ(HeaderNames(message),
              (std::vector<std::string>{"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                        "Content-Type", "Content-Transfer-Encoding"}));
    const std::vector<std::string> lines = HeaderLines(message);
    EXPECT_EQ(lines[0], "From: backup@example.com");
    EXPECT_EQ(lines[1], "To: a@example.com b@example.com");
    EXPECT_EQ(lines[2], "Subject: Report");
    EXPECT_EQ(lines[5], "MIME-Version: 1.0");
    // Index 4 is the Message-ID, whose digits vary from message to message, so only its form is
    // matched.
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("Message-ID: <[0-9]+@.+\\.local>"))) << lines[4];
    // Each of LF, CR and CRLF in the body comes out as CRLF.
    EXPECT_EQ(BodyOf(message), "line 1\r\nline 2\r\nline 3\r\n");
    // No bare line feed or carriage return anywhere.
    EXPECT_EQ(std::regex_replace(message, std::regex("\r\n"), "").find_first_of("\r\n"), std::string::npos);
}

TEST(MailMessage, PriorityHeadersFollowThePriority) {
    struct Case {
        int priority;
        std::vector<std::string> lines;
    };
    // Priority 2 adds no lines; 7 and -1, outside 0 to 4, get the Normal lines.
    const Case cases[] = {
        {0, {"X-Priority: 5 (Lowest)", "Priority: non-urgent"}},
        {1, {"X-Priority: 4 (Low)", "Priority: non-urgent"}},
        {2, {}},
        {3, {"X-Priority: 2 (High)", "Priority: urgent"}},
        {4, {"X-Priority: 1 (Highest)", "Priority: urgent"}},
        {7, {"X-Priority: 3 (Normal)", "Priority: normal"}},
        {-1, {"X-Priority: 3 (Normal)", "Priority: normal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        const std::vector<std::string> lines = HeaderLines(
            Compose("a@example.com", "b@example.com", "s", "", static_cast<FWMailPriority>(c.priority)));
        // Priority lines, when there are any, come first, and the line right after them must be
        // From.
        const std::vector<std::string> first(lines.begin(), lines.begin() + c.lines.size());
        EXPECT_EQ(first, c.lines);
        EXPECT_EQ(lines[c.lines.size()], "From: b@example.com");
    }
}

TEST(MailMessage, OptionalHeadersAndTrimmedValues) {
    // No "@" in the recipients: no "To"; no sender: no "From"; an empty subject still has its line.
    EXPECT_EQ(HeaderNames(Compose("postmaster", "", "", "", FWMailPriorityNormal)),
              (std::vector<std::string>{"Subject", "Date", "Message-ID", "MIME-Version", "Content-Type",
                                        "Content-Transfer-Encoding"}));
    EXPECT_EQ(HeaderLines(Compose("postmaster", "", "", "", FWMailPriorityNormal))[0], "Subject: ");
    // Index 2 is Subject after From and To; the subject loses its spaces and tab at both ends.
    EXPECT_EQ(
        HeaderLines(Compose("a@example.com", " s@example.com ", "  Hi \t", "", FWMailPriorityNormal))[2],
        "Subject: Hi");
}

TEST(MailMessage, TheBodyIsUTF8TextInQuotedPrintable) {
    // The 2000 x's force soft breaks, while "=" and the non-ASCII bytes force escapes.
    const std::string body = "F\xC3\xBCr /tmp/" + std::string(2000, 'x') + " = done\n";
    const std::string message = Compose("a@example.com", "b@example.com", "s", body, FWMailPriorityNormal);
    const std::vector<std::string> lines = HeaderLines(message);
    // The two content lines close the header block.
    EXPECT_EQ(lines[lines.size() - 2], "Content-Type: text/plain; charset=UTF-8");
    EXPECT_EQ(lines.back(), "Content-Transfer-Encoding: quoted-printable");
    EXPECT_EQ(BodyOf(message), FWQuotedPrintableEncode(body));
    // Each UTF-8 byte is escaped while the letters and slashes stay as they are.
    EXPECT_TRUE(StartsWithText(BodyOf(message), "F=C3=BCr /tmp/xxx"));
}

TEST(MailMessage, BodyThatUsesCRLFIsUnchanged) {
    // Lines that start with '.' come back unchanged, so Compose does no dot-stuffing, and CRLF
    // ends stay.
    const std::string body = "a\r\n.\r\n..b\r\nend";
    EXPECT_EQ(BodyOf(Compose("a@example.com", "b@example.com", "s", body, FWMailPriorityNormal)), body);
}

TEST(MailMessage, LineBreaksInAddressesAndHeaderValuesAreRefused) {
    struct Case {
        std::string recipients;
        std::string sender;
        std::string subject;
        std::string expected;
    };
    // Each refusal names the field and shows CR as <0D> and LF as <0A>; the first and third inputs
    // would otherwise start a new command or header line.
    const Case cases[] = {
        {"a@example.com\r\nRCPT TO:<x@example.com>", "b@example.com", "s",
         "Mail recipients may not take a value of a@example.com<0D><0A>RCPT TO:<x@example.com>"},
        {"a@example.com", "b@example.com\n", "s", "Mail sender may not take a value of b@example.com<0A>"},
        {"a@example.com", "b@example.com", "Hi\rBcc: c@example.com",
         "Subject may not take a value of Hi<0D>Bcc: c@example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        try {
            Compose(c.recipients, c.sender, c.subject, "body", FWMailPriorityNormal);
            // Reached only when Compose returns instead of throwing.
            ADD_FAILURE() << "composed";
        } catch (const FWEValueOutOfRange& e) {
            EXPECT_EQ(e.GetText(), c.expected);
        }
    }
    FWMIMEPart part;
    // A line break in the value or in the name is refused, and neither leaves a line behind.
    EXPECT_THROW(part.AddHeader("X-Note", "a\nb", false), FWEValueOutOfRange);
    EXPECT_THROW(part.AddHeader("X\r\nNote", "a", false), FWEValueOutOfRange);
    EXPECT_TRUE(part.GetHeaderLines().empty());
}

TEST(MailMessage, DateIsTheLocalTimeWithItsZoneOffset) {
    const std::regex form(
        "[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}");
    {
        const ScopedTimeZone zone("UTC");
        const std::string date = FWMailDate();
        EXPECT_TRUE(std::regex_match(date, form)) << date;
        // The last five characters are the zone offset.
        EXPECT_EQ(date.substr(date.size() - 5), "+0000");
    }
    {
        const ScopedTimeZone zone("Asia/Kolkata");
        const std::string date = FWMailDate();
        // A half-hour offset checks that the minutes are kept, not just the hours.
        EXPECT_EQ(date.substr(date.size() - 5), "+0530");
    }
    const ScopedTimeZone zone(TestZoneNewYork);
    // With no sender the lines are To, Subject, Date, so index 2 is the Date line.
    const std::string line = HeaderLines(Compose("a@example.com", "", "s", "", FWMailPriorityNormal))[2];
    // substr(6) drops "Date: ".
    EXPECT_TRUE(std::regex_match(line.substr(6), form)) << line;
    // Either offset is accepted, since this zone's offset depends on the day the test runs.
    EXPECT_TRUE(line.substr(line.size() - 5) == "-0500" || line.substr(line.size() - 5) == "-0400") << line;
}

}  // namespace
