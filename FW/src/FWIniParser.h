// The ini text of object lists, the format of every configuration file:
//
//   FileVersion=2.1
//
//   [ArchiveProfile]
//
//   Name="value"
//
//   [ArchiveProfile\RuleGroups\ArchiveRuleGroup]
//   ...
//
// One section per object, headed by its class name, a child's by its parent's section path, the
// name of the list that holds it and its own class name, joined with backslashes. Only persistent
// members whose text differs from that of a new object are written. Lines beginning with ";" or
// "#" are comments; names are matched without regard to case when read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FWObject.h"
#include "FWParser.h"

// The line that leads a text with its version.
extern const char* const FWIniVersionKey;  // "FileVersion="

class FWIniParser : public FWParser {
public:
    // An empty version writes no version line and reads only texts without one.
    explicit FWIniParser(const std::string& expectedVersion);

    // The version line (when the version is not empty), then each object with its children.
    std::string Write(const FWObjectList& objects) const override;
    // Empties the list and appends one object per top-level section. A text of blank and
    // comment lines only yields an empty list whatever its version. A member line whose name is
    // no persistent member of the class is logged to FWGlobalLog and skipped.
    void Parse(FWObjectList& objects, const std::string& text) override;

    // The text of a list that holds just the object.
    std::string WriteObject(const FWObject* object) const;
    // The first object of the text assigned to the target (later ones are ignored); a text
    // without objects resets the target to a new object's values.
    void ReadObject(FWObject* object, const std::string& text);

    // The line (from 1) of the section that heads the object at the index of the list the last
    // Parse made; 0 for an index it did not make.
    int GetObjectLine(size_t index) const;

private:
    void WriteSection(std::string& out, FWObject* object, const std::string& parentPath) const;
    // Consumes the version line, if any, and raises when it is not the expected one: "version
    // not supported", or "the FileVersion line is missing" where a version is expected.
    void CheckVersion();
    // One object and its children, from the section whose path is parentPath (from the next
    // section at top level, where parentPath is empty); null at the end of the text.
    std::unique_ptr<FWObject> ParseObject(std::string parentPath);
    // The trimmed line at the position and the position after it; false at the end of the text.
    bool PeekLine(std::string& line, size_t& next) const;
    [[noreturn]] void RaiseParseError(const std::string& line) const;

    // The line (from 1) at the position, counted on from the last position asked for.
    int LineAt(size_t position);

    // The text being parsed, with a line feed appended, so that every line ends with one.
    std::string text_;
    size_t position_ = 0;
    // The lines of the top-level sections' headers, in the order of their objects.
    std::vector<int> objectLines_;
    size_t lineCountedTo_ = 0;
    int lineCount_ = 1;
};
