/*
 * Turns system error numbers into trimmed message texts; the Windows-named form also shows the
 * inserts %1 to %3 as "[]".
 */
#include "FWErrorText.h"

#include "FWStringUtils.h"
#include "platform/FWPlatformError.h"

std::string FWGetErrnoText(int errnum) {
    return FWTrim(FWPlatformErrorText(errnum));
}

std::string FWGetWindowsErrorText(int code) {
    std::string text = FWTrim(FWPlatformErrorText(code));
    for (const char* insert : {"%1", "%2", "%3"}) {
        FWReplaceAll(text, insert, "[]");
    }
    return text;
}
