// The persistence context of an object cursor kept as ini text: in a file, or in memory only
// when no file is set.
#pragma once

#include <memory>
#include <string>

#include "FWContext.h"
#include "FWIniParser.h"

class FWException;

// An error text about a file that names it: the text headed by the path and ": ", unless the
// text names it already (or there is no path).
std::string FWTextNamingFile(const std::string& path, const std::string& text);
// Raises the error again (the class of its code, from the same source position) with its text
// naming the file.
[[noreturn]] void FWRaiseNamingFile(const std::string& path, const FWException& error);

class FWParsedContext : public FWContext {
public:
    // Takes the parser; a null parser only moves the text between the file and the buffer.
    explicit FWParsedContext(std::unique_ptr<FWIniParser> parser);
    FWParsedContext(const FWParsedContext&) = delete;
    FWParsedContext& operator=(const FWParsedContext&) = delete;
    ~FWParsedContext() override;

    // Empties the buffer. An empty path keeps the text in the buffer only. With mustExist a
    // missing file fails the load; without it a missing file loads as an empty text.
    void SetFile(const std::string& path, bool mustExist);
    // The same for the file named by path's name part in the open directory, for a folder that
    // another user may own: a link there is refused (FWFileLinkRefused), never followed.
    void SetFile(int directory, const std::string& path, bool mustExist);
    std::string GetFileName() const { return path_; }

    bool IsReadOnly() const override { return readOnly_; }
    // Failures raise FWEOperationFailed "load" with the text of the file or parse failure,
    // naming the file (FWTextNamingFile). A
    // file that exists but cannot be read always fails: an empty list in its place would be
    // written over it by the next save.
    void Load(FWObjectList& objects) override;
    // Writes the file whole or not at all: under a temporary name beside it, synced to the disk
    // and then renamed over it. Failures raise FWEOperationFailed "save" with the file error's
    // text, and the previous file stays as it was.
    void Save(const FWObjectList& objects) override;
    // As Load and Save, for one object.
    void LoadObject(FWObject* object) override;
    void SaveObject(const FWObject* object) override;
    int GetObjectLine(size_t index) const override;

private:
    void ReadFile();
    void WriteFile() const;

    // The text last read or last produced; the whole store when the path is empty.
    std::string buffer_;
    std::string path_;
    // The open directory of the file, or -1 for a file reached by its path.
    int directory_ = -1;
    bool mustExist_ = false;
    std::unique_ptr<FWIniParser> parser_;
    bool readOnly_ = false;
};
