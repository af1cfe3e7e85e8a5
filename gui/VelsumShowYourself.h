// "Show yourself": a second start of the program asks the running one to come to the front,
// over a Unix socket of the user (in $XDG_RUNTIME_DIR, else the data folder).
#pragma once

#include <wx/evtloopsrc.h>

#include <functional>
#include <string>

#include "platform/FWPlatformService.h"

// The socket's path.
std::string VelsumShowYourselfPath();
// Sent by the second instance; true when the running one took the request.
bool VelsumPostShowYourself();

// The running instance's end: the action runs on the GUI thread for each request of a peer of
// the same user, and the peer has its answer once the action is done.
class VelsumShowYourselfListener : public wxEventLoopSourceHandler {
public:
    explicit VelsumShowYourselfListener(std::function<void()> action);
    VelsumShowYourselfListener(const VelsumShowYourselfListener&) = delete;
    VelsumShowYourselfListener& operator=(const VelsumShowYourselfListener&) = delete;
    ~VelsumShowYourselfListener() override;

    // Listens on the socket; false when it cannot.
    bool Start();

    void OnReadWaiting() override;
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

private:
    std::function<void()> action_;
    FWPlatformControlListener listener_;
    wxEventLoopSource* source_ = nullptr;
};
