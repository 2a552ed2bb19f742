/*
 * An OpenGL 3.3 core render device that draws into an SDL window. CreateDevice makes the context
 * current and builds RenderDevice, whose constructor sets up a shared vertex array, two uniform
 * buffers on fixed binding points, the built-in shaders, a blit program and a default fill. Each
 * state setter (depth, culling, blend, viewport) stores its value in a member and then applies it
 * through an Apply helper, so DrawTextureRect can change GL state freely and restore it from those
 * members. SetMatrices only stores the projection and tint; DrawBuffers uploads them with the
 * model-view just before each draw. Samplers are made on demand for each sample mode and cached
 * for the life of the device.
 */
#include "render/gl/gl_device.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "render/gl/gl_check.h"
#include "render/gl/gl_shader_source.h"
#include "render/render_log.h"
#include "render/scene.h"

namespace KST::Render::GL {
namespace {

// These binding points must equal the ones LinkProgram in gl_resources.cpp assigns to each
// program's "VertexBlock" and "Lighting" blocks, or shaders read the wrong buffer.
constexpr GLuint kVertexBlockBinding = 0;
constexpr GLuint kLightingBlockBinding = 1;
// The lighting block as laid out by std140 (the record rounded up to a vec4).
constexpr GLsizeiptr kLightingBlockBytes = 288;

// Installed only for a debug device. It logs GL errors and high-severity messages and drops
// everything else; source, id, length and userParam are ignored.
void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                               const GLchar* message, const void* userParam) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) {
        LogRenderError("[RenderGLDevice] %s", message);
    }
}

// Any value other than Prim_Lines and Prim_TriangleStrip is drawn as GL_TRIANGLES.
GLenum ToGLPrimitive(int32_t primitive) {
    switch (primitive) {
        case Prim_Lines:
            return GL_LINES;
        case Prim_TriangleStrip:
            return GL_TRIANGLE_STRIP;
        default:
            return GL_TRIANGLES;
    }
}

// Writes the 16 floats of the transposed matrix into out, which must hold at least 16 floats.
void CopyTransposed(const Matrix4f& m, float* out) {
    // Row-major matrices upload as column-major when transposed.
    const Matrix4f t = m.Transposed();
    std::memcpy(out, t.M, sizeof(t.M));
}

}  // namespace

// SDL applies these attributes to the pixel format only when the window is created, so calling
// this after SDL_CreateWindow leaves the window without the requested depth and stencil bits.
void PrepareWindowAttributes(bool debugContext) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, debugContext ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// A null window or a failed context creation throws. A context that cannot be made current, or
// whose version is below 3.3, is deleted and null is returned. epoxy_gl_version reports major
// times ten plus minor, so 3.3 is 33 and 4.5 is 45.
Ptr<Render::RenderDevice> CreateDevice(void* session, const RendererParams& params, void* nativeWindow,
                                       const uint64_t* adapterId) {
    auto* window = static_cast<SDL_Window*>(nativeWindow);
    if (!window) throw DeviceCreationError("[RenderGLDevice] No window to render into.");
    PrepareWindowAttributes(params.debugDevice);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        throw DeviceCreationError(std::string("[RenderGLDevice] Unable to create a GL 3.3 core context: ") +
                                  SDL_GetError());
    }
    if (SDL_GL_MakeCurrent(window, context) != 0 || epoxy_gl_version() < 33) {
        LogRenderError("[RenderGLDevice] The GL context is not usable (version %d).", epoxy_gl_version());
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    // From here on the context belongs to the device, whose destructor deletes it, so the
    // not-ready path does not delete it here.
    auto device = MakeRef<RenderDevice>(params, window, context);
    if (!device->IsReady()) return nullptr;
    return device;
}

const RendererFactory& GetRendererFactory() {
    static const RendererFactory factory{"GL", &CreateDevice, nullptr};
    return factory;
}

