// Users of the system: who the process runs as, and the password database.
#pragma once

#include <string>

struct FWPlatformUser {
    unsigned id = 0;
    std::string name;
    std::string home;
};

// The effective user id of the process.
unsigned FWPlatformEffectiveUserId();
// The real user id of the process.
unsigned FWPlatformRealUserId();
// 0, ENOENT when the password database has no such user, or the errno value of the look-up.
int FWPlatformFindUser(unsigned id, FWPlatformUser& user);
int FWPlatformFindUserByName(const std::string& name, FWPlatformUser& user);
// The name of the group id, or the id as a number where the group database has none.
std::string FWPlatformGroupName(unsigned id);
