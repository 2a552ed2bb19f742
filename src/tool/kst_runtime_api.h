#pragma once

#include <memory>

#include "tool/runtime_api.h"

namespace KST {

// The runtime through its client shim (the kst_ C interface).
std::unique_ptr<RuntimeApi> CreateKstRuntimeApi();

}  // namespace KST
