// Fixtures for the tests of archived files: a source, an archive and a restore directory in a
// temporary tree, engine globals reset around every test, a limiter that only counts, a process
// that holds a file locked, hand-made zips and the system's unzip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <minizip/zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveFile.h"
#include "ArchiveGlobals.h"
#include "FWErrorText.h"
#include "fw_stopped_child.h"
#include "fw_temp_tree.h"

// 2015-03-01 12:00:00 UTC and later moments, all on the two-second grid of DOS times.
constexpr FWTime March1Noon = 1425211200;
constexpr FWTime OneDay = 86400;
constexpr FWTime OneHour = 3600;

inline std::string Pattern(size_t size, unsigned seed) {
    std::string text(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (char& c : text) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>('a' + (state >> 24) % 26);
    }
    return text;
}

inline std::unique_ptr<ArchiveFileVersion> MakeVersion(FWTime timeStamp, FWTime validThru, bool zipped,
                                                       int sizeKilobytes = 1) {
    auto version = std::make_unique<ArchiveFileVersion>();
    version->SetTimeStamp(timeStamp);
    version->SetValidThru(validThru);
    version->SetZipped(zipped);
    version->SetSize(sizeKilobytes);
    return version;
}

// A scanned source file as the source scan describes it: one version, ValidThru unset.
inline ArchiveFile Scanned(const std::string& path, FWTime timeStamp, bool zipped, int sizeKilobytes) {
    ArchiveFile file;
    file.SetPath(path);
    auto version = MakeVersion(timeStamp, 0, zipped, sizeKilobytes);
    version->SetValidThru(FWDateTime());
    file.AddVersion(std::move(version));
    return file;
}

// The output and exit status of a command run by the shell.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    result.status = ::pclose(pipe);
    return result;
}

inline std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// In a child that runs alone (ResultWithin): a mount namespace of its own, and a 16 MB image made
// by the mkfs command line (the image's path is appended) mounted at mounted. Empty when it is
// mounted, else "skip: " and why; the kind names the file system in that text.
inline std::string MountImageInOwnNamespace(const std::string& mkfs, const std::string& kind,
                                            const std::string& image, const std::string& mounted) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "skip: no mount namespace (" + FWGetErrnoText(errno) + ")";
    }
    if (RunCommand("truncate -s 16M " + Quoted(image) + " && " + mkfs + " " + Quoted(image) +
                   " >/dev/null 2>&1")
            .status != 0) {
        return "skip: no " + kind + " image could be made";
    }
    const CommandResult mount =
        RunCommand("mount -o loop " + Quoted(image) + " " + Quoted(mounted) + " 2>&1");
    if (mount.status != 0) {
        return "skip: the " + kind + " image could not be mounted: " + mount.output;
    }
    return std::string();
}

// Holds an exclusive flock on a file from a child process for the fixture's life.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
        : child_([&path](const StoppedChild::Stop& stop) {
              const int fd = ::open(path.c_str(), O_RDONLY);
              stop(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
              return 0;
          }) {}
    bool Locked() const { return child_.Reached(); }

private:
    StoppedChild child_;
};

