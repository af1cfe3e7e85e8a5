// The zip files of zipped versions: one deflated entry each, written and read through minizip.
// The library reads zip files through ArchiveZipOpenFile and writes new ones through a buffer of
// the writer's own. Results are the zip library's codes (0 for success, negative for a failure).
#pragma once

#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/FWPlatformFile.h"

// The zip library's open function for reading: FWFileOpen with the mode text "rb" (read), "r+b"
// (open existing) or "wxb" (create a new file). Null on failure, with errno set.
FILE* ArchiveZipOpenFile(const std::string& path, const std::string& mode);

// The file functions handed to the zip library: stdio streams opened through ArchiveZipOpenFile.
// openError, when given, receives the errno value of every open the library makes (0: opened).
zlib_filefunc64_def ArchiveZipFileFunctions(int* openError = nullptr);

// The compression level of version entries: the fastest.
constexpr int ArchiveZipLevel = 1;
// Entries of this size and larger need the zip64 format.
constexpr int64_t ArchiveZip64Threshold = INT64_C(0xFFFFFFFF);
// The external attribute bit of a read-only entry.
constexpr uint32_t ArchiveZipReadOnlyAttribute = 1;
// As zip tools write them: an entry "made by" a Unix host carries the file's type and mode bits
// in the high 16 bits of its external attributes.
constexpr uint32_t ArchiveZipUnixHost = 3;
constexpr uint32_t ArchiveZipModeShift = 16;
constexpr uint32_t ArchiveZipModeBits = 0777;
// The external attributes of a regular file with the mode bits (the read-only bit as well).
uint32_t ArchiveZipUnixAttributes(uint32_t mode);
// The mode bits an entry carries, or -1 for an entry without them (not made on Unix, or an
// older version that stored only the read-only bit).
int ArchiveZipEntryMode(const unz_file_info64& info);

// Gives the only entry of the zip open at fd the mode bits (ArchiveZipUnixAttributes, made on
// Unix) in place, in its header of the central directory, which is all that changes; the file is
// opened once more for that through fd, whose owner must be allowed to write it. UNZ_OK, a code
// of the library, UNZ_BADZIPFILE for a file that is no zip of one entry, or UNZ_ERRNO with
// systemError set.
int ArchiveZipSetEntryMode(int fd, uint32_t mode, int& systemError);

// Writes a new zip file with one entry. Closing the entry and the file is left to the caller,
// who wants their results; the destructor closes whatever is still open without reporting.
class ArchiveZipWriter {
public:
    ArchiveZipWriter() = default;
    ArchiveZipWriter(const ArchiveZipWriter&) = delete;
    ArchiveZipWriter& operator=(const ArchiveZipWriter&) = delete;
    ~ArchiveZipWriter();

    // Creates the file, which must not exist yet (EEXIST); false on failure. The library's writes
    // are gathered in memory (at most about 1 MB) and reach the file in large writes; a small
    // zip is written once, at Close. A mode from 0 on is the file's whatever the umask, and all
    // its rights (a version takes its source's, no entry of its folder's default ACL); -1 leaves
    // the mode to the umask.
    bool Create(const std::string& path, int mode = -1);
    // The same for name in the open directory, a link there refused as an existing file.
    bool Create(int directory, const std::string& name, int mode = -1);
    // Why the file of a failed Create could not be opened (an errno value); 0 when it opened.
    int GetOpenError() const { return state_.openError; }
    // The error of a mode that the file system could not hold (FWPlatformModeUnsupported): the
    // file was made without it. 0 otherwise.
    int GetModeRefused() const { return state_.modeRefused; }
    // The identity of the file created.
    FWPlatformFileId GetFileId() const { return state_.fileId; }
    // Starts the entry, deflated at ArchiveZipLevel; dosDate is the entry's time. Attributes
    // with mode bits (ArchiveZipUnixAttributes) mark the entry as made on Unix; a name beyond
    // plain ASCII carries the UTF-8 name flag.
    int OpenEntry(const std::string& name, uint32_t dosDate, uint32_t externalAttributes, bool zip64);
    int Write(const void* data, uint32_t size);
    int CloseEntry();
    // Gives the file these times when it is closed (a version keeps its source's); a file
    // whose times cannot be set fails the close.
    void SetFileTimes(const FWPlatformTimestamp& accessTime, const FWPlatformTimestamp& modificationTime) {
        state_.setTimes = true;
        state_.accessTime = accessTime;
        state_.modificationTime = modificationTime;
    }
    // Called before Create: gives the file this user attribute when it is created, before its mode
    // (FWPlatformSetUserAttribute: a file system without user attributes takes the file without it).
    void SetUserAttribute(const char* attribute, std::string value) {
        state_.attribute = attribute;
        state_.attributeValue = std::move(value);
    }
    // Writes the central directory and closes the file; a failed flush or close is reported.
    int Close();
    // The size of the file written, in bytes; complete after a successful Close.
    uint64_t GetSize() const { return state_.size; }

