#include "FWParsedContext.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "FWErrorText.h"
#include "FWException.h"
#include "FWFileSystem.h"
#include "FWStream.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformFile.h"

namespace {

const char* const LoadOperation = "load";
const char* const SaveOperation = "save";
const char* const WriteWord = "write";
const char* const TemporarySuffix = ".tmp";
// Mode bits of a new file before the umask, as a plain create would give.
constexpr uint32_t NewFileMode = 0666;
constexpr uint32_t PermissionBits = 0777;
// Temporary names that are taken already are tried again with another tag.
constexpr int TemporaryNameAttempts = 100;

std::atomic<uint32_t> TemporaryCounter{0};

// A tag that differs between the saves of this process and, by the clock, between processes:
// two programs saving the same file must never write into one temporary file.
std::string TemporaryTag() {
    const uint64_t ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const uint32_t tag = static_cast<uint32_t>(ticks ^ (ticks >> 32)) + 0x9E3779B9u * TemporaryCounter++;
    return FWFormat("%08x", tag);
}

// True only when nothing at all is at the path: a dangling link, or a path through a file, is
// no missing file and fails to read.
bool IsMissing(const std::string& path) {
    FWPlatformFileStatus status;
    return FWPlatformStat(FWFileLongPath(path), false, status) == ENOENT;
}

// Raises with the file's status and removes the temporary file.
[[noreturn]] void FailWrite(const FWNotification& status, const std::string& temporary) {
    FWPlatformUnlink(temporary);
    FW_RAISE(status);
}

void WriteAtomically(const std::string& path, const std::string& text) {
    FWPlatformFileStatus target;
    const bool replacing = FWPlatformStat(FWFileLongPath(path), true, target) == 0;
    uint32_t mode = NewFileMode;
    if (replacing) {
        // A plain write would be refused too; a rename alone would replace a file that the user
        // made read-only.
        const int error = FWPlatformTestWritable(FWFileLongPath(path));
        if (error != 0) {
            FW_THROW(FWECantOpen, path, WriteWord, FWGetErrnoText(error));
        }
        mode = (target.mode & PermissionBits) | FWPlatformOwnerWriteBit;
    }

    std::string temporary;
    FWPlatformFd reserved;
    int error = EEXIST;
    for (int attempt = 0; attempt < TemporaryNameAttempts && error == EEXIST; ++attempt) {
        temporary = path + "." + TemporaryTag() + TemporarySuffix;
        error = FWPlatformOpenFile(FWFileLongPath(temporary), FWPlatformOpenMode::CreateExclusive, false,
                                   reserved, mode);
    }
    if (error != 0) {
        FW_THROW(FWECantOpen, path, WriteWord, FWGetErrnoText(error));
    }
    error = reserved.Close();
    if (error != 0) {
        FailWrite(FWMessageOperationFailed(WriteWord, FWGetErrnoText(error)), temporary);
    }

    FWFile file(temporary, FWFileMode::Write, false);
    if (!file.Write(text) || !file.Flush(true) || !file.Close()) {
        const FWNotification status = file.GetStatus();
        file.Close();
        FailWrite(status, temporary);
    }
    FWNotification status;
    if (!FWFileRename(status, temporary, path)) {
        FailWrite(status, temporary);
    }
}

}  // namespace

FWParsedContext::FWParsedContext(std::unique_ptr<FWIniParser> parser) : parser_(std::move(parser)) {}

FWParsedContext::~FWParsedContext() = default;

void FWParsedContext::SetFile(const std::string& path, bool mustExist) {
    buffer_.clear();
    path_ = path;
    mustExist_ = mustExist;
}

void FWParsedContext::ReadFile() {
    if (path_.empty()) {
        return;
    }
    FWFile file(path_, FWFileMode::Read, false);
    std::string text;
    if (!file.Read(text, FWFileReadToEnd, -1)) {
        if (mustExist_ || !IsMissing(path_)) {
            file.RaiseStatus(__FILE__, __LINE__);
        }
        text.clear();
    }
    buffer_ = std::move(text);
}

void FWParsedContext::WriteFile() const {
    if (!path_.empty()) {
        WriteAtomically(path_, buffer_);
    }
}

void FWParsedContext::Load(FWObjectList& objects) {
    try {
        ReadFile();
        if (parser_ != nullptr) {
            parser_->Parse(objects, buffer_);
        }
    } catch (const FWException& error) {
        FW_THROW(FWEOperationFailed, LoadOperation, error.GetText());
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
        FW_THROW(FWEOperationFailed, LoadOperation, error.GetText());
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
