// The archive page's two lists of file-name patterns: object grids over the controller's filter
// cursors, one pattern per row, with an append row.
#pragma once

class FWObjectCursor;
class wxBoxSizer;
class wxClassGrid;
class wxWindow;

// A one-column grid over the patterns ("Value") of the cursor's filters.
wxClassGrid* CreateFilterGrid(wxWindow* parent, FWObjectCursor* cursor);
// The include list left and the exclude list right, each under the label of its member object
// of the archive cursor's class.
wxBoxSizer* CreateFilterPanel(wxWindow* parent, FWObjectCursor* ruleCursor);
