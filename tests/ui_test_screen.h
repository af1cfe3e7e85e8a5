// Reading the X server's screen, kept apart from the wx and gtest headers (Xlib's macros clash
// with their names).
#pragma once

#include <vector>

// The RGB bytes (3 per pixel, rows top to bottom) of the screen's rectangle, read from the X
// server itself over a connection of its own. A read through the toolkit's cached surfaces goes
// stale without a compositor: windows shown after the first read never appear there.
bool wxTestReadScreen(int x, int y, int width, int height, std::vector<unsigned char>& rgb);

// Where the X server has the pointer now, asked over a connection of its own; false when it
// cannot tell.
bool wxTestPointerPosition(int& x, int& y);

// A round trip to the X server on that connection (the toolkit's, wxGetDisplay()): every event
// the server sent it before is then in its queue.
void wxTestSyncDisplay(void* display);
