// libct_e2e_kill_on_save.so: preloaded into the tool by a whole-program test
// (LD_PRELOAD), it kills the process with SIGKILL the moment it replaces or
// opens for writing the file named by CT_E2E_KILL_ON_SAVE: as a crash or a
// power cut would in the middle of a save over that file.
//
// A writer that renames a finished temporary file over the target dies just
// before the rename; one that writes the target in place dies just after
// opening it (which has already truncated it). Other files pass untouched;
// programs the tool starts (the file chooser) do not inherit the library.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The path as it will be on disk: its folder resolved, its name kept.
std::string Resolved(const char* path) {
    if (path == nullptr) {
        return std::string();
    }
    const std::string text(path);
    const size_t slash = text.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    char buffer[PATH_MAX];
    if (realpath(folder.c_str(), buffer) == nullptr) {
        return text;
    }
    return std::string(buffer) + (std::strcmp(buffer, "/") == 0 ? "" : "/") + name;
}

bool IsTarget(const char* path) {
    const char* target = std::getenv("CT_E2E_KILL_ON_SAVE");
    return target != nullptr && *target != '\0' && path != nullptr && Resolved(path) == Resolved(target);
}

bool IsTargetAt(int dirfd, const char* path) {
    if (path == nullptr) {
        return false;
    }
    if (path[0] == '/' || dirfd == AT_FDCWD) {
        return IsTarget(path);
    }
    char link[64];
    char folder[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, folder, sizeof folder - 1);
    if (n <= 0) {
        return false;
    }
    folder[n] = '\0';
    return IsTarget((std::string(folder) + "/" + path).c_str());
}

[[noreturn]] void Die(const char* where) {
    static const char kLine[] = "kill_on_save: killed at ";
    (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)!write(STDERR_FILENO, where, std::strlen(where));
    (void)!write(STDERR_FILENO, "\n", 1);
    kill(getpid(), SIGKILL);
    _exit(137);  // not reached
}

bool Writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_TRUNC | O_CREAT)) != 0; }

bool WritesMode(const char* mode) { return mode != nullptr && std::strpbrk(mode, "wa+") != nullptr; }

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Only the tool itself is to die: programs it starts (the file chooser) must
// not inherit this library, nor a sanitizer runtime it was built with.
__attribute__((constructor)) void KeepOutOfChildren() { unsetenv("LD_PRELOAD"); }

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    if (IsTarget(to)) {
        Die("rename");
    }
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (IsTargetAt(toDir, to)) {
        Die("renameat");
    }
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    if (IsTargetAt(toDir, to)) {
        Die("renameat2");
    }
    return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromDir, from, toDir, to,
                                                                                        flags);
}

#define CT_OPEN_WRAPPER(name)                                                          \
    int name(const char* path, int flags, ...) {                                       \
        mode_t mode = 0;                                                               \
        if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                                    \
            va_list args;                                                              \
            va_start(args, flags);                                                     \
            mode = static_cast<mode_t>(va_arg(args, int));                             \
            va_end(args);                                                              \
        }                                                                              \
        const int fd = Next<int (*)(const char*, int, ...)>(#name)(path, flags, mode); \
        if (fd >= 0 && Writes(flags) && IsTarget(path)) {                              \
            Die(#name);                                                                \
        }                                                                              \
        return fd;                                                                     \
    }

CT_OPEN_WRAPPER(open)
CT_OPEN_WRAPPER(open64)

#define CT_OPENAT_WRAPPER(name)                                                                  \
    int name(int dir, const char* path, int flags, ...) {                                        \
        mode_t mode = 0;                                                                         \
        if ((flags & (O_CREAT | O_TMPFILE)) != 0) {                                              \
            va_list args;                                                                        \
            va_start(args, flags);                                                               \
            mode = static_cast<mode_t>(va_arg(args, int));                                       \
            va_end(args);                                                                        \
        }                                                                                        \
        const int fd = Next<int (*)(int, const char*, int, ...)>(#name)(dir, path, flags, mode); \
        if (fd >= 0 && Writes(flags) && IsTargetAt(dir, path)) {                                 \
            Die(#name);                                                                          \
        }                                                                                        \
        return fd;                                                                               \
    }

CT_OPENAT_WRAPPER(openat)
CT_OPENAT_WRAPPER(openat64)

FILE* fopen(const char* path, const char* mode) {
    FILE* file = Next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
    if (file != nullptr && WritesMode(mode) && IsTarget(path)) {
        Die("fopen");
    }
    return file;
}

FILE* fopen64(const char* path, const char* mode) {
    FILE* file = Next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
    if (file != nullptr && WritesMode(mode) && IsTarget(path)) {
        Die("fopen64");
    }
    return file;
}

}  // extern "C"
