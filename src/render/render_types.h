#pragma once

// Plain data shared by the render device, its resources and the scene graph.

#include <cstdint>

#include "render/matrix4.h"

namespace KST::Render {

struct Recti {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

struct Color {
    uint8_t R = 255;
    uint8_t G = 255;
    uint8_t B = 255;
    uint8_t A = 255;
};

// One vertex of every model, 44 bytes, the input layout of every built-in
// vertex shader.
struct Vertex {
    Vector3f Pos;  // offset 0
    Color C;       // offset 12, R G B A in byte order, normalised
    float U = 0;   // offset 16, texture coordinate set 0
    float V = 0;
    float U2 = 0;  // offset 24, texture coordinate set 1
    float V2 = 0;
    Vector3f Norm;  // offset 32
};
static_assert(sizeof(Vertex) == 44, "the vertex layout is 44 bytes");

enum PrimitiveType : int32_t { Prim_Triangles = 0, Prim_Lines = 1, Prim_TriangleStrip = 2 };

// The lighting record as uploaded for the lit pixel shaders: positions are in
// view space, colours linear.
struct LightingParams {
    static constexpr int kMaxLights = 8;
    Vector4f Ambient;
    Vector4f LightPos[kMaxLights];
    Vector4f LightColor[kMaxLights];
    float LightCount = 0;
    float pad = 0;
};
static_assert(sizeof(LightingParams) == 280, "the lighting record is 280 bytes");

// The record the tool hands to the device at creation and on every layout change.
struct RendererParams {
    int32_t multisample = 1;  // stored only; the device renders single-sampled
    bool srgbBackBuffer = false;
    int32_t width = 0;  // initial back-buffer size; 0 x 0 takes the window's client size
    int32_t height = 0;
    bool debugDevice = false;  // asks for a debug context and its message log
    int32_t extraInt0 = 2;     // stored for callers, not read by the device
    int32_t extraInt1 = 1;     // stored for callers, not read by the device
    uint8_t blitterFlags = 0;  // stored for callers, not read by the device
};

// Format flags of CreateTexture: a format code in the low 16 bits plus option bits.
enum TextureFormatFlags : int32_t {
    Texture_RGBA = 0x40,
    Texture_BGRA = 0x50,
    Texture_BGRX = 0x60,
    Texture_BC1 = 0x210,
    Texture_BC2 = 0x220,
    Texture_BC3 = 0x230,
    Texture_BC6S = 0x240,
    Texture_BC6U = 0x241,
    Texture_BC7 = 0x250,
    Texture_Depth = 0x1000,
    Texture_FormatMask = 0xFFFF,

    Texture_RenderTarget = 0x10000,
    Texture_GenMipmaps = 0x40000,
    Texture_SRGB = 0x80000,
    Texture_Dynamic = 0x1000000,
};

// Sampler modes: filtering bits and addressing bits combined.
enum SampleMode : int32_t {
    Sample_Linear = 0,  // trilinear
    Sample_Point = 1,
    Sample_Anisotropic = 2,
    Sample_FilterMask = 3,
    Sample_Repeat = 0,
    Sample_Clamp = 4,
    Sample_ClampBorder = 8,
    Sample_AddressMask = 12,
};

enum ShaderStage : int32_t { Shader_Vertex = 0, Shader_Geometry = 1, Shader_Pixel = 2, Shader_Count = 3 };

// Built-in shaders. Vertex stage: 0 passes positions through (already in clip
// space), 1 is the standard transform. Pixel stage: the indices fills choose by.
enum BuiltinVertexShader : int32_t { VShader_Direct = 0, VShader_Standard = 1, VShader_Count = 2 };
enum BuiltinPixelShader : int32_t {
    FShader_Solid = 0,
    FShader_Gouraud = 1,
    FShader_Texture = 2,
    FShader_TextureNoDiscard = 3,
    FShader_AlphaTexture = 4,
    FShader_TexturePremultiplied = 5,
    FShader_TextureStraight = 6,
    FShader_LitGouraud = 7,
    FShader_LitTexture = 8,
    FShader_LightmapTexture = 9,
    FShader_LightmapTextureHeavy = 10,
    FShader_Count = 11,
};

enum CompareFunc : int32_t { Compare_Always = 0, Compare_Less = 1, Compare_Greater = 2 };
enum CullMode : int32_t { Cull_None = 0, Cull_Back = 1, Cull_Front = 2 };
enum BlendMode : int32_t { Blend_None = 0, Blend_Premultiplied = 1, Blend_Alpha = 2 };
enum BufferUsage : int32_t { Buffer_Vertex = 1, Buffer_Index = 2, Buffer_Uniform = 4 };

}  // namespace KST::Render
