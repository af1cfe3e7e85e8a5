// Text between the framework (UTF-8 byte strings) and the toolkit (wide wxString).
#pragma once

#include <wx/string.h>

#include <string>

// Every window text built from framework or engine text goes through these two. Bytes that are
// not UTF-8 (a Linux file name may hold any) survive the round trip unchanged.
wxString wxStringFromStd(const std::string& text);
std::string wxStringToStd(const wxString& text);