// The order matters: clipControl_ must be known before CreateBuiltinShaders, which reads it to
// choose the depth define, and the buffers must exist before SetLighting writes into them.
// Failures here do not throw; they leave ready_ false for CreateDevice to check.
RenderDevice::RenderDevice(const RendererParams& params, SDL_Window* window, SDL_GLContext context)
    : params_(params), window_(window), context_(context) {
    outputWidth_ = params.width;
    outputHeight_ = params.height;
    // Both sizes must be zero to fall back to the window: params of 0 x 0 with a 1280 x 720 window
    // give 1280 x 720, but 0 x 600 keeps a width of 0.
    if (outputWidth_ == 0 && outputHeight_ == 0) SDL_GetWindowSize(window, &outputWidth_, &outputHeight_);
    viewport_ = {0, 0, outputWidth_, outputHeight_};

    if (params.debugDevice && (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug"))) {
        glEnable(GL_DEBUG_OUTPUT);
        glDebugMessageCallback(&OnDebugMessage, nullptr);
    }
    // BeginMarker and EndMarker test this flag, because debug groups need GL 4.3 or KHR_debug.
    debugGroups_ = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
    clipControl_ = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    // With clip control, clip-space depth runs from 0 to 1. Without it the shaders are built with
    // CT_REMAP_DEPTH defined to handle depth themselves.
    if (clipControl_) glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);

    // Front faces wind clockwise on screen, as the models are authored.
    glFrontFace(GL_CW);
    // Pixel rows are read and written tightly packed with no padding to 4 bytes, which matches the
    // row pitch Texture::MapForWrite reports.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGenVertexArrays(1, &vertexArray_);
    glGenBuffers(1, &vertexBlockBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, vertexBlockBuffer_);
    // Storage is allocated once here; DrawBuffers overwrites it in place with glBufferSubData
    // before every draw.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(VertexBlock), nullptr, GL_DYNAMIC_DRAW);
    glGenBuffers(1, &lightingBuffer_);
    glBindBuffer(GL_UNIFORM_BUFFER, lightingBuffer_);
    // Holds 288 bytes; SetLighting writes sizeof(LightingParams) bytes from offset 0.
    glBufferData(GL_UNIFORM_BUFFER, kLightingBlockBytes, nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, kVertexBlockBinding, vertexBlockBuffer_);
    glBindBufferBase(GL_UNIFORM_BUFFER, kLightingBlockBinding, lightingBuffer_);
    // Gives the lighting block defined values before any caller sets lighting.
    SetLighting(LightingParams{});

    // Both builders run to the end even after a failure, so every shader that did compile is
    // stored; their results are combined only into ready_.
    const bool shadersBuilt = CreateBuiltinShaders();
    const bool blitterBuilt = CreateBlitter();
    auto shaders = CreateShaderSet();
    // If the built-in failed to compile this yields null, which SetShader ignores; the default
    // fill's set then lacks a stage and never links, so default draws do nothing.
    shaders->SetShader(GetBuiltinShader(Shader_Vertex, VShader_Standard));
    shaders->SetShader(GetBuiltinShader(Shader_Pixel, FShader_Gouraud));
    defaultFill_ = MakeRef<ShaderFill>(shaders);

    // Starting state: depth test off, depth writes on, less-than compare; culling and blending
    // come from the member defaults Cull_None and Blend_None.
    SetDepthTest(false, true, Compare_Less);
    ApplyCulling();
    ApplyBlend();
    // Besides storing params, this binds the window framebuffer and applies the full-output
    // viewport.
    SetDeviceParams(params);
    // CT_GL_OK runs first, so errors queued by any step above are drained and logged even when a
    // shader build already failed.
    ready_ = CT_GL_OK() && shadersBuilt && blitterBuilt;
}

