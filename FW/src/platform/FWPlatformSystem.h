// What the system says about itself and the running program.
#pragma once

#include <string>

// The kernel's name and release ("Linux", "6.1.0-18-amd64"); empty texts when unknown.
void FWPlatformKernel(std::string& name, std::string& release);
// PRETTY_NAME from an os-release file; empty when the file or the key is missing.
std::string FWPlatformOSReleaseName(const std::string& osReleasePath = "/etc/os-release");
// The absolute path of the running program; empty when it cannot be read.
std::string FWPlatformModulePath();
