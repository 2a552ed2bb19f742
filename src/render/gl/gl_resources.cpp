/*
 * The GL objects behind textures, buffers, shaders and shader sets. GetTextureFormatInfo turns
 * format flags into GL formats; Texture uses it with the layout helpers to allocate and upload
 * every mip level, and dynamic textures can stream new contents through a pixel unpack buffer
 * between MapForWrite and Unmap. ShaderSet keeps one shader per stage and links them lazily
 * through LinkProgram, which also ties the uniform blocks and texture samplers to fixed binding
 * points. Each object deletes its GL name in its destructor, so a context must be current when it
 * is released.
 */
#include "render/gl/gl_resources.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "render/gl/gl_check.h"
#include "render/render_log.h"
#include "render/texture_layout.h"

namespace KST::Render::GL {

// Uniform block bindings and texture units shared by every program.
constexpr GLuint kVertexBlockBinding = 0;
// Must match the device's binding points; LinkProgram ties the named blocks to them.
constexpr GLuint kLightingBlockBinding = 1;

// Returns false for an unknown format and leaves out_info untouched. The sRGB bit picks an sRGB
// internal format where one exists.
bool GetTextureFormatInfo(int32_t formatFlags, TextureFormatInfo* out_info) {
    const bool srgb = (formatFlags & Texture_SRGB) != 0;
    TextureFormatInfo info;
    info.type = GL_UNSIGNED_BYTE;
    switch (formatFlags & Texture_FormatMask) {
        case Texture_RGBA:
            info.internalFormat = srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
            info.format = GL_RGBA;
            break;
        case Texture_BGRA:
        case Texture_BGRX:
            info.internalFormat = srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
            // For BGRX the alpha channel is read as 1 through a swizzle set in the Texture
            // constructor.
            info.opaqueAlpha = (formatFlags & Texture_FormatMask) == Texture_BGRX;
            if (formatFlags & Texture_RenderTarget) {
                // Drawn into: the stored order must be the real one.
                info.format = GL_BGRA;
                info.type = GL_UNSIGNED_INT_8_8_8_8_REV;
            } else {
                // Software drivers store RGBA8 red first and convert a blue-first
                // upload pixel by pixel; uploaded as red-first bytes it is a copy,
                // and the sampler swaps the two channels back.
                info.format = GL_RGBA;
                info.swapRedBlue = true;
            }
            break;
        case Texture_BC1:
            info.internalFormat = srgb ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT : GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
            info.compressed = true;
            break;
        case Texture_BC2:
            info.internalFormat = srgb ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT : GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
            info.compressed = true;
            break;
        case Texture_BC3:
            info.internalFormat = srgb ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
            info.compressed = true;
            break;
        case Texture_BC6S:
            // BC6 has no sRGB variant, so the sRGB bit is ignored for both signed and unsigned
            // forms.
            info.internalFormat = GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT;
            info.compressed = true;
            break;
        case Texture_BC6U:
            info.internalFormat = GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
            info.compressed = true;
            break;
        case Texture_BC7:
            info.internalFormat = srgb ? GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM : GL_COMPRESSED_RGBA_BPTC_UNORM;
            info.compressed = true;
            break;
        case Texture_Depth:
            info.internalFormat = GL_DEPTH_COMPONENT32F;
            info.format = GL_DEPTH_COMPONENT;
            info.type = GL_FLOAT;
            break;
        default:
            return false;
    }
    *out_info = info;
    return true;
}

// ---- Texture ----

Texture::Texture(int32_t formatFlags, int32_t width, int32_t height, const void* data, int32_t mipCount)
    : formatFlags_(formatFlags), width_(width), height_(height), mipCount_(std::max(1, mipCount)) {
    // A mipCount below 1 is raised to 1. An unsupported format or size is logged and leaves
    // texture_ at 0 with no GL object created.
    size_t dataBytes = 0;
    if (!GetTextureFormatInfo(formatFlags, &info_) ||
        !TextureDataBytes(formatFlags, width, height, this->mipCount_, &dataBytes)) {
        LogRenderError("[RenderGLDevice] Unsupported texture 0x%x of %d x %d with %d levels.", formatFlags, width,
                       height, mipCount);
        return;
    }
    // Data holds the levels given; a generated chain takes every level down to 1x1.
    const int32_t dataLevels = this->mipCount_;
    // Compressed formats never get a generated chain; they keep only the levels supplied.
    if ((formatFlags & Texture_GenMipmaps) && !info_.compressed) {
        this->mipCount_ = FullMipCount(width, height);
    }
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // Setting the max level to mipCount_ - 1 makes the texture complete with exactly the levels
    // allocated; with one level, mipmapped filtering samples level 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, this->mipCount_ - 1);
    if (info_.opaqueAlpha) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (info_.swapRedBlue) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    // Upload allocates every level but fills only the first dataLevels; levels past that are
    // filled by glGenerateMipmap below, and only when data was given.
    const bool uploaded = Upload(static_cast<const uint8_t*>(data), dataLevels);
    if (uploaded && data && (formatFlags & Texture_GenMipmaps) && !info_.compressed) glGenerateMipmap(GL_TEXTURE_2D);
    // texture_ is set to 0 after deletion, so the destructor does not delete it again.
    if (!uploaded || !CT_GL_OK()) {
        glDeleteTextures(1, &texture_);
        texture_ = 0;
        return;
    }
    // Only dynamic textures get an unpack buffer, and MapForWrite refuses any texture without one.
    if (formatFlags & Texture_Dynamic) {
        glGenBuffers(1, &unpackBuffer_);
    }
}

// Expects the levels packed back to back in data. Each level halves the size, with neither side
// going below 1: a 64 x 4 texture is 8 x 1 at level 3. The data pointer advances only past levels
// that were actually given.
bool Texture::Upload(const uint8_t* data, int32_t dataLevels) {
    for (int32_t level = 0; level < mipCount_; ++level) {
        const int32_t w = std::max(1, width_ >> level);
        const int32_t h = std::max(1, height_ >> level);
        size_t bytes = 0;
        // Stops at the first level whose size cannot be computed; levels already allocated stay as
        // they are.
        if (!TextureLevelBytes(formatFlags_, w, h, &bytes)) return false;
        const uint8_t* levelData = (data && level < dataLevels) ? data : nullptr;
        if (info_.compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, level, info_.internalFormat, w, h, 0, static_cast<GLsizei>(bytes),
                                   levelData);
        } else {
            glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(info_.internalFormat), w, h, 0, info_.format,
                         info_.type, levelData);
        }
        if (levelData) data += bytes;
    }
    return true;
}

