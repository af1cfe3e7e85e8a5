/*
 * Reads the user and group databases with the reentrant get*_r calls. WithGrowingBuffer retries a
 * call for as long as it fails with ERANGE, doubling the buffer from 4096 bytes. LookUp checks the
 * result of a getpw*_r call and copies the uid, name and home directory into an FWPlatformUser.
 */
#include "platform/FWPlatformAccount.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr size_t PasswordBufferStart = 4096;
constexpr size_t PasswordBufferLimit = 1024 * 1024;

// Runs a get*_r look-up with a buffer that grows until the entry fits.
int WithGrowingBuffer(const std::function<int(std::vector<char>&)>& call) {
    std::vector<char> buffer(PasswordBufferStart);
    for (;;) {
        const int error = call(buffer);
        // Stops on success or on any other error. At the size limit ERANGE is returned: the sizes
        // tried are 4096, 8192 and so on, up to 1048576.
        if (error != ERANGE || buffer.size() >= PasswordBufferLimit) {
            return error;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A getpw*_r look-up into user.
int LookUp(const std::function<int(struct passwd&, std::vector<char>&, struct passwd*&)>& call,
           FWPlatformUser& user) {
    return WithGrowingBuffer([&](std::vector<char>& buffer) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        // A nonzero return is an errno value. A zero return with no entry found means the database
        // has no such user, which gives ENOENT.
        if (const int error = call(entry, buffer, found)) {
            return error;
        }
        if (found == nullptr) {
            return ENOENT;
        }
        // The strings are copied now because they point into the buffer, which is freed when
        // WithGrowingBuffer returns.
        user.id = found->pw_uid;
        user.name = found->pw_name != nullptr ? found->pw_name : "";
        user.home = found->pw_dir != nullptr ? found->pw_dir : "";
        return 0;
    });
}

}  // namespace

unsigned FWPlatformEffectiveUserId() {
    return geteuid();
}

unsigned FWPlatformRealUserId() {
    return getuid();
}

int FWPlatformFindUser(unsigned id, FWPlatformUser& user) {
    return LookUp(
        [id](struct passwd& entry, std::vector<char>& buffer, struct passwd*& found) {
            return getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found);
        },
        user);
}

int FWPlatformFindUserByName(const std::string& name, FWPlatformUser& user) {
    return LookUp(
        [&name](struct passwd& entry, std::vector<char>& buffer, struct passwd*& found) {
            return getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        },
        user);
}

std::string FWPlatformGroupName(unsigned id) {
    // Falls back to the decimal id, for example "1001", on a failed look-up or a missing entry.
    // The error code is discarded.
    std::string name = std::to_string(id);
    WithGrowingBuffer([&](std::vector<char>& buffer) {
        struct group entry {};
        struct group* found = nullptr;
        const int error = getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found);
        if (error == 0 && found != nullptr && found->gr_name != nullptr) {
            name = found->gr_name;
        }
        return error;
    });
    return name;
}
