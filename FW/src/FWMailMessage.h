// E-mail messages: header lines and a plain text body, composed into the text the SMTP client sends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FWMIMECodecs.h"

// The priority of a message; any value outside the named ones writes "3 (Normal)" and "normal".
enum FWMailPriority : int32_t {
    FWMailPriorityLowest = 0,
    FWMailPriorityLow = 1,
    FWMailPriorityNormal = 2,
    FWMailPriorityHigh = 3,
    FWMailPriorityHighest = 4,
};

// Raises FWEValueOutOfRange naming what when the value holds a carriage return or a line feed:
// such a value would end its header line, command or request line and start another one.
void FWCheckSingleLine(const std::string& what, const std::string& value);

// One part of a message: header lines (each "name: value\r\n") in message order and a body.
class FWMIMEPart {
public:
    // Adds the line "name: value" (value trimmed). Without replace an existing line of that name
    // (compared without regard to ASCII case) stays; with it every such line is replaced in
    // place. A name or value with a line break raises FWEValueOutOfRange.
    void AddHeader(const std::string& name, const std::string& value, bool replace);
    // The header lines, "\r\n" and the body.
    std::string Format() const;

    const std::vector<std::string>& GetHeaderLines() const { return headerLines_; }
    const std::string& GetBody() const { return body_; }
    void SetBody(const std::string& body) { body_ = body; }

private:
    std::vector<std::string> headerLines_;
    std::string body_;
};

class FWMailMessage {
public:
    FWMailMessage();
    FWMailMessage(const FWMailMessage&) = delete;
    FWMailMessage& operator=(const FWMailMessage&) = delete;

    // Fills the root part (priority headers unless Normal, "From" when there is a sender, "To"
    // when the recipients hold "@", "Subject", then the headers of Format and a plain UTF-8 text
    // body in quoted-printable, so that no line exceeds the mail line limit whatever the body
    // holds) and returns Format. Line breaks in the sender, the recipients or the subject raise
    // FWEValueOutOfRange.
    std::string Compose(const std::string& recipients, const std::string& sender, const std::string& subject,
                        const std::string& body, FWMailPriority priority);
    // Adds "Date", "Message-ID" and "MIME-Version" and returns the message with CR LF line ends.
    std::string Format();

    FWMIMEPart& GetRoot() { return *root_; }

private:
    void AddMessageHeaders();

    std::unique_ptr<FWMIMEPart> root_;
};

// The current local time as a mail date: "Tue, 04 Jun 2024 13:05:09 +0200".
std::string FWMailDate();
