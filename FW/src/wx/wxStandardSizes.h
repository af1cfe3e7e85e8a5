// Standard control widths of the wizards, pages and panels, in design pixels (windows scale them
// with FromDIP); the default height.
#pragma once

#include <wx/gdicmn.h>

inline const wxSize wxSize75(75, -1);
inline const wxSize wxSize150(150, -1);
inline const wxSize wxSize200(200, -1);
inline const wxSize wxSize300(300, -1);
inline const wxSize wxSize450(450, -1);
