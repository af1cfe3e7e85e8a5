#include "platform/FWPlatformLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

int FWPlatformTestSharedLock(int fd) {
    // flock and fcntl locks do not see each other: test both kinds.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        return errno;
    }
    flock(fd, LOCK_UN);
    struct flock probe {};
    probe.l_type = F_RDLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (fcntl(fd, F_GETLK, &probe) != 0) {
        return errno;
    }
    return probe.l_type == F_UNLCK ? 0 : EWOULDBLOCK;
}

namespace {

const char* const LocksTable = "/proc/locks";
const char* const ProcessFolder = "/proc";
const char* const FlockKind = "FLOCK";
const char* const ExclusiveMode = "WRITE";
// How a descriptor's fdinfo shows what it is and the locks held through it.
constexpr std::string_view FdLockLabel = "lock:\t";
constexpr std::string_view FdFlagsLabel = "flags:\t";
constexpr std::string_view FdMountLabel = "mnt_id:\t";
constexpr std::string_view FdInodeLabel = "ino:\t";
// The lines (of the table, or descriptors and mappings of a process) each question pays for: a
// miss reads again only once the questions since the last read have paid for what it cost.
constexpr size_t PaidPerQuestion = 64;
// More of a holder's status, fdinfo or mount table is never read.
constexpr size_t ProcessTextLimit = 1024 * 1024;
// The first lines of a descriptor's fdinfo, which say what it is (flags, mnt_id, ino).
constexpr size_t FdInfoHead = 256;
// A process's mappings: one that lists more may map the file anywhere.
constexpr size_t MapsLimit = 16 * 1024 * 1024;
// The kernel hands the lock table out a page at a time and walks it from its head for each
// page, so a long table costs the square of its length: it is read only this far, and then the
// holders are looked for by their descriptors.
constexpr size_t TableLimit = 8 * 1024 * 1024;
constexpr long TableNanoseconds = 300L * 1000 * 1000;
constexpr size_t TableChunk = 1024 * 1024;
// No device known: the inode alone is matched.
constexpr uint64_t AnyDevice = ~uint64_t(0);

int (*lockTableReader)(std::string& table) = nullptr;

// A file as the lock table, fdinfo and the mappings name it: the device of its file system
// (not the subvolume's own device that fstat gives on btrfs), and its inode.
struct FileKey {
    uint64_t device = AnyDevice;
    uint64_t inode = 0;
    bool Matches(uint64_t otherDevice, uint64_t otherInode) const {
        return inode == otherInode &&
               (device == AnyDevice || otherDevice == AnyDevice || device == otherDevice);
    }
};

// "fe:00" (hex, as the lock table and the mappings print a device) as a device number.
bool ParseHexDevice(std::string_view text, uint64_t& device) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string high(text.substr(0, colon));
    const std::string low(text.substr(colon + 1));
    char* highEnd = nullptr;
    char* lowEnd = nullptr;
    const unsigned long major = std::strtoul(high.c_str(), &highEnd, 16);
    const unsigned long minor = std::strtoul(low.c_str(), &lowEnd, 16);
    device = makedev(major, minor);
    return !high.empty() && !low.empty() && *highEnd == '\0' && *lowEnd == '\0';
}

// The first count blank-separated words of line; false where it has fewer.
template <size_t count>
bool SplitWords(std::string_view line, std::string_view (&words)[count]) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            return false;
        }
        const size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words[i] = line.substr(at, end - at);
        at = end;
    }
    return true;
}

uint64_t ParseNumber(std::string_view text, int base, bool& valid) {
    const std::string digits(text);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, base);
    valid = valid && !digits.empty() && *end == '\0';
    return value;
}

// A flock as the lock table or a descriptor's fdinfo prints it
// ("1: FLOCK  ADVISORY  WRITE 25977 fe:00:10953955 0 EOF"); a waiter's line ("1: -> FLOCK ...")
// is none.
struct FlockLine {
    bool exclusive = false;
    long pid = 0;
    uint64_t device = AnyDevice;
    uint64_t inode = 0;
};

bool ParseFlockLine(std::string_view line, FlockLine& lock) {
    std::string_view words[6];
    if (!SplitWords(line, words) || words[1] != FlockKind) {
        return false;
    }
    const size_t colon = words[5].rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    bool valid = true;
    lock.pid = static_cast<long>(ParseNumber(words[4], 10, valid));
    lock.inode = ParseNumber(words[5].substr(colon + 1), 10, valid);
    lock.exclusive = words[3] == ExclusiveMode;
    if (!ParseHexDevice(words[5].substr(0, colon), lock.device)) {
        lock.device = AnyDevice;
    }
    return valid;
}

