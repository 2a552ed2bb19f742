/*
 * Stands in for a GPU render device in loader tests. CreateTexture checks the size with
 * TextureDataBytes, copies the pixel bytes into a FakeTexture and keeps it in textures.
 * SetLighting and DrawModel store their arguments in lastLighting and drawnModelViews, which tests
 * read directly. Built-in shaders are plain Shader objects made once in the constructor, so
 * PixelShaderIndex can turn a pixel shader back into its built-in index by address. The other
 * calls do nothing and report success, except that CreateBuffer gives null.
 */
#pragma once

// A device without a GPU for loader tests and fuzz targets: it keeps what it
// is asked to create so that tests can inspect formats, sizes and shaders.

#include <cstring>
#include <vector>

#include "render/render_device.h"
#include "render/texture_layout.h"

namespace KST::Render::Testing {

// Keeps its creation arguments as given, including a mip count below 1. mipGenerations counts
// GenerateMips calls, so a test can see whether a loader asked for a mip chain.
class FakeTexture : public Texture {
  public:
    FakeTexture(int32_t format, int32_t width, int32_t height, int32_t mips)
        : format(format), width(width), height(height), mips(mips) {}
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    int32_t GetFormat() const override { return format; }
    int32_t GetMipCount() const override { return mips; }
    int32_t GetSampleMode() const override { return sampleMode; }
    void SetSampleMode(int32_t mode) override { sampleMode = mode; }
    // Mapping always fails, whatever the format flags.
    bool MapForWrite(uint8_t**, int32_t*) override { return false; }
    void Unmap() override {}
    void GenerateMips() override { ++mipGenerations; }

    int32_t format, width, height, mips;
    int32_t sampleMode = 0;
    int32_t mipGenerations = 0;
    std::vector<uint8_t> data;  // the bytes CreateTexture was given
};

class FakeShaderSet : public ShaderSet {
  public:
    // The slot is chosen by the stage the shader reports. A null shader is ignored and leaves the
    // slot as it was; only UnsetShader clears it.
    void SetShader(Shader* shader) override {
        if (shader) stages[shader->GetStage()] = Ptr<Shader>(shader);
    }
    void UnsetShader(ShaderStage stage) override { stages[stage] = nullptr; }
    Shader* GetShader(ShaderStage stage) const override { return stages[stage].Get(); }

  private:
    Ptr<Shader> stages[Shader_Count];
};

class FakeRenderDevice : public RenderDevice {
  public:
    // Each built-in is created once, so every GetBuiltinShader call for the same stage and index
    // returns the same pointer.
    FakeRenderDevice() {
        for (int i = 0; i < VShader_Count; ++i) vertexShaders.push_back(MakeRef<Shader>(Shader_Vertex));
        for (int i = 0; i < FShader_Count; ++i) pixelShaders.push_back(MakeRef<Shader>(Shader_Pixel));
    }

    // The built-in index of a shader this device handed out, or -1.
    int32_t PixelShaderIndex(const Shader* shader) const {
        // Linear search by address. A null pointer, a vertex shader or a shader from another
        // device gives -1.
        for (size_t i = 0; i < pixelShaders.size(); ++i)
            if (pixelShaders[i].Get() == shader) return static_cast<int32_t>(i);
        return -1;
    }

    bool SetDeviceParams(const RendererParams&) override { return true; }
    void SetViewportRect(const Recti&) override {}
    void ClearTargets(float, float, float, float, float, bool, bool, int32_t) override {}
    bool PresentFrame(bool) override { return true; }
    Ptr<Texture> CreateTexture(int32_t format, int32_t width, int32_t height, const void* data,
                               int32_t mipCount) override {
        size_t bytes = 0;
        // A size TextureDataBytes cannot compute gives null before anything is kept. A mip count
        // of 0 or less is sized as one level, though the FakeTexture still records the count that
        // was passed in.
        if (!TextureDataBytes(format, width, height, mipCount < 1 ? 1 : mipCount, &bytes)) return nullptr;
        auto texture = MakeRef<FakeTexture>(format, width, height, mipCount);
        // Null data, as for dynamic textures, leaves the data vector empty.
        if (data) {
            const auto* p = static_cast<const uint8_t*>(data);
            texture->data.assign(p, p + bytes);  // reads exactly what a GPU upload would read
        }
        // Every created texture stays alive here in creation order, so tests can index it after
        // the caller drops its pointer.
        textures.push_back(texture);
        return texture;
    }
    Ptr<ShaderSet> CreateShaderSet() override { return MakeRef<FakeShaderSet>(); }
    Shader* GetBuiltinShader(ShaderStage stage, int32_t index) override {
        if (stage == Shader_Vertex && index >= 0 && index < VShader_Count) return vertexShaders[index].Get();
        if (stage == Shader_Pixel && index >= 0 && index < FShader_Count) return pixelShaders[index].Get();
        return nullptr;
    }
    bool DrawTextureRect(Texture*, int32_t, int32_t, int32_t, int32_t) override { return true; }
    void BeginRendering() override {}
    void BindRenderTarget(Texture*, Texture*, Texture*, int32_t) override {}
    void SetDepthTest(bool, bool, int32_t) override {}
    void SetMatrices(const Matrix4f&, const Vector4f&) override {}
    void SetLighting(const LightingParams& lighting) override { lastLighting = lighting; }
    void SetCulling(int32_t) override {}
    void DrawBuffers(ShaderFill*, Buffer*, Buffer*, const Matrix4f&, int32_t, int32_t, int32_t) override {}
    // Only the model-view matrix is recorded; tests count draws by the size of drawnModelViews.
    void DrawModel(const Matrix4f& modelView, Model*) override { drawnModelViews.push_back(modelView); }
    void SetOutputSize(int32_t, int32_t) override {}
    void BeginMarker(const char*, uint32_t) override {}
    void EndMarker() override {}
    void SetBlendMode(int32_t) override {}
    Ptr<Buffer> CreateBuffer() override { return nullptr; }

    std::vector<Ptr<FakeTexture>> textures;
    std::vector<Matrix4f> drawnModelViews;
    LightingParams lastLighting;

  private:
    std::vector<Ptr<Shader>> vertexShaders;
    std::vector<Ptr<Shader>> pixelShaders;
};

}  // namespace KST::Render::Testing