// The context is made current first because GL deletions act on the current context; it is unbound
// and deleted only after every device-owned object is gone.
RenderDevice::~RenderDevice() {
    SDL_GL_MakeCurrent(window_, context_);
    defaultFill_ = nullptr;
    // Shader objects are released while the context is still current.
    for (auto& shader : vertexShaders_) shader = nullptr;
    for (auto& shader : pixelShaders_) shader = nullptr;
    for (const auto& entry : samplers_) glDeleteSamplers(1, &entry.second);
    if (blitProgram_) glDeleteProgram(blitProgram_);
    if (blitSampler_) glDeleteSamplers(1, &blitSampler_);
    // glDeleteVertexArrays skips the name 0, so a blitter that never got its vertex array can
    // still be torn down here.
    glDeleteVertexArrays(1, &blitVertexArray_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteBuffers(1, &vertexBlockBuffer_);
    glDeleteBuffers(1, &lightingBuffer_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
}

// Each built-in is compiled from the prelude plus its source. Without clip control the prelude
// also defines CT_REMAP_DEPTH. A shader that fails leaves its slot null, makes the result false,
// and the loop goes on with the rest.
bool RenderDevice::CreateBuiltinShaders() {
    // Shaders that fail to compile stay missing; fills that use them draw nothing.
    std::string prelude = "#version 330 core\n";
    if (!clipControl_) prelude += "#define CT_REMAP_DEPTH 1\n";
    bool allBuilt = true;
    for (int i = 0; i < VShader_Count; ++i) {
        auto shader = MakeRef<Shader>(Shader_Vertex, prelude.c_str(), BuiltinVertexShaderSource(i));
        if (shader->IsValid()) vertexShaders_[i] = shader;
        allBuilt = allBuilt && shader->IsValid();
    }
    for (int i = 0; i < FShader_Count; ++i) {
        auto shader = MakeRef<Shader>(Shader_Pixel, prelude.c_str(), BuiltinPixelShaderSource(i));
        if (shader->IsValid()) pixelShaders_[i] = shader;
        allBuilt = allBuilt && shader->IsValid();
    }
    return allBuilt;
}

bool RenderDevice::CreateBlitter() {
    const char* prelude = "#version 330 core\n";
    Shader vertex(Shader_Vertex, prelude, BlitVertexShaderSource());
    Shader pixel(Shader_Pixel, prelude, BlitPixelShaderSource());
    // Both shaders are locals and are deleted on return, after LinkProgram; a linked program keeps
    // working once its shader objects are deleted.
    if (!vertex.IsValid() || !pixel.IsValid()) return false;
    const GLuint names[2] = {vertex.GetName(), pixel.GetName()};
    blitProgram_ = LinkProgram(names, 2);
    // The blit draws four vertices with no attribute arrays, but the core profile still needs some
    // vertex array bound to draw.
    glGenVertexArrays(1, &blitVertexArray_);
    // The blit reads the top level only: plain bilinear filtering, edges clamped.
    glGenSamplers(1, &blitSampler_);
    glSamplerParameteri(blitSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(blitSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(blitSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(blitSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The vertex array and sampler are created even when linking failed; the result is false only
    // when blitProgram_ is 0.
    return blitProgram_ != 0;
}

// Stores the params, toggles sRGB writes to the window framebuffer, rebinds the default
// framebuffer with the current viewport, and reports whether GL queued any error.
bool RenderDevice::SetDeviceParams(const RendererParams& newParams) {
    params_ = newParams;
    // The window's framebuffer follows the window size by itself; what stays
    // here is the sRGB conversion of the back buffer.
    if (params_.srgbBackBuffer) {
        glEnable(GL_FRAMEBUFFER_SRGB);
    } else {
        glDisable(GL_FRAMEBUFFER_SRGB);
    }
    BindRenderTarget(nullptr, nullptr, nullptr, 0);
    return CT_GL_OK();
}

// Must follow every window resize, because ApplyViewport flips y using outputHeight_; this also
// resets the viewport to the whole output.
void RenderDevice::SetOutputSize(int32_t width, int32_t height) {
    outputWidth_ = width;
    outputHeight_ = height;
    viewport_ = {0, 0, width, height};
    ApplyViewport(viewport_);
}

void RenderDevice::SetViewportRect(const Recti& rect) {
    viewport_ = rect;
    ApplyViewport(rect);
}

// For example, with an output 720 high and a rect at y = 100 with h = 200, GL receives a lower
// edge of 720 - 300 = 420.
void RenderDevice::ApplyViewport(const Recti& rect) {
    // Callers give rectangles from the top-left corner; GL counts from the bottom.
    glViewport(rect.x, outputHeight_ - (rect.y + rect.h), rect.w, rect.h);
}

// The depth write mask is forced on for the clear and then restored from depthWrite_. The colour
// write mask is not touched.
void RenderDevice::ClearTargets(float r, float g, float b, float a, float depth, bool clearColor, bool clearDepth,
                                int32_t targetIndex) {
    GLbitfield mask = 0;
    if (clearColor) {
        glClearColor(r, g, b, a);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (clearDepth) {
        glClearDepth(depth);
        glDepthMask(GL_TRUE);  // clears obey the write mask
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // When both flags are false nothing is cleared, but the error check still runs.
    if (mask) glClear(mask);
    if (clearDepth) glDepthMask(depthWrite_ ? GL_TRUE : GL_FALSE);
    CT_GL_OK();
}

// The swap interval is sent to SDL only when it changes; swapInterval_ starts at -1, so the first
// call always sets it. Returns false only when the context reports a graphics reset; a failed
// error check still returns true.
bool RenderDevice::PresentFrame(bool vsync) {
    const int32_t interval = vsync ? 1 : 0;
    if (interval != swapInterval_) {
        SDL_GL_SetSwapInterval(interval);
        swapInterval_ = interval;
    }
    SDL_GL_SwapWindow(window_);
    // glGetGraphicsResetStatus is available only with GL 4.5 or KHR_robustness; without them a
    // reset is never reported.
    if (epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness")) {
        if (glGetGraphicsResetStatus() != GL_NO_ERROR) return false;
    }
    CT_GL_OK();
    return true;
}

// A texture whose constructor failed (unsupported format or failed upload) is not handed out; the
// caller gets null.
Ptr<Render::Texture> RenderDevice::CreateTexture(int32_t formatFlags, int32_t width, int32_t height, const void* data,
                                                 int32_t mipCount) {
    auto texture = MakeRef<Texture>(formatFlags, width, height, data, mipCount);
    if (!texture->IsValid()) return nullptr;
    return texture;
}

Ptr<Render::ShaderSet> RenderDevice::CreateShaderSet() { return MakeRef<ShaderSet>(); }

// Returns null for an index out of range, for any other stage, or for a built-in whose compile
// failed and left its slot null.
Render::Shader* RenderDevice::GetBuiltinShader(ShaderStage stage, int32_t index) {
    if (stage == Shader_Vertex && index >= 0 && index < VShader_Count) return vertexShaders_[index].Get();
    if (stage == Shader_Pixel && index >= 0 && index < FShader_Count) return pixelShaders_[index].Get();
    return nullptr;  // no geometry-stage built-ins in this device
}

// The cache key is the whole mode value, so each distinct mix of filter and wrap bits gets one GL
// sampler, kept until the device is destroyed. Point filtering uses nearest for both minification
// and mip selection; any other filter is trilinear, with 4x anisotropy added when
// Sample_Anisotropic is set and the driver supports it.
GLuint RenderDevice::GetSampler(int32_t mode) {
    const auto found = samplers_.find(mode);
    if (found != samplers_.end()) return found->second;
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    const int32_t filter = mode & Sample_FilterMask;
    if (filter == Sample_Point) {
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    } else {
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (filter == Sample_Anisotropic &&
            (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))) {
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.0f);
        }
    }
    GLint wrap = GL_REPEAT;
    if (mode & Sample_Clamp) wrap = GL_CLAMP_TO_EDGE;
    // Tested after Sample_Clamp, so with both bits set the border clamp wins; with neither set,
    // textures repeat.
    if (mode & Sample_ClampBorder) wrap = GL_CLAMP_TO_BORDER;
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap);
    // Sampling may use mip levels 0 through 15 at most.
    glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, 15.0f);
    CT_GL_OK();
    // The sampler is cached even when the error check fails, so a later request with the same mode
    // gets the same object.
    samplers_.emplace(mode, sampler);
    return sampler;
}

// Draws the texture over a rectangle given from the top-left, flipping y as ApplyViewport does.
// Returns false without drawing when there is no blit program or the texture is not valid.
// Afterwards it restores the viewport, depth, culling and blend from the members; texture unit 0
// and sampler binding 0 are left pointing at the blit's texture and sampler.
bool RenderDevice::DrawTextureRect(Render::Texture* texture, int32_t x, int32_t y, int32_t width, int32_t height) {
    auto* glTexture = static_cast<Texture*>(texture);
    if (!blitProgram_ || !glTexture || !glTexture->IsValid()) return false;
    // A plain copy: no depth, no culling, no blending; the device state is put
    // back afterwards.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    // With an output 720 high, a 256 x 64 rect at y = 10 gets a lower edge of 720 - 74 = 646.
    glViewport(x, outputHeight_ - (y + height), width, height);
    glUseProgram(blitProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, glTexture->GetName());
    glBindSampler(0, blitSampler_);
    glBindVertexArray(blitVertexArray_);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    glUseProgram(0);
    ApplyViewport(viewport_);
    ApplyDepthState();
    ApplyCulling();
    ApplyBlend();
    return CT_GL_OK();
}

// A frame starts with back faces culled; the other state is kept from before.
void RenderDevice::BeginRendering() { SetCulling(Cull_Back); }

// Only the window framebuffer is used. Any non-null target is logged and the call returns with the
// current binding and viewport unchanged.
void RenderDevice::BindRenderTarget(Render::Texture* color, Render::Texture* depth, Render::Texture* stencil,
                                    int32_t targetIndex) {
    if (color || depth || stencil) {
        // The tool renders only into the window; off-screen targets are not built.
        LogRenderError("[RenderGLDevice] Off-screen render targets are not supported.");
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ApplyViewport(viewport_);
}

void RenderDevice::SetDepthTest(bool enable, bool write, int32_t compare) {
    depthEnable_ = enable;
    depthWrite_ = write;
    depthCompare_ = compare;
    ApplyDepthState();
}

// Compare_Less maps to GL_LESS and Compare_Greater to GL_GREATER; every other value makes the test
// always pass.
void RenderDevice::ApplyDepthState() {
    if (depthEnable_) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(depthWrite_ ? GL_TRUE : GL_FALSE);
    glDepthFunc(depthCompare_ == Compare_Less ? GL_LESS : depthCompare_ == Compare_Greater ? GL_GREATER : GL_ALWAYS);
}

void RenderDevice::SetCulling(int32_t mode) {
    cullMode_ = mode;
    ApplyCulling();
}

// Since front faces wind clockwise (set in the constructor), Cull_Back drops counter-clockwise
// triangles. Any mode other than Cull_Back and Cull_Front turns culling off.
void RenderDevice::ApplyCulling() {
    if (cullMode_ == Cull_Back || cullMode_ == Cull_Front) {
        glEnable(GL_CULL_FACE);
        glCullFace(cullMode_ == Cull_Back ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void RenderDevice::SetBlendMode(int32_t mode) {
    blendMode_ = mode;
    ApplyBlend();
}

// Premultiplied adds the source as it is, alpha mode scales it by its alpha first, and any other
// mode turns blending off. For example, a premultiplied source of (0.5, 0, 0, 0.5) over an opaque
// blue destination gives (0.5, 0, 0.5).
void RenderDevice::ApplyBlend() {
    if (blendMode_ == Blend_Premultiplied) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else if (blendMode_ == Blend_Alpha) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

// The projection is stored already transposed so DrawBuffers can copy it straight into the block;
// nothing is uploaded until the next draw.
void RenderDevice::SetMatrices(const Matrix4f& proj, const Vector4f& newTint) {
    projTransposed_ = proj.Transposed();
    tint_ = newTint;
}

// Unlike the matrices, lighting is uploaded at once and stays in effect for every later draw until
// the next call; the base binding is restated so binding 1 keeps pointing at this buffer.
void RenderDevice::SetLighting(const LightingParams& lighting) {
    glBindBuffer(GL_UNIFORM_BUFFER, lightingBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(LightingParams), &lighting);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, kLightingBlockBinding, lightingBuffer_);
}

// Every slot up to kMaxTextures is rebound on each draw; empty slots get texture 0 and sampler 0
// so a previous fill's textures cannot show through. Unit 0 is left active.
void RenderDevice::BindFillTextures(ShaderFill* fill) {
    for (int32_t slot = 0; slot < ShaderFill::kMaxTextures; ++slot) {
        auto* texture = static_cast<Texture*>(fill->GetTexture(Shader_Pixel, slot));
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(slot));
        glBindTexture(GL_TEXTURE_2D, texture ? texture->GetName() : 0);
        glBindSampler(static_cast<GLuint>(slot), texture ? GetSampler(texture->GetSampleMode()) : 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

// A null fill means the default fill. Nothing is drawn when the program is missing (a missing
// stage or a failed link), there are no vertices, or count is not positive. The vertex block is
// refilled with projection, model-view and tint before each draw.
void RenderDevice::DrawBuffers(ShaderFill* fill, Render::Buffer* vertices, Render::Buffer* indices,
                               const Matrix4f& modelView, int32_t firstVertex, int32_t count, int32_t primitive) {
    if (!fill) fill = defaultFill_.Get();
    auto* shaders = static_cast<ShaderSet*>(fill->GetShaders());
    const GLuint program = shaders ? shaders->GetProgram() : 0;
    if (!program || !vertices || count <= 0) return;

    // Layout: projection, then model-view, then tint: 16 + 16 + 4 floats = 144 bytes, matching the
    // buffer's allocation.
    VertexBlock block;
    std::memcpy(block.proj, projTransposed_.M, sizeof(block.proj));
    CopyTransposed(modelView, block.view);
    block.tint[0] = tint_.x;
    block.tint[1] = tint_.y;
    block.tint[2] = tint_.z;
    block.tint[3] = tint_.w;
    glBindBuffer(GL_UNIFORM_BUFFER, vertexBlockBuffer_);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(block), &block);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, kVertexBlockBinding, vertexBlockBuffer_);

    glUseProgram(program);
    BindFillTextures(fill);
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<Buffer*>(vertices)->GetName());
    // Attribute locations 0 to 4 carry position, colour, first UV, second UV and normal, and the
    // shaders must declare the same locations. The four colour bytes are normalised to the range 0
    // to 1.
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, Pos)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, C)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, U)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, U2)));
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, Norm)));
    const GLenum mode = ToGLPrimitive(primitive);
    // Binding the element buffer while vertexArray_ is bound records it in that vertex array.
    // Indices are 16-bit starting at element 0, and firstVertex is added to each index; without
    // indices, firstVertex is the first vertex drawn.
    if (indices) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<Buffer*>(indices)->GetName());
        glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT, nullptr, firstVertex);
    } else {
        glDrawArrays(mode, firstVertex, count);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    CT_GL_OK();
}