// What a descriptor's fdinfo says of it.
struct FdInfo {
    unsigned flags = 0;
    long mount = -1;
    uint64_t inode = 0;
    std::vector<FlockLine> flocks;
    bool Writes() const { return (flags & O_ACCMODE) != O_RDONLY; }
    // The flock of file held through the descriptor (exclusive where asked), if any.
    bool Carries(const FileKey& file, bool exclusive) const {
        return std::any_of(flocks.begin(), flocks.end(), [&](const FlockLine& lock) {
            return file.Matches(lock.device, lock.inode) && (lock.exclusive || !exclusive);
        });
    }
};

// Reads the text of a /proc file below dir, of fewer than limit bytes.
int ReadProcText(int dir, const char* name, size_t limit, std::string& text) {
    text.clear();
    const FWPlatformFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    return fd.IsOpen() ? FWPlatformReadToEnd(fd.Get(), limit, text) : errno;
}

// Calls each(line) for each line of text.
template <typename Each>
void ForEachLine(std::string_view text, const Each& each) {
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        each(text.substr(start, end - start));
        start = end + 1;
    }
}

// What the fdinfo of descriptor number of the process whose /proc folder is open at dir says;
// only its first lines (not the lock lines, which a descriptor of a file with many locks shows
// by the thousand) where head is set.
bool ReadFdInfo(int dir, const char* number, FdInfo& info, bool head = false) {
    std::string text;
    const std::string name = std::string("fdinfo/") + number;
    if (head) {
        const FWPlatformFd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC));
        char start[FdInfoHead];
        size_t got = 0;
        if (!fd.IsOpen() || FWPlatformRead(fd.Get(), start, sizeof start, got) != 0) {
            return false;
        }
        text.assign(start, std::string_view(start, got).rfind('\n') + 1);
    } else if (ReadProcText(dir, name.c_str(), ProcessTextLimit, text) != 0) {
        return false;
    }
    bool valid = true;
    ForEachLine(text, [&](std::string_view line) {
        const auto after = [&line](std::string_view label) { return line.substr(label.size()); };
        if (line.substr(0, FdFlagsLabel.size()) == FdFlagsLabel) {
            info.flags = static_cast<unsigned>(ParseNumber(after(FdFlagsLabel), 8, valid));
        } else if (line.substr(0, FdMountLabel.size()) == FdMountLabel) {
            info.mount = static_cast<long>(ParseNumber(after(FdMountLabel), 10, valid));
        } else if (line.substr(0, FdInodeLabel.size()) == FdInodeLabel) {
            info.inode = ParseNumber(after(FdInodeLabel), 10, valid);
        } else if (line.substr(0, FdLockLabel.size()) == FdLockLabel) {
            FlockLine lock;
            if (ParseFlockLine(after(FdLockLabel), lock)) {
                info.flocks.push_back(lock);
            }
        }
    });
    return valid;
}

// The device of the file system of mount (as fdinfo names it) in the mount table of the process
// whose /proc folder is open at dir; AnyDevice where it is not found.
uint64_t MountDevice(int dir, long mount) {
    std::string table;
    if (mount < 0 || ReadProcText(dir, "mountinfo", ProcessTextLimit, table) != 0) {
        return AnyDevice;
    }
    uint64_t device = AnyDevice;
    ForEachLine(table, [&](std::string_view line) {
        std::string_view words[3];
        bool valid = true;
        if (device != AnyDevice || !SplitWords(line, words) ||
            static_cast<long>(ParseNumber(words[0], 10, valid)) != mount || !valid) {
            return;
        }
        const size_t colon = words[2].find(':');
        const uint64_t major = ParseNumber(words[2].substr(0, colon), 10, valid);
        const uint64_t minor =
            colon == std::string_view::npos ? 0 : ParseNumber(words[2].substr(colon + 1), 10, valid);
        if (valid && colon != std::string_view::npos) {
            device = makedev(major, minor);
        }
    });
    return device;
}

