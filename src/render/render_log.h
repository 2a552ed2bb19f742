#pragma once

// Error lines of the render framework. They go to the kernel log's render
// channel so that they are filtered and queued with every other kernel line.

namespace KST::Render {

void LogRenderError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace KST::Render
