// What the system says about itself and the running program: environment, the user's home,
// the program's own path, the mount table and the block devices below it.
#pragma once

#include <string>

// The kernel's name and release ("Linux", "6.1.0-18-amd64"); empty texts when unknown.
void FWPlatformKernel(std::string& name, std::string& release);
// PRETTY_NAME from an os-release file; empty when the file or the key is missing.
std::string FWPlatformOSReleaseName(const std::string& osReleasePath = "/etc/os-release");

// The variable's value; empty when it is unset or empty (the XDG rules treat both alike).
std::string FWPlatformGetEnvironment(const std::string& name);
// $HOME, else the home folder of the user in the password database; empty when neither is known.
std::string FWPlatformGetHomeDirectory();
// The running program's file (/proc/self/exe); empty when it cannot be read.
std::string FWPlatformGetExecutablePath();

// The text of /proc/self/mountinfo; empty when it cannot be read.
std::string FWPlatformReadMountTable();
// True when the block device, or the disk that holds the partition, says it is removable.
// sysfsRoot lets tests give a tree of their own.
bool FWPlatformIsRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysfsRoot = "/sys");
// The device node of the whole disk ("/dev/sda") that holds the path; empty when the path is on
// no block device or the disk cannot be found.
std::string FWPlatformGetDiskOfPath(const std::string& path);
