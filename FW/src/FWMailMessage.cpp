/*
 * Builds the header lines and text body of a mail message and joins them into the text sent over
 * SMTP. Compose checks the addresses, fills the root FWMIMEPart's header list in a fixed order,
 * stores the quoted-printable body and calls Format. Format adds Date, Message-ID and MIME-Version
 * before joining. Date and Message-ID are added without replace, so the first call fixes them and
 * later Format calls keep them, while MIME-Version is rewritten in place.
 */
#include "FWMailMessage.h"

#include "FWException.h"
#include "FWSocket.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"

namespace {

// Used as a set by find_first_of, so a lone carriage return or a lone line feed is enough to
// reject a value.
const char* const LineBreaks = "\r\n";
const char* const HeaderSeparator = ": ";
const char* const CRLF = "\r\n";
const char* const TextBodyType = "text/plain; charset=UTF-8";
const char* const TextBodyEncoding = "quoted-printable";
const char* const MailDateFormat = "%a, %d %b %Y %H:%M:%S %O";

struct PriorityHeaders {
    FWMailPriority priority;
    const char* xPriority;
    const char* priorityValue;
};

const PriorityHeaders PriorityTable[] = {
    {FWMailPriorityLowest, "5 (Lowest)", "non-urgent"},
    {FWMailPriorityLow, "4 (Low)", "non-urgent"},
    {FWMailPriorityHigh, "2 (High)", "urgent"},
    {FWMailPriorityHighest, "1 (Highest)", "urgent"},
};
const PriorityHeaders OtherPriority = {FWMailPriorityNormal, "3 (Normal)", "normal"};

// Normal has no table entry and Compose skips Normal, so OtherPriority is reached only by values
// outside the enumeration, such as 7, which write "3 (Normal)".
const PriorityHeaders& FindPriorityHeaders(FWMailPriority priority) {
    for (const PriorityHeaders& entry : PriorityTable) {
        if (entry.priority == priority) {
            return entry;
        }
    }
    return OtherPriority;
}

// The trimmed name of a header line; the empty name when it has no ":".
std::string HeaderLineName(const std::string& line) {
    const size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : FWTrim(line.substr(0, colon));
}

}  // namespace

void FWCheckSingleLine(const std::string& what, const std::string& value) {
    if (value.find_first_of(LineBreaks) != std::string::npos) {
        // The text shows the line breaks as bytes, so it is one line itself.
        const std::string shown =
            FWReplace(FWReplace(FWEscapeNonPrintable(value), "\r", "<0D>", true), "\n", "<0A>", true);
        FW_THROW(FWEValueOutOfRange, what, shown);
    }
}

void FWMIMEPart::AddHeader(const std::string& name, const std::string& value, bool replace) {
    FWCheckSingleLine("Mail header name", name);
    FWCheckSingleLine(name, value);
    // Only the value is trimmed; the name goes in as given, while existing names are trimmed
    // before the case-insensitive comparison.
    const std::string line = name + HeaderSeparator + FWTrim(value) + CRLF;
    bool found = false;
    // Every line is visited, so with replace all duplicates of the name become the new line and
    // keep their positions.
    for (std::string& existing : headerLines_) {
        if (FWEqualsNoCase(HeaderLineName(existing), name)) {
            found = true;
            if (replace) {
                existing = line;
            }
        }
    }
    if (!found) {
        headerLines_.push_back(line);
    }
}

std::string FWMIMEPart::Format() const {
    std::string text;
    for (const std::string& line : headerLines_) {
        text += line;
    }
    text += CRLF;
    text += body_;
    return text;
}

FWMailMessage::FWMailMessage() : root_(std::make_unique<FWMIMEPart>()) {}

std::string FWMailMessage::Compose(const std::string& recipients, const std::string& sender,
                                   const std::string& subject, const std::string& body,
                                   FWMailPriority priority) {
    // The addresses also go into the dialogue's commands, also when no header carries them.
    FWCheckSingleLine("Mail recipients", recipients);
    FWCheckSingleLine("Mail sender", sender);
    if (priority != FWMailPriorityNormal) {
        const PriorityHeaders& headers = FindPriorityHeaders(priority);
        root_->AddHeader("X-Priority", headers.xPriority, true);
        root_->AddHeader("Priority", headers.priorityValue, true);
    }
    if (!sender.empty()) {
        root_->AddHeader("From", sender, true);
    }
    if (recipients.find('@') != std::string::npos) {
        root_->AddHeader("To", recipients, true);
    }
    root_->AddHeader("Subject", subject, true);
    AddMessageHeaders();
    root_->AddHeader("Content-Type", TextBodyType, true);
    root_->AddHeader("Content-Transfer-Encoding", TextBodyEncoding, true);
    root_->SetBody(FWQuotedPrintableEncode(body));
    return Format();
}

std::string FWMailMessage::Format() {
    AddMessageHeaders();
    return FWToCRLF(root_->Format());
}

void FWMailMessage::AddMessageHeaders() {
    root_->AddHeader("Date", FWMailDate(), false);
    FWGetSocketLibrary();
    root_->AddHeader(
        "Message-ID",
        "<" + FWStringConverter::Neutral().FromInt64(FWTimeNowMs(), 10) + "@" + FWGetHostName() + ".local>",
        false);
    root_->AddHeader("MIME-Version", "1.0", true);
}

std::string FWMailDate() {
    return FWStringConverter::Neutral().FormatDateTime(FWTimeNowMs() / 1000, MailDateFormat, false);
}
