// The fitting rules of the text tools, over widths already measured: extents[i] is the pixel
// width of the first i + 1 characters of the text, so both work apart from any window.
#pragma once

#include <wx/dynarray.h>
#include <wx/string.h>

// The text shortened with "..." (of width ellipsisWidth) so that it fits maxWidth: whole
// components between separators go first (the first component and the last stay), then
// characters of the head, then of the tail, down to "..." and the last character.
wxString wxEllipsizeExtents(const wxString& text, const wxArrayInt& extents, int ellipsisWidth, int maxWidth,
                            wxUniChar separator);

// The text with line feeds so that each line fits maxWidth: lines break at white space (which
// is dropped); a word wider than a line stays whole unless breakWords. A maxWidth that came from
// a negative width never wraps.
wxString wxWrapExtents(const wxString& text, const wxArrayInt& extents, unsigned maxWidth, bool breakWords);
