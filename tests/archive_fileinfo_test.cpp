// The file-size summaries of the file views and the size chart, built from scanned files.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveFileVersion.h"
#include "GUIFileInfo.h"

namespace {

// The largest 32-bit value; the expected rows show sums that would pass it stop at it rather than
// wrap around.
constexpr int kLargest = std::numeric_limits<int32_t>::max();

// A plain copy of one summary row, so that whole tables can be compared with a single EXPECT_EQ.
struct Row {
    std::string path;
    int count;
    int size;

    bool operator==(const Row& other) const {
        return path == other.path && count == other.count && size == other.size;
    }
};

// Googletest uses this overload to print a Row when an expectation fails, showing it in the same
// form as the expected lists.
void PrintTo(const Row& row, std::ostream* out) {
    *out << "{\"" << row.path << "\", " << row.count << ", " << row.size << "}";
}

// A null sum fails the test by its path and also shows as -1 in the copied row.
std::vector<Row> RowsOf(const GUIFileInfo::InfoList& rows) {
    std::vector<Row> result;
    for (const auto& row : rows) {
        EXPECT_FALSE(row->GetSumCount().IsNull()) << row->GetPath();
        EXPECT_FALSE(row->GetSumSize().IsNull()) << row->GetPath();
        result.push_back({row->GetPath(), row->GetSumCount().ValueOr(-1), row->GetSumSize().ValueOr(-1)});
    }
    return result;
}

struct FileCase {
    const char* path;
    std::vector<int> kilobytes;  // the sizes of its versions, oldest first
};

// Builds one ArchiveFile per case, adding one version per listed size in the listed order; only
// path and size are set.
GUIFileInfo::FileList MakeFiles(const std::vector<FileCase>& cases) {
    GUIFileInfo::FileList files;
    for (const FileCase& fileCase : cases) {
        auto file = std::make_unique<ArchiveFile>();
        file->SetPath(fileCase.path);
        for (const int size : fileCase.kilobytes) {
            auto version = std::make_unique<ArchiveFileVersion>();
            version->SetSize(size);
            file->AddVersion(std::move(version));
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Each file's two versions lie on both sides of one bound of the size classes; the last file's
// sizes together pass the range of the 32-bit sums.
const std::vector<FileCase> kFiles = {
    {"a.TXT", {3, 4}},
    {"b.txt", {30, 31}},
    {"Docs/c.Txt", {300, 301}},
    {"Docs/sub/d", {3072, 3073}},
    {"docs/e.bin", {30720, 30721}},
    {"Docs/sub/f.tar.gz", {307200, 307201}},
    {"empty.txt", {}},
    {"big/huge.iso", {kLargest, 1}},
};

// One rows list serves all four builds, so each build must clear what the one before left.
TEST(FileSizeSummaries, OfOneFileTable) {
    const GUIFileInfo::FileList files = MakeFiles(kFiles);
    GUIFileInfo::InfoList rows;

    GUIFileInfo::BuildFileList(rows, files);
    // A file row sums its own versions: b.txt gives 30 + 31 = 61, and a file without versions
    // gives 0 and 0.
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{
                                {"a.TXT", 2, 7},
                                {"b.txt", 2, 61},
                                {"Docs/c.Txt", 2, 601},
                                {"Docs/sub/d", 2, 6145},
                                {"docs/e.bin", 2, 61441},
                                {"Docs/sub/f.tar.gz", 2, 614401},
                                {"empty.txt", 0, 0},
                                {"big/huge.iso", 2, kLargest},
                            }));

    // Every directory above a version, in path order; names differing in case are two
    // directories, as they are two on the disk.
    GUIFileInfo::BuildDirectoryTotals(rows, files);
    // The root row "" counts every version, 7 files with 2 each gives 14, and its size stops at
    // kLargest. Docs/ counts c, d and f, 2 each gives 6, while docs/ gets only e.
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{
                                {"", 14, kLargest},
                                {"Docs/", 6, 601 + 6145 + 614401},
                                {"Docs/sub/", 4, 6145 + 614401},
                                {"big/", 2, kLargest},
                                {"docs/", 2, 61441},
                            }));

