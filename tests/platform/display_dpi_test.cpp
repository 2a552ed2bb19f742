#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/application.h"
#include "platform/sdl_platform.h"

namespace KST::KstPlatform {
namespace {

class NoApp : public Application {
  public:
    int32_t OnStartup(int, const char**) override { return 0; }
    void OnIdle() override {}
};

// The tool sizes its window and fonts from the display's DPI before it opens
// the window: the query must work on a platform that has no window yet.
// Under Xvfb the core protocol's screen size in millimetres carries the DPI:
// SDL reads it with RandR off (Xvfb's RandR output has no physical size).
TEST(SdlDisplay, DpiIsKnownBeforeAnyWindowExists) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X display";
    }
    setenv("SDL_VIDEO_X11_XRANDR", "0", 1);
    NoApp app;
    SdlPlatformCore platform(&app);
    float horizontal = 0.0f;
    float vertical = 0.0f;
    ASSERT_TRUE(platform.GetDisplayDpi(&horizontal, &vertical)) << SDL_GetError();
    EXPECT_GT(horizontal, 50.0f);
    EXPECT_GT(vertical, 50.0f);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(platform.GetScreenSize(&width, &height));
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
}

}  // namespace
}  // namespace KST::KstPlatform
