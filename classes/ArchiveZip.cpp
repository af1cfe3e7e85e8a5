#include "ArchiveZip.h"

#include <cerrno>

#include "FWStream.h"

namespace {

const char* const ReadMode = "rb";
const char* const ExistingMode = "r+b";
const char* const CreateMode = "wb";

voidpf OpenThroughFramework(voidpf /*opaque*/, const void* filename, int mode) {
    const char* text = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        text = ReadMode;
    } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
        text = ExistingMode;
    } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
        text = CreateMode;
    }
    if (filename == nullptr || text == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return ArchiveZipOpenFile(static_cast<const char*>(filename), text);
}

}  // namespace

FILE* ArchiveZipOpenFile(const std::string& path, const std::string& mode) {
    return FWFileOpen(path, mode, true);
}

zlib_filefunc64_def ArchiveZipFileFunctions() {
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenThroughFramework;
    return functions;
}

ArchiveZipWriter::~ArchiveZipWriter() {
    if (entryOpen_) {
        zipCloseFileInZip(zip_);
    }
    if (zip_ != nullptr) {
        zipClose(zip_, nullptr);
    }
}

bool ArchiveZipWriter::Create(const std::string& path) {
    zlib_filefunc64_def functions = ArchiveZipFileFunctions();
    zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    return zip_ != nullptr;
}

int ArchiveZipWriter::OpenEntry(const std::string& name, uint32_t dosDate, uint32_t externalAttributes,
                                bool zip64) {
    zip_fileinfo info{};
    info.dosDate = dosDate;
    info.external_fa = externalAttributes;
    const int result = zipOpenNewFileInZip3_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                               Z_DEFLATED, ArchiveZipLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                               Z_DEFAULT_STRATEGY, nullptr, 0, zip64 ? 1 : 0);
    entryOpen_ = result == ZIP_OK;
    return result;
}

int ArchiveZipWriter::Write(const void* data, uint32_t size) {
    return zipWriteInFileInZip(zip_, data, size);
}

int ArchiveZipWriter::CloseEntry() {
    entryOpen_ = false;
    return zipCloseFileInZip(zip_);
}

int ArchiveZipWriter::Close() {
    if (zip_ == nullptr) {
        return ZIP_OK;
    }
    int result = ZIP_OK;
    if (entryOpen_) {
        result = CloseEntry();
    }
    const int closed = zipClose(zip_, nullptr);
    zip_ = nullptr;
    return result != ZIP_OK ? result : closed;
}

ArchiveZipReader::~ArchiveZipReader() {
    Close();
}

bool ArchiveZipReader::Open(const std::string& path) {
    zlib_filefunc64_def functions = ArchiveZipFileFunctions();
    errno = 0;
    unzip_ = unzOpen2_64(path.c_str(), &functions);
    return unzip_ != nullptr;
}

int ArchiveZipReader::OpenOnlyEntry(unz_file_info64& info) {
    unz_global_info64 global{};
    int result = unzGetGlobalInfo64(unzip_, &global);
    if (result == UNZ_OK && global.number_entry != 1) {
        result = UNZ_BADZIPFILE;
    }
    if (result == UNZ_OK) {
        result = unzGoToFirstFile(unzip_);
    }
    if (result == UNZ_OK) {
        result = unzGetCurrentFileInfo64(unzip_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    }
    if (result == UNZ_OK) {
        result = unzOpenCurrentFile(unzip_);
    }
    entryOpen_ = result == UNZ_OK;
    return result;
}

int ArchiveZipReader::Read(void* buffer, uint32_t size) {
    return unzReadCurrentFile(unzip_, buffer, size);
}

int ArchiveZipReader::CloseEntry() {
    entryOpen_ = false;
    return unzCloseCurrentFile(unzip_);
}

void ArchiveZipReader::Close() {
    if (entryOpen_) {
        CloseEntry();
    }
    if (unzip_ != nullptr) {
        unzClose(unzip_);
        unzip_ = nullptr;
    }
}
