// The GUI program's entry. The arguments are read here, as the caller's bytes (the toolkit would
// drop one that is not UTF-8), and their paths resolved before anything changes directory.
// Restore and upgrade run without the toolkit, so that they work where no display is.
#include "VelsumApplication.h"
#include "VelsumCommandLine.h"
#include "platform/FWPlatformSystem.h"

wxIMPLEMENT_GUI_APPLICATION_NO_MAIN(VelsumApplication);

namespace {

bool HasDisplay() {
    return !FWPlatformGetEnvironment("DISPLAY").empty() ||
           !FWPlatformGetEnvironment("WAYLAND_DISPLAY").empty();
}

}  // namespace

int main(int argc, char** argv) {
    wxDISABLE_DEBUG_SUPPORT();
    const VelsumCommandLine commandLine(argc, argv);
    if (commandLine.NeedsNoDisplay()) {
        return commandLine.RunWithoutDisplay();
    }
    if (commandLine.GetMode() == VelsumMode::Usage && !HasDisplay()) {
        VelsumPrintError(commandLine.GetUsageText());
        return VelsumExitUsage;
    }
    VelsumApplication::SetCommandLine(&commandLine);
    // The toolkit sees the program only: an argument is never taken for one of its options.
    int toolkitCount = 1;
    char* toolkitArguments[] = {argv[0], nullptr};
    return wxEntry(toolkitCount, toolkitArguments);
}
