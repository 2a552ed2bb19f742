/*
 * Draws the camera image and the panel through an OpenGL 3.3 core context on an SDL window. Create
 * sets up the context and a pipeline made of one shader program and an empty vertex array; each
 * frame then runs BeginFrame, any DrawCameraTexture, RenderPanel and Present. The camera texture
 * holds four-byte pixels whose blue and red the fragment shader swaps, and UpdateCameraTexture
 * only writes into a texture of the size that CreateCameraTexture made.
 */
#include "tool/gl_view_renderer.h"

#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>

namespace KST {

namespace {

// A full quad from four vertex ids; the image's top row comes first in memory,
// so v runs downwards.
constexpr const char* kVertexShader = R"(#version 330 core
out vec2 uv;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The texture holds blue, green, red, alpha bytes.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec2 uv;
out vec4 colour;
uniform sampler2D image;
void main() {
    vec4 bgra = texture(image, uv);
    colour = vec4(bgra.b, bgra.g, bgra.r, 1.0);
}
)";

// Returns 0 when the shader does not compile, deleting it first; CreatePipeline takes 0 as
// failure.
GLuint Compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

std::shared_ptr<GlViewRenderer> GlViewRenderer::Create(SDL_Window* window) {
    if (window == nullptr) {
        return nullptr;
    }
    // SDL applies these attributes to the next context created, so they must come before
    // SDL_GL_CreateContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, context);
    // The frame is presented without waiting for vertical sync.
    SDL_GL_SetSwapInterval(0);
    // The constructor is private, so new is used here; on a failed pipeline the returned null
    // drops this pointer, and the destructor then deletes the context.
    std::shared_ptr<GlViewRenderer> renderer(new GlViewRenderer(window, context));
    if (!renderer->CreatePipeline()) {
        return nullptr;
    }
    return renderer;
}

GlViewRenderer::GlViewRenderer(SDL_Window* w, SDL_GLContext c) : window(w), context(c) {}

GlViewRenderer::~GlViewRenderer() {
    // Made current first, because GL deletes act on whichever context is current.
    SDL_GL_MakeCurrent(window, context);
    ReleaseCameraTexture();
    if (program != 0) {
        glDeleteProgram(program);
    }
    if (vertexArray != 0) {
        glDeleteVertexArrays(1, &vertexArray);
    }
    SDL_GL_DeleteContext(context);
}

bool GlViewRenderer::CreatePipeline() {
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vs == 0 || fs == 0) {
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Once linked, the shaders can be deleted; the program keeps what it needs.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        return false;
    }
    // The vertex array holds no buffers: the core profile still needs one bound to draw, and the
    // vertex shader builds the corners from gl_VertexID.
    glGenVertexArrays(1, &vertexArray);
    return true;
}

void GlViewRenderer::SetClientSize(int32_t width, int32_t height) {
    clientWidth = width;
    clientHeight = height;
}

void GlViewRenderer::BeginFrame() {
    SDL_GL_MakeCurrent(window, context);
    int width = 0;
    int height = 0;
    // The drawable size is read each frame, so it overrides SetClientSize and follows window
    // resizes, including displays where drawable and window sizes differ.
    SDL_GL_GetDrawableSize(window, &width, &height);
    clientWidth = width;
    clientHeight = height;
    glViewport(0, 0, width, height);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool GlViewRenderer::CreateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) {
    ReleaseCameraTexture();
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // An alignment of 4 with row length 0 reads rows tightly packed, which fits four-byte pixels
    // because every row ends on a four-byte boundary.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The bytes go up as RGBA unchanged; the fragment shader reads them as blue, green, red,
    // alpha.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR) {
        ReleaseCameraTexture();
        return false;
    }
    textureWidth = width;
    textureHeight = height;
    return true;
}

void GlViewRenderer::UpdateCameraTexture(const uint8_t* pixels, int32_t width, int32_t height) {
    // A frame of another size is dropped, so the caller must create a new texture for it.
    if (texture == 0 || width != textureWidth || height != textureHeight) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

void GlViewRenderer::ReleaseCameraTexture() {
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
}

void GlViewRenderer::DrawCameraTexture(const Rect2i& area) {
    if (texture == 0 || area.width <= 0 || area.height <= 0) {
        return;
    }
    // GL's viewport origin is the bottom-left corner.
    glViewport(area.x, clientHeight - area.y - area.height, area.width, area.height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(vertexArray);
    // Ids 0 to 3 give the corners (0,0), (1,0), (0,1), (1,1), and the strip makes two triangles
    // that cover the viewport.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    // Depth testing and the full viewport are restored for the panel, which is drawn afterwards.
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, clientWidth, clientHeight);
}

void GlViewRenderer::RenderPanel(ImDrawData* drawData) { ImGui_ImplOpenGL3_RenderDrawData(drawData); }

void GlViewRenderer::Present() { SDL_GL_SwapWindow(window); }

}  // namespace KST
