#include "profile/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace KST {

namespace {

std::string ErrorText(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// Writes every byte, through short writes and interruptions.
bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t written = write(fd, contents.data() + done, contents.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A device or other non-regular target cannot be replaced by a rename: write to
// it directly, and still report every error of the write and the close.
bool WriteInPlace(const std::string& path, const std::string& contents, std::string* out_error) {
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        *out_error = ErrorText("open");
        return false;
    }
    bool ok = WriteAll(fd, contents);
    if (!ok) {
        *out_error = ErrorText("write");
    }
    if (close(fd) != 0 && ok) {
        *out_error = ErrorText("close");
        ok = false;
    }
    return ok;
}

// The permissions a new file would get; an existing target keeps its own.
mode_t ModeForTarget(const struct stat* existing) {
    if (existing != nullptr) {
        return existing->st_mode & 07777;
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void SyncFolder(const std::string& folder) {
    // Makes the rename itself durable; a folder that cannot be opened or synced
    // leaves the new file in place all the same.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, const std::string& contents, std::string* out_error,
                           const std::function<bool()>& beforeReplace) {
    if (path.empty()) {
        *out_error = "no file name";
        return false;
    }
    std::string target = path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
        target = resolved;
    }
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        return WriteInPlace(target, contents, out_error);
    }

    const std::string folder = FolderOf(target);
    std::string pattern = folder + "/." + NameOf(target) + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *out_error = ErrorText("create a temporary file");
        return false;
    }
    const std::string tempPath(temp.data());
    auto fail = [&](const std::string& error, int openFd) {
        *out_error = error;
        if (openFd >= 0) {
            close(openFd);
        }
        unlink(tempPath.c_str());
        return false;
    };
    if (!WriteAll(fd, contents)) {
        return fail(ErrorText("write"), fd);
    }
    if (fchmod(fd, ModeForTarget(exists ? &existing : nullptr)) != 0) {
        return fail(ErrorText("set permissions"), fd);
    }
    if (fsync(fd) != 0) {
        return fail(ErrorText("sync"), fd);
    }
    if (close(fd) != 0) {
        return fail(ErrorText("close"), -1);
    }
    if (beforeReplace && !beforeReplace()) {
        return fail("abandoned before the rename", -1);
    }
    if (rename(tempPath.c_str(), target.c_str()) != 0) {
        return fail(ErrorText("rename"), -1);
    }
    SyncFolder(folder);
    return true;
}

}  // namespace KST