    // Extensions fold to lower case; a name without one counts under the empty text.
    GUIFileInfo::BuildExtensionTotals(rows, files);
    // The whole extension is taken from the last dot, so f.tar.gz counts under .gz. empty.txt adds
    // nothing to .txt beyond the 6 versions of a, b and c.
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{
                                {"", 2, 6145},
                                {".bin", 2, 61441},
                                {".gz", 2, 614401},
                                {".iso", 2, kLargest},
                                {".txt", 6, 7 + 61 + 601},
                            }));

    // Each bound still belongs to its class, the next kilobyte to the next one.
    GUIFileInfo::BuildSizeHistogram(rows, files);
    // Seven fixed classes. 307201 passes the bound 307200 into the last class, where 307201 +
    // kLargest stops at kLargest.
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{
                                {"1KB", 2, 3 + 1},
                                {"10KB", 2, 4 + 30},
                                {"100KB", 2, 31 + 300},
                                {"1MB", 2, 301 + 3072},
                                {"10MB", 2, 3073 + 30720},
                                {"100MB", 2, 30721 + 307200},
                                {"1GB", 2, kLargest},
                            }));
}

// Without files the first three builds give no rows, but the histogram still gives all seven
// classes with zero sums.
TEST(FileSizeSummaries, OfNoFilesAreEmptyButForTheSizeClasses) {
    const GUIFileInfo::FileList files;
    GUIFileInfo::InfoList rows;
    GUIFileInfo::BuildFileList(rows, files);
    EXPECT_TRUE(rows.empty());
    GUIFileInfo::BuildDirectoryTotals(rows, files);
    EXPECT_TRUE(rows.empty());
    GUIFileInfo::BuildExtensionTotals(rows, files);
    EXPECT_TRUE(rows.empty());
    GUIFileInfo::BuildSizeHistogram(rows, files);
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{{"1KB", 0, 0},
                                              {"10KB", 0, 0},
                                              {"100KB", 0, 0},
                                              {"1MB", 0, 0},
                                              {"10MB", 0, 0},
                                              {"100MB", 0, 0},
                                              {"1GB", 0, 0}}));
}

// The histogram's seven rows must be gone after the directory build, and the directory rows after
// the file build.
TEST(FileSizeSummaries, ABuildReplacesTheRowsOfTheLastOne) {
    GUIFileInfo::InfoList rows;
    GUIFileInfo::BuildSizeHistogram(rows, MakeFiles(kFiles));
    GUIFileInfo::BuildDirectoryTotals(rows, MakeFiles({{"x/y.txt", {5}}}));
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{{"", 1, 5}, {"x/", 1, 5}}));
    GUIFileInfo::BuildFileList(rows, MakeFiles({{"z", {}}}));
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{{"z", 0, 0}}));
}

// The two extensions that differ only in letter case land in one row with count 2 and size 1 + 2 =
// 3. The extension with an invalid byte keeps that byte and folds only its letter. Rows sort by
// byte value, so ".t" comes before the multibyte row.
TEST(FileSizeSummaries, ExtensionsBeyondAsciiFoldAndInvalidTextKeepsItsBytes) {
    GUIFileInfo::InfoList rows;
    GUIFileInfo::BuildExtensionTotals(rows, MakeFiles({
                                                {"\xC3\x84rger.\xC3\x84RZ", {1}},
                                                {"x.\xC3\xA4rz", {2}},
                                                {"bad.T\xFF", {4}},
                                            }));
    EXPECT_EQ(RowsOf(rows), (std::vector<Row>{{".t\xFF", 1, 4}, {".\xC3\xA4rz", 2, 3}}));
}

TEST(FileSizeSummaries, ARowOfAFileCountsItsVersions) {
    ArchiveFile file;
    file.SetPath("dir/a.txt");
    for (const int size : {7, 9, 11}) {
        auto version = std::make_unique<ArchiveFileVersion>();
        version->SetSize(size);
        file.AddVersion(std::move(version));
    }
    // A row built straight from one file counts its 3 versions and sums 7 + 9 + 11 = 27.
    const GUIFileInfo row(file);
    EXPECT_EQ(row.GetPath(), FWString("dir/a.txt"));
    EXPECT_EQ(row.GetSumCount(), FWInteger(3));
    EXPECT_EQ(row.GetSumSize(), FWInteger(27));
    // A default ArchiveFile gives zero sums, not null ones.
    const GUIFileInfo empty(ArchiveFile{});
    EXPECT_EQ(empty.GetSumCount(), FWInteger(0));
    EXPECT_EQ(empty.GetSumSize(), FWInteger(0));
}

}  // namespace
