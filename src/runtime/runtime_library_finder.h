#pragma once

// Finding and opening the runtime library file. Internal to the client shim;
// declared here so that tests can watch the search.

#include <cstdint>
#include <string>

namespace KST {
namespace RuntimeShim {

// Longest path the shim handles, terminating zero included.
constexpr size_t kMaxPathLength = 4096;

// The folder searched before the system's library path, with a trailing
// '/': $LIBKST_DLL_DIR when it is set and not empty, else the build tree's
// output folder when the running program lies inside that tree, else the
// install's private library folder (<program folder>/../lib/camera_tool/)
// when it exists; empty when none applies.
std::string DeveloperDirectory();

// The file name for a major version: "LibKSTRT64_<major>.so".
std::string RuntimeLibraryFileName(int32_t majorVersion);

// Tries the developer directory, then the system's library search path.
// Each candidate file is opened first and exactly that open file is loaded,
// so nothing can swap the file between the check and the load. Returns the
// dlopen handle, or null with out_result the code of the last failure:
// kstError_LibLoad (-3001) when no file was found or none would load,
// kstError_LibPath (-3022) when a path was unusable or a file would not open.
// out_path receives the full path of the file loaded.
void* FindRuntimeLibrary(int32_t majorVersion, std::string* out_path, int32_t* out_result);

}  // namespace RuntimeShim
}  // namespace KST
