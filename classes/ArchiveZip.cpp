#include "ArchiveZip.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FWStream.h"
#include "FWStringUtils.h"
#include "platform/FWPlatformFile.h"

namespace {

const char* const ReadMode = "rb";
const char* const ExistingMode = "r+b";
// A new file: an existing one (or a link in its place) is refused with EEXIST.
const char* const CreateMode = "wxb";

// Compressed data is read in chunks of this size.
constexpr size_t InputChunkSize = 65536;
constexpr uLong ZipEncryptedFlag = 1;
// General purpose bit 11: the entry's name is UTF-8. Set only on valid UTF-8 names beyond plain
// ASCII: every reader takes plain ASCII alike, and some refuse the whole zip over a flagged name
// of other bytes (Latin-1), which without the flag they read in an old code page.
constexpr uLong ZipUtf8NameFlag = 1 << 11;
constexpr uint16_t Zip64ExtraTag = 0x0001;
constexpr uint64_t Zip32Marker = 0xFFFFFFFF;

// An entry's maker: version 2.0 of the format, on Unix.
constexpr uLong MadeByUnix = ArchiveZipUnixHost << 8 | 20;
// An entry's header in the central directory: its signature, its size without the variable
// fields, and where its maker and its external attributes stand in it.
constexpr uint64_t CentralHeaderSignature = 0x02014b50;
constexpr size_t CentralHeaderSize = 46;
constexpr size_t CentralMadeByAt = 4;
constexpr size_t CentralAttributesAt = 38;

uint64_t LittleEndian(const unsigned char* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i > 0; --i) {
        value = value << 8 | bytes[i - 1];
    }
    return value;
}

