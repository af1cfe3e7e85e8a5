/*
 * Runs rule.Restore under a progress dialog that disables other windows and is subscribed to the
 * rule's notifications. For the length of the run, the engine's yield goes to
 * VelsumYieldToWindows. A failure to make the private folder, or an FWException, is published as a
 * notification, and the setup is then undone in reverse order.
 */
#include "VelsumRestoreRun.h"

#include "ArchiveGlobals.h"
#include "ArchiveRule.h"
#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "VelsumProgressTextDialog.h"
#include "VelsumYield.h"
#include "platform/FWPlatformPrivate.h"

namespace {

const long kProgressStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

}  // namespace

void VelsumRestoreWithProgress(ArchiveRule& rule, const std::string& directory, bool replace, bool skipEqual,
                               bool keepTimeStamps, const std::string& privateDirectory) {
    auto* progress = new VelsumProgressTextDialog(nullptr, wxID_ANY, wxString(), wxDefaultPosition,
                                                  wxDefaultSize, kProgressStyle);
    progress->EnableOtherWindows(false);
    progress->Show();
    rule.Subscribe(progress);
    const auto previousYield = ArchiveYieldCallback;
    ArchiveYieldCallback = VelsumYieldToWindows;
    try {
        // The user's own folder for restored files is made private before anything goes in.
        int error = 0;
        // The conditions short-circuit: the check runs only if making the folder succeeded, and
        // error keeps the first nonzero code, which stops the restore.
        if (FWFilePathsEqual(FWFileAddSeparator(directory), privateDirectory) &&
            ((error = FWPlatformMakePrivateDirectory(FWFileRemoveSeparator(directory))) != 0 ||
             (error = FWPlatformCheckPrivateDirectory(FWFileRemoveSeparator(directory))) != 0)) {
            rule.Publish(ArchiveNotifyCantCreateRestoreDirectory(directory, FWGetWindowsErrorText(error)));
        } else {
            rule.Restore(directory, replace, skipEqual, keepTimeStamps);
        }
    } catch (const FWException& error) {
        rule.Publish(error.GetNotification());
    }
    // The earlier yield is put back, so a caller that had its own gets it again.
    ArchiveYieldCallback = previousYield;
    rule.Unsubscribe(progress);
    progress->Show(false);
    progress->Destroy();
}
