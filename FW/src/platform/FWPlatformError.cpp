#include "platform/FWPlatformError.h"

#include <cstring>

namespace {

// glibc offers the GNU strerror_r (returns the text) or the XSI one (fills the buffer).
[[maybe_unused]] const char* ErrorTextOf(int result, const char* buffer) {
    return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorTextOf(const char* result, const char*) {
    return result;
}

}  // namespace

std::string FWPlatformErrorText(int code) {
    char buffer[1000] = "";
    const char* text = ErrorTextOf(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') {
        return "Unknown error " + std::to_string(code);
    }
    return text;
}
