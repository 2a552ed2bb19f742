#pragma once

// Every GL step that can fail is followed by a check of the error queue; a
// failure is logged with the source position and the step is treated as failed.

namespace KST::Render::GL {

// Drains the GL error queue. Returns true when it was empty; otherwise logs the
// first error with file and line and returns false.
bool CheckGLErrors(const char* file, int line);

// The readable name of a GL error code ("GL_INVALID_VALUE", ...).
const char* GLErrorText(unsigned int code);

}  // namespace KST::Render::GL

#define CT_GL_OK() ::KST::Render::GL::CheckGLErrors(__FILE__, __LINE__)
