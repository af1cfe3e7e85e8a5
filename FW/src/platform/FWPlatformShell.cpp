#include "FWPlatformShell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char* const kOpener = "xdg-open";
const char* const kOpenableSchemes[] = {"http://", "https://", "mailto:"};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool FWPlatformIsOpenableLink(const std::string& address) {
    for (const char* scheme : kOpenableSchemes) {
        if (StartsWithNoCase(address, scheme) && address.size() > std::string(scheme).size()) {
            // No control characters: the opener hands the text on to other programs.
            for (const char c : address) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    return false;
                }
            }
            return true;
        }
    }
    return false;
}

bool FWPlatformOpenLink(const std::string& address) {
    if (!FWPlatformIsOpenableLink(address)) {
        return false;
    }
    std::vector<char*> arguments = {const_cast<char*>(kOpener), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, kOpener, nullptr, nullptr, arguments.data(), environ) != 0) {
        return false;
    }
    // The opener may take its time (it starts a browser); its exit is collected aside.
    std::thread([child]() {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
