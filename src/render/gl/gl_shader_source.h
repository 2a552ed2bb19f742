#pragma once

// GLSL text of the built-in shaders. Each text is the body after the version
// line; the device prepends the version and its depth convention define.

namespace KST::Render::GL {

// Null for indices outside the built-in range.
const char* BuiltinVertexShaderSource(int index);
const char* BuiltinPixelShaderSource(int index);

// The texture blitter: a viewport-filling quad made from the vertex index,
// sampling the whole texture with its first row at the top.
const char* BlitVertexShaderSource();
const char* BlitPixelShaderSource();

}  // namespace KST::Render::GL
