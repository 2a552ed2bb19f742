/*
 * Draws through the GL device into a 64 x 64 window and reads single pixels back. The checks cover
 * texture row order, dynamic texture updates, face culling, depth testing, viewport placement,
 * device creation and built-in shader compilation. GLDrawTest builds on GLDeviceTest, which
 * creates the device, disables culling and clears to black before each test. SolidFill and
 * DrawTriangles give every draw a solid-colour fill and a fresh vertex buffer. The last tests
 * check GL error reporting through the kernel log, creation without a window, and picking a
 * renderer factory by name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gl_test_window.h"
#include "kernel/output_worker.h"
#include "render/gl/gl_check.h"
#include "render/render_device_factory.h"
#include "render/scene.h"

namespace KST::Render::Testing {
namespace {

// A symmetric perspective with 90 degree fields of view and clip depth 0..1.
Matrix4f Perspective(float nearClip, float farClip) {
    Matrix4f m;
    // If the other entries of rows 2 and 3 are zero, clip z = f/(n-f)·z + fn/(n-f) and w = -z. So
    // z = -n gives depth 0 and z = -f gives depth 1.
    m.M[2][2] = farClip / (nearClip - farClip);
    m.M[2][3] = farClip * nearClip / (nearClip - farClip);
    m.M[3][2] = -1;
    m.M[3][3] = 0;
    return m;
}

// The normal faces +z; colour is the only attribute set per call, and texture coordinates keep
// their Vertex defaults.
Vertex MakeVertex(float x, float y, float z, Color c) {
    Vertex v;
    v.Pos = {x, y, z};
    v.C = c;
    v.Norm = {0, 0, 1};
    return v;
}

class GLDrawTest : public GLDeviceTest {
  protected:
    // The tests below expect each covered pixel to equal the vertex colour exactly under this
    // fill, with no lighting or texture.
    Ptr<ShaderFill> SolidFill() {
        auto shaders = device->CreateShaderSet();
        shaders->SetShader(device->GetBuiltinShader(Shader_Vertex, VShader_Standard));
        shaders->SetShader(device->GetBuiltinShader(Shader_Pixel, FShader_Solid));
        return MakeRef<ShaderFill>(shaders);
    }

    // Draws the vertices as one triangle list through a fresh buffer.
    void DrawTriangles(const std::vector<Vertex>& vertices, ShaderFill* fill) {
        // ASSERT_TRUE leaves only this helper, not the calling test. The draw uses an identity
        // model matrix, no index buffer, and starts at vertex 0.
        auto buffer = device->CreateBuffer();
        ASSERT_TRUE(buffer->Data(Buffer_Vertex, vertices.data(), vertices.size() * sizeof(Vertex)));
        device->DrawBuffers(fill, buffer.Get(), nullptr, Matrix4f::Identity(), 0, static_cast<int32_t>(vertices.size()),
                            Prim_Triangles);
    }
};

// DrawTextureRect takes x, y, width and height, so the rectangle spans x 16..47 and y 8..23. Row 9
// lies in the top texel row and row 22 in the bottom one, with x 32 in the middle.
TEST_F(GLDrawTest, TextureRectShowsTheFirstRowAtTheTopOfTheRectangle) {
    // Top row red, bottom row blue.
    const uint8_t pixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    auto texture = device->CreateTexture(Texture_RGBA, 2, 2, pixels, 1);
    ASSERT_TRUE(texture);
    ASSERT_TRUE(device->DrawTextureRect(texture.Get(), 16, 8, 32, 16));

    EXPECT_EQ(PixelAt(32, 9), Rgba(255, 0, 0));   // top edge of the rectangle
    EXPECT_EQ(PixelAt(32, 22), Rgba(0, 0, 255));  // bottom edge
    EXPECT_EQ(PixelAt(32, 4), Rgba(0, 0, 0));     // above it: untouched
    EXPECT_EQ(PixelAt(32, 40), Rgba(0, 0, 0));    // below it: untouched
    EXPECT_EQ(PixelAt(8, 16), Rgba(0, 0, 0));     // left of it
}

TEST_F(GLDrawTest, DynamicBgraTextureShowsItsLastUpdate) {
    // Created without initial data; the pixels come only from the two mapped writes.
    auto texture = device->CreateTexture(Texture_BGRA | Texture_Dynamic, 4, 4, nullptr, 1);
    ASSERT_TRUE(texture);
    // Bytes are blue, green, red, alpha: first all green, then all red.
    const uint8_t updates[2][4] = {{0, 255, 0, 255}, {0, 0, 255, 255}};
    for (const auto& bgra : updates) {
        uint8_t* data = nullptr;
        int32_t pitch = 0;
        // Rows are addressed by the returned pitch, which may exceed 4 pixels x 4 bytes = 16.
        ASSERT_TRUE(texture->MapForWrite(&data, &pitch));
        ASSERT_GE(pitch, 16);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) std::copy(bgra, bgra + 4, data + y * pitch + x * 4);
        // After each Unmap the upload must replace the earlier contents, so only the second, red
        // update may show.
        texture->Unmap();
    }
    ASSERT_TRUE(device->DrawTextureRect(texture.Get(), 0, 0, kWidth, kHeight));
    EXPECT_EQ(PixelAt(32, 32), Rgba(255, 0, 0));

    // The same format without Texture_Dynamic must refuse mapping.
    auto fixed = device->CreateTexture(Texture_BGRA, 4, 4, nullptr, 1);
    uint8_t* data = nullptr;
    int32_t pitch = 0;
    EXPECT_FALSE(fixed->MapForWrite(&data, &pitch)) << "only dynamic textures can be mapped";
}

// One triangle that winds clockwise on screen: a front face.
std::vector<Vertex> FrontFacingTriangle(float z, Color c) {
    // With identity matrices the positions are used as they are. Window pixel (32, 36) sits at
    // about x 0.02, y -0.14, where the triangle spans x -0.32..0.32, so it is covered.
    return {MakeVertex(-0.5f, -0.5f, z, c), MakeVertex(0.0f, 0.5f, z, c), MakeVertex(0.5f, -0.5f, z, c)};
}

TEST_F(GLDrawTest, CullingModeDecidesWhichFacesAreDrawn) {
    struct Case {
        int32_t mode;
        bool frontDrawn;
        bool backDrawn;
    };
    const Case cases[] = {{Cull_None, true, true}, {Cull_Back, true, false}, {Cull_Front, false, true}};
    auto fill = SolidFill();
    const Color red{255, 0, 0, 255};
    auto front = FrontFacingTriangle(0.0f, red);
    // Swapping two vertices reverses the winding, which gives a back face covering the same
    // pixels.
    auto back = front;
    std::swap(back[1], back[2]);
    device->SetProjection(Matrix4f::Identity());
    for (const Case& c : cases) {
        for (bool drawBack : {false, true}) {
            // The clear before every draw stops a pixel from an earlier case from passing this
            // one.
            device->ClearTargets(0, 0, 0, 1, 1.0f, true, true, 0);
            device->SetCulling(c.mode);
            DrawTriangles(drawBack ? back : front, fill.Get());
            const bool expected = drawBack ? c.backDrawn : c.frontDrawn;
            EXPECT_EQ(PixelAt(32, 36), expected ? Rgba(255, 0, 0) : Rgba(0, 0, 0))
                << "culling mode " << c.mode << (drawBack ? ", back face" : ", front face");
        }
    }
}

TEST_F(GLDrawTest, DepthTestHidesTheFartherTriangleWithZeroToOneClipDepth) {
    auto fill = SolidFill();
    // With near 0.01 and far 10000, z = -1 gives depth 1.000001 - 0.01 ≈ 0.990 and z = -2 gives
    // (2.000002 - 0.01) / 2 ≈ 0.995. So the farther triangle fails Compare_Less.
    device->SetProjection(Perspective(0.01f, 10000.0f));
    device->SetDepthTest(true, true, Compare_Less);
    // Near red at 1 m, then far green at 2 m drawn over it; both cover the centre.
    DrawTriangles(FrontFacingTriangle(-1.0f, {255, 0, 0, 255}), fill.Get());
    std::vector<Vertex> far = FrontFacingTriangle(-1.0f, {0, 255, 0, 255});
    // Doubling x and y at twice the distance divides back by w = 2, so the green triangle covers
    // exactly the red one's pixels.
    for (Vertex& v : far) v.Pos = {v.Pos.x * 2, v.Pos.y * 2, -2.0f};
    DrawTriangles(far, fill.Get());
    EXPECT_EQ(PixelAt(32, 36), Rgba(255, 0, 0));

    // Without the test the later triangle wins, so the check above is the test's doing.
    device->SetDepthTest(false, true, Compare_Less);
    DrawTriangles(far, fill.Get());
    EXPECT_EQ(PixelAt(32, 36), Rgba(0, 255, 0));
}

TEST_F(GLDrawTest, ViewportRectIsCountedFromTheTopLeftCorner) {
    auto fill = SolidFill();
    const Color green{0, 255, 0, 255};
    // Two triangles covering the whole viewport.
    const std::vector<Vertex> quad = {MakeVertex(-1, -1, 0, green), MakeVertex(-1, 1, 0, green),
                                      MakeVertex(1, 1, 0, green),   MakeVertex(-1, -1, 0, green),
                                      MakeVertex(1, 1, 0, green),   MakeVertex(1, -1, 0, green)};
    device->SetProjection(Matrix4f::Identity());
    // The rectangle is x 40, y 4, width 16, height 8, counted from the top, so it covers x 40..55
    // and y 4..11.
    device->SetViewportRect({40, 4, 16, 8});
    DrawTriangles(quad, fill.Get());
    EXPECT_EQ(PixelAt(48, 8), Rgba(0, 255, 0));
    EXPECT_EQ(PixelAt(48, 2), Rgba(0, 0, 0));
    EXPECT_EQ(PixelAt(48, 14), Rgba(0, 0, 0));
    EXPECT_EQ(PixelAt(36, 8), Rgba(0, 0, 0));
    // Counted from the bottom, rows 4..11 would be rows 52..59 from the top, so pixel (48, 58)
    // would turn green.
    EXPECT_EQ(PixelAt(48, 58), Rgba(0, 0, 0)) << "the mirror image at the bottom stays clear";

    // A texture draw elsewhere leaves the viewport as it was.
    const uint8_t white[] = {255, 255, 255, 255};
    auto texture = device->CreateTexture(Texture_RGBA, 1, 1, white, 1);
    // The texture covers x 0..7 and y 32..39. After the clear, the quad must again fill only the
    // earlier viewport, and (4, 36) inside the texture's rectangle must stay black.
    ASSERT_TRUE(device->DrawTextureRect(texture.Get(), 0, 32, 8, 8));
    device->ClearTargets(0, 0, 0, 1, 1.0f, true, true, 0);
    DrawTriangles(quad, fill.Get());
    EXPECT_EQ(PixelAt(48, 8), Rgba(0, 255, 0));
    EXPECT_EQ(PixelAt(4, 36), Rgba(0, 0, 0));
}

TEST_F(GLDrawTest, ZeroSizedParamsTakeTheWindowSize) {
    // Releases the fixture's device before a second device is created on the same window.
    device = nullptr;
    RendererParams params;  // 0 x 0
    Ptr<RenderDevice> created = GL::CreateDevice(nullptr, params, window, nullptr);
    auto* glDevice = static_cast<GL::RenderDevice*>(created.Get());
    ASSERT_TRUE(glDevice);
    // A 0 x 0 request falls back to the 64 x 64 window size.
    EXPECT_EQ(glDevice->GetOutputWidth(), kWidth);
    EXPECT_EQ(glDevice->GetOutputHeight(), kHeight);
    // The panel library's back-ends find the window and the current context through the interface.
    EXPECT_EQ(created->GetNativeWindow(), window);
    EXPECT_EQ(created->GetNativeContext(), SDL_GL_GetCurrentContext());
}

TEST_F(GLDrawTest, BuiltinShadersAllCompile) {
    for (int i = 0; i < VShader_Count; ++i) EXPECT_NE(device->GetBuiltinShader(Shader_Vertex, i), nullptr) << i;
    for (int i = 0; i < FShader_Count; ++i) EXPECT_NE(device->GetBuiltinShader(Shader_Pixel, i), nullptr) << i;
    EXPECT_EQ(device->GetBuiltinShader(Shader_Pixel, FShader_Count), nullptr);
}

// Collects what the kernel log writes.
class CapturingOutput : public kstlog::OutputPlugin {
  public:
    const char* GetUniqueName() const override { return "RenderTestCapture"; }
    void Write(int32_t, const char* channelName, std::string_view, std::string_view text) override {
        lines.push_back(std::string(channelName) + ": " + std::string(text));
    }
    std::vector<std::string> lines;
};

TEST_F(GLDrawTest, FailedGLCallIsLoggedWithPlaceAndCode) {
    auto capture = std::make_shared<CapturingOutput>();
    auto& worker = kstlog::OutputWorker::Instance();
    worker.AddPlugin(capture);
    glBindTexture(GL_TEXTURE_2D, 0x7FFFFFF);  // not a texture name: GL_INVALID_OPERATION
    // The expected log text must name the source line of the CT_GL_OK call that reports the error,
    // which is the next line.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(CT_GL_OK());
    EXPECT_TRUE(CT_GL_OK()) << "the error queue is drained after a report";
    // Drain runs before the plugin is removed, so the report has reached capture->lines when it is
    // read.
    worker.Drain();
    worker.RemovePlugin("RenderTestCapture");
    const std::string expected = "Kernel:Default: GL function returned fail code at gl_device_test.cpp on line " +
                                 std::to_string(line) + " : [Code=502 = 1282] GL_INVALID_OPERATION";
    ASSERT_FALSE(capture->lines.empty());
    // rfind with position 0 tests for a prefix; the line may carry more text after the expected
    // message.
    EXPECT_EQ(capture->lines.back().rfind(expected, 0), 0u) << capture->lines.back();
}

TEST(GLDeviceCreation, NoWindowThrows) {
    // A null window is reported by throwing, not by returning a null device.
    EXPECT_THROW(GL::CreateDevice(nullptr, RendererParams{}, nullptr, nullptr), GL::DeviceCreationError);
}

Ptr<RenderDevice> CreateNothing(void*, const RendererParams&, void*, const uint64_t*) { return nullptr; }

TEST(RendererFactorySelection, MatchesNameIgnoringCaseElseTakesTheFirst) {
    // The third field links factories into a list, here d3d then gl; CreateNothing is never
    // called.
    const RendererFactory gl{"GL", &CreateNothing, nullptr};
    const RendererFactory d3d{"D3D11", &CreateNothing, &gl};
    // Names match ignoring case; an unknown name gives the head of the list, and a null list gives
    // null.
    EXPECT_EQ(SelectRendererFactory(&d3d, "gl"), &gl);
    EXPECT_EQ(SelectRendererFactory(&d3d, "d3d11"), &d3d);
    EXPECT_EQ(SelectRendererFactory(&d3d, "vulkan"), &d3d);
    // Starting from gl, the d3d entry is not in the list, so the head is returned.
    EXPECT_EQ(SelectRendererFactory(&gl, "d3d11"), &gl);
    EXPECT_EQ(SelectRendererFactory(nullptr, "gl"), nullptr);
    EXPECT_STREQ(GL::GetRendererFactory().name, "GL");
}

}  // namespace
}  // namespace KST::Render::Testing
