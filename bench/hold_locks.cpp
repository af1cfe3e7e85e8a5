// velsum_bench_hold_locks: takes an exclusive flock on every regular file directly in each folder
// named, prints "held <count>" once all are held, and keeps them until its standard input ends.
// Run as another account (runuser -u nobody), with a descriptor limit above the count.
//   velsum_bench_hold_locks <folder>...

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velsum_bench_hold_locks <folder>...\n");
        return 2;
    }
    long held = 0;
    for (int i = 1; i < argc; ++i) {
        DIR* dir = ::opendir(argv[i]);
        if (dir == nullptr) {
            std::perror(argv[i]);
            return 1;
        }
        while (const struct dirent* entry = ::readdir(dir)) {
            const int fd =
                ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat status {};
            if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
                if (fd >= 0) {
                    ::close(fd);
                }
                continue;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                std::perror(entry->d_name);
                return 1;
            }
            ++held;
        }
        ::closedir(dir);
    }
    std::printf("held %ld\n", held);
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
