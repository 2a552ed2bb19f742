#include "runtime/runtime_library_finder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "kernel/log.h"
#include "runtime/kst_types.h"

#ifndef CT_RUNTIME_BUILD_ROOT
#define CT_RUNTIME_BUILD_ROOT ""
#endif
#ifndef CT_RUNTIME_DEVELOPER_DIR
#define CT_RUNTIME_DEVELOPER_DIR ""
#endif

namespace KST {
namespace RuntimeShim {
namespace {

kstlog::Channel logger("Runtime:Shim");

// Folders the dynamic loader searches by default on this platform.
const char* const kSystemLibraryDirs[] = {
    "/usr/local/lib", "/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib", "/usr/lib",
};

std::string WithTrailingSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') {
        dir.push_back('/');
    }
    return dir;
}

std::string CanonicalOrEmpty(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The file this code was loaded from: a shared library, or the program itself.
std::string ModuleFileOfShim() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DeveloperDirectory), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
        return CanonicalOrEmpty(info.dli_fname);
    }
    return CanonicalOrEmpty("/proc/self/exe");
}

bool IsInsideTree(const std::string& dir, const std::string& root) {
    return !root.empty() && dir.compare(0, root.size(), root) == 0 &&
           (dir.size() == root.size() || dir[root.size()] == '/');
}

// The build tree's output folder, used only while the running program lies
// inside the tree it was built in: an installed copy never picks up a
// developer's build by accident.
std::string BuildTreeDirectory() {
    const std::string root = CanonicalOrEmpty(CT_RUNTIME_BUILD_ROOT);
    if (root.empty()) {
        return {};
    }
    const std::string module = ModuleFileOfShim();
    const size_t slash = module.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string moduleDir = module.substr(0, slash);
    if (!IsInsideTree(moduleDir, root)) {
        return {};
    }
    const std::string dir = WithTrailingSlash(CT_RUNTIME_DEVELOPER_DIR);
    return dir.size() < kMaxPathLength ? dir : std::string();
}

// The install's private library folder beside the program's folder
// (<program folder>/../lib/camera_tool/), when it exists: an install that
// carries the runtime stand-in keeps it there.
std::string InstallDirectory() {
    const std::string module = ModuleFileOfShim();
    const size_t slash = module.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    const std::string dir = module.substr(0, slash) + "/../lib/camera_tool/";
    struct stat st;
    if (dir.size() >= kMaxPathLength || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {};
    }
    return dir;
}

// The system's search for a bare file name, as the dynamic loader does it.
bool SearchLibraryPath(const std::string& fileName, std::string* out_path) {
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("LD_LIBRARY_PATH")) {
        std::string list(env);
        size_t start = 0;
        while (start <= list.size()) {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start) {
                dirs.push_back(list.substr(start, end - start));
            }
            start = end + 1;
        }
    }
    dirs.insert(dirs.end(), std::begin(kSystemLibraryDirs), std::end(kSystemLibraryDirs));
    for (const std::string& dir : dirs) {
        const std::string candidate = WithTrailingSlash(dir) + fileName;
        if (access(candidate.c_str(), F_OK) == 0) {
            *out_path = candidate;
            return true;
        }
    }
    return false;
}

std::string AbsolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return {};
    }
    return WithTrailingSlash(cwd) + path;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// True when the loaded object behind handle was mapped from the file
// described by st: the mapping that holds its dynamic section carries the
// file's device and inode.
bool IsMappedFrom(void* handle, const struct stat& st) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        return false;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(map->l_ld);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0, offset = 0, inode = 0;
        unsigned int devMajor = 0, devMinor = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %x:%x %lu", &start, &end, perms, &offset, &devMajor, &devMinor,
                        &inode) != 7) {
            continue;
        }
        if (address >= start && address < end) {
            return inode == st.st_ino && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev);
        }
    }
    return false;
}

// Loads the open file through its descriptor's name. The loader recognises
// an object it holds already by name before it looks at the file, and a
// library loaded earlier through the same descriptor number may still be
// mapped under that name: whatever comes back is checked to be this very
// file, and on a mismatch the descriptor moves to another number.
void* LoadThroughDescriptor(int* inout_fd, const struct stat& st) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        void* handle = dlopen(DescriptorPath(*inout_fd).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr || IsMappedFrom(handle, st)) {
            return handle;
        }
        dlclose(handle);
        const int next = fcntl(*inout_fd, F_DUPFD_CLOEXEC, *inout_fd + 1);
        if (next < 0) {
            break;
        }
        close(*inout_fd);
        *inout_fd = next;
    }
    return nullptr;
}

// Opens the file and loads that very file through its descriptor.
void* LoadOpenedFile(const std::string& fullPath, int32_t* out_result) {
    const int fd = open(fullPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            close(fd);
        }
        *out_result = kstError_LibPath;
        return nullptr;
    }
    int loadFd = fd;
    void* handle = LoadThroughDescriptor(&loadFd, st);
    if (handle == nullptr) {
        const char* why = dlerror();
        logger.LogWarning("runtime library ", fullPath, " does not load: ", why != nullptr ? why : "?");
        *out_result = kstError_LibLoad;
    }
    close(loadFd);
    return handle;
}

}  // namespace

std::string DeveloperDirectory() {
    const char* env = std::getenv("LIBKST_DLL_DIR");
    if (env != nullptr && env[0] != '\0' && std::strlen(env) < kMaxPathLength) {
        const std::string dir = WithTrailingSlash(env);
        return dir.size() < kMaxPathLength ? dir : std::string();
    }
    const std::string buildTree = BuildTreeDirectory();
    return !buildTree.empty() ? buildTree : InstallDirectory();
}

std::string RuntimeLibraryFileName(int32_t majorVersion) {
    return "LibKSTRT64_" + std::to_string(majorVersion) + ".so";
}

void* FindRuntimeLibrary(int32_t majorVersion, std::string* out_path, int32_t* out_result) {
    *out_result = kstError_LibLoad;
    out_path->clear();

    std::vector<std::string> candidates;
    const std::string developerDir = DeveloperDirectory();
    if (!developerDir.empty()) {
        candidates.push_back(developerDir);
    }
    candidates.push_back(std::string());  // the system's search path

    for (const std::string& dir : candidates) {
        std::string fileName = dir + RuntimeLibraryFileName(majorVersion);
        if (dir.empty() && !SearchLibraryPath(fileName, &fileName)) {
            continue;
        }
        if (fileName.size() >= kMaxPathLength) {
            continue;
        }
        *out_result = kstSuccess;
        const std::string fullPath = AbsolutePath(fileName);
        if (fullPath.empty() || fullPath.size() >= kMaxPathLength) {
            *out_result = kstError_LibPath;
            continue;
        }
        if (void* handle = LoadOpenedFile(fullPath, out_result)) {
            *out_path = fullPath;
            return handle;
        }
    }
    return nullptr;
}

}  // namespace RuntimeShim
}  // namespace KST
