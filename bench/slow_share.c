/* A folder on a slow share, for startup_bench: preloaded into the program (LD_PRELOAD), it
 * makes every file call on a path under SLOW_SHARE_FOLDER, and on a descriptor opened there,
 * wait SLOW_SHARE_DELAY_MS milliseconds (20 when unset) before it is made, as a network file
 * system answering each request after a round trip would. While the file SLOW_SHARE_HOLD names
 * exists, such a call waits on, as on a share that hangs, until that file is removed (the
 * tests' hung share). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kMaxFd = 4096 };

static const char* folder;
static size_t folderLength;
static long delayNs = 20L * 1000 * 1000;
static const char* holdPath;
static atomic_bool onShare[kMaxFd];

__attribute__((constructor)) static void setUp(void) {
    folder = getenv("SLOW_SHARE_FOLDER");
    folderLength = folder ? strlen(folder) : 0;
    const char* ms = getenv("SLOW_SHARE_DELAY_MS");
    if (ms) delayNs = atol(ms) * 1000L * 1000L;
    holdPath = getenv("SLOW_SHARE_HOLD");
}

static void roundTrip(void) {
    struct timespec pause = {delayNs / 1000000000L, delayNs % 1000000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
    // access() is not delayed here, and the hold file lies outside the share.
    while (holdPath && access(holdPath, F_OK) == 0) {
        struct timespec poll = {0, 10L * 1000 * 1000};
        nanosleep(&poll, NULL);
    }
}

static int underFolder(const char* path) {
    return folderLength && path && strncmp(path, folder, folderLength) == 0 &&
           (path[folderLength] == '/' || path[folderLength] == '\0');
}
static void waitForPath(const char* path) {
    if (underFolder(path)) roundTrip();
}
static void waitForFd(int fd) {
    if (fd >= 0 && fd < kMaxFd && atomic_load(&onShare[fd])) roundTrip();
}
static void noteOpened(int fd, const char* path) {
    if (fd >= 0 && fd < kMaxFd) atomic_store(&onShare[fd], underFolder(path));
}

/* Looked up once per function: dlsym takes the loader's lock, which a dlopen under way on
 * another thread holds, so a look-up at every call would make every file call of the program
 * wait for its library loads, as no share does. */
#define REAL(name)                                                                           \
    ({                                                                                       \
        static __typeof__(&name) cached;                                                     \
        __typeof__(&name) real = __atomic_load_n(&cached, __ATOMIC_ACQUIRE);                 \
        if (!real) {                                                                         \
            real = (__typeof__(&name))dlsym(RTLD_NEXT, #name);                               \
            __atomic_store_n(&cached, real, __ATOMIC_RELEASE);                               \
        }                                                                                    \
        real;                                                                                \
    })

static int openVia(int (*real)(const char*, int, ...), const char* path, int flags, va_list args) {
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    waitForPath(path);
    int fd = real(path, flags, mode);
    noteOpened(fd, path);
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openVia(REAL(open), path, flags, args);
    va_end(args);
    return fd;
}
int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    int fd = openVia(REAL(open64), path, flags, args);
    va_end(args);
    return fd;
}

int close(int fd) {
    waitForFd(fd);
    if (fd >= 0 && fd < kMaxFd) atomic_store(&onShare[fd], 0);
    return REAL(close)(fd);
}
ssize_t read(int fd, void* buffer, size_t size) {
    waitForFd(fd);
    return REAL(read)(fd, buffer, size);
}
ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    waitForFd(fd);
    return REAL(pread64)(fd, buffer, size, offset);
}
ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    waitForFd(fd);
    return REAL(pread)(fd, buffer, size, offset);
}
ssize_t write(int fd, const void* buffer, size_t size) {
    waitForFd(fd);
    return REAL(write)(fd, buffer, size);
}
ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    waitForFd(fd);
    return REAL(pwrite64)(fd, buffer, size, offset);
}
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    waitForFd(fd);
    return REAL(pwrite)(fd, buffer, size, offset);
}
off_t lseek64(int fd, off_t offset, int whence) {
    waitForFd(fd);
    return REAL(lseek64)(fd, offset, whence);
}
off_t lseek(int fd, off_t offset, int whence) {
    waitForFd(fd);
    return REAL(lseek)(fd, offset, whence);
}
int fstat64(int fd, struct stat64* st) {
    waitForFd(fd);
    return REAL(fstat64)(fd, st);
}
int fstat(int fd, struct stat* st) {
    waitForFd(fd);
    return REAL(fstat)(fd, st);
}
int fsync(int fd) {
    waitForFd(fd);
    return REAL(fsync)(fd);
}
int flock(int fd, int operation) {
    waitForFd(fd);
    return REAL(flock)(fd, operation);
}
int ftruncate64(int fd, off_t size) {
    waitForFd(fd);
    return REAL(ftruncate64)(fd, size);
}
int ftruncate(int fd, off_t size) {
    waitForFd(fd);
    return REAL(ftruncate)(fd, size);
}
int stat64(const char* path, struct stat64* st) {
    waitForPath(path);
    return REAL(stat64)(path, st);
}
int stat(const char* path, struct stat* st) {
    waitForPath(path);
    return REAL(stat)(path, st);
}
int lstat64(const char* path, struct stat64* st) {
    waitForPath(path);
    return REAL(lstat64)(path, st);
}
int lstat(const char* path, struct stat* st) {
    waitForPath(path);
    return REAL(lstat)(path, st);
}
int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
    if (dir == AT_FDCWD)
        waitForPath(path);
    else
        waitForFd(dir);
    return REAL(fstatat64)(dir, path, st, flags);
}
int fstatat(int dir, const char* path, struct stat* st, int flags) {
    if (dir == AT_FDCWD)
        waitForPath(path);
    else
        waitForFd(dir);
    return REAL(fstatat)(dir, path, st, flags);
}
ssize_t readlink(const char* path, char* buffer, size_t size) {
    waitForPath(path);
    return REAL(readlink)(path, buffer, size);
}
int mkdir(const char* path, mode_t mode) {
    waitForPath(path);
    return REAL(mkdir)(path, mode);
}
int rename(const char* from, const char* to) {
    waitForPath(from);
    return REAL(rename)(from, to);
}
int unlink(const char* path) {
    waitForPath(path);
    return REAL(unlink)(path);
}
DIR* opendir(const char* path) {
    waitForPath(path);
    return REAL(opendir)(path);
}
