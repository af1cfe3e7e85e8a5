// Where the program's help book and tip file live.
#pragma once

#include <string>
#include <vector>

// The help book's path without extension, as the help controller takes it: the first folder
// (each ending in "/") that holds name + ".htb"; the first folder when none does.
std::string wxFindHelpBook(const std::vector<std::string>& folders, const std::string& name);
// The path of the first folder's (each ending in "/") file of that name; an empty text when no
// folder holds it.
std::string wxFindProgramFile(const std::vector<std::string>& folders, const std::string& fileName);