void PutLittleEndian(unsigned char* bytes, size_t count, uint64_t value) {
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Takes the entry's sizes from the zip64 field of its central extra data where the 32-bit fields
// hold the marker: the uncompressed size comes first, then the compressed size.
void ReadZip64Sizes(const std::vector<unsigned char>& extra, unz_file_info64& info) {
    size_t at = 0;
    // Each record advances by its header and its declared length.
    while (at + 4 <= extra.size()) {
        const uint16_t tag = static_cast<uint16_t>(LittleEndian(&extra[at], 2));
        const size_t length = static_cast<size_t>(LittleEndian(&extra[at + 2], 2));
        const size_t end = std::min(extra.size(), at + 4 + length);
        if (tag == Zip64ExtraTag) {
            size_t field = at + 4;
            if (info.uncompressed_size == Zip32Marker && field + 8 <= end) {
                info.uncompressed_size = LittleEndian(&extra[field], 8);
                field += 8;
            }
            if (info.compressed_size == Zip32Marker && field + 8 <= end) {
                info.compressed_size = LittleEndian(&extra[field], 8);
            }
            return;
        }
        at = end;
    }
}

// opaque, when set, points to an int that receives the errno value of the open (0: opened).
voidpf OpenThroughFramework(voidpf opaque, const void* filename, int mode) {
    const char* text = nullptr;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        text = ReadMode;
    } else if ((mode & ZLIB_FILEFUNC_MODE_EXISTING) != 0) {
        text = ExistingMode;
    } else if ((mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
        text = CreateMode;
    }
    FILE* file = nullptr;
    if (filename == nullptr || text == nullptr) {
        errno = EINVAL;
    } else {
        file = ArchiveZipOpenFile(static_cast<const char*>(filename), text);
    }
    if (opaque != nullptr) {
        *static_cast<int*>(opaque) = file == nullptr ? errno : 0;
    }
    return file;
}

// A new zip file written through one buffer, so that the library's writes, its return to the
// entry's header for the checksum and sizes, and the central directory of a small zip reach the
// file in a single write. The buffer holds the bytes from bufferStart on and is written out when
// it grows past BufferLimit or when a write falls outside it.
struct NewZipFile {
    static constexpr size_t BufferLimit = 1 << 20;

    FWPlatformFd fd;
    std::vector<char> buffer;
    uint64_t bufferStart = 0;
    uint64_t position = 0;
    uint64_t end = 0;
    int error = 0;

    bool Flush() {
        if (error == 0 && !buffer.empty()) {
            error = FWPlatformWriteAllAt(fd.Get(), buffer.data(), buffer.size(),
                                         static_cast<int64_t>(bufferStart));
            bufferStart += buffer.size();
            buffer.clear();
        }
        return error == 0;
    }
};

// opaque points to the writer's FileState: the errno value of the open (0: opened) and, at
// close, the file's size.
// filename is the name in the directory the state names.
voidpf OpenNewZip(voidpf opaque, const void* filename, int mode) {
    int error = EINVAL;
    std::unique_ptr<NewZipFile> file;
    if (filename != nullptr && (mode & ZLIB_FILEFUNC_MODE_CREATE) != 0) {
        file = std::make_unique<NewZipFile>();
        // A new file: an existing one (or a link in its place) is refused with EEXIST.
        auto* state = static_cast<ArchiveZipWriter::FileState*>(opaque);
        const char* name = static_cast<const char*>(filename);
        error = FWPlatformOpenFileAt(state->directory, name, FWPlatformOpenMode::CreateExclusive, file->fd,
                                     state->mode >= 0 ? 0600 : 0666);
        // Before the mode: the attribute is the writer's to set while the file is its own.
        if (error == 0 && state->attribute != nullptr) {
            error = FWPlatformSetUserAttribute(file->fd.Get(), state->attribute, state->attributeValue);
            // A file system without user attributes takes the file as it is.
            error = FWPlatformUserAttributesRefused(error) ? 0 : error;
        }
        if (error == 0 && state->mode >= 0) {
            error = FWPlatformChangeModeOnlyFd(file->fd.Get(), static_cast<uint32_t>(state->mode));
            // A file system without modes takes the file as it is.
            if (error != 0 && FWPlatformModeUnsupported(file->fd.Get(), error)) {
                state->modeRefused = error;
                error = 0;
            }
        }
        FWPlatformFileStatus made;
        if (error == 0 && (error = FWPlatformStatFd(file->fd.Get(), made)) == 0) {
            state->fileId = FWPlatformFileIdOf(made);
        }
        if (error != 0 && file->fd.IsOpen()) {
            FWPlatformUnlinkAt(state->directory, name, false);
        }
    }
    static_cast<ArchiveZipWriter::FileState*>(opaque)->openError = error;
    return error == 0 ? file.release() : nullptr;
}

uLong WriteNewZip(voidpf /*opaque*/, voidpf stream, const void* data, uLong size) {
    NewZipFile& file = *static_cast<NewZipFile*>(stream);
    if (file.position < file.bufferStart || file.position > file.bufferStart + file.buffer.size()) {
        if (!file.Flush()) {
            return 0;
        }
        file.bufferStart = file.position;
    }
    if (file.error != 0) {
        return 0;
    }
    const size_t offset = static_cast<size_t>(file.position - file.bufferStart);
    if (offset + size > file.buffer.size()) {
        file.buffer.resize(offset + size);
    }
    std::memcpy(file.buffer.data() + offset, data, size);
    file.position += size;
    file.end = std::max(file.end, file.position);
    if (file.buffer.size() >= NewZipFile::BufferLimit && !file.Flush()) {
        return 0;
    }
    return size;
}

// The writer never reads back.
uLong ReadNewZip(voidpf /*opaque*/, voidpf /*stream*/, void* /*buffer*/, uLong /*size*/) {
    return 0;
}

ZPOS64_T TellNewZip(voidpf /*opaque*/, voidpf stream) {
    return static_cast<NewZipFile*>(stream)->position;
}

long SeekNewZip(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    NewZipFile& file = *static_cast<NewZipFile*>(stream);
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            file.position = offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_CUR:
            file.position += offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_END:
            file.position = file.end + offset;
            return 0;
        default:
            return -1;
    }
}

