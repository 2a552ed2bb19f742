#pragma once

// OpenGL objects behind the device's resources. Each owns its GL names and
// deletes them on destruction, so resources are released on the rendering
// thread while the device's context is current, before the device goes.

#include <epoxy/gl.h>

#include "render/render_device.h"

namespace KST::Render::GL {

struct TextureFormatInfo {
    GLenum internalFormat = 0;
    GLenum format = 0;  // upload format of uncompressed data
    GLenum type = 0;
    bool compressed = false;
    bool opaqueAlpha = false;  // X channel read as alpha 1
    // Blue-first bytes uploaded as they lie and swapped back when sampled.
    bool swapRedBlue = false;
};

// False for codes the device does not know.
bool GetTextureFormatInfo(int32_t formatFlags, TextureFormatInfo* out_info);

class Texture : public Render::Texture {
  public:
    // Creates the GL texture; IsValid tells whether that worked.
    Texture(int32_t formatFlags, int32_t width, int32_t height, const void* data, int32_t mipCount);
    ~Texture() override;

    bool IsValid() const { return texture_ != 0; }
    GLuint GetName() const { return texture_; }

    int32_t GetWidth() const override { return width_; }
    int32_t GetHeight() const override { return height_; }
    int32_t GetFormat() const override { return formatFlags_; }
    int32_t GetMipCount() const override { return mipCount_; }
    int32_t GetSampleMode() const override { return sampleMode_; }
    void SetSampleMode(int32_t mode) override { sampleMode_ = mode; }
    bool MapForWrite(uint8_t** out_data, int32_t* out_rowPitch) override;
    void Unmap() override;
    void GenerateMips() override;

  private:
    bool Upload(const uint8_t* data, int32_t dataLevels);

    int32_t formatFlags_;
    int32_t width_;
    int32_t height_;
    int32_t mipCount_;
    int32_t sampleMode_ = 0;
    TextureFormatInfo info_;
    GLuint texture_ = 0;
    GLuint unpackBuffer_ = 0;  // dynamic textures: the pixel buffer written by MapForWrite
    size_t unpackBufferBytes_ = 0;
    bool mapped_ = false;
};

class Buffer : public Render::Buffer {
  public:
    ~Buffer() override;
    bool Data(int32_t usage, const void* data, size_t size) override;
    size_t GetSize() const override { return size_; }
    GLuint GetName() const { return buffer_; }

  private:
    GLuint buffer_ = 0;
    size_t size_ = 0;
};

class Shader : public Render::Shader {
  public:
    // Compiles source (with the prelude put before it); a failure is logged
    // and leaves IsValid false.
    Shader(ShaderStage stage, const char* prelude, const char* source);
    ~Shader() override;
    bool IsValid() const { return shader_ != 0; }
    GLuint GetName() const { return shader_; }

  private:
    GLuint shader_ = 0;
};

// Links its stages into a program on first use after a change.
class ShaderSet : public Render::ShaderSet {
  public:
    ~ShaderSet() override;
    void SetShader(Render::Shader* shader) override;
    void UnsetShader(ShaderStage stage) override;
    Render::Shader* GetShader(ShaderStage stage) const override { return stages_[stage].Get(); }
    // 0 when the set lacks a vertex or pixel shader or does not link.
    GLuint GetProgram();

  private:
    void ResetProgram();

    Ptr<Render::Shader> stages_[Shader_Count];
    GLuint program_ = 0;
    bool linkTried_ = false;
};

// Links a program of the given shader objects, binds the device's uniform
// blocks and texture units; 0 on failure (logged).
GLuint LinkProgram(const GLuint* shaders, int count);

}  // namespace KST::Render::GL
