#include "ArchiveMadeDirectories.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<uint64_t> pass{1};

struct Memo {
    uint64_t pass = 0;
    std::string directory;
};
thread_local Memo memo;

}  // namespace

namespace ArchiveMadeDirectories {

void ForgetAll() {
    pass.fetch_add(1);
}

bool Known(const std::string& directory) {
    return memo.pass == pass.load() && memo.directory == directory;
}

void Note(const std::string& directory) {
    memo.pass = pass.load();
    memo.directory = directory;
}

void Forget() {
    memo.pass = 0;
    memo.directory.clear();
}

}  // namespace ArchiveMadeDirectories
