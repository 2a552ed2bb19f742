#pragma once

// The OpenGL 3.3 core render device, drawing into an SDL window.
//
// Window and context: the platform creates the SDL window with
// SDL_WINDOW_OPENGL; call PrepareWindowAttributes() before SDL_CreateWindow so
// the window's framebuffer gets a 24-bit depth buffer. CreateDevice creates
// the GL context on that window itself, makes it current on the calling
// thread and owns it: the context is deleted with the device. Dear ImGui's
// SDL2 and OpenGL3 back-ends are initialised on GetWindow() and GetContext().
//
// All resources of the device (textures, buffers, shader sets, fills) delete
// their GL objects when released, so release them before the device, on the
// thread that renders; and release the device before destroying its window.

#include <SDL.h>
#include <epoxy/gl.h>

#include <map>
#include <stdexcept>

#include "render/gl/gl_resources.h"
#include "render/render_device.h"
#include "render/render_device_factory.h"

namespace KST::Render::GL {

// Thrown by CreateDevice when the window cannot carry a GL 3.3 core context.
class DeviceCreationError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Sets SDL's GL attributes for the window's framebuffer and context (3.3
// core, double buffered, 24-bit depth). Call before SDL_CreateWindow.
void PrepareWindowAttributes(bool debugContext = false);

// The factory entry of this device, registered as "GL". Creation: nativeWindow
// is the SDL_Window*; session and adapter are not used by this device. Throws
// DeviceCreationError when no context can be made; returns null when the
// context lacks what the device needs (it is then never used).
Ptr<Render::RenderDevice> CreateDevice(void* session, const RendererParams& params, void* nativeWindow,
                                       const uint64_t* adapterId);
const RendererFactory& GetRendererFactory();

class RenderDevice : public Render::RenderDevice {
  public:
    RenderDevice(const RendererParams& params, SDL_Window* window, SDL_GLContext context);
    ~RenderDevice() override;

    // Whether creation left the device usable (the factory checks it).
    bool IsReady() const { return ready_; }
    SDL_Window* GetWindow() const { return window_; }
    SDL_GLContext GetContext() const { return context_; }
    int32_t GetOutputWidth() const { return outputWidth_; }
    int32_t GetOutputHeight() const { return outputHeight_; }
    // True when depth uses the 0..1 clip range through clip control; false
    // when the shaders rescale depth themselves.
    bool HasClipControl() const { return clipControl_; }

    bool SetDeviceParams(const RendererParams& params) override;
    void SetViewportRect(const Recti& rect) override;
    void ClearTargets(float r, float g, float b, float a, float depth, bool clearColor, bool clearDepth,
                      int32_t targetIndex) override;
    bool PresentFrame(bool vsync) override;
    Ptr<Render::Texture> CreateTexture(int32_t formatFlags, int32_t width, int32_t height, const void* data,
                                       int32_t mipCount) override;
    Ptr<Render::ShaderSet> CreateShaderSet() override;
    Render::Shader* GetBuiltinShader(ShaderStage stage, int32_t index) override;
    bool DrawTextureRect(Render::Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void BeginRendering() override;
    void BindRenderTarget(Render::Texture* color, Render::Texture* depth, Render::Texture* stencil,
                          int32_t targetIndex) override;
    void SetDepthTest(bool enable, bool write, int32_t compare) override;
    void SetMatrices(const Matrix4f& proj, const Vector4f& tint) override;
    void SetLighting(const LightingParams& lighting) override;
    void SetCulling(int32_t mode) override;
    void DrawBuffers(ShaderFill* fill, Render::Buffer* vertices, Render::Buffer* indices, const Matrix4f& modelView,
                     int32_t firstVertex, int32_t count, int32_t primitive) override;
    void DrawModel(const Matrix4f& modelView, Model* model) override;
    void SetOutputSize(int32_t width, int32_t height) override;
    void BeginMarker(const char* name, uint32_t color) override;
    void EndMarker() override;
    void SetBlendMode(int32_t mode) override;
    Ptr<Render::Buffer> CreateBuffer() override;
    void* GetNativeWindow() const override { return window_; }
    void* GetNativeContext() const override { return context_; }

  private:
    struct VertexBlock {
        float proj[16];
        float view[16];
        float tint[4];
    };
    static_assert(sizeof(VertexBlock) == 144, "vertex uniform block is 144 bytes");

    bool CreateBuiltinShaders();
    bool CreateBlitter();
    GLuint GetSampler(int32_t mode);
    void ApplyViewport(const Recti& rect);
    void ApplyDepthState();
    void ApplyCulling();
    void ApplyBlend();
    void BindFillTextures(ShaderFill* fill);

    RendererParams params_;
    SDL_Window* window_;
    SDL_GLContext context_;
    bool ready_ = false;
    bool clipControl_ = false;
    bool debugGroups_ = false;
    int32_t outputWidth_ = 0;
    int32_t outputHeight_ = 0;
    Recti viewport_;
    int32_t swapInterval_ = -1;

    bool depthEnable_ = false;
    bool depthWrite_ = true;
    int32_t depthCompare_ = Compare_Less;
    int32_t cullMode_ = Cull_None;
    int32_t blendMode_ = Blend_None;

    Ptr<Shader> vertexShaders_[VShader_Count];
    Ptr<Shader> pixelShaders_[FShader_Count];
    Ptr<ShaderFill> defaultFill_;
    std::map<int32_t, GLuint> samplers_;
    GLuint vertexArray_ = 0;
    GLuint vertexBlockBuffer_ = 0;
    GLuint lightingBuffer_ = 0;
    GLuint blitProgram_ = 0;
    GLuint blitVertexArray_ = 0;
    GLuint blitSampler_ = 0;
    Matrix4f projTransposed_;
    Vector4f tint_{1, 1, 1, 1};
};

}  // namespace KST::Render::GL
