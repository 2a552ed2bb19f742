#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/device_catalog.h"
#include "capture/virtual_camera_options.h"

namespace KST {

// Capture devices that ship apart from the tool, in a shared module loaded at
// run time: the simulated world's cameras are one. The tool itself knows
// nothing of what such a module drives; it hands the module the virtual camera
// requests of its command line and adds the provider it gets back to its
// catalog. A machine without the module lists none of its devices.
//
// A module exports two functions with C linkage:
//   int ct_device_module_abi();             must return kDeviceModuleAbi
//   DeviceProvider* ct_device_module_create(const std::vector<VirtualCameraRequest>* requests);
//     a new provider for the requests it serves (the tool owns it), or null
// Module and tool share C++ types, so both must come from the same build; the
// number guards against a module left over from another one.
constexpr int kDeviceModuleAbi = 3;
constexpr char kDeviceModuleAbiSymbol[] = "ct_device_module_abi";
constexpr char kDeviceModuleCreateSymbol[] = "ct_device_module_create";

// The module of the simulated world's cameras.
constexpr char kSimulatedDeviceModule[] = "libct_sim_devices.so";

// Where a module is looked for, in order: the folder named by the environment
// variable CT_DEVICE_MODULE_DIR when set, the executable's folder (the build
// tree), and the install's private library folder beside it
// (<executable folder>/../lib/camera_tool). After these the system's library
// search path is tried with the bare file name.
std::vector<std::string> DeviceModuleFolders(const std::string& executableFolder);

// Loads `fileName` from the first of `folders` that holds it, else by bare name
// through the system's search, and asks it for a provider of `requests`. Null
// when no module loads, the module is of another build, or it serves none of the
// requests; `out_note` then says which (empty when the module served none).
// A loaded module stays loaded for the life of the process: the provider and
// the devices it creates run its code.
std::unique_ptr<DeviceProvider> LoadDeviceModule(const std::vector<std::string>& folders, const std::string& fileName,
                                                 const std::vector<VirtualCameraRequest>& requests,
                                                 std::string* out_note);

}  // namespace KST
