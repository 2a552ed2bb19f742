#include "render/render_log.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/log.h"

namespace KST::Render {

void LogRenderError(const char* format, ...) {
    // The kernel's error report drops texts over 511 characters; long driver
    // messages (shader logs) are cut to fit instead of being lost.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    KST::LogErrorF("%s", text);
}

}  // namespace KST::Render