int CloseNewZip(voidpf opaque, voidpf stream) {
    std::unique_ptr<NewZipFile> file(static_cast<NewZipFile*>(stream));
    auto& state = *static_cast<ArchiveZipWriter::FileState*>(opaque);
    if (file->Flush() && state.setTimes) {
        file->error = FWPlatformSetTimesFd(file->fd.Get(), state.accessTime, state.modificationTime);
    }
    state.size = file->end;
    const int closeError = file->fd.Close();
    return file->error == 0 && closeError == 0 ? 0 : EOF;
}

int ErrorOfNewZip(voidpf /*opaque*/, voidpf stream) {
    return static_cast<NewZipFile*>(stream)->error;
}

zlib_filefunc64_def NewZipFileFunctions(ArchiveZipWriter::FileState* state) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenNewZip;
    functions.zread_file = ReadNewZip;
    functions.zwrite_file = WriteNewZip;
    functions.ztell64_file = TellNewZip;
    functions.zseek64_file = SeekNewZip;
    functions.zclose_file = CloseNewZip;
    functions.zerror_file = ErrorOfNewZip;
    functions.opaque = state;
    return functions;
}

}  // namespace

FILE* ArchiveZipOpenFile(const std::string& path, const std::string& mode) {
    return FWFileOpen(path, mode, true);
}

