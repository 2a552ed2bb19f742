#pragma once

// Error lines of the render framework, reported through the kernel's error
// report on "Kernel:Default", so they are filtered and queued with every other
// kernel line.

namespace KST::Render {

void LogRenderError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace KST::Render
