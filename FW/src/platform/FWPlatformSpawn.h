// Starting another program the way the shell verbs do: an argument vector handed to the program
// itself, never to a shell, so no text of the caller is ever read as a command.
#pragma once

#include <string>
#include <vector>

// The texts as the null-terminated pointer array that exec and spawn take; the texts must outlive
// it.
std::vector<char*> FWPlatformArgumentVector(const std::vector<std::string>& texts);

// Starts arguments[0] (looked up along PATH when it holds no "/") with exactly these arguments,
// the caller's environment and standard input from /dev/null; no descriptor of the caller stays
// open in it beyond 0, 1 and 2. The program's end is collected in the background. Returns 0 or
// the errno value of the failure (EINVAL for an empty vector, ENOENT for a missing program).
int FWPlatformSpawn(const std::vector<std::string>& arguments);

// The shell verb "open": xdg-open with the target as its one argument.
int FWPlatformShellOpen(const std::string& target);
