// Manual sliders always hold the value they show: touching a handle must not
// snap a calibrated camera to the end of a range.
#include "tool/slider_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/message_dialog.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ToolHarness;

// Inclusive at both ends, so a value on either end of a range counts as held.
bool Holds(const std::pair<double, double>& range, double value) {
    return range.first <= value && value <= range.second;
}

TEST(SliderRange, GrowsInWholeStepsOnlyWhereTheValueLiesOutside) {
    // Each case gives a value, its nominal range and the step by which the range may grow.
    const struct {
        float value;
        SliderRange nominal;
        float step;
        SliderRange expected;
    } cases[] = {
        {0.5f, {-1, 1}, 1, {-1, 1}},        // inside: the nominal range
        {1.6f, {-1, 1}, 1, {-1, 2}},        // a camera 1.6 m high
        {-1.9f, {-1, 1}, 1, {-2, 1}},       // 1.9 m away
        {65.2f, {70, 120}, 5, {65, 120}},   // a narrow lens
        {121.0f, {70, 120}, 5, {70, 125}},  // a wide one
        {std::numeric_limits<float>::quiet_NaN(), {-1, 1}, 1, {-1, 1}},
    };
    // Ranges grow only in whole steps. 65.2 with step 5 lowers the minimum from 70 to 65, the step
    // multiple just below it; 1.6 with step 1 raises the maximum from 1 to 2; a NaN leaves the
    // nominal range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const SliderRange r = RangeHolding(c.value, c.nominal, c.step);
        EXPECT_EQ(r.min, c.expected.min);
        EXPECT_EQ(r.max, c.expected.max);
    }
}

class ManualSliders : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every dialog is answered OK at once, so none waits for input during a test.
        KstPlatform::SetMessageDialogHook(
            [](const std::string&, const std::string&) { return KstPlatform::MessageDialogResult::kOk; });
    }
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }
};

TEST_F(ManualSliders, TranslationRangesHoldAStaticCameraFarFromTheOrigin) {
    ToolHarness h;
    ASSERT_EQ(h.Start(), 0);
    h.Data().panel.panelPage = kPageManualAdjust;
    // x lies inside its nominal range and must keep it; y and z lie outside and must be held.
    h.Engines().extrinsic.SetManualPose({0.3f, 1.6f, -1.9f}, 0.0f, 0.0f, 0.0f);
    h.Frame();
    const PanelUi& ui = h.Ui();
    EXPECT_EQ(ui.SliderRangeOf("Translation.x"), (std::pair<double, double>{-1.0, 1.0}));
    EXPECT_TRUE(Holds(ui.SliderRangeOf("Translation.y"), 1.6));
    EXPECT_TRUE(Holds(ui.SliderRangeOf("Translation.z"), -1.9));
    EXPECT_FLOAT_EQ(h.tool->Extrinsic().Placement().cameraPose.position.y, 1.6f) << "drawing never moves the camera";

    // Dragged back inside, the range stays put under the handle.
    h.Ui().SetValue("Translation.y", 0.2);
    // Two frames run after the drag, so the frame taking the new value and a later redraw both
    // pass before the range is checked.
    h.Frame();
    h.Frame();
    EXPECT_FLOAT_EQ(h.tool->Extrinsic().Placement().cameraPose.position.y, 0.2f);
    EXPECT_TRUE(Holds(ui.SliderRangeOf("Translation.y"), 1.6));
}

TEST_F(ManualSliders, TheHorizontalFovRangeHoldsTheMeasuredField) {
    ToolHarness h;
    ASSERT_EQ(h.Start({"tarsa_ip=127.0.0.1"}), 0);
    ToolData& d = h.Data();
    d.panel.panelPage = kPageManualAdjust;
    const float measured = 65.2f;
    h.Engines().camera.imageWidth = 1920;
    h.Engines().camera.imageHeight = 1080;
    // 65.2 lies below the lower end of the FOV range, so only that end must grow, while the upper
    // end is expected to stay at 120.
    Calibration::SetHorizontalFov(measured, &h.Engines().camera);
    const float tangent = h.tool->Camera().leftTan;
    // The lens tangent is the tangent of half the horizontal angle: tan(32.6°) is about 0.64.
    ASSERT_NEAR(tangent, std::tan(measured / 2.0 * M_PI / 180.0), 1e-6);
    h.Frame();
    EXPECT_TRUE(Holds(h.Ui().SliderRangeOf("Horizontal FOV"), measured));
    EXPECT_EQ(h.Ui().SliderRangeOf("Horizontal FOV").second, 120.0);
    EXPECT_FLOAT_EQ(h.tool->Camera().leftTan, tangent) << "drawing never changes the lens";
}

}  // namespace
}  // namespace KST
