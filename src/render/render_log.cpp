#include "render/render_log.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/debug_print.h"

namespace KST::Render {

void LogRenderError(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    DebugPrint("%s", text);
}

}  // namespace KST::Render
