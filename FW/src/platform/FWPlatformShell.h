// The shell verb "open" for addresses: xdg-open started with an argument vector, never a shell.
#pragma once

#include <string>

// True for the addresses that may be handed to the desktop: http, https and mailto (scheme
// without regard to case). Anything else, a local path or "file:" included, is refused, since
// such addresses may come from pages the network sent.
bool FWPlatformIsOpenableLink(const std::string& address);
// Starts the desktop's opener for an openable link and returns at once; false when the address is
// refused or the opener cannot be started. The opener's own outcome is not waited for.
bool FWPlatformOpenLink(const std::string& address);