// The GL buffers are created on the model's first draw and cached in the model. A failed upload is
// not stored, so it is retried on the next draw. The whole index list is drawn as triangles.
void RenderDevice::DrawModel(const Matrix4f& modelView, Model* model) {
    if (!model || model->Vertices.empty() || model->Indices.empty()) return;
    if (!model->VertexBuffer) {
        auto buffer = CreateBuffer();
        // For example, 100 vertices upload 100 * sizeof(Vertex) bytes; index data takes 2 bytes
        // per index.
        if (buffer->Data(Buffer_Vertex, model->Vertices.data(), model->Vertices.size() * sizeof(Vertex))) {
            model->VertexBuffer = buffer;
        }
    }
    if (!model->IndexBuffer) {
        auto buffer = CreateBuffer();
        if (buffer->Data(Buffer_Index, model->Indices.data(), model->Indices.size() * sizeof(uint16_t))) {
            model->IndexBuffer = buffer;
        }
    }
    if (!model->VertexBuffer || !model->IndexBuffer) return;
    DrawBuffers(model->Fill ? model->Fill.Get() : defaultFill_.Get(), model->VertexBuffer.Get(),
                model->IndexBuffer.Get(), modelView, 0, static_cast<int32_t>(model->Indices.size()), Prim_Triangles);
}

Ptr<Render::Buffer> RenderDevice::CreateBuffer() { return MakeRef<Buffer>(); }

// The label is cut to at most 255 characters, so a 300-character name pushes only its first 255.
void RenderDevice::BeginMarker(const char* name, uint32_t color) {
    if (!debugGroups_ || !name) return;
    const auto length = static_cast<GLsizei>(std::min<size_t>(std::strlen(name), 255));
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, length, name);
}

// Pops only while debug groups are available, the same condition under which BeginMarker pushes.
void RenderDevice::EndMarker() {
    if (debugGroups_) glPopDebugGroup();
}

}  // namespace KST::Render::GL
