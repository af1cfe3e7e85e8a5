// Readable texts for system error numbers.
#pragma once

#include <string>

// The C library's text for an errno value, trimmed.
std::string FWGetErrnoText(int errnum);
// The system's message for an error code; on this system the codes are errno values.
// Inserts ("%1" to "%3") left in the text show as "[]".
std::string FWGetWindowsErrorText(int code);
