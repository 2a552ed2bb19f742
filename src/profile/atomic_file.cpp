#include "profile/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/regular_file.h"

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

// The temporary files a save makes are named "." + name + "." + six letters
// or digits (mkostemp's pattern).
constexpr size_t kTemporarySuffixLength = 6;

bool IsTemporaryOf(const std::string& entry, const std::string& name) {
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + kTemporarySuffixLength || entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A save killed between creating its temporary file and the rename leaves the
// temporary behind; the next save of the same file removes it. Only regular
// files of exactly that pattern go.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (!IsTemporaryOf(entryName, name)) {
            continue;
        }
        struct stat info {};
        if (fstatat(dirfd(dir), entryName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
            unlinkat(dirfd(dir), entryName.c_str(), 0);
        }
    }
    closedir(dir);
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
    if (exists && (S_ISFIFO(existing.st_mode) || S_ISDIR(existing.st_mode) || S_ISSOCK(existing.st_mode))) {
        // Writing would block on a FIFO until someone reads it, or cannot be done.
        *out_error = std::string("it is ") + NonRegularFileKind(existing.st_mode) + ", not a regular file";
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        return WriteInPlace(target, contents, out_error);
    }

    const std::string folder = FolderOf(target);
    RemoveStaleTemporaries(folder, NameOf(target));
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
