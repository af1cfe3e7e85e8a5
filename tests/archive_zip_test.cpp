// The zip layer of zipped versions: the opener the zip library goes through, the zip64 form and
// the reader's refusal of zips that are not one-entry version files.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numeric>

#include "ArchiveZip.h"
#include "FWFileSystem.h"
#include "FWStream.h"
#include "archive_file_fixture.h"

namespace {

struct OpenCase {
    const char* name;
    int libraryMode;
    int accessMode;
    bool keepsContent;
};

void PrintTo(const OpenCase& openCase, std::ostream* out) {
    *out << openCase.name;
}

const OpenCase OpenCases[] = {
    {"ReadIsRb", ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING, O_RDONLY, true},
    {"ExistingIsRPlusB", ZLIB_FILEFUNC_MODE_READWRITEFILTER | ZLIB_FILEFUNC_MODE_EXISTING, O_RDWR, true},
    {"CreateIsANewFile", ZLIB_FILEFUNC_MODE_WRITE | ZLIB_FILEFUNC_MODE_CREATE, O_WRONLY, false},
};

class ZipOpener : public ::testing::TestWithParam<OpenCase> {
protected:
    TempTree tree_;
};

TEST_P(ZipOpener, OpensTheFileInTheModeTheLibraryAsks) {
    if (GetParam().keepsContent) {
        tree_.WriteFile("f.zip", "content");
    }
    zlib_filefunc64_def functions = ArchiveZipFileFunctions();
    const std::string path = tree_.Path("f.zip");
    FILE* file =
        static_cast<FILE*>(functions.zopen64_file(functions.opaque, path.c_str(), GetParam().libraryMode));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(::fcntl(::fileno(file), F_GETFL) & O_ACCMODE, GetParam().accessMode);
    EXPECT_NE(::fcntl(::fileno(file), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(functions.zclose_file(functions.opaque, file), 0);
    EXPECT_EQ(tree_.Read("f.zip"), GetParam().keepsContent ? "content" : "");
}

INSTANTIATE_TEST_SUITE_P(Modes, ZipOpener, ::testing::ValuesIn(OpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

// A version is the archive's own file: another process's lock on it refuses no read.
TEST(ZipOpenFile, OpensAFileAnotherProcessHoldsLocked) {
    TempTree tree;
    tree.WriteFile("f.zip", "content");
    LockHolder lock(tree.Path("f.zip"));
    ASSERT_TRUE(lock.Locked());
    FILE* file = ArchiveZipOpenFile(tree.Path("f.zip"), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(FWPlatformCloseStream(file), 0);
}

TEST(ZipWriter, CreateRefusesAnExistingFileAndKeepsIt) {
    TempTree tree;
    tree.WriteFile("f.zip", "content");
    ArchiveZipWriter writer;
    EXPECT_FALSE(writer.Create(tree.Path("f.zip")));
    EXPECT_EQ(writer.GetOpenError(), EEXIST);
    EXPECT_EQ(tree.Read("f.zip"), "content");
}

TEST(ZipWriter, CreateInAMissingDirectoryFailsWithTheSystemsReason) {
    TempTree tree;
    ArchiveZipWriter writer;
    EXPECT_FALSE(writer.Create(tree.Path("missing/f.zip")));
    EXPECT_EQ(writer.GetOpenError(), ENOENT);
}

// Writes one entry with the writer under test and reads it back with the reader.
std::string RoundTrip(const std::string& path, const std::string& content, bool zip64) {
    ArchiveZipWriter writer;
    EXPECT_TRUE(writer.Create(path));
    EXPECT_EQ(writer.OpenEntry("f.txt", 0x46616000, 0, zip64), ZIP_OK);
    EXPECT_EQ(writer.Write(content.data(), static_cast<uint32_t>(content.size())), ZIP_OK);
    EXPECT_EQ(writer.CloseEntry(), ZIP_OK);
    EXPECT_EQ(writer.Close(), ZIP_OK);
    EXPECT_EQ(writer.GetSize(), std::filesystem::file_size(path));

    ArchiveZipReader reader;
    EXPECT_TRUE(reader.Open(path));
    unz_file_info64 info{};
    EXPECT_EQ(reader.OpenOnlyEntry(info), UNZ_OK);
    EXPECT_EQ(info.uncompressed_size, content.size());
    std::string read(content.size() + 10, '\0');
    const int got = reader.Read(read.data(), static_cast<uint32_t>(read.size()));
    EXPECT_EQ(reader.Read(read.data(), 1), 0);
    EXPECT_EQ(reader.CloseEntry(), UNZ_OK);
    read.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return read;
}

TEST(ZipWriter, Zip64EntryCarriesItsExtraFieldAndReadsBack) {
    TempTree tree;
    const std::string content = Pattern(5000, 21);
    const std::string path = tree.Path("f.zip");
    EXPECT_TRUE(RoundTrip(path, content, true) == content);

    const CommandResult extracted = RunCommand("unzip -p " + Quoted(path));
    EXPECT_EQ(extracted.status, 0);
    EXPECT_TRUE(extracted.output == content);
    // The local header's extra field opens with the zip64 tag 0x0001.
    const std::string bytes = tree.Read("f.zip");
    ASSERT_GT(bytes.size(), 30u + 5u + 4u);
    const unsigned extraLength = static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29])
                                                                             << 8;
    EXPECT_GE(extraLength, 4u);
    EXPECT_EQ(bytes.substr(35, 2), std::string("\x01\x00", 2));
}

// The writer gathers the library's writes in memory and writes them out in large pieces; an entry
// several times that size makes it write out, then return to the written header for the checksum.
TEST(ZipWriter, AnEntryLargerThanTheWritersBufferReadsBackWhole) {
    TempTree tree;
    // Deflated to about 2 MB: twice past the writer's buffer.
    const std::string content = Pattern(3 * 1024 * 1024 + 17, 24);
    const std::string path = tree.Path("f.zip");
    for (bool zip64 : {false, true}) {
        SCOPED_TRACE(zip64);
        ::unlink(path.c_str());
        EXPECT_TRUE(RoundTrip(path, content, zip64) == content);
        const CommandResult tested = RunCommand("unzip -tq " + Quoted(path));
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
}

TEST(ZipWriter, AWriteFailureShowsAtTheLatestAtClose) {
    // A file size limit far below the entry: the writes past it fail.
    const int status = RunWithFileSizeLimit(100000, [] {
        TempTree tree;
        ArchiveZipWriter writer;
        if (!writer.Create(tree.Path("f.zip")) || writer.OpenEntry("f.txt", 0x46616000, 0, false) != ZIP_OK) {
            return 2;
        }
        const std::string content = Pattern(3 * 1024 * 1024, 23);
        int result = writer.Write(content.data(), static_cast<uint32_t>(content.size()));
        const int entryClosed = writer.CloseEntry();
        const int closed = writer.Close();
        return result != ZIP_OK || entryClosed != ZIP_OK || closed != ZIP_OK ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(ZipWriter, OrdinaryEntryHasNoExtraField) {
    TempTree tree;
    const std::string content = Pattern(5000, 22);
    EXPECT_TRUE(RoundTrip(tree.Path("f.zip"), content, false) == content);
    const std::string bytes = tree.Read("f.zip");
    ASSERT_GT(bytes.size(), 30u);
    EXPECT_EQ(bytes[28], '\0');
    EXPECT_EQ(bytes[29], '\0');
}

// The mode of a zip's only entry changes in place: the entry reads back whole with the new mode
// (made on Unix), also where it was made without one, as a zip64 entry or behind a comment; a
// zip of two entries is refused and left as it was.
TEST(ZipEntryMode, ChangesInPlaceAndTheEntryReadsBackWhole) {
    const std::string content = Pattern(70000, 25);
    const struct {
        const char* name;
        bool zip64;
        uint32_t attributes;  // as written
        const char* comment;  // of the whole zip, null for none
        bool twoEntries;
        int result;
    } cases[] = {
        {"Unix", false, ArchiveZipUnixAttributes(0644), nullptr, false, UNZ_OK},
        {"WithoutAMode", false, 0, nullptr, false, UNZ_OK},
        {"Zip64", true, ArchiveZipUnixAttributes(0755), nullptr, false, UNZ_OK},
        {"BehindAComment", false, ArchiveZipUnixAttributes(0644), "a comment", false, UNZ_OK},
        {"TwoEntries", false, ArchiveZipUnixAttributes(0644), nullptr, true, UNZ_BADZIPFILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string path = tree.Path("f.zip");
        zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        for (const char* entry : {"f.txt", "g.txt"}) {
            zip_fileinfo info{};
            info.external_fa = c.attributes;
            const uLong madeBy = c.attributes >> 16 != 0 ? ArchiveZipUnixHost << 8 | 20 : 0;
            ASSERT_EQ(zipOpenNewFileInZip4_64(zip, entry, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                              1, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                              madeBy, 0, c.zip64 ? 1 : 0),
                      ZIP_OK);
            ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())),
                      ZIP_OK);
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
            if (!c.twoEntries) {
                break;
            }
        }
        ASSERT_EQ(zipClose(zip, c.comment), ZIP_OK);
        const std::string before = tree.Read("f.zip");

        FWPlatformFd file;
        FWPlatformFileStatus status;
        ASSERT_EQ(FWPlatformOpenRegularFile(path, file, status), 0);
        int systemError = -1;
        EXPECT_EQ(ArchiveZipSetEntryMode(file.Get(), 0600, systemError), c.result);
        EXPECT_EQ(systemError, 0);

        const std::string after = tree.Read("f.zip");
        ASSERT_EQ(after.size(), before.size());
        if (c.result != UNZ_OK) {
            EXPECT_TRUE(after == before);
            continue;
        }
        // Six bytes of the central directory's header differ at most: its maker and attributes.
        EXPECT_LE(std::inner_product(before.begin(), before.end(), after.begin(), 0, std::plus<>(),
                                     std::not_equal_to<>()),
                  6);
        ArchiveZipReader reader;
        ASSERT_TRUE(reader.Open(path));
        unz_file_info64 info{};
        ASSERT_EQ(reader.OpenOnlyEntry(info), UNZ_OK);
        EXPECT_EQ(ArchiveZipEntryMode(info), 0600);
        std::string read(content.size() + 10, '\0');
        read.resize(
            static_cast<size_t>(std::max(0, reader.Read(read.data(), static_cast<uint32_t>(read.size())))));
        EXPECT_EQ(reader.Read(read.data(), 1), 0);
        EXPECT_EQ(reader.CloseEntry(), UNZ_OK);
        EXPECT_TRUE(read == content);
        const CommandResult listed = RunCommand("zipinfo " + Quoted(path) + " f.txt");
        EXPECT_EQ(listed.output.substr(0, 11), "-rw------- ") << listed.output;
    }
}

TEST(ZipReader, ReadsAStoredEntryAndChecksItsChecksum) {
    TempTree tree;
    const std::string content = Pattern(250000, 23);
    const uint32_t crc =
        static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(content.data()),
                                    static_cast<uInt>(content.size())));
    WriteHandMadeZip(tree.Path("stored.zip"), {{"f.txt", content, true, crc}});

    ArchiveZipReader reader;
    ASSERT_TRUE(reader.Open(tree.Path("stored.zip")));
    unz_file_info64 info{};
    ASSERT_EQ(reader.OpenOnlyEntry(info), UNZ_OK);
    EXPECT_EQ(info.compression_method, 0u);
    std::string read;
    std::vector<char> buffer(100000);
    // Three chunks and the end.
    for (int pass = 0; pass < 5; ++pass) {
        const int got = reader.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        ASSERT_GE(got, 0);
        read.append(buffer.data(), static_cast<size_t>(got));
    }
    EXPECT_TRUE(read == content);
    EXPECT_EQ(reader.CloseEntry(), UNZ_OK);
}

// An entry that states 10 bytes and holds 250000: the reader hands out the stated 10 and then
// refuses, stored or deflated, so that nothing beyond the stated size is ever written.
TEST(ZipReader, StopsAtTheStatedSizeOfAnEntryThatHoldsMore) {
    TempTree tree;
    const std::string content = Pattern(250000, 29);
    for (const bool stored : {false, true}) {
        ZipEntrySpec entry{"f.txt", content};
        entry.stored = stored;
        entry.statedSize = 10;
        const std::string path = tree.Path(stored ? "stored.zip" : "deflated.zip");
        WriteHandMadeZip(path, {entry});
        ArchiveZipReader reader;
        ASSERT_TRUE(reader.Open(path));
        unz_file_info64 info{};
        ASSERT_EQ(reader.OpenOnlyEntry(info), UNZ_OK);
        std::vector<char> buffer(100000);
        int64_t total = 0;
        int got = 0;
        // Bounded: every pass reads at least one byte or ends.
        for (int pass = 0; pass < 10; ++pass) {
            got = reader.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
            if (got <= 0) {
                break;
            }
            total += got;
        }
        EXPECT_EQ(total, 10) << stored;
        EXPECT_EQ(got, UNZ_BADZIPFILE) << stored;
    }
}

TEST(ZipReader, TellsAMissingFileFromABadZip) {
    TempTree tree;
    ArchiveZipReader reader;
    EXPECT_FALSE(reader.Open(tree.Path("missing.zip")));
    EXPECT_EQ(reader.GetOpenError(), ENOENT);
}

TEST(ZipReader, RefusesAZipWithoutEntries) {
    TempTree tree;
    WriteHandMadeZip(tree.Path("empty.zip"), {});
    ArchiveZipReader reader;
    // The zip library itself takes an empty directory for no zip at all.
    EXPECT_FALSE(reader.Open(tree.Path("empty.zip")));
    EXPECT_EQ(reader.GetOpenError(), 0);
}

}  // namespace
