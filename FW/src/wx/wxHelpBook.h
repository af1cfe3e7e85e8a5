// Where the program's help book lives.
#pragma once

#include <string>
#include <vector>

// The help book's path without extension, as the help controller takes it: the first folder
// (each ending in "/") that holds name + ".htb"; the first folder when none does.
std::string wxFindHelpBook(const std::vector<std::string>& folders, const std::string& name);
