#pragma once

#include <memory>

#include "platform/file_dialog.h"
#include "tool/runtime_api.h"
#include "tool/tool_backends.h"

namespace KST {

// Stand-ins for parts the tool runs without: no runtime library (every call
// answers "not initialised"), no capture devices.
std::unique_ptr<RuntimeApi> CreateAbsentRuntime();

}  // namespace KST
