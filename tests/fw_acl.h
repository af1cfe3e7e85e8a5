// Real POSIX ACLs for the tests of the rights a file or a folder gives: set with the system's own
// setfacl (Debian package acl), as an administrator sets them.
#pragma once

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

// Whether the file system of path keeps ACLs; where it does not, reason tells so for the skip.
inline bool AclSupported(const std::string& path, std::string& reason) {
    if (::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 || errno == ENODATA) {
        return true;
    }
    reason = "the file system of " + path + " keeps no ACLs";
    return false;
}

// Adds the entries (setfacl's text, e.g. "u:nobody:rwx,d:u:nobody:rwx") to the ACLs of path.
inline void SetAcl(const std::string& path, const std::string& entries) {
    const std::string command = "setfacl -m '" + entries + "' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Whether path has an access ACL beyond its mode bits, or a default ACL.
inline bool HasAcl(const std::string& path) {
    return ::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 ||
           ::lgetxattr(path.c_str(), "system.posix_acl_default", nullptr, 0) >= 0;
}
