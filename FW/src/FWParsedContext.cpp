/*
 * Moves a cursor's objects between ini text and either a file or the in-memory buffer. SetFile
 * picks the target and empties the buffer. Load and LoadObject read the file into buffer_ and let
 * the parser fill the objects. Save and SaveObject let the parser produce buffer_ and then write
 * it out. Every failure inside is raised again as FWEOperationFailed with the operation name, and
 * only the load texts are made to name the file.
 */
#include "FWParsedContext.h"

#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStream.h"
#include "FWStringUtils.h"

namespace {

const char* const LoadOperation = "load";
const char* const SaveOperation = "save";

}  // namespace

std::string FWTextNamingFile(const std::string& path, const std::string& text) {
    // The name as every message shows it.
    const std::string name = FWFormatLine("%s", path);
    // A text that already contains the name comes back unchanged, so passing an error through here
    // twice never adds a second prefix.
    if (path.empty() || text.find(name) != std::string::npos) {
        return text;
    }
    return name + ": " + text;
}

// Keeps the original source file, line, code and severity and replaces only the text, so FWRaise
// raises the same error class again.
void FWRaiseNamingFile(const std::string& path, const FWException& error) {
    const FWNotification notification = error.GetNotification();
    FWRaise(error.GetFile(), error.GetLine(),
            FWNotification(FWTextNamingFile(path, notification.GetText()), notification.GetCode(),
                           notification.GetSeverity()));
}

FWParsedContext::FWParsedContext(std::unique_ptr<FWIniParser> parser) : parser_(std::move(parser)) {}

FWParsedContext::~FWParsedContext() = default;

int FWParsedContext::GetObjectLine(size_t index) const {
    return parser_ ? parser_->GetObjectLine(index) : 0;
}

void FWParsedContext::SetFile(const std::string& path, bool mustExist) {
    SetFile(-1, path, mustExist);
}

// Emptying the buffer here means a load after a change of file never parses the previous file's
// text.
void FWParsedContext::SetFile(int directory, const std::string& path, bool mustExist) {
    buffer_.clear();
    path_ = path;
    directory_ = directory;
    mustExist_ = mustExist;
}

void FWParsedContext::ReadFile() {
    // With no path the buffer is the whole store, so it is kept as it is.
    if (path_.empty()) {
        return;
    }
    if (directory_ >= 0) {
        FWPlatformFileStatus status;
        // Only a stat result of ENOENT for the name part, with mustExist_ false, gives an empty
        // text; any other result goes on to the read, bounded by FWFileReadAllLimit.
        const bool missing = FWPlatformStatAt(directory_, FWFileGetNamePart(path_), false, status) == ENOENT;
        buffer_ =
            missing && !mustExist_ ? std::string() : FWFileReadAt(directory_, path_, FWFileReadAllLimit);
        return;
    }
    // A file that exists but cannot be read always fails, even when it need not exist.
    FWFile file(path_, FWFileMode::Read, false);
    buffer_ = file.ReadAll(mustExist_);
}

void FWParsedContext::WriteFile() const {
    if (directory_ >= 0) {
        FWFileWriteAtomicallyAt(directory_, path_, buffer_);
    } else if (!path_.empty()) {
        FWFileWriteAtomically(path_, buffer_);
    }
}

void FWParsedContext::Load(FWObjectList& objects) {
    try {
        ReadFile();
        if (parser_ != nullptr) {
            parser_->Parse(objects, buffer_);
        }
    } catch (const FWException& error) {
        FW_THROW(FWEOperationFailed, LoadOperation, FWTextNamingFile(path_, error.GetText()));
    }
}

void FWParsedContext::Save(const FWObjectList& objects) {
    try {
        if (parser_ != nullptr) {
            buffer_ = parser_->Write(objects);
        }
        WriteFile();
    } catch (const FWException& error) {
        FW_THROW(FWEOperationFailed, SaveOperation, error.GetText());
    }
}

void FWParsedContext::LoadObject(FWObject* object) {
    try {
        ReadFile();
        if (parser_ != nullptr) {
            parser_->ReadObject(object, buffer_);
        }
    } catch (const FWException& error) {
        FW_THROW(FWEOperationFailed, LoadOperation, FWTextNamingFile(path_, error.GetText()));
    }
}

void FWParsedContext::SaveObject(const FWObject* object) {
    try {
        if (parser_ != nullptr) {
            buffer_ = parser_->WriteObject(object);
        }
        WriteFile();
    } catch (const FWException& error) {
        FW_THROW(FWEOperationFailed, SaveOperation, error.GetText());
    }
}