// Runs body in a child process whose files may not grow beyond limit bytes, so that its writes
// come up short as on a full disk. Returns the child's exit code: body's result, or -1.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit size = {limit, limit};
        ::_exit(::setrlimit(RLIMIT_FSIZE, &size) == 0 ? body() : 100);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For a body run in a child: 0 when the call raises E with the expected text, else 1 (nothing
// raised), 2 (another text, written to stderr) or 3 (another exception).
template <class E>
int RaisesWithText(const std::function<void()>& call, const std::string& expected) {
    try {
        call();
        return 1;
    } catch (const E& e) {
        if (e.GetText() == expected) {
            return 0;
        }
        std::cerr << "text: " << e.GetText() << std::endl;
        return 2;
    } catch (...) {
        return 3;
    }
}

// One entry of a hand-made zip: stored entries take their checksum as given. A statedSize
// written as the entry's uncompressed size (with the data deflated by hand, and its true
// checksum) makes an entry that holds more than it says.
struct ZipEntrySpec {
    std::string name;
    std::string data;
    bool stored = false;
    uint32_t crc = 0;
    int64_t statedSize = -1;
};

// The data deflated raw, as a zip entry holds it.
inline std::string RawDeflated(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Writes a zip with minizip's own file functions, apart from the code under test.
inline void WriteHandMadeZip(const std::string& path, const std::vector<ZipEntrySpec>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr) << path;
    for (const ZipEntrySpec& entry : entries) {
        zip_fileinfo info{};
        info.dosDate = 0x46610000;
        const int method = entry.stored ? 0 : Z_DEFLATED;
        const bool stated = entry.statedSize >= 0;
        ASSERT_EQ(zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       method, Z_DEFAULT_COMPRESSION, entry.stored || stated ? 1 : 0),
                  ZIP_OK);
        const std::string written = stated && !entry.stored ? RawDeflated(entry.data) : entry.data;
        ASSERT_EQ(zipWriteInFileInZip(zip, written.data(), static_cast<unsigned>(written.size())), ZIP_OK);
        if (stated) {
            const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                                    static_cast<uInt>(entry.data.size()));
            ASSERT_EQ(zipCloseFileInZipRaw(zip, static_cast<uLong>(entry.statedSize), crc), ZIP_OK);
        } else if (entry.stored) {
            ASSERT_EQ(zipCloseFileInZipRaw(zip, entry.data.size(), entry.crc), ZIP_OK);
        } else {
            ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Every file below a directory with its content, keyed by relative path.
inline std::map<std::string, std::string> Snapshot(const std::string& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string relative = std::filesystem::relative(entry.path(), directory).string();
        if (entry.is_symlink() || !entry.is_regular_file()) {
            files[relative] = "<" + std::string(entry.is_directory() ? "dir" : "other") + ">";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        files[relative] = content.str();
    }
    return files;
}

// The source, archive and restore directories, and the engine's globals as a run starts.
class ArchiveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree_.MakeDirectory("src");
        tree_.MakeDirectory("arc");
        tree_.MakeDirectory("out");
        ResetGlobals();
    }
    void TearDown() override { ResetGlobals(); }

    static void ResetGlobals() {
        ArchiveCancelFlag = false;
        ArchiveYieldCallback = nullptr;
        ArchiveIOLimiter.reset();
        ArchiveRunCounters.Clear();
        ArchiveCopyBytesSeen = 0;
    }

    // A limiter that never sleeps; its balance is the number of bytes booked.
    static void CountBookings() {
        ArchiveIOLimiter = std::make_unique<FWLimiter>(
            UINT32_MAX, 1, [] { return int64_t{0}; }, [](int64_t) {});
    }
    static int64_t Booked() { return ArchiveIOLimiter ? ArchiveIOLimiter->GetBalance() : -1; }

    static int64_t Counter(const std::string& key) {
        for (int i = 0; i < ArchiveRunCounters.GetCount(); ++i) {
            if (ArchiveRunCounters.GetKey(i) == key) {
                return ArchiveRunCounters[i];
            }
        }
        return 0;
    }

    std::string Source() const { return tree_.Path("src/"); }
    std::string Archive() const { return tree_.Path("arc/"); }
    std::string Restored() const { return tree_.Path("out/"); }

    // A source file with content and modification time.
    void WriteSource(const std::string& path, const std::string& content, FWTime modified,
                     mode_t mode = 0644) {
        std::filesystem::create_directories(std::filesystem::path(tree_.Path("src/" + path)).parent_path());
        tree_.WriteFile("src/" + path, content, mode);
        tree_.SetTimes("src/" + path, modified, modified);
    }

    // Backs up the source file as scanned at timeStamp; returns the scanned file.
    ArchiveFile Backup(ArchiveFile& record, const std::string& path, FWTime timeStamp, FWTime runTime,
                       bool zipped, bool verify = false, bool strict = true) {
        ArchiveFile scanned = Scanned(path, timeStamp, zipped, 1);
        record.AddBackup(Source(), Archive(), scanned, runTime, true, strict, verify);
        return scanned;
    }

    std::string VersionPath(const ArchiveFile& record, const ArchiveFileVersion& version) const {
        return record.GetVersionPath(Archive(), version, true);
    }

    TempTree tree_;
};
