#include "wxFWString.h"

#include <wx/strconv.h>

namespace {

// Invalid bytes map to private-use characters and back, instead of emptying the whole text.
const wxMBConvUTF8& Converter() {
    static const wxMBConvUTF8 converter(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return converter;
}

}  // namespace

wxString wxStringFromStd(const std::string& text) {
    if (text.empty()) {
        return wxString();
    }
    return wxString(text.data(), Converter(), text.size());
}

std::string wxStringToStd(const wxString& text) {
    if (text.empty()) {
        return std::string();
    }
    const wxScopedCharBuffer bytes = text.mb_str(Converter());
    return std::string(bytes.data(), bytes.length());
}
