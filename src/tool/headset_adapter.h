#pragma once

#include <memory>

#include "tool/tool_backends.h"

namespace KST {

// Tarsa mode's headset link (receive-only TCP) behind the tool's interface.
std::unique_ptr<HeadsetBackend> CreateHeadsetAdapter();

}  // namespace KST