    // What the file functions report back to the writer.
    struct FileState {
        int directory = -1;
        int openError = 0;
        int modeRefused = 0;
        FWPlatformFileId fileId;
        uint64_t size = 0;
        // The mode the new file takes at once, -1 for none.
        int mode = -1;
        // The user attribute the file takes at once, null for none.
        const char* attribute = nullptr;
        std::string attributeValue;
        // The times the file takes at close, when setTimes.
        bool setTimes = false;
        FWPlatformTimestamp accessTime;
        FWPlatformTimestamp modificationTime;
    };

private:
    zipFile zip_ = nullptr;
    bool entryOpen_ = false;
    FileState state_;
};

// Reads the single entry of a zip file. The zip library finds the entry and checks its headers;
// the entry's data is inflated here with zlib, because the library (minizip 1.1) reads the
// sizes of a zip64 entry as 0xFFFFFFFF on 64-bit systems and would stop 4 GiB into it.
class ArchiveZipReader {
public:
    ArchiveZipReader();
    ArchiveZipReader(const ArchiveZipReader&) = delete;
    ArchiveZipReader& operator=(const ArchiveZipReader&) = delete;
    ~ArchiveZipReader();

    // False when the file cannot be opened or holds no zip directory.
    bool Open(const std::string& path);
    // Why the file of a failed Open could not be opened (an errno value); 0 when it opened but
    // holds no zip (a truncated or foreign file).
    int GetOpenError() const { return openError_; }
    // Reads the information of the only entry, its zip64 sizes included, and where its header
    // stands in the central directory; UNZ_BADZIPFILE for a zip of more or fewer entries.
    int FindOnlyEntry(unz_file_info64& info, uint64_t& directoryOffset);
    // Reads the information of the first entry, its zip64 sizes included, and opens it. A
    // version holds exactly one stored or deflated entry: any other zip gives UNZ_BADZIPFILE
    // rather than a part of its content.
    int OpenOnlyEntry(unz_file_info64& info);
    // Bytes read, 0 at the end of the entry, or a negative code (a zlib error, UNZ_ERRNO when
    // the data ends early, UNZ_BADZIPFILE when it holds more than the entry's stated size: no
    // byte beyond that size is ever handed out).
    int Read(void* buffer, uint32_t size);
    // UNZ_CRCERROR when the entry was read to its end and its checksum or size does not match.
    int CloseEntry();
    void Close();

private:
    struct StreamCloser {
        void operator()(FILE* stream) const { std::fclose(stream); }
    };

    int ReadStored(unsigned char* buffer, uint32_t size);
    int ReadDeflated(unsigned char* buffer, uint32_t size);

    std::string path_;
    int openError_ = 0;
    unzFile unzip_ = nullptr;
    bool entryOpen_ = false;
    std::unique_ptr<FILE, StreamCloser> data_;
    z_stream inflater_;
    bool inflating_ = false;
    int method_ = 0;
    uint64_t compressedLeft_ = 0;
    uint64_t expectedSize_ = 0;
    uint32_t expectedCrc_ = 0;
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
    bool ended_ = false;
    std::vector<unsigned char> input_;
};
