/*
 * Holds the GLSL bodies of the built-in shaders in static string tables and hands them out by
 * index. The vertex and pixel texts are assembled at compile time from shared macro fragments, so
 * both vertex texts write the same five outputs that every pixel text declares under matching
 * names. The accessors return pointers into these tables, or null for indices outside them. The
 * blit pair sits outside the indexed tables and builds its quad from gl_VertexID alone.
 */
#include "render/gl/gl_shader_source.h"

#include "render/render_types.h"

namespace KST::Render::GL {
namespace {

// Without clip control GL maps depth -1..1; the tool's projections produce
// 0..1, so the vertex stage rescales when the device defines CT_REMAP_DEPTH.
#define CT_VERTEX_DEPTH_FIXUP                                    \
    "#ifdef CT_REMAP_DEPTH\n"                                    \
    "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n" \
    "#endif\n"

// Attribute locations 0 to 4 are fixed in the text, so vertex data must supply Position, Color,
// TexCoord, TexCoord1 and Normal at exactly these locations. The five outputs must keep these
// names to match CT_PIXEL_INPUTS.
#define CT_VERTEX_INPUTS                        \
    "layout(location = 0) in vec3 Position;\n"  \
    "layout(location = 1) in vec4 Color;\n"     \
    "layout(location = 2) in vec2 TexCoord;\n"  \
    "layout(location = 3) in vec2 TexCoord1;\n" \
    "layout(location = 4) in vec3 Normal;\n"    \
    "out vec4 oColor;\n"                        \
    "out vec2 oTexCoord;\n"                     \
    "out vec2 oTexCoord1;\n"                    \
    "out vec3 oNormal;\n"                       \
    "out vec3 oVPos;\n"

// Direct declares the same VertexBlock as Standard but reads only GlobalTint, and it skips
// CT_VERTEX_DEPTH_FIXUP, so its z reaches GL unchanged. Standard's fixup maps z to 2z - w: for
// example, z = 0 gives -w (depth -1) and z = w gives w (depth 1).
const char* const kVertexShaders[VShader_Count] = {
    // Direct: positions are already in clip space.
    CT_VERTEX_INPUTS
    "layout(std140) uniform VertexBlock { mat4 Proj; mat4 View; vec4 GlobalTint; };\n"
    "void main() {\n"
    "    gl_Position = vec4(Position, 1.0);\n"
    "    oColor = Color * GlobalTint;\n"
    "    oTexCoord = TexCoord;\n"
    "    oTexCoord1 = TexCoord1;\n"
    "    oNormal = Normal;\n"
    "    oVPos = Position;\n"
    "}\n",
    // Standard: model-view then projection; lighting works in view space.
    CT_VERTEX_INPUTS
    "layout(std140) uniform VertexBlock { mat4 Proj; mat4 View; vec4 GlobalTint; };\n"
    "void main() {\n"
    "    vec4 viewPos = View * vec4(Position, 1.0);\n"
    "    gl_Position = Proj * viewPos;\n" CT_VERTEX_DEPTH_FIXUP
    "    oNormal = (View * vec4(Normal, 0.0)).xyz;\n"
    "    oVPos = viewPos.xyz;\n"
    "    oTexCoord = TexCoord;\n"
    "    oTexCoord1 = TexCoord1;\n"
    "    oColor = Color * GlobalTint;\n"
    "}\n",
};

// Every pixel text declares all five inputs and both samplers, even when it reads none of them, so
// any pixel text fits either vertex text. FragColor is the only output.
#define CT_PIXEL_INPUTS             \
    "in vec4 oColor;\n"             \
    "in vec2 oTexCoord;\n"          \
    "in vec2 oTexCoord1;\n"         \
    "in vec3 oNormal;\n"            \
    "in vec3 oVPos;\n"              \
    "out vec4 FragColor;\n"         \
    "uniform sampler2D Texture0;\n" \
    "uniform sampler2D Texture1;\n"

// LightCount is a float and is tested on each pass, so at most 8 lights contribute however large
// it is. Each light adds colour times the cosine between normal and light direction, divided by
// distance, clamped to 0..1 per light before it is summed onto Ambient; the sum itself is not
// clamped. For example, a white light 2 units away along the normal adds 1 * 1 / 2 = 0.5 times
// color.rgb.
#define CT_LIGHTING                                                                            \
    "layout(std140) uniform Lighting {\n"                                                      \
    "    vec3 Ambient;\n"                                                                      \
    "    vec3 LightPos[8];\n"                                                                  \
    "    vec4 LightColor[8];\n"                                                                \
    "    float LightCount;\n"                                                                  \
    "};\n"                                                                                     \
    "vec4 DoLight(vec4 color) {\n"                                                             \
    "    vec3 n = normalize(oNormal);\n"                                                       \
    "    vec3 light = Ambient;\n"                                                              \
    "    for (int i = 0; i < 8 && float(i) < LightCount; ++i) {\n"                             \
    "        vec3 d = LightPos[i] - oVPos;\n"                                                  \
    "        float s = dot(d, d);\n"                                                           \
    "        vec3 l = normalize(d);\n"                                                         \
    "        light += clamp(LightColor[i].rgb * color.rgb * dot(n, l) / sqrt(s), 0.0, 1.0);\n" \
    "    }\n"                                                                                  \
    "    return vec4(light, color.a);\n"                                                       \
    "}\n"

// The square root brightens the lightmap, then a factor from 0.2 to 1.2, chosen by its length,
// scales it. For example, 0.25 per channel becomes 0.5, whose length is about 0.866, giving a
// factor of about 1.066 and a result of about 0.533. Fragments whose combined alpha is 0.6 or less
// are dropped.
#define CT_LIGHTMAP_BODY                                              \
    "    vec4 c1 = texture(Texture0, oTexCoord);\n"                   \
    "    vec4 c2 = texture(Texture1, oTexCoord1);\n"                  \
    "    c2.rgb = sqrt(c2.rgb);\n"                                    \
    "    c2.rgb *= mix(0.2, 1.2, clamp(length(c2.rgb), 0.0, 1.0));\n" \
    "    c2 = c1 * c2;\n"                                             \
    "    if (c2.a <= 0.6) discard;\n"                                 \
    "    c2.rgb *= oColor.rgb;\n"

// Solid and Gouraud have identical texts, as do TextureNoDiscard and TextureStraight. Solid,
// Gouraud, AlphaTexture and TexturePremultiplied output rgb multiplied by alpha; AlphaTexture
// takes its coverage from the red channel. The discard in the lightmap body keeps c2.a above 0.6,
// so the final division by alpha never divides by zero. The heavy variant's extra term is at most
// 64 * 1e-6 * 1e-6, about 6.4e-11, far below one step of an 8-bit channel.
const char* const kPixelShaders[FShader_Count] = {
    // 0 Solid
    CT_PIXEL_INPUTS "void main() { FragColor = vec4(oColor.rgb * oColor.a, oColor.a); }\n",
    // 1 Gouraud
    CT_PIXEL_INPUTS "void main() { FragColor = vec4(oColor.rgb * oColor.a, oColor.a); }\n",
    // 2 Texture: cut-out edges
    CT_PIXEL_INPUTS
    "void main() {\n"
    "    vec4 c = oColor * texture(Texture0, oTexCoord);\n"
    "    if (c.a <= 0.4) discard;\n"
    "    FragColor = c;\n"
    "}\n",
    // 3 TextureNoDiscard
    CT_PIXEL_INPUTS "void main() { FragColor = oColor * texture(Texture0, oTexCoord); }\n",
    // 4 AlphaTexture
    CT_PIXEL_INPUTS
    "void main() {\n"
    "    vec4 c = oColor;\n"
    "    c.a *= texture(Texture0, oTexCoord).r;\n"
    "    c.rgb *= c.a;\n"
    "    FragColor = c;\n"
    "}\n",
    // 5 TexturePremultiplied
    CT_PIXEL_INPUTS
    "void main() {\n"
    "    vec4 c = oColor * texture(Texture0, oTexCoord);\n"
    "    c.rgb *= c.a;\n"
    "    FragColor = c;\n"
    "}\n",
    // 6 TextureStraight
    CT_PIXEL_INPUTS "void main() { FragColor = oColor * texture(Texture0, oTexCoord); }\n",
    // 7 LitGouraud
    CT_PIXEL_INPUTS CT_LIGHTING "void main() { FragColor = DoLight(oColor) * oColor; }\n",
    // 8 LitTexture
    CT_PIXEL_INPUTS CT_LIGHTING "void main() { FragColor = DoLight(oColor) * texture(Texture0, oTexCoord); }\n",
    // 9 LightmapTexture
    CT_PIXEL_INPUTS "void main() {\n" CT_LIGHTMAP_BODY
                    "    FragColor = vec4(c2.rgb / c2.a, 1.0);\n"
                    "}\n",
    // 10 LightmapTextureHeavy: the same image with extra arithmetic, for load tests
    CT_PIXEL_INPUTS "void main() {\n" CT_LIGHTMAP_BODY
                    "    float load = 0.0;\n"
                    "    for (int i = 0; i < 64; ++i) load += sin(float(i) * c2.r) * 1e-6;\n"
                    "    FragColor = vec4(c2.rgb / c2.a + vec3(load * 1e-6), 1.0);\n"
                    "}\n",
};

// Vertex IDs 0 to 3 give the corners (0,0), (1,0), (0,1) and (1,1), which are mapped to clip
// coordinates -1..1, so the quad needs no vertex attributes.
const char kBlitVertexShader[] =
    "out vec2 oTexCoord;\n"
    "void main() {\n"
    "    vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));\n"
    "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    // The top edge of the viewport (corner.y = 1) samples the first row.
    "    oTexCoord = vec2(corner.x, 1.0 - corner.y);\n"
    "}\n";

// Copies the sampled texel as it is, with no tint or alpha change.
const char kBlitPixelShader[] =
    "in vec2 oTexCoord;\n"
    "out vec4 FragColor;\n"
    "uniform sampler2D Texture0;\n"
    "void main() { FragColor = texture(Texture0, oTexCoord); }\n";

}  // namespace

const char* BuiltinVertexShaderSource(int index) {
    return (index >= 0 && index < VShader_Count) ? kVertexShaders[index] : nullptr;
}

const char* BuiltinPixelShaderSource(int index) {
    return (index >= 0 && index < FShader_Count) ? kPixelShaders[index] : nullptr;
}

// Both blit texts are static arrays, so the returned pointers stay valid for the whole run of the
// program.
const char* BlitVertexShaderSource() { return kBlitVertexShader; }
const char* BlitPixelShaderSource() { return kBlitPixelShader; }

}  // namespace KST::Render::GL
