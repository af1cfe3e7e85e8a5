// The SMTP client: one message to one mail server, synchronously on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the first complete reply at the start of buffer (all its lines with their
// "\r\n"), or 0 while none is complete. A line ends a reply unless its fourth character is "-",
// so a reply code alone ("250") is a final line too.
size_t FWSMTPReplyLength(const std::string& buffer);
// The reply's leading decimal number; 0 when it does not start with a digit.
uint32_t FWSMTPReplyCode(const std::string& reply);
// The message as the DATA command sends it: CR LF line ends, every line that begins with "."
// given another ".", and the end-of-data line "." after the last line break.
std::string FWSMTPEncodeData(const std::string& message);
