// Another account's side of the tests that run as root over folders a user owns: the user nobody
// is given the folders, and a child that runs as nobody (RunInChild) changes them.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

inline bool IsRoot() {
    return ::geteuid() == 0;
}

// Gives the path (not following a link) to the user nobody.
inline void GiveToNobody(const std::string& path) {
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
}

// Gives a whole tree to nobody.
inline void GiveTreeToNobody(const std::string& root) {
    GiveToNobody(root);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        GiveToNobody(entry.path().string());
    }
}
