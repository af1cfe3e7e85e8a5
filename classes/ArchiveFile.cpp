#include "ArchiveFile.h"

#include "FWException.h"

FWClass* ArchiveFile::ClassInfo = nullptr;

namespace {

const char* const kClassName = "ArchiveFile";

const ArchiveFile& FileOf(const FWObject* object) {
    const ArchiveFile* file = dynamic_cast<const ArchiveFile*>(object);
    if (file == nullptr) {
        FW_THROW(FWEBadCast, kClassName);
    }
    return *file;
}

}  // namespace

ArchiveFile::ArchiveFile(const ArchiveFile& other)
    : FWObject(other), path_(other.path_), status_(other.status_) {
    ArchiveCopyObjectList(fileVersions_, other.fileVersions_);
}

std::unique_ptr<FWObject> ArchiveFile::New() const {
    return std::make_unique<ArchiveFile>();
}

std::unique_ptr<FWObject> ArchiveFile::Clone() const {
    return std::make_unique<ArchiveFile>(*this);
}

void ArchiveFile::Assign(const FWObject* source) {
    const ArchiveFile& other = FileOf(source);
    if (&other == this) {
        return;
    }
    path_ = other.path_;
    status_ = other.status_;
    ArchiveCopyObjectList(fileVersions_, other.fileVersions_);
}

bool ArchiveFile::IsEqual(const FWObject* other) const {
    const ArchiveFile& same = FileOf(other);
    return path_ == same.path_ && status_ == same.status_ &&
           ArchiveObjectListsEqual(fileVersions_, same.fileVersions_);
}

FWObject* ArchiveFile::Cast(FWObject* object) const {
    return dynamic_cast<ArchiveFile*>(object);
}

const FWObject* ArchiveFile::Cast(const FWObject* object) const {
    return dynamic_cast<const ArchiveFile*>(object);
}

void ArchiveFile::Clear() {
    fileVersions_.clear();
}

FWClass* ArchiveFile::GetClass() const {
    return ClassInfo;
}

void ArchiveFile::Validate(FWNotificationList& messages) const {
    ArchiveValidateObjectList(fileVersions_, messages);
}