Texture::~Texture() {
    if (unpackBuffer_) glDeleteBuffers(1, &unpackBuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
}

// Refuses when there is no unpack buffer, the format is compressed, or a mapping is still open;
// every successful call must be matched by Unmap. Rows are tightly packed, which matches the
// unpack alignment of 1 the device sets.
bool Texture::MapForWrite(uint8_t** out_data, int32_t* out_rowPitch) {
    if (!unpackBuffer_ || info_.compressed || mapped_) return false;
    size_t bytes = 0;
    // Covers level 0 only; smaller levels come from glGenerateMipmap in Unmap.
    TextureLevelBytes(formatFlags_, width_, height_, &bytes);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer_);
    // The storage is made once: a new one every frame costs a fresh 8 MB of
    // pages at 1080p. Mapping with invalidation still lets a driver that is
    // copying the last frame hand out other memory.
    if (unpackBufferBytes_ != bytes) {
        glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
        unpackBufferBytes_ = bytes;
    }
    void* memory = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    // The mapping survives unbinding the buffer; Unmap binds it again to finish.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (!CT_GL_OK() || !memory) return false;
    mapped_ = true;
    *out_data = static_cast<uint8_t*>(memory);
    *out_rowPitch = width_ * FormatUnitBytes(formatFlags_);
    return true;
}

// A false result from glUnmapBuffer means the mapped contents were lost; the copy is then skipped
// and the texture keeps its previous image. Otherwise level 0 is copied from offset 0 of the
// unpack buffer and the smaller levels are regenerated.
void Texture::Unmap() {
    if (!mapped_) return;
    mapped_ = false;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer_);
    const bool intact = glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
    if (intact) {
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, info_.format, info_.type, nullptr);
        if (mipCount_ > 1) glGenerateMipmap(GL_TEXTURE_2D);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    CT_GL_OK();
}

void Texture::GenerateMips() {
    // Does nothing for a texture that failed to build, for compressed formats, and for
    // single-level textures.
    if (!texture_ || info_.compressed || mipCount_ < 2) return;
    glBindTexture(GL_TEXTURE_2D, texture_);
    glGenerateMipmap(GL_TEXTURE_2D);
    CT_GL_OK();
}

// ---- Buffer ----

Buffer::~Buffer() {
    if (buffer_) glDeleteBuffers(1, &buffer_);
}

