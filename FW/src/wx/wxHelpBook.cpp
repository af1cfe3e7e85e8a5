/*
 * Finds the program's files in an ordered list of folders, and the first folder that holds the
 * file wins.
 */
#include "wxHelpBook.h"

#include "FWFileSystem.h"

std::string wxFindHelpBook(const std::vector<std::string>& folders, const std::string& name) {
    for (const std::string& folder : folders) {
        FWNotification status;
        if (FWFileExists(status, folder + name + ".htb")) {
            return folder + name;
        }
    }
    // The controller always gets a path: with folders "/a/" and "/b/" and the name "Help", that
    // path is "/a/Help".
    return folders.empty() ? name : folders.front() + name;
}

std::string wxFindProgramFile(const std::vector<std::string>& folders, const std::string& fileName) {
    for (const std::string& folder : folders) {
        FWNotification status;
        if (FWFileExists(status, folder + fileName)) {
            return folder + fileName;
        }
    }
    return std::string();
}
