#include "FWMailMessage.h"

#include <array>

#include "FWException.h"
#include "FWSocket.h"
#include "FWStringConverter.h"
#include "FWStringUtils.h"
#include "FWTime.h"

namespace {

const char* const LineBreaks = "\r\n";
const char* const HeaderSeparator = ": ";
const char* const CRLF = "\r\n";
const char* const MailDateFormat = "%a, %d %b %Y %H:%M:%S %O";
const char* const MIMEErrorStart = "<MIME error: ";
const char* const MIMEErrorEnd = ">";
const char* const Base64DecodeFailed = "base-64 decode failed";

const char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char Base64Pad = '=';
constexpr size_t Base64GroupBytes = 3;
constexpr size_t Base64GroupChars = 4;
constexpr size_t Base64DecodeTableSize = 128;

// Each alphabet character's 6-bit value; every other character 0. Filled at compile time, so
// any thread may decode at any time.
constexpr std::array<unsigned char, Base64DecodeTableSize> MakeBase64DecodeTable() {
    std::array<unsigned char, Base64DecodeTableSize> table{};
    for (unsigned char value = 0; value < 64; ++value) {
        table[static_cast<unsigned char>(Base64Alphabet[value])] = value;
    }
    return table;
}
constexpr std::array<unsigned char, Base64DecodeTableSize> Base64DecodeTable = MakeBase64DecodeTable();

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
    const std::string line = name + HeaderSeparator + FWTrim(value) + CRLF;
    bool found = false;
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
    root_->SetBody(body);
    return Format();
}

std::string FWMailMessage::Format() {
    root_->AddHeader("Date", FWMailDate(), false);
    FWGetSocketLibrary();
    root_->AddHeader(
        "Message-ID",
        "<" + FWStringConverter::Neutral().FromInt64(FWTimeNowMs(), 10) + "@" + FWGetHostName() + ".local>",
        false);
    root_->AddHeader("MIME-Version", "1.0", true);
    return FWToCRLF(root_->Format());
}

std::string FWMailDate() {
    return FWStringConverter::Neutral().FormatDateTime(FWTimeNowMs() / 1000, MailDateFormat, false);
}

std::string FWBase64Encode(const std::string& bytes) {
    std::string text;
    text.reserve((bytes.size() + Base64GroupBytes - 1) / Base64GroupBytes * Base64GroupChars);
    for (size_t position = 0; position < bytes.size(); position += Base64GroupBytes) {
        const size_t count = std::min(Base64GroupBytes, bytes.size() - position);
        uint32_t group = 0;
        for (size_t i = 0; i < Base64GroupBytes; ++i) {
            group <<= 8;
            if (i < count) {
                group |= static_cast<unsigned char>(bytes[position + i]);
            }
        }
        // count bytes carry count + 1 characters; the rest of the group is padding.
        for (size_t i = 0; i < Base64GroupChars; ++i) {
            text += i <= count ? Base64Alphabet[(group >> (18 - 6 * i)) & 0x3F] : Base64Pad;
        }
    }
    return text;
}

std::string FWBase64Decode(const std::string& text) {
    if (text.empty() || text.size() % Base64GroupChars != 0) {
        return FWMIMEError(Base64DecodeFailed);
    }
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= Base64DecodeTableSize) {
            return FWMIMEError(Base64DecodeFailed);
        }
    }
    std::string bytes;
    bytes.reserve(text.size() / Base64GroupChars * Base64GroupBytes);
    for (size_t position = 0; position < text.size(); position += Base64GroupChars) {
        uint32_t group = 0;
        for (size_t i = 0; i < Base64GroupChars; ++i) {
            group = (group << 6) | Base64DecodeTable[static_cast<unsigned char>(text[position + i])];
        }
        bytes += static_cast<char>((group >> 16) & 0xFF);
        bytes += static_cast<char>((group >> 8) & 0xFF);
        bytes += static_cast<char>(group & 0xFF);
    }
    if (text[text.size() - 1] == Base64Pad) {
        bytes.pop_back();
        if (text[text.size() - 2] == Base64Pad) {
            bytes.pop_back();
        }
    }
    return bytes;
}

std::string FWMIMEError(const std::string& text) {
    return MIMEErrorStart + text + MIMEErrorEnd;
}