// Creates the GL name on the first call and reuses it afterwards, replacing the contents each
// time. The index bit wins over the uniform bit when both are set. size_ changes only on success.
bool Buffer::Data(int32_t usage, const void* data, size_t bytes) {
    if (!buffer_) glGenBuffers(1, &buffer_);
    const GLenum target = (usage & Buffer_Index)     ? GL_ELEMENT_ARRAY_BUFFER
                          : (usage & Buffer_Uniform) ? GL_UNIFORM_BUFFER
                                                     : GL_ARRAY_BUFFER;
    // Index buffers bind to the vertex array object; keep the caller's one intact.
    GLint previousVertexArray = 0;
    if (target == GL_ELEMENT_ARRAY_BUFFER) {
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
        glBindVertexArray(0);
    }
    glBindBuffer(target, buffer_);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    glBindBuffer(target, 0);
    if (target == GL_ELEMENT_ARRAY_BUFFER) glBindVertexArray(static_cast<GLuint>(previousVertexArray));
    if (!CT_GL_OK()) return false;
    size_ = bytes;
    return true;
}

// ---- Shader ----

Shader::Shader(ShaderStage stage, const char* prelude, const char* source) : Render::Shader(stage) {
    // Indexed by stage, so the order vertex, geometry, fragment must follow the ShaderStage
    // values.
    static const GLenum kKinds[Shader_Count] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
    shader_ = glCreateShader(kKinds[stage]);
    const char* texts[2] = {prelude, source};
    // The prelude is compiled in front of the source; null lengths mean both strings are
    // null-terminated.
    glShaderSource(shader_, 2, texts, nullptr);
    glCompileShader(shader_);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader_, GL_COMPILE_STATUS, &compiled);
    // Up to 1023 characters of the log are kept. A failed shader is deleted and its name set to 0,
    // which marks it invalid.
    if (compiled != GL_TRUE) {
        char log[1024] = {};
        glGetShaderInfoLog(shader_, sizeof(log), nullptr, log);
        LogRenderError("[RenderGLDevice] Shader compilation failed: %s", log);
        glDeleteShader(shader_);
        shader_ = 0;
    }
    CT_GL_OK();
}

Shader::~Shader() {
    if (shader_) glDeleteShader(shader_);
}

// ---- ShaderSet ----

GLuint LinkProgram(const GLuint* shaders, int count) {
    // Failure to link is logged and returns 0 after deleting the program. Blocks the program does
    // not declare are skipped, and so are sampler uniforms it lacks.
    const GLuint program = glCreateProgram();
    for (int i = 0; i < count; ++i) glAttachShader(program, shaders[i]);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        LogRenderError("[RenderGLDevice] Shader program link failed: %s", log);
        glDeleteProgram(program);
        return 0;
    }
    const GLuint vertexBlock = glGetUniformBlockIndex(program, "VertexBlock");
    if (vertexBlock != GL_INVALID_INDEX) glUniformBlockBinding(program, vertexBlock, kVertexBlockBinding);
    const GLuint lightingBlock = glGetUniformBlockIndex(program, "Lighting");
    if (lightingBlock != GL_INVALID_INDEX) glUniformBlockBinding(program, lightingBlock, kLightingBlockBinding);
    // glUniform1i acts on the current program, so the program is bound while the sampler uniforms
    // Texture0, Texture1 and so on are pointed at units 0, 1 and so on, and unbound afterwards.
    glUseProgram(program);
    for (int unit = 0; unit < ShaderFill::kMaxTextures; ++unit) {
        const std::string name = "Texture" + std::to_string(unit);
        const GLint location = glGetUniformLocation(program, name.c_str());
        if (location >= 0) glUniform1i(location, unit);
    }
    glUseProgram(0);
    if (!CT_GL_OK()) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

ShaderSet::~ShaderSet() { ResetProgram(); }

// Clearing linkTried_ lets the next GetProgram link again with the new stages.
void ShaderSet::ResetProgram() {
    if (program_) glDeleteProgram(program_);
    program_ = 0;
    linkTried_ = false;
}

// Replacing a stage discards the linked program, so the next draw relinks.
void ShaderSet::SetShader(Render::Shader* shader) {
    if (!shader) return;
    stages_[shader->GetStage()] = Ptr<Render::Shader>(shader);
    ResetProgram();
}

void ShaderSet::UnsetShader(ShaderStage stage) {
    stages_[stage] = nullptr;
    ResetProgram();
}

// Linking is tried at most once until a stage changes, so a set that cannot link does not relink
// and log again on every draw. Vertex and pixel stages are required, and geometry is optional. A
// set holding an invalid shader yields 0.
GLuint ShaderSet::GetProgram() {
    if (program_ || linkTried_) return program_;
    linkTried_ = true;
    if (!stages_[Shader_Vertex] || !stages_[Shader_Pixel]) return 0;
    GLuint names[Shader_Count];
    int count = 0;
    for (const auto& stage : stages_) {
        if (!stage) continue;
        const auto* glShader = static_cast<const Shader*>(stage.Get());
        if (!glShader->IsValid()) return 0;
        names[count++] = glShader->GetName();
    }
    // The names are attached in stage order, at most Shader_Count of them.
    program_ = LinkProgram(names, count);
    return program_;
}

}  // namespace KST::Render::GL
