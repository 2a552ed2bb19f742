#pragma once

// The abstract render device and the resources it creates. The tool draws
// through this interface only; the OpenGL device (render/gl/gl_device.h) is
// the implementation this system builds.

#include <cstddef>
#include <cstdint>

#include "render/ref_count.h"
#include "render/render_types.h"

namespace KST::Render {

class Model;

class Texture : public RefCountBase {
  public:
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual int32_t GetFormat() const = 0;  // the format flags it was created with
    virtual int32_t GetMipCount() const = 0;
    virtual int32_t GetSampleMode() const = 0;
    virtual void SetSampleMode(int32_t mode) = 0;
    // Dynamic textures only: the whole image is replaced, its old content is
    // discarded. Writes row by row at *out_rowPitch bytes; Unmap uploads.
    virtual bool MapForWrite(uint8_t** out_data, int32_t* out_rowPitch) = 0;
    virtual void Unmap() = 0;
    virtual void GenerateMips() = 0;
};

class Buffer : public RefCountBase {
  public:
    // Fills the buffer with size bytes (data may be null to allocate only).
    virtual bool Data(int32_t usage, const void* data, size_t size) = 0;
    virtual size_t GetSize() const = 0;
};

class Shader : public RefCountBase {
  public:
    explicit Shader(ShaderStage stage) : stage_(stage) {}
    ShaderStage GetStage() const { return stage_; }

  private:
    ShaderStage stage_;
};

// One shader per stage; a set without a vertex or pixel shader draws nothing.
class ShaderSet : public RefCountBase {
  public:
    virtual void SetShader(Shader* shader) = 0;
    virtual void UnsetShader(ShaderStage stage) = 0;
    virtual Shader* GetShader(ShaderStage stage) const = 0;
};

// A shader set and, per stage, up to eight textures.
class ShaderFill : public RefCountBase {
  public:
    static constexpr int kMaxTextures = 8;

    explicit ShaderFill(Ptr<ShaderSet> shaders) : shaders_(std::move(shaders)) {}

    ShaderSet* GetShaders() const { return shaders_.Get(); }
    void SetTexture(ShaderStage stage, int32_t slot, Ptr<Texture> texture) {
        if (slot >= 0 && slot < kMaxTextures) textures_[stage][slot] = std::move(texture);
    }
    Texture* GetTexture(ShaderStage stage, int32_t slot) const {
        return (slot >= 0 && slot < kMaxTextures) ? textures_[stage][slot].Get() : nullptr;
    }

  private:
    Ptr<ShaderSet> shaders_;
    Ptr<Texture> textures_[Shader_Count][kMaxTextures];
};

class RenderDevice : public RefCountBase {
  public:
    ~RenderDevice() override = default;

    virtual bool SetDeviceParams(const RendererParams& params) = 0;
    // The rectangle has its origin at the top-left corner of the window.
    virtual void SetViewportRect(const Recti& rect) = 0;
    virtual void ClearTargets(float r, float g, float b, float a, float depth, bool clearColor, bool clearDepth,
                              int32_t targetIndex) = 0;
    // False when the context is lost; callers may keep calling.
    virtual bool PresentFrame(bool vsync) = 0;
    // Null on failure. data (may be null) holds mipCount levels one after
    // another, rows tightly packed (block rows for compressed formats).
    virtual Ptr<Texture> CreateTexture(int32_t formatFlags, int32_t width, int32_t height, const void* data,
                                       int32_t mipCount) = 0;
    virtual Ptr<ShaderSet> CreateShaderSet() = 0;
    virtual Shader* GetBuiltinShader(ShaderStage stage, int32_t index) = 0;
    // Copies the whole texture into the rectangle (top-left origin) with the
    // texture's first row at the top.
    virtual bool DrawTextureRect(Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void BeginRendering() = 0;
    // All null binds the window's back buffer and its depth buffer.
    virtual void BindRenderTarget(Texture* color, Texture* depth, Texture* stencil, int32_t targetIndex) = 0;
    virtual void SetDepthTest(bool enable, bool write, int32_t compare) = 0;
    virtual void SetMatrices(const Matrix4f& proj, const Vector4f& tint) = 0;
    virtual void SetLighting(const LightingParams& lighting) = 0;
    virtual void SetCulling(int32_t mode) = 0;
    virtual void DrawBuffers(ShaderFill* fill, Buffer* vertices, Buffer* indices, const Matrix4f& modelView,
                             int32_t firstVertex, int32_t count, int32_t primitive) = 0;
    virtual void DrawModel(const Matrix4f& modelView, Model* model) = 0;
    virtual void SetOutputSize(int32_t width, int32_t height) = 0;
    virtual void BeginMarker(const char* name, uint32_t color) = 0;
    virtual void EndMarker() = 0;
    virtual void SetBlendMode(int32_t mode) = 0;
    virtual Ptr<Buffer> CreateBuffer() = 0;
    // The window and the graphics context the device draws with, for the
    // panel library's back-ends (SDL_Window* and SDL_GLContext for the GL
    // device); null when a device has none.
    virtual void* GetNativeWindow() const { return nullptr; }
    virtual void* GetNativeContext() const { return nullptr; }

    void StartFrame() {
        BeginRendering();
        SetMatrices(proj_, globalTint_);
    }
    void SetGlobalTint(const Vector4f& tint) {
        globalTint_ = tint;
        SetMatrices(proj_, globalTint_);
    }
    void SetProjection(const Matrix4f& projection) {
        proj_ = projection;
        SetMatrices(proj_, globalTint_);
    }
    const Matrix4f& GetProjection() const { return proj_; }
    const Vector4f& GetGlobalTint() const { return globalTint_; }

  private:
    Matrix4f proj_;
    Vector4f globalTint_{1, 1, 1, 1};
};

}  // namespace KST::Render
