#include "VelsumShowYourself.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <cerrno>
#include <memory>

#include "ArchiveProfile.h"
#include "platform/FWPlatformAccount.h"
#include "platform/FWPlatformSystem.h"

namespace {

// The one request; the name the message has always had.
const char* const SocketName = "Velsum_ShowYourself";
constexpr unsigned ShowYourselfControl = 1;
constexpr int AnswerMilliseconds = 5000;
constexpr int RequestMilliseconds = 1000;

}  // namespace

std::string VelsumShowYourselfPath() {
    std::string folder = FWPlatformGetEnvironment("XDG_RUNTIME_DIR");
    if (folder.empty()) {
        folder = ArchiveProfile::GetDataDirectory();
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder + SocketName;
}

bool VelsumPostShowYourself() {
    int answer = 0;
    return FWPlatformSendServiceControl(VelsumShowYourselfPath(), ShowYourselfControl, AnswerMilliseconds,
                                        answer) == 0 &&
           answer == 0;
}

VelsumShowYourselfListener::VelsumShowYourselfListener(std::function<void()> action)
    : action_(std::move(action)) {}

VelsumShowYourselfListener::~VelsumShowYourselfListener() {
    delete source_;
    listener_.Close();
}

bool VelsumShowYourselfListener::Start() {
    if (listener_.Open(VelsumShowYourselfPath()) != 0) {
        return false;
    }
    source_ = wxEventLoopBase::AddSourceForFD(listener_.Fd(), this, wxEVENT_SOURCE_INPUT);
    if (source_ == nullptr) {
        listener_.Close();
        return false;
    }
    return true;
}

void VelsumShowYourselfListener::OnReadWaiting() {
    FWPlatformFd peer;
    unsigned peerUserId = 0;
    if (listener_.Accept(peer, peerUserId) != 0) {
        return;
    }
    // Only the user's own programs may bring the window up.
    if (peerUserId != FWPlatformEffectiveUserId()) {
        FWPlatformAnswerServiceControl(peer.Get(), EPERM);
        return;
    }
    unsigned control = 0;
    if (FWPlatformReadServiceControl(peer.Get(), RequestMilliseconds, control) != 0) {
        return;
    }
    if (control != ShowYourselfControl) {
        FWPlatformAnswerServiceControl(peer.Get(), EINVAL);
        return;
    }
    // Answered once the action has run: the second start shows its box only after the window
    // came up, so the box lands above it and keeps the keyboard.
    auto held = std::make_shared<FWPlatformFd>(std::move(peer));
    wxTheApp->CallAfter([action = action_, held] {
        action();
        FWPlatformAnswerServiceControl(held->Get(), 0);
    });
}
