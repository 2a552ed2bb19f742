/*
 * Draws the lit PC-mode controller model through the real GL device that GLDeviceTest provides,
 * the way the tool draws it, and reads the frame back. No pixel outside the on-screen bounding box
 * of the projected vertices may be touched. Inside that box the model must cover enough pixels,
 * and their shading must lie between an ambient floor and full white.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "gl_test_window.h"
#include "render/scene_assets.h"

namespace KST::Render::Testing {
namespace {

// The tool's overlay projection with all four field-of-view tangents 1.
Matrix4f OverlayProjection() {
    const float n = 0.01f, f = 10000.0f;
    Matrix4f m;
    // Depth maps to [0, 1]: at z = -n the clip z is (-fn + fn)/(n - f) = 0, and at z = -f it is
    // f(n - f)/(n - f) = f, which divided by w = f gives 1.
    m.M[2][2] = f / (n - f);
    m.M[2][3] = f * n / (n - f);
    m.M[3][2] = -1;
    m.M[3][3] = 0;
    return m;
}

TEST_F(GLDeviceTest, LitControllerModelCoversItsProjectedOutline) {
    const std::string exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    Scene left, right;
    LoadControllerModels(exeDir + "/Assets/Verdell.xml", false, device.Get(), &left, &right);
    ASSERT_EQ(left.Models.size(), 4u);

    // As the tool draws: back faces culled, depth tested, on white.
    const Matrix4f projection = OverlayProjection();
    // Places the model 0.25 in front of the eye, well inside the near and far planes.
    const Matrix4f view = Matrix4f::Translation({0, 0, -0.25f});
    device->BeginRendering();
    device->SetProjection(projection);
    device->SetDepthTest(true, true, Compare_Less);
    device->ClearTargets(1, 1, 1, 1, 1.0f, true, true, 0);
    left.Render(device.Get(), view);

    // The model's outline on screen, from its vertices.
    int minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
    for (const auto& model : left.Models)
        for (const Vertex& v : model->Vertices) {
            const Vector4f clip = (projection * view).Transform({v.Pos.x, v.Pos.y, v.Pos.z, 1});
            const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
            // Converts normalised device coordinates to pixels, with y flipped so row 0 is the top
            // of the image.
            const int y = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kHeight);
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    ASSERT_GT(maxX - minX, 8);
    ASSERT_GT(maxY - minY, 8);

    int covered = 0, inside = 0, brightest = 0, darkest = 255;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto p = PixelAt(x, y);
            const bool background = p == Rgba(255, 255, 255);
            // A one-pixel margin allows for rounding between the projected vertices and the
            // rasterised pixels.
            const bool inOutline = x >= minX - 1 && x <= maxX + 1 && y >= minY - 1 && y <= maxY + 1;
            if (!inOutline) {
                ASSERT_TRUE(background) << "pixel (" << x << ", " << y << ") outside the model's outline";
                continue;
            }
            ++inside;
            if (background) continue;
            ++covered;
            brightest = std::max<int>(brightest, p[0]);
            darkest = std::min<int>(darkest, p[0]);
        }
    EXPECT_GT(covered, inside / 5) << "the model covers a good part of its outline";
    // Ambient 0.2 gives every pixel at least a fifth of white; the light above adds to it.
    EXPECT_GE(darkest, 45);
    EXPECT_GT(brightest, darkest + 10);
    // No lit pixel may reach pure white, which would make it indistinguishable from the
    // background.
    EXPECT_LT(brightest, 255);
}

}  // namespace
}  // namespace KST::Render::Testing
