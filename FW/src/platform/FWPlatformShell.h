// The desktop's stand-ins for the shell's verbs: "open" hands a file to xdg-open, "runas" starts
// a program again through pkexec. Programs run from an argument vector, never through a shell.
// Functions return 0 or the errno value of the failure.
#pragma once

#include <string>
#include <vector>

// Starts the program (found on PATH when the name holds no "/") with the arguments and the
// process's environment. With wait the call returns after the program ended and exitCode holds
// its exit status (-1 after a signal); otherwise the program is reaped when it ends. ENOENT when
// no such program exists.
int FWPlatformSpawn(const std::string& program, const std::vector<std::string>& arguments, bool wait,
                    int& exitCode);
// Whether a program of that name is found on PATH (or exists, for a name with "/").
bool FWPlatformFindProgram(const std::string& program, std::string& path);

// Opens the local file with the user's chosen program (xdg-open).
int FWPlatformShellOpen(const std::string& file);
// Runs the program (an absolute path) as administrator through pkexec, which asks the user, and
// waits for it. ENOENT when pkexec is not installed.
int FWPlatformShellRunAs(const std::string& program);

// Makes a new directory, readable by the user only, under the folder with a unique name
// beginning with prefix.
int FWPlatformMakeTempDirectory(const std::string& folder, const std::string& prefix, std::string& path);
