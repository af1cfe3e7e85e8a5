// Starting other programs, and the desktop's stand-ins for the shell's verbs: "open" hands a file
// or address to xdg-open, "runas" starts a program again through pkexec. Programs run from an
// argument vector handed to the program itself, never to a shell, so no text of the caller is
// ever read as a command. Functions return 0 or the errno value of the failure.
#pragma once

#include <string>
#include <vector>

// The texts as the null-terminated pointer array that exec and spawn take; the texts must outlive
// it.
std::vector<char*> FWPlatformArgumentVector(const std::vector<std::string>& texts);

// Starts arguments[0] (looked up along PATH when it holds no "/") with exactly these arguments,
// the caller's environment and standard input from /dev/null; no descriptor of the caller stays
// open in it beyond 0, 1 and 2. The program's end is collected in the background. EINVAL for an
// empty vector, ENOENT for a missing program.
int FWPlatformSpawn(const std::vector<std::string>& arguments);
// Starts the program with the arguments. With wait the call returns after the program ended and
// exitCode holds its exit status (-1 after a signal), and the program shares the caller's
// standard input; otherwise it behaves as the form above.
int FWPlatformSpawn(const std::string& program, const std::vector<std::string>& arguments, bool wait,
                    int& exitCode);
// Whether a program of that name is found on PATH (or exists, for a name with "/").
bool FWPlatformFindProgram(const std::string& program, std::string& path);

// The shell verb "open": xdg-open with the target as its one argument.
int FWPlatformShellOpen(const std::string& target);
// Runs the program (an absolute path) as administrator through pkexec, which asks the user, and
// waits for it. ENOENT when pkexec is not installed.
int FWPlatformShellRunAs(const std::string& program);

// Makes a new directory, readable by the user only, under the folder with a unique name
// beginning with prefix.
int FWPlatformMakeTempDirectory(const std::string& folder, const std::string& prefix, std::string& path);
