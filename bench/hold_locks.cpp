// velsum_bench_hold_locks: takes an exclusive flock on every regular file directly in each folder
// named (or, with --ranges N, N POSIX write locks on every other byte of each file it may write,
// so that a few files fill the kernel's lock table), prints "held <count>" once all are held, and
// keeps them until its standard input ends. Run as another account (runuser -u nobody), with a
// descriptor limit above the count of files.
//   velsum_bench_hold_locks [--ranges N] <folder>...

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    int first = 1;
    long ranges = 0;
    if (argc > 2 && std::strcmp(argv[1], "--ranges") == 0) {
        ranges = std::strtol(argv[2], nullptr, 10);
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: velsum_bench_hold_locks [--ranges N] <folder>...\n");
        return 2;
    }
    long held = 0;
    for (int i = first; i < argc; ++i) {
        DIR* dir = ::opendir(argv[i]);
        if (dir == nullptr) {
            std::perror(argv[i]);
            return 1;
        }
        while (const struct dirent* entry = ::readdir(dir)) {
            const int access = ranges > 0 ? O_RDWR : O_RDONLY;
            const int fd =
                ::openat(::dirfd(dir), entry->d_name, access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat status {};
            if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
                if (fd >= 0) {
                    ::close(fd);
                }
                continue;
            }
            struct flock range {};
            range.l_type = F_WRLCK;
            range.l_whence = SEEK_SET;
            range.l_len = 1;
            for (long lock = 0; lock < ranges; ++lock) {
                range.l_start = 2 * lock;
                if (::fcntl(fd, F_SETLK, &range) != 0) {
                    std::perror(entry->d_name);
                    return 1;
                }
            }
            if (ranges == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                std::perror(entry->d_name);
                return 1;
            }
            held += ranges > 0 ? ranges : 1;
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