zlib_filefunc64_def ArchiveZipFileFunctions(int* openError) {
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenThroughFramework;
    functions.opaque = openError;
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

uint32_t ArchiveZipUnixAttributes(uint32_t mode) {
    constexpr uint32_t kRegularFile = 0100000;
    const uint32_t bits = mode & ArchiveZipModeBits;
    return (kRegularFile | bits) << ArchiveZipModeShift |
           ((bits & 0222) == 0 ? ArchiveZipReadOnlyAttribute : 0);
}

int ArchiveZipEntryMode(const unz_file_info64& info) {
    const uint32_t unixAttributes = static_cast<uint32_t>(info.external_fa) >> ArchiveZipModeShift;
    if ((info.version >> 8) != ArchiveZipUnixHost || unixAttributes == 0) {
        return -1;
    }
    return static_cast<int>(unixAttributes & ArchiveZipModeBits);
}

int ArchiveZipSetEntryMode(int fd, uint32_t mode, int& systemError) {
    systemError = 0;
    FWPlatformFd updatable;
    if ((systemError = FWPlatformReopenForUpdate(fd, updatable)) != 0) {
        return UNZ_ERRNO;
    }
    // The library finds the entry where it is, past a comment or a zip64 directory.
    ArchiveZipReader zip;
    if (!zip.Open(FWPlatformDescriptorPath(fd))) {
        systemError = zip.GetOpenError();
        return systemError != 0 ? UNZ_ERRNO : UNZ_BADZIPFILE;
    }
    unz_file_info64 info{};
    uint64_t offset = 0;
    if (const int result = zip.FindOnlyEntry(info, offset)) {
        return result;
    }
    zip.Close();
    unsigned char header[CentralHeaderSize];
    if ((systemError = FWPlatformReadAllAt(updatable.Get(), header, sizeof header,
                                           static_cast<int64_t>(offset))) != 0) {
        return UNZ_ERRNO;
    }
    // Written only over the very header the library read: its signature, its maker and its
    // attributes as the library gave them.
    if (LittleEndian(header, 4) != CentralHeaderSignature ||
        LittleEndian(header + CentralMadeByAt, 2) != info.version ||
        LittleEndian(header + CentralAttributesAt, 4) != info.external_fa) {
        return UNZ_BADZIPFILE;
    }
    PutLittleEndian(header + CentralMadeByAt, 2, MadeByUnix);
    PutLittleEndian(header + CentralAttributesAt, 4, ArchiveZipUnixAttributes(mode));
    if ((systemError = FWPlatformWriteAllAt(updatable.Get(), header, sizeof header,
                                            static_cast<int64_t>(offset))) != 0) {
        return UNZ_ERRNO;
    }
    return UNZ_OK;
}

bool ArchiveZipWriter::Create(const std::string& path, int mode) {
    return Create(FWPlatformCurrentDirectoryFd, path, mode);
}

bool ArchiveZipWriter::Create(int directory, const std::string& name, int mode) {
    // The attribute asked for before stays for the file made.
    FileState state;
    state.attribute = state_.attribute;
    state.attributeValue = std::move(state_.attributeValue);
    state_ = std::move(state);
    state_.directory = directory;
    state_.mode = mode;
    zlib_filefunc64_def functions = NewZipFileFunctions(&state_);
    zip_ = zipOpen2_64(name.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
    return zip_ != nullptr;
}

int ArchiveZipWriter::OpenEntry(const std::string& name, uint32_t dosDate, uint32_t externalAttributes,
                                bool zip64) {
    zip_fileinfo info{};
    info.dosDate = dosDate;
    info.external_fa = externalAttributes;
    // Made on Unix when the attributes carry mode bits.
    const uLong madeBy = (externalAttributes >> ArchiveZipModeShift) != 0 ? MadeByUnix : 0;
    // Other zip tools read a name without the flag in an old DOS code page.
    const uLong flags = FWIsPlainASCII(name) || FWFromUTF8(name).empty() ? 0 : ZipUtf8NameFlag;
    const int result = zipOpenNewFileInZip4_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                               Z_DEFLATED, ArchiveZipLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                               Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, flags, zip64 ? 1 : 0);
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

ArchiveZipReader::ArchiveZipReader() : inflater_() {}

ArchiveZipReader::~ArchiveZipReader() {
    Close();
}

bool ArchiveZipReader::Open(const std::string& path) {
    openError_ = 0;
    zlib_filefunc64_def functions = ArchiveZipFileFunctions(&openError_);
    unzip_ = unzOpen2_64(path.c_str(), &functions);
    path_ = path;
    return unzip_ != nullptr;
}

int ArchiveZipReader::FindOnlyEntry(unz_file_info64& info, uint64_t& directoryOffset) {
    unz_global_info64 global{};
    int result = unzGetGlobalInfo64(unzip_, &global);
    if (result == UNZ_OK && global.number_entry != 1) {
        result = UNZ_BADZIPFILE;
    }
    if (result == UNZ_OK) {
        result = unzGoToFirstFile(unzip_);
    }
    std::vector<unsigned char> extra;
    if (result == UNZ_OK) {
        result = unzGetCurrentFileInfo64(unzip_, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    }
    if (result == UNZ_OK && info.size_file_extra > 0) {
        extra.resize(info.size_file_extra);
        result = unzGetCurrentFileInfo64(unzip_, &info, nullptr, 0, extra.data(),
                                         static_cast<uLong>(extra.size()), nullptr, 0);
    }
    if (result == UNZ_OK) {
        ReadZip64Sizes(extra, info);
        directoryOffset = unzGetOffset64(unzip_);
    }
    return result;
}

int ArchiveZipReader::OpenOnlyEntry(unz_file_info64& info) {
    uint64_t directoryOffset = 0;
    int result = FindOnlyEntry(info, directoryOffset);
    if (result == UNZ_OK && ((info.flag & ZipEncryptedFlag) != 0 ||
                             (info.compression_method != 0 && info.compression_method != Z_DEFLATED))) {
        result = UNZ_BADZIPFILE;
    }
    int method = 0;
    int level = 0;
    if (result == UNZ_OK) {
        // Raw: the library checks the local header and finds the data; it inflates nothing.
        result = unzOpenCurrentFile2(unzip_, &method, &level, 1);
        entryOpen_ = result == UNZ_OK;
    }
    if (result == UNZ_OK) {
        data_.reset(ArchiveZipOpenFile(path_, "rb"));
        if (data_ == nullptr ||
            fseeko(data_.get(), static_cast<off_t>(unzGetCurrentFileZStreamPos64(unzip_)), SEEK_SET) != 0) {
            result = UNZ_ERRNO;
        }
    }
    if (result == UNZ_OK && info.compression_method == Z_DEFLATED) {
        inflater_ = z_stream();
        result = inflateInit2(&inflater_, -MAX_WBITS);
        inflating_ = result == Z_OK;
    }
    if (result != UNZ_OK) {
        return result;
    }
    method_ = static_cast<int>(info.compression_method);
    compressedLeft_ = info.compressed_size;
    expectedSize_ = info.uncompressed_size;
    expectedCrc_ = static_cast<uint32_t>(info.crc);
    produced_ = 0;
    crc_ = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    ended_ = false;
    input_.resize(InputChunkSize);
    return UNZ_OK;
}

int ArchiveZipReader::Read(void* buffer, uint32_t size) {
    if (!entryOpen_ || data_ == nullptr) {
        return UNZ_PARAMERROR;
    }
    if (ended_ || size == 0) {
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(buffer);
    // Never more than the entry states: a byte beyond it refuses the entry before it is written.
    const uint64_t left = produced_ < expectedSize_ ? expectedSize_ - produced_ : 0;
    if (left == 0) {
        unsigned char beyond = 0;
        const int got = method_ == Z_DEFLATED ? ReadDeflated(&beyond, 1) : ReadStored(&beyond, 1);
        return got > 0 ? UNZ_BADZIPFILE : got;
    }
    size = static_cast<uint32_t>(std::min<uint64_t>(size, left));
    const int got = method_ == Z_DEFLATED ? ReadDeflated(out, size) : ReadStored(out, size);
    if (got > 0) {
        crc_ = static_cast<uint32_t>(crc32(crc_, out, static_cast<uInt>(got)));
        produced_ += static_cast<uint64_t>(got);
    }
    return got;
}

int ArchiveZipReader::ReadStored(unsigned char* buffer, uint32_t size) {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, compressedLeft_));
    if (wanted == 0) {
        ended_ = true;
        return 0;
    }
    if (std::fread(buffer, 1, wanted, data_.get()) != wanted) {
        return UNZ_ERRNO;
    }
    compressedLeft_ -= wanted;
    return static_cast<int>(wanted);
}

int ArchiveZipReader::ReadDeflated(unsigned char* buffer, uint32_t size) {
    inflater_.next_out = buffer;
    inflater_.avail_out = size;
    // Every pass consumes input, produces output, or ends the loop.
    while (inflater_.avail_out > 0 && !ended_) {
        if (inflater_.avail_in == 0 && compressedLeft_ > 0) {
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(input_.size(), compressedLeft_));
            if (std::fread(input_.data(), 1, wanted, data_.get()) != wanted) {
                return UNZ_ERRNO;
            }
            compressedLeft_ -= wanted;
            inflater_.next_in = input_.data();
            inflater_.avail_in = static_cast<uInt>(wanted);
        }
        const int result = inflate(&inflater_, Z_SYNC_FLUSH);
        if (result == Z_STREAM_END) {
            ended_ = true;
        } else if (result == Z_BUF_ERROR && inflater_.avail_in == 0 && compressedLeft_ == 0) {
            // The data ends before the deflate stream does.
            return Z_DATA_ERROR;
        } else if (result != Z_OK) {
            return result < 0 ? result : Z_DATA_ERROR;
        }
    }
    return static_cast<int>(size - inflater_.avail_out);
}

int ArchiveZipReader::CloseEntry() {
    if (!entryOpen_) {
        return UNZ_OK;
    }
    entryOpen_ = false;
    const bool complete = ended_;
    if (inflating_) {
        inflateEnd(&inflater_);
        inflating_ = false;
    }
    data_.reset();
    unzCloseCurrentFile(unzip_);
    if (complete && (produced_ != expectedSize_ || crc_ != expectedCrc_)) {
        return UNZ_CRCERROR;
    }
    return UNZ_OK;
}

void ArchiveZipReader::Close() {
    CloseEntry();
    if (inflating_) {
        inflateEnd(&inflater_);
        inflating_ = false;
    }
    data_.reset();
    if (unzip_ != nullptr) {
        unzClose(unzip_);
        unzip_ = nullptr;
    }
}