// The file open here at fd as locks and mappings name it.
FileKey KeyOf(int fd, uint64_t inode) {
    FileKey key;
    key.inode = inode;
    const FWPlatformFd self(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    FdInfo info;
    if (fd >= 0 && self.IsOpen() && ReadFdInfo(self.Get(), std::to_string(fd).c_str(), info)) {
        key.device = MountDevice(self.Get(), info.mount);
    }
    return key;
}

// Calls each(device, inode) for each file that a process's mappings (its maps text) map shared
// and writable: "7f..-7f.. rw-s 00000000 fe:00 10953955 /path".
template <typename Each>
void ForEachMapping(std::string_view maps, const Each& each) {
    ForEachLine(maps, [&each](std::string_view line) {
        std::string_view words[5];
        if (!SplitWords(line, words) || words[1].size() < 4 || words[1][1] != 'w' || words[1][3] != 's') {
            return;
        }
        bool valid = true;
        uint64_t device = AnyDevice;
        const uint64_t inode = ParseNumber(words[4], 10, valid);
        if (valid && ParseHexDevice(words[3], device)) {
            each(device, inode);
        }
    });
}

// Whether the process whose /proc folder is open at dir maps file shared and writable; one whose
// mappings cannot be read whole may.
bool MapsWritable(int dir, const FileKey& file) {
    std::string maps;
    const int error = ReadProcText(dir, "maps", MapsLimit, maps);
    if (error != 0) {
        return error == EFBIG;
    }
    bool writable = false;
    ForEachMapping(
        maps, [&](uint64_t device, uint64_t inode) { writable = writable || file.Matches(device, inode); });
    return writable;
}

// The numbers after label on its line of a /proc status text ("Uid:\t0\t0\t0\t0").
std::vector<unsigned> StatusNumbers(const std::string& status, const std::string& label) {
    std::vector<unsigned> numbers;
    const size_t at = status.find("\n" + label);
    if (at == std::string::npos) {
        return numbers;
    }
    const size_t end = status.find('\n', at + 1);
    const char* cursor = status.c_str() + at + 1 + label.size();
    const char* const stop = status.c_str() + (end == std::string::npos ? status.size() : end);
    while (cursor < stop) {
        char* next = nullptr;
        const unsigned long value = std::strtoul(cursor, &next, 10);
        if (next == cursor || next > stop) {
            break;
        }
        numbers.push_back(static_cast<unsigned>(value));
        cursor = next;
    }
    return numbers;
}

// The real and the effective account of the process whose /proc folder is open at dir.
bool ReadHolderAccounts(int dir, FWPlatformAccount& real, FWPlatformAccount& effective) {
    std::string status;
    if (ReadProcText(dir, "status", ProcessTextLimit, status) != 0) {
        return false;
    }
    status.insert(0, "\n");
    const std::vector<unsigned> users = StatusNumbers(status, "Uid:");
    const std::vector<unsigned> groups = StatusNumbers(status, "Gid:");
    if (users.size() < 2 || groups.size() < 2) {
        return false;
    }
    const std::vector<unsigned> others = StatusNumbers(status, "Groups:");
    real.user = users[0];
    effective.user = users[1];
    real.groups = {groups[0]};
    effective.groups = {groups[1]};
    real.groups.insert(real.groups.end(), others.begin(), others.end());
    effective.groups.insert(effective.groups.end(), others.begin(), others.end());
    return true;
}

// What a lock stands for, and whose writing counts.
struct Guard {
    int fd = -1;
    const FWPlatformFileStatus* status = nullptr;
    unsigned ownUser = 0;
};

enum class Holder { Writer, Reader };

// Whether another account than the process's own may write guarded: where no holder of a lock
// can be seen, it may be one of that account's processes, which a process that is not root's
// cannot see. As the trust rule judges it; root's ownership of a file counts for nothing (root
// keeps no other account's file locked), of a run lock's folder it does (root's runs hold it).
bool OthersMayWrite(const Guard& guard) {
    FWPlatformFileStatus status = *guard.status;
    if (status.owner == 0 && status.kind != FWPlatformFileKind::Directory) {
        status.owner = guard.ownUser;
    }
    return FWPlatformDistrustOf(guard.fd, status).kind != FWPlatformDistrust::None;
}

}  // namespace

