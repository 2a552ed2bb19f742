// The camera-settings window follows what the driver reports while it is open.
#include "tool/camera_settings_window.h"

#include <gtest/gtest.h>
#include <imgui.h>

namespace KST {
namespace {

// A panel-library context with no window, for drawing one pass at a time.
class HeadlessImGui {
  public:
    HeadlessImGui() : context(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context); }
    template <typename F>
    void Pass(F draw) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw();
        ImGui::EndFrame();
    }

  private:
    ImGuiContext* context;
};

TEST(CameraSettingsWindow, RereadsTheControlsWhileOpenAtAModestRate) {
    HeadlessImGui imgui;
    int32_t driverExposure = 100;
    bool cameraThere = true;
    int reads = 0;
    CameraSettingsWindow window(
        [&](std::vector<CameraControl>* out) {
            ++reads;
            if (!cameraThere) {
                return false;
            }
            CameraControl exposure;
            exposure.id = 7;
            exposure.name = "Exposure";
            exposure.minimum = 1;
            exposure.maximum = 5000;
            exposure.value = driverExposure;
            *out = {exposure};
            return true;
        },
        [](uint32_t, int32_t) { return true; });

    window.Open(10.0);
    ASSERT_TRUE(window.IsOpen());
    ASSERT_EQ(window.Controls().at(0).value, 100);
    driverExposure = 250;  // automatic exposure moved it
    for (double t = 10.0; t < 10.4; t += 0.02) {
        imgui.Pass([&] { window.Draw(t); });
    }
    EXPECT_EQ(reads, 1) << "not read again on every pass";
    EXPECT_EQ(window.Controls().at(0).value, 100);
    imgui.Pass([&] { window.Draw(10.6); });
    EXPECT_EQ(window.Controls().at(0).value, 250);
    EXPECT_EQ(reads, 2);

    // The camera gone: the window closes rather than offering stale controls.
    cameraThere = false;
    imgui.Pass([&] { window.Draw(11.2); });
    EXPECT_FALSE(window.IsOpen());
    EXPECT_TRUE(window.Controls().empty());
}

}  // namespace
}  // namespace KST
