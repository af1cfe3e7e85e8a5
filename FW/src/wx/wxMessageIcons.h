// The icons of the message boxes, kept in the program as XPM data.
#pragma once

#include <wx/string.h>

// The XPM data of "info.xpm", "question.xpm" or "exclamation.xpm"; null for any other name.
const char* const* wxGetMessageIconXpm(const wxString& name);
