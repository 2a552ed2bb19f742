#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tool/tool_backends.h"

namespace KST {

class CameraCapture;
class DeviceCatalog;
class StereoSdk;

// Builds the device catalog from the command line (machine devices, plus the
// virtual cameras the command line asks for).
using DeviceCatalogFactory = std::function<std::shared_ptr<DeviceCatalog>(const std::vector<std::string>& args)>;

// Camera capture on the capture subsystem's CameraCapture, which owns the
// camera's state; the back-end reads it in place and forwards the operations.
std::unique_ptr<CaptureBackend> CreateCaptureAdapter(DeviceCatalogFactory makeCatalog,
                                                     std::shared_ptr<StereoSdk> stereoSdk,
                                                     std::function<double()> clock);

}  // namespace KST