// Everything read in a pass: the table's flocks by inode, the processes' descriptors by the inode
// of their files, and the files mapped shared and writable, each with the question at which it
// was read.
struct FWPlatformLockView::Known {
    size_t questions = 0;
    bool tableRead = false;
    // Read to its end: a file it does not list holds no flock.
    bool tableWhole = false;
    size_t tableAt = 0;
    size_t tableCost = 0;
    std::unordered_multimap<uint64_t, FlockLine> table;
    struct Process {
        bool readable = false;
        size_t listedAt = 0;
        std::vector<uint64_t> inodes;
    };
    std::unordered_map<long, Process> processes;
    std::unordered_multimap<uint64_t, std::pair<long, std::string>> descriptors;
    bool scanned = false;
    size_t scanAt = 0;
    size_t scanCost = 0;
    // The files that the processes of the last scan map shared and writable: their devices by
    // their inodes.
    std::unordered_multimap<uint64_t, uint64_t> writableMaps;
    bool mapsScanned = false;
    size_t mapsAt = 0;
    // The files asked about, as locks name them, by the device fstat gives.
    std::unordered_map<uint64_t, uint64_t> mountDevices;

    bool Paid(size_t at, size_t cost) const { return (questions - at) * PaidPerQuestion >= cost; }

    void AddTableLines(std::string_view text) {
        ForEachLine(text, [this](std::string_view line) {
            FlockLine lock;
            if (ParseFlockLine(line, lock)) {
                table.emplace(lock.inode, lock);
            }
            ++tableCost;
        });
    }

