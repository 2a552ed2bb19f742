/*
 * Finds a device module, opens it with dlopen, checks its ABI number and asks it to create a
 * provider for the virtual camera requests. DeviceModuleFolders builds the ordered search folders,
 * ModuleCandidate picks the first folder that holds the file, and LoadDeviceModule reports each
 * failure through out_note.
 */
#include "capture/device_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace KST {

namespace {

using AbiFunction = int (*)();
using CreateFunction = DeviceProvider* (*)(const std::vector<VirtualCameraRequest>*);

// Without the slash, a folder and file name would join into one wrong name. An empty folder stays
// empty, so the file name is then used bare.
std::string WithTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder.push_back('/');
    }
    return folder;
}

// The first existing file among the folders, else the bare name for the
// system's search.
std::string ModuleCandidate(const std::vector<std::string>& folders, const std::string& fileName) {
    for (const std::string& folder : folders) {
        const std::string path = WithTrailingSlash(folder) + fileName;
        if (access(path.c_str(), F_OK) == 0) {
            return path;
        }
    }
    return fileName;
}

}  // namespace

// An empty executable folder adds neither the build folder nor the install folder, which leaves
// only the environment override, if it is set.
std::vector<std::string> DeviceModuleFolders(const std::string& executableFolder) {
    std::vector<std::string> folders;
    const char* override = std::getenv("CT_DEVICE_MODULE_DIR");
    if (override != nullptr && override[0] != '\0') {
        folders.push_back(override);
    }
    if (!executableFolder.empty()) {
        folders.push_back(executableFolder);
        folders.push_back(WithTrailingSlash(executableFolder) + "../lib/camera_tool");
    }
    return folders;
}

std::unique_ptr<DeviceProvider> LoadDeviceModule(const std::vector<std::string>& folders, const std::string& fileName,
                                                 const std::vector<VirtualCameraRequest>& requests,
                                                 std::string* out_note) {
    // Cleared first, so an empty note with a null result means the module loaded but served none
    // of the requests.
    out_note->clear();
    const std::string candidate = ModuleCandidate(folders, fileName);
    // Never closed: the provider's code lives in the module.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        *out_note = fileName + " is not installed (" + (why != nullptr ? why : "?") + ")";
        return nullptr;
    }
    // Both symbols must exist and the ABI number must match before create is called, because
    // create passes C++ types across the module boundary.
    auto abi = reinterpret_cast<AbiFunction>(dlsym(handle, kDeviceModuleAbiSymbol));
    auto create = reinterpret_cast<CreateFunction>(dlsym(handle, kDeviceModuleCreateSymbol));
    if (abi == nullptr || create == nullptr || abi() != kDeviceModuleAbi) {
        *out_note = candidate + " is not a device module of this build";
        return nullptr;
    }
    return std::unique_ptr<DeviceProvider>(create(&requests));
}

}  // namespace KST
