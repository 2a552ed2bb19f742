#pragma once

// Reading a whole file that the user named: only a regular file is read. A
// FIFO would block the reader until someone writes to it, a device may never
// end, and a folder is no document; each is refused with a reason instead.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace KST {

// What kind of thing a non-regular file is, for the reason given to the user.
inline const char* NonRegularFileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reads the regular file at `path` (following symbolic links) into out_text.
// False, with out_reason saying why, when it cannot be opened, is not a
// regular file, cannot be read or holds more than maxBytes.
inline bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string* out_text, std::string* out_reason) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *out_reason = std::string("the file cannot be opened (") + std::strerror(errno) + ")";
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *out_reason = std::string("it is ") + NonRegularFileKind(status.st_mode) + ", not a regular file";
        close(fd);
        return false;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            *out_reason = std::string("the file cannot be read (") + std::strerror(errno) + ")";
            close(fd);
            return false;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(count));
        if (text.size() > maxBytes) {
            *out_reason = "the file is larger than " + std::to_string(maxBytes) + " bytes";
            close(fd);
            return false;
        }
    }
    close(fd);
    *out_text = std::move(text);
    return true;
}

}  // namespace KST