    // Reads the table to its end or to the bounds of its size and time.
    void ReadTable() {
        table.clear();
        tableCost = 0;
        tableRead = true;
        tableWhole = false;
        tableAt = questions;
        if (lockTableReader != nullptr) {
            std::string text;
            if (lockTableReader(text) == 0) {
                tableWhole = text.size() <= TableLimit;
                AddTableLines(std::string_view(text).substr(0, std::min(text.size(), TableLimit)));
            }
            return;
        }
        FWPlatformFd fd;
        if (FWPlatformOpenFile(LocksTable, FWPlatformOpenMode::Read, false, fd) != 0) {
            return;
        }
        struct timespec start {};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        const auto elapsed = [&start]() {
            struct timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            return (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
        };
        std::string pending;
        std::vector<char> buffer(TableChunk);
        size_t got = 0;
        size_t total = 0;
        while (total < TableLimit && elapsed() < TableNanoseconds &&
               FWPlatformRead(fd.Get(), buffer.data(), buffer.size(), got) == 0) {
            if (got == 0) {
                tableWhole = true;
                break;
            }
            total += got;
            pending.append(buffer.data(), got);
            const size_t complete = pending.rfind('\n');
            if (complete != std::string::npos) {
                AddTableLines(std::string_view(pending).substr(0, complete + 1));
                pending.erase(0, complete + 1);
            }
        }
        if (tableWhole) {
            AddTableLines(pending);
        }
    }

    // The pids the table names as holders of a flock on file.
    std::vector<long> Listed(const FileKey& file, bool exclusive) const {
        std::vector<long> pids;
        const auto range = table.equal_range(file.inode);
        for (auto it = range.first; it != range.second; ++it) {
            if (file.Matches(it->second.device, it->second.inode) && (it->second.exclusive || !exclusive)) {
                pids.push_back(it->second.pid);
            }
        }
        return pids;
    }

    // Lists the descriptors of the process whose /proc folder is open at dir anew, by the inode
    // their fdinfo shows (no file system of theirs is entered).
    Process& List(long pid, int dir) {
        Process& process = processes[pid];
        for (const uint64_t inode : process.inodes) {
            const auto range = descriptors.equal_range(inode);
            for (auto it = range.first; it != range.second;) {
                it = it->second.first == pid ? descriptors.erase(it) : std::next(it);
            }
        }
        process.inodes.clear();
        process.listedAt = questions;
        FWPlatformDirectoryStream stream;
        process.readable = stream.OpenAt(dir, "fd") == 0;
        std::string name;
        int error = 0;
        while (process.readable && stream.Read(name, error)) {
            FdInfo info;
            if (name.empty() || name[0] == '.' || !ReadFdInfo(dir, name.c_str(), info, true)) {
                continue;
            }
            process.inodes.push_back(info.inode);
            descriptors.emplace(info.inode, std::make_pair(pid, name));
        }
        return process;
    }

    // The fdinfo of the process's descriptor (whose /proc folder is open at dir) that carries the
    // flock of file, as last listed; false where none does.
    bool Carrier(long pid, int dir, const FileKey& file, bool exclusive, FdInfo& carrier) const {
        const auto range = descriptors.equal_range(file.inode);
        for (auto it = range.first; it != range.second; ++it) {
            FdInfo info;
            if (it->second.first == pid && ReadFdInfo(dir, it->second.second.c_str(), info) &&
                info.inode == file.inode && info.Carries(file, exclusive)) {
                carrier = std::move(info);
                return true;
            }
        }
        return false;
    }

    // The process that holds the lock's description through carrier, judged: a writer where the
    // description or another descriptor of the file is open for writing, where it maps the file
    // shared and writable, or where its account may write guarded.
    Holder Judge(long pid, int dir, const FdInfo& carrier, const FileKey& file, const Guard& guard) const {
        if (carrier.Writes()) {
            return Holder::Writer;
        }
        const auto range = descriptors.equal_range(file.inode);
        for (auto it = range.first; it != range.second; ++it) {
            FdInfo info;
            if (it->second.first == pid && ReadFdInfo(dir, it->second.second.c_str(), info) &&
                info.inode == file.inode && info.Writes() &&
                (info.mount == carrier.mount || file.Matches(MountDevice(dir, info.mount), file.inode))) {
                return Holder::Writer;
            }
        }
        if (MapsWritable(dir, file)) {
            return Holder::Writer;
        }
        FWPlatformAccount real;
        FWPlatformAccount effective;
        if (!ReadHolderAccounts(dir, real, effective)) {
            return Holder::Reader;
        }
        const auto writes = [&guard](const FWPlatformAccount& account) {
            return account.user == guard.ownUser ||
                   FWPlatformAccountMayWrite(account, guard.fd, *guard.status);
        };
        return writes(real) && writes(effective) ? Holder::Writer : Holder::Reader;
    }

    static FWPlatformFd OpenProcess(long pid) {
        const std::string path = std::string(ProcessFolder) + "/" + std::to_string(pid);
        return FWPlatformFd(pid <= 0 ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // The process the table names, judged through its own descriptors: none where it holds no
    // descriptor carrying the flock (it ended, its pid was given again, or it cannot be seen).
    bool JudgeListed(long pid, const FileKey& file, bool exclusive, const Guard& guard, Holder& holder) {
        const FWPlatformFd dir = OpenProcess(pid);
        if (!dir.IsOpen()) {
            return false;
        }
        auto found = processes.find(pid);
        Process& process = found == processes.end() ? List(pid, dir.Get()) : found->second;
        FdInfo carrier;
        if (process.readable &&
            (Carrier(pid, dir.Get(), file, exclusive, carrier) ||
             (process.listedAt != questions && Paid(process.listedAt, process.inodes.size()) &&
              (List(pid, dir.Get()), Carrier(pid, dir.Get(), file, exclusive, carrier))))) {
            holder = Judge(pid, dir.Get(), carrier, file, guard);
            return true;
        }
        return false;
    }

    // Lists every process's descriptors and shared writable mappings anew.
    void Scan() {
        scanned = true;
        scanAt = questions;
        scanCost = 0;
        FWPlatformDirectoryStream stream;
        if (stream.Open(ProcessFolder) != 0) {
            return;
        }
        std::string name;
        int error = 0;
        while (stream.Read(name, error)) {
            char* end = nullptr;
            const long pid = std::strtol(name.c_str(), &end, 10);
            const FWPlatformFd dir(
                name.empty() || *end != '\0'
                    ? -1
                    : ::openat(stream.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.IsOpen()) {
                scanCost += List(pid, dir.Get()).inodes.size() + 1;
            }
        }
    }

    // Whether a process seen by this question's scan maps file shared and writable; the
    // mappings are read once for the scan.
    bool MappedWritable(const FileKey& file) {
        if (!mapsScanned || mapsAt != scanAt) {
            mapsScanned = true;
            mapsAt = scanAt;
            writableMaps.clear();
            for (const auto& [pid, process] : processes) {
                const FWPlatformFd dir = OpenProcess(pid);
                std::string maps;
                if (process.readable && dir.IsOpen() &&
                    ReadProcText(dir.Get(), "maps", MapsLimit, maps) == 0) {
                    AddWritableMaps(maps);
                }
            }
        }
        const auto range = writableMaps.equal_range(file.inode);
        return std::any_of(range.first, range.second,
                           [&file](const auto& mapped) { return file.Matches(mapped.second, file.inode); });
    }

    void AddWritableMaps(std::string_view maps) {
        ForEachMapping(maps,
                       [this](uint64_t device, uint64_t inode) { writableMaps.emplace(inode, device); });
    }

    // Every process that holds a descriptor carrying file's flock now, judged. A view of all
    // descriptors read before this question is read again where it has been paid for.
    std::vector<Holder> FindHolders(const FileKey& file, bool exclusive, const Guard& guard, bool& fresh) {
        std::vector<Holder> holders;
        fresh = false;
        for (int attempt = 0; attempt < 2 && holders.empty(); ++attempt) {
            if (attempt == 1 || !scanned) {
                if (scanned && (scanAt == questions || !Paid(scanAt, scanCost))) {
                    break;
                }
                Scan();
            }
            fresh = scanAt == questions;
            std::vector<long> pids;
            const auto range = descriptors.equal_range(file.inode);
            for (auto it = range.first; it != range.second; ++it) {
                if (std::find(pids.begin(), pids.end(), it->second.first) == pids.end()) {
                    pids.push_back(it->second.first);
                }
            }
            for (const long pid : pids) {
                const FWPlatformFd dir = OpenProcess(pid);
                FdInfo carrier;
                if (dir.IsOpen() && Carrier(pid, dir.Get(), file, exclusive, carrier)) {
                    holders.push_back(Judge(pid, dir.Get(), carrier, file, guard));
                }
            }
        }
        return holders;
    }

    FileKey KeyFor(int fd, uint64_t device, uint64_t inode) {
        const auto found = mountDevices.find(device);
        if (found != mountDevices.end()) {
            return FileKey{found->second, inode};
        }
        const FileKey key = KeyOf(fd, inode);
        if (key.device != AnyDevice) {
            mountDevices.emplace(device, key.device);
        }
        return key;
    }
};

FWPlatformLockView::FWPlatformLockView() = default;
FWPlatformLockView::~FWPlatformLockView() = default;

void FWPlatformLockView::Forget() {
    const std::lock_guard<std::mutex> lock(mutex_);
    known_.reset();
}

void FWPlatformReadLockTableWith(int (*reader)(std::string& table)) {
    lockTableReader = reader;
}

bool FWPlatformWriterHoldsLock(int fd, uint64_t device, uint64_t inode, FWPlatformLocks kind, int guardedFd,
                               const FWPlatformFileStatus& guarded, bool met, FWPlatformLockView* view) {
    if (kind == FWPlatformLocks::Exclusive && fd >= 0) {
        // A POSIX or open-file-description write lock: always a writer's.
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
            return true;
        }
    }
    FWPlatformLockView::Known fresh;
    std::unique_lock<std::mutex> lock;
    FWPlatformLockView::Known* known = &fresh;
    if (view != nullptr) {
        lock = std::unique_lock<std::mutex>(view->mutex_);
        if (!view->known_) {
            view->known_ = std::make_unique<FWPlatformLockView::Known>();
        }
        known = view->known_.get();
    }
    ++known->questions;
    const bool exclusive = kind == FWPlatformLocks::Exclusive;
    // The file's own descriptor, or else the folder's (a file is on its folder's file system).
    const FileKey file = known->KeyFor(fd >= 0 ? fd : guardedFd, device, inode);
    const Guard guard{guardedFd, &guarded, static_cast<unsigned>(::geteuid())};
    if (!known->tableRead) {
        known->ReadTable();
    }
    std::vector<long> listed = known->Listed(file, exclusive);
    if (listed.empty() && met && known->tableAt != known->questions &&
        known->Paid(known->tableAt, known->tableCost)) {
        known->ReadTable();
        listed = known->Listed(file, exclusive);
    }
    if (listed.empty() && !met && known->tableWhole) {
        return false;
    }
    bool readers = false;
    for (const long pid : listed) {
        Holder holder = Holder::Reader;
        if (known->JudgeListed(pid, file, exclusive, guard, holder)) {
            if (holder == Holder::Writer) {
                return true;
            }
            readers = true;
        }
    }
    if (readers) {
        return false;
    }
    // The process the table names holds it no more, cannot be seen, or none is named (a table
    // read while other locks come and go may miss a line, one read before misses a lock taken
    // since, and a long one is read only in part): whoever holds its description now.
    bool searched = false;
    const std::vector<Holder> holders = known->FindHolders(file, exclusive, guard, searched);
    if (!holders.empty()) {
        return std::find(holders.begin(), holders.end(), Holder::Writer) != holders.end();
    }
    // No descriptor holds it: a description held by a mapping, in flight over a socket, or held
    // by a process that cannot be seen. Only a writable mapping or an unseen writer counts. A
    // root run sees every process, so where its view is too old to tell, the lock is a writer's.
    if (guard.ownUser == 0) {
        return !searched || known->MappedWritable(file);
    }
    return OthersMayWrite(guard) || (searched && known->MappedWritable(file));
}
