// Fixtures for the file tests: a temporary directory tree that is removed afterwards, and
// scoped changes of the environment, the time zone (from FWTestTimeZone.h) and the current
// directory. They build and inspect trees with the system's own calls, independently of the code
// under test.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "FWTestTimeZone.h"
#include "FWTime.h"

// Sets an environment variable for the scope, and puts back what it held (or unsets it).
class ScopedVariable {
public:
    ScopedVariable(const std::string& name, const std::string& value) : name_(name) {
        const char* old = std::getenv(name.c_str());
        had_ = old != nullptr;
        if (had_) {
            old_ = old;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (had_) {
            ::setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Whether files made in the directory keep a user attribute (ext4, tmpfs and the like; not FAT).
inline bool KeepsUserAttributes(const std::string& directory) {
    const std::string probe = directory + "/attribute-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool kept = ::fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return kept;
}

class TempTree {
public:
    TempTree() : TempTree(::testing::TempDir()) {}
    // A tree made in base (with its trailing "/") instead of the temporary folder.
    explicit TempTree(const std::string& base) {
        std::string pattern = base + "velsum-files-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed in " << base;
            return;
        }
        // The resolved form, so that paths compare with what the system reports.
        root_ = std::filesystem::canonical(pattern).string() + "/";
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree() {
        if (!root_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(root_, ignored);
        }
    }

    // The root with its trailing "/".
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + relative; }

    void WriteFile(const std::string& relative, const std::string& content, mode_t mode = 0644) const {
        {
            std::ofstream out(Path(relative), std::ios::binary | std::ios::trunc);
            out << content;
            EXPECT_TRUE(out.good()) << relative;
        }
        EXPECT_EQ(::chmod(Path(relative).c_str(), mode), 0) << relative;
    }
    void MakeDirectory(const std::string& relative) const {
        std::filesystem::create_directories(Path(relative));
    }
    void MakeLink(const std::string& target, const std::string& relative) const {
        EXPECT_EQ(::symlink(target.c_str(), Path(relative).c_str()), 0) << relative;
    }
    void MakeFifo(const std::string& relative) const {
        EXPECT_EQ(::mkfifo(Path(relative).c_str(), 0644), 0) << relative;
    }
    // Sets access and modification time (seconds since 1970) without following a link.
    void SetTimes(const std::string& relative, int64_t access, int64_t modification) const {
        const struct timespec times[2] = {{static_cast<time_t>(access), 0},
                                          {static_cast<time_t>(modification), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << relative;
    }

    std::string Read(const std::string& relative) const {
        std::ifstream in(Path(relative), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // True for anything at the path, a dangling link included.
    bool Exists(const std::string& relative) const {
        struct stat st {};
        return ::lstat(Path(relative).c_str(), &st) == 0;
    }
    struct stat Stat(const std::string& relative) const {
        struct stat st {};
        EXPECT_EQ(::stat(Path(relative).c_str(), &st), 0) << relative;
        return st;
    }
    mode_t Mode(const std::string& relative) const { return Stat(relative).st_mode & 07777; }
    // A file of size bytes that holds data (FillByte) only in the blocks at the offsets given,
    // each SparseBlock bytes long; the rest is holes.
    static constexpr size_t SparseBlock = 4096;
    static constexpr char FillByte = 'd';
    void WriteSparseFile(const std::string& relative, int64_t size,
                         const std::vector<int64_t>& dataAt) const {
        const int fd = ::open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << relative;
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << relative;
        const std::string block(SparseBlock, FillByte);
        for (const int64_t offset : dataAt) {
            EXPECT_EQ(::pwrite(fd, block.data(), block.size(), static_cast<off_t>(offset)),
                      static_cast<ssize_t>(block.size()))
                << relative;
        }
        EXPECT_EQ(::close(fd), 0) << relative;
    }
    // The bytes the file takes on its disk.
    int64_t DiskBytes(const std::string& relative) const {
        return static_cast<int64_t>(Stat(relative).st_blocks) * 512;
    }
    int64_t ModificationTime(const std::string& relative) const { return Stat(relative).st_mtime; }
    // The entries of a directory of the tree, as a sorted list joined with ",".
    std::string List(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Path(relative))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::string result;
        for (const std::string& name : names) {
            result += (result.empty() ? "" : ",") + name;
        }
        return result;
    }

private:
    std::string root_;
};

// Sets (or with nullopt unsets) an environment variable for the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = ::getenv(name.c_str())) {
            old_ = std::string(old);
        }
        Set(value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { Set(old_); }

private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

// Makes directory the current one for the scope.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& directory) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~ScopedCurrentDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

private:
    std::filesystem::path old_;
};

// The local zone's offset from UTC at the moment t (local minus UTC), from the C library.
inline int64_t LocalOffsetAt(int64_t t) {
    const time_t moment = static_cast<time_t>(t);
    struct tm local {};
    ::localtime_r(&moment, &local);
    return local.tm_gmtoff;
}

// What a child process that runs body hands back; "timed out" when the alarm ended it first, so a
// call that would wait for ever (a FIFO without a writer) fails the test instead of hanging it.
inline std::string ResultWithin(unsigned seconds, const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        ::alarm(seconds);
        std::string result;
        try {
            result = body();
        } catch (...) {
            result = "child: unexpected exception";
        }
        size_t written = 0;
        while (written < result.size()) {
            const ssize_t count = ::write(ends[1], result.data() + written, result.size() - written);
            if (count <= 0) {
                break;
            }
            written += static_cast<size_t>(count);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string result = child < 0 ? "fork failed" : "";
    char buffer[4096];
    ssize_t got = 0;
    // Ends when the child exits or the alarm kills it: either closes its end.
    while (child > 0 && (got = ::read(ends[0], buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        result.append(buffer, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status)) {
        return "timed out";
    }
    return result;
}
