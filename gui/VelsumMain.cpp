// The GUI program's entry.
#include "VelsumApplication.h"

wxIMPLEMENT_GUI_APPLICATION(VelsumApplication);
