// The operating system's text for an error number.
#pragma once

#include <string>

// The system's message for errno value code, in UTF-8, without a trailing line break.
std::string FWPlatformErrorText(int code);
