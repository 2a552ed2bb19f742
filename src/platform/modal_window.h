#pragma once

#include <functional>

namespace KST::KstPlatform {

enum class ModalWindowEnd { kNoDisplay, kClosed, kDone };

// Shows a window of its own with its own Dear ImGui context and runs it until
// `drawFrame` (called between NewFrame and Render) returns true or the user
// closes the window. The caller's GL context and ImGui context are restored,
// so that this may be called in the middle of the caller's frame.
ModalWindowEnd RunModalImGuiWindow(const char* title, int width, int height, const std::function<bool()>& drawFrame);

}  // namespace KST::KstPlatform
