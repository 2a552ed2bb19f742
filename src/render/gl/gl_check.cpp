/*
 * Turns the GL error queue into a pass or fail result for one checked step. CheckGLErrors reads
 * the first queued code and empties the rest of the queue so later checks see only their own
 * errors. It then logs that first code with the bare file name, the line and the text that
 * GLErrorText picks for it.
 */
#include "render/gl/gl_check.h"

#include <epoxy/gl.h>

#include <cstring>

#include "render/render_log.h"

namespace KST::Render::GL {

// Any code outside the seven listed, GL_NO_ERROR included, falls to the default text.
const char* GLErrorText(unsigned int code) {
    switch (code) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM: an enumerated argument is not accepted";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE: a numeric argument is out of range";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION: the operation is not allowed in the current state";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION: the framebuffer is not complete";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY: not enough memory left to execute the command";
        case GL_STACK_UNDERFLOW:
            return "GL_STACK_UNDERFLOW: a stack pop on an empty stack";
        case GL_STACK_OVERFLOW:
            return "GL_STACK_OVERFLOW: a stack push on a full stack";
        default:
            return "unknown GL error";
    }
}

bool CheckGLErrors(const char* file, int line) {
    const GLenum first = glGetError();
    if (first == GL_NO_ERROR) return true;
    // Drain the queue so that the next check reports only its own step; the
    // limit guards against a lost context that reports an error forever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // Keeps only what follows the last '/', so "src/render/gl/gl_device.cpp" is logged as
    // "gl_device.cpp"; a path with no slash is logged whole.
    const char* base = std::strrchr(file, '/');
    LogRenderError("GL function returned fail code at %s on line %d : [Code=%x = %d] %s", base ? base + 1 : file, line,
                   first, static_cast<int>(first), GLErrorText(first));
    return false;
}

}  // namespace KST::Render::GL
