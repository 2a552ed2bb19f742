/*
 * Tests the tool's pure helpers: parsing the command line into ToolOptions, fitting the window,
 * panel and picture, breaking panel lines, clearing the area around the picture, counting
 * pass-rate windows and building the projection matrix. The ToolStartup fixture records every
 * message dialog as caption|text. Through ToolHarness it runs the tool against a fake runtime,
 * headset, platform and renderer. It checks what start-up asks of each fake, the single dialog and
 * return of 1 when one of them fails, and which keys quit or show the key list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/message_dialog.h"
#include "tool/pass_rate.h"
#include "tool/tool_options.h"
#include "tool/view_math.h"
#include "tool_fakes.h"

namespace KST {
namespace {

using testing::ToolHarness;

// One command line and the options it must yield. headsetLinkAsked is expected true whenever the
// address key appears, even with an empty value.
struct OptionCase {
    std::vector<const char*> args;
    bool headsetLinkAsked;
    std::string address;
    int32_t port;
};

TEST(ToolOptions, ParsesTheTarsaKeys) {
    // Leading dashes and slashes before a key are skipped, and keys are case-sensitive. A port key
    // without '=' keeps the default 25671, an empty or non-numeric value gives 0, and '12x' gives
    // its leading 12. Later keys override earlier ones.
    const std::vector<OptionCase> cases = {
        {{}, false, "", 25671},
        {{"-tarsa_ip=10.0.0.5"}, true, "10.0.0.5", 25671},
        {{"//tarsa_ip=10.0.0.5"}, true, "10.0.0.5", 25671},
        {{"-/-tarsa_ip=1.2.3.4", "tarsa_port=4000"}, true, "1.2.3.4", 4000},
        {{"tarsa_ip="}, true, "", 25671},
        {{"tarsa_port="}, false, "", 0},
        {{"tarsa_port=abc"}, false, "", 0},
        {{"tarsa_port=12x"}, false, "", 12},
        {{"tarsa_port"}, false, "", 25671},
        {{"TARSA_IP=10.0.0.5"}, false, "", 25671},
        {{"tarsa_ip=a", "tarsa_ip=b", "tarsa_port=1", "tarsa_port=2"}, true, "b", 2},
        {{"unrelated", "--verbose"}, false, "", 25671},
    };
    for (const OptionCase& c : cases) {
        // The program name comes first because the parser skips argv[0], as the next test shows.
        std::vector<const char*> argv = {"app"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ToolOptions o = ParseToolOptions(static_cast<int>(argv.size()), argv.data());
        const std::string label = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(o.headsetLinkAsked, c.headsetLinkAsked) << label;
        EXPECT_EQ(o.tarsaAddress, c.address) << label;
        EXPECT_EQ(o.tarsaPort, c.port) << label;
    }
}

TEST(ToolOptions, NeverParsesTheProgramName) {
    // Only the program name is given; even though it looks like an address key, it must be
    // ignored.
    const char* argv[] = {"tarsa_ip=10.0.0.1"};
    EXPECT_FALSE(ParseToolOptions(1, argv).headsetLinkAsked);
}

TEST(ToolOptions, ParsesTheTrackingChoice) {
    using Tracking::TrackingChoice;
    struct Case {
        std::vector<const char*> args;
        TrackingChoice choice;
        bool error;
    };
    // Words are accepted only in lower case. A bad word sets the error text and leaves the choice
    // at auto. A later good word sets the choice and clears the error.
    const std::vector<Case> cases = {
        {{}, TrackingChoice::kAuto, false},
        {{"--tracking=openxr"}, TrackingChoice::kOpenXr, false},
        {{"--tracking=kst"}, TrackingChoice::kKst, false},
        {{"--tracking=openxr", "--tracking=auto"}, TrackingChoice::kAuto, false},
        {{"--tracking=OpenXR"}, TrackingChoice::kAuto, true},
        {{"--tracking="}, TrackingChoice::kAuto, true},
        // A later good word wins over an earlier bad one.
        {{"--tracking=steam", "--tracking=kst"}, TrackingChoice::kKst, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"app"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ToolOptions o = ParseToolOptions(static_cast<int>(argv.size()), argv.data());
        const std::string label = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(o.tracking, c.choice) << label;
        EXPECT_EQ(!o.trackingError.empty(), c.error) << label;
    }
}

TEST(ViewMath, ScalesTheWindowByTheSmallerDpiQuotient) {
    // 144 DPI gives a scale of 1.5, so 640x360 becomes 960x540. With 120 and 144 the smaller
    // quotient, 1.25, is used and gives 800x450. Zero DPI falls back to a scale of 1.
    EXPECT_EQ(ScaleSize({640, 360}, DpiScale(144, 144)).width, 960);
    EXPECT_EQ(ScaleSize({640, 360}, DpiScale(144, 144)).height, 540);
    EXPECT_EQ(ScaleSize({640, 360}, DpiScale(120, 144)).width, 800);
    EXPECT_EQ(ScaleSize({640, 360}, DpiScale(120, 144)).height, 450);
    EXPECT_FLOAT_EQ(DpiScale(0, 0), 1.0f);
}

TEST(ViewMath, FitsTheWindowToTheImageWithinTheScreen) {
    // On a wide screen the picture keeps its 1920x1080 size beside the 640-wide panel, so the
    // window is 640 + 1920 = 2560 wide and as tall as the picture.
    const ViewLayout wide = FitWindowToImage({640, 360}, {1920, 1080}, {2560, 1440});
    EXPECT_EQ(wide.windowWidth, 2560);
    EXPECT_EQ(wide.windowHeight, 1080);
    EXPECT_EQ(wide.imageArea.x, 640);
    EXPECT_EQ(wide.imageArea.y, 0);
    EXPECT_EQ(wide.imageArea.width, 1920);
    EXPECT_EQ(wide.imageArea.height, 1080);

    // On a 1920-wide screen only 1280 is left beside the panel. The picture shrinks to 1280x720,
    // keeping 16:9, and the window takes the screen's full size.
    const ViewLayout narrow = FitWindowToImage({640, 360}, {1920, 1080}, {1920, 1080});
    EXPECT_EQ(narrow.windowWidth, 1920);
    EXPECT_EQ(narrow.windowHeight, 1080);
    EXPECT_EQ(narrow.imageArea.x, 640);
    EXPECT_EQ(narrow.imageArea.width, 1280);
    EXPECT_EQ(narrow.imageArea.height, 720);

    // A window narrower than the panel leaves no room for the image.
    EXPECT_LE(LayoutForWindow(500, 400, {640, 360}, {1920, 1080}).imageArea.width, 0);
    // A zero image width (typed on the size page) must not divide by zero.
    EXPECT_EQ(LayoutForWindow(1000, 400, {640, 360}, {0, 1080}).imageAreaHeight, 0);
}

// Where the window cannot hold the panel and the picture side by side, the
// panel gives up width down to half the window, never below its narrowest.
TEST(ViewMath, PanelGivesWayToThePictureInASmallWindow) {
    // Each case gives the wanted panel width, the narrowest width, the window width, the picture
    // width and the expected result. For example, wanting 1280 in a 1920 window with a picture
    // gives half the window, 960. In a 1280 window the half, 640, is raised to a narrowest of
    // 1000. With no picture the wanted width stands.
    struct Case {
        int32_t wanted, narrowest, window, image, expected;
    } cases[] = {
        {640, 320, 2560, 1920, 640},    // room for both
        {640, 320, 1920, 1920, 640},    // half the window is no narrower than wanted
        {1280, 640, 1280, 1920, 640},   // 192 DPI in a 1280x720 window
        {1280, 640, 1920, 1920, 960},   // 192 DPI in a 1920x1080 window
        {1280, 1000, 1280, 1920, 1000}, // never below the narrowest
        {960, 480, 1280, 0, 960},       // no picture yet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PanelWidthBesidePicture(c.wanted, c.narrowest, c.window, c.image), c.expected)
            << c.wanted << " in " << c.window;
    }
}

// The picture keeps its aspect within the room beside the panel: as wide as
// the room, or as tall as the window when that is the tighter bound.
TEST(ViewMath, PictureFitsTheRoomBesideThePanel) {
    // Beside a 640 panel the room is 640 wide, and 1920x1080 scaled to it is 360 tall, under the
    // 720 window. In the second case the 1200 of room would make 1280x960 900 tall, over 720, so
    // height binds and the width is 720 × 4/3 = 960.
    const ViewLayout wide = LayoutForWindow(1280, 720, {640, 720}, {1920, 1080});
    EXPECT_EQ(wide.imageArea.width, 640);
    EXPECT_EQ(wide.imageArea.height, 360);
    const ViewLayout tall = LayoutForWindow(1600, 720, {400, 720}, {1280, 960});
    EXPECT_EQ(tall.imageArea.x, 400);
    EXPECT_EQ(tall.imageArea.height, 720);
    EXPECT_EQ(tall.imageArea.width, 960);
}

// A long panel line breaks at its spaces only, never inside a number.
TEST(PanelText, BreaksAtSpacesOnly) {
    // Width is measured as a line's byte length, so room is counted in bytes.
    const auto chars = [](const std::string& line) { return static_cast<float>(line.size()); };
    struct Case {
        const char* text;
        float room;
        const char* expected;
    } cases[] = {
        {"fx ±1.20, cx ±1.41 px", 30.0f, "fx ±1.20, cx ±1.41 px"},
        {"95 % intervals: fx 1.20, cx 1.41 px", 22.0f, "95 % intervals: fx\n1.20, cx 1.41 px"},
        {"a Translation.z b", 5.0f, "a\nTranslation.z\nb"},
        {"one two\nthree four", 9.0f, "one two\nthree\nfour"},
        {"", 4.0f, ""},
    };
    // With room 22 the second case breaks after 'fx', since adding ' 1.20,' would reach 24. A word
    // wider than the room stands alone on its own line, and existing newlines are kept.
    for (const Case& c : cases) {
        EXPECT_EQ(BreakAtSpaces(c.text, c.room, chars), c.expected) << c.text;
    }
}

// Every window pixel is cleared exactly once, except those the image covers.
TEST(ViewMath, AreaAroundCoversTheRestOfTheWindowOnce) {
    const Rect2i window{0, 0, 12, 8};
    const std::vector<Rect2i> areas = {{5, 0, 7, 4},   {2, 3, 4, 2}, {0, 0, 12, 8},  {-3, -2, 30, 20},
                                       {9, 6, 10, 10}, {0, 0, 0, 0}, {20, 20, 4, 4}, {3, 3, -2, 4}};
    for (const Rect2i& area : areas) {
        // Counts how many returned parts cover each window pixel. The areas include ones inside
        // the window, past its edges, empty, wholly outside and of negative width.
        int covered[8][12] = {};
        for (const Rect2i& part : AreaAround(window, area)) {
            for (int y = part.y; y < part.y + part.height; ++y) {
                for (int x = part.x; x < part.x + part.width; ++x) {
                    ASSERT_TRUE(x >= 0 && x < 12 && y >= 0 && y < 8) << "part outside the window";
                    ++covered[y][x];
                }
            }
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 12; ++x) {
                // An area without positive width and height covers nothing, so the whole window
                // must then be cleared exactly once.
                const bool inArea = area.width > 0 && area.height > 0 && x >= area.x && x < area.x + area.width &&
                                    y >= area.y && y < area.y + area.height;
                EXPECT_EQ(covered[y][x], inArea ? 0 : 1) << "pixel " << x << "," << y << " for area " << area.x << ","
                                                         << area.y << " " << area.width << "x" << area.height;
            }
        }
    }
}

// Passes are counted over windows of the given length; each window reports
// its own rate and longest pass, then starts afresh.
TEST(PassRate, ReportsEachWindowsRateAndLongestPass) {
    PassRate rate(1.0);
    PassRate::Window window;
    // Passes of 10 ms every 50 ms, the eighth one 120 ms long.
    double now = 100.0;
    double lastEnd = now;
    int passes = 0;
    bool closed = false;
    // A window of 1.0 s closes on the first pass that ends at least 1 s after the first start.
    // Pass 20 starts at 101.0 and ends at 101.01, which closes it. The cap of 1000 passes ends the
    // loop if it never closes.
    while (!closed && passes < 1000) {
        const double length = passes == 7 ? 0.12 : 0.01;
        lastEnd = now + length;
        closed = rate.AddPass(now, lastEnd, &window);
        ++passes;
        now += 0.05;
    }
    ASSERT_TRUE(closed);
    EXPECT_GE(lastEnd - 100.0, 1.0);
    EXPECT_LT(lastEnd - 100.0, 1.05) << "the window closes with the first pass past its length";
    // 21 passes over 1.01 s from the first start to the closing pass's end give about 20.8 passes
    // per second.
    EXPECT_NEAR(window.passesPerSecond, passes / (lastEnd - 100.0), 1e-9);
    EXPECT_NEAR(window.longestPassSeconds, 0.12, 1e-9);

    // The next window starts where that one ended and knows nothing of the long pass.
    closed = false;
    // Passes every 20 ms give about 50 per second, and only the 5 ms passes fall in this window.
    for (int pass = 0; pass < 1000 && !closed; ++pass) {
        closed = rate.AddPass(now, now + 0.005, &window);
        now += 0.02;
    }
    ASSERT_TRUE(closed);
    EXPECT_NEAR(window.passesPerSecond, 50.0, 2.0);
    EXPECT_NEAR(window.longestPassSeconds, 0.005, 1e-9);
}

TEST(ViewMath, ProjectionFromTangents) {
    const float u = 0.5f, d = 0.7f, l = 0.9f, r = 1.1f, n = 0.01f, f = 10000.0f;
    const Matrix4f m = ProjectionFromTangents(u, d, l, r, n, f);
    // The scales map the tangent span onto 2 units: l 0.9 plus r 1.1 gives sx 1, and the x shift
    // (r - l) · sx / 2 is 0.1.
    const float sx = 2.0f / (l + r);
    const float sy = 2.0f / (u + d);
    // Row 3 copies -z into w, so the view looks down -z. Rows 0 and 1 keep their off-centre shift
    // in the z column, so the shift scales with depth.
    const float expected[16] = {
        sx, 0, (r - l) * sx / 2, 0, 0, sy, (u - d) * sy / 2, 0, 0, 0, f / (n - f), f * n / (n - f), 0, 0, -1, 0};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(m.M[i / 4][i % 4], expected[i]) << i;
    }
    // A point on the near plane lands at depth 0, one on the far plane at depth 1.
    auto depth = [&](float z) { return (m.M[2][2] * z + m.M[2][3]) / (m.M[3][2] * z); };
    EXPECT_NEAR(depth(-n), 0.0f, 1e-5f);
    EXPECT_NEAR(depth(-f), 1.0f, 1e-5f);
    // The right edge of the field of view maps to x = +1.
    EXPECT_NEAR((m.M[0][0] * r + m.M[0][2] * -1.0f) / (m.M[3][2] * -1.0f), 1.0f, 1e-6f);
}

// Dialogs are answered OK and recorded, so a start-up failure can be checked by the one dialog it
// shows.
class ToolStartup : public ::testing::Test {
  protected:
    void SetUp() override {
        KstPlatform::SetMessageDialogHook([this](const std::string& caption, const std::string& text) {
            dialogs.push_back(caption + "|" + text);
            return KstPlatform::MessageDialogResult::kOk;
        });
    }
    void TearDown() override { KstPlatform::SetMessageDialogHook(nullptr); }
    std::vector<std::string> dialogs;
};

// The texts of the last frame that start with `prefix`.
std::vector<std::string> TextsStartingWith(const PanelUi& ui, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& text : ui.Texts()) {
        // rfind from position 0 can match only at the start of the text, so this is a prefix test.
        if (text.rfind(prefix, 0) == 0) {
            found.push_back(text);
        }
    }
    return found;
}

TEST_F(ToolStartup, PcModeStartsOnTheRuntime) {
    ToolHarness h;
    // At 144 DPI the 640x360 window scales by 1.5 to 960x540, and the panel width is expected to
    // be 960 as well.
    h.platform->dpiX = 144;
    h.platform->dpiY = 144;
    h.cameras.devices = {{"Cam A", "a"}, {"Cam B", "b"}};
    ASSERT_EQ(h.Start(), 0);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(h.runtime->initFlags, 0x10u);
    EXPECT_EQ(h.runtime->initMinor, 0u);
    EXPECT_EQ(h.runtime->trackingCaps, 0x50u);
    EXPECT_EQ(h.runtime->originType, 1);
    EXPECT_EQ(h.runtime->traces, std::vector<std::string>{"Kestra Camera Calibration Tool OnStartup"});
    EXPECT_EQ(h.platform->title, "Kestra Camera Calibration Tool D3D11 : Test Headset");
    EXPECT_EQ(h.platform->createdWidth, 960);
    EXPECT_EQ(h.platform->createdHeight, 540);
    EXPECT_EQ(h.Data().view.panelWidth, 960);
    EXPECT_EQ(h.Capture().CameraNames(), (std::vector<std::string>{"Cam A", "Cam B"}));
    EXPECT_EQ(h.Capture().ImageWidth(), 1920);
    EXPECT_EQ(h.Capture().ImageHeight(), 1080);
}

TEST_F(ToolStartup, UnknownDpiAndProductName) {
    ToolHarness h;
    // With DPI left unset the window keeps the unscaled 640x360, and an empty product name shows
    // as <unknown device>.
    h.runtime->productName.clear();
    ASSERT_EQ(h.Start(), 0);
    EXPECT_EQ(h.platform->createdWidth, 640);
    EXPECT_EQ(h.platform->createdHeight, 360);
    EXPECT_EQ(h.platform->title, "Kestra Camera Calibration Tool D3D11 : <unknown device>");
}

TEST_F(ToolStartup, TarsaModeConnectsToTheHeadset) {
    ToolHarness h;
    // Giving an address starts the headset link: the fake records where it connected, the runtime
    // is never initialised, and each frame polls the headset once.
    ASSERT_EQ(h.Start({"tarsa_ip=10.0.0.5", "tarsa_port=4000"}), 0);
    EXPECT_EQ(h.headset->connectedAddress, "10.0.0.5");
    EXPECT_EQ(h.headset->connectedPort, 4000);
    EXPECT_EQ(h.platform->title, "Kestra Camera Calibration Tool D3D11 : Tarsa Mode");
    EXPECT_EQ(h.runtime->initFlags, 0u) << "Tarsa mode does not start the runtime";
    h.Frame();
    EXPECT_EQ(h.headset->polls, 1);
}

TEST_F(ToolStartup, FailuresReturnOneWithNoFrameDrawn) {
    struct Case {
        const char* name;
        std::function<void(ToolHarness&)> arrange;
        std::vector<const char*> args;
        std::string dialog;
    };
    const std::vector<Case> cases = {
        {"runtime",
         [](ToolHarness& h) { h.runtime->initializeResult = -3001; },
         {},
         "CameraTool|kst_Initialize failure. -3001 -- runtime refused"},
        {"headset",
         [](ToolHarness& h) { h.headset->connectSucceeds = false; },
         {"tarsa_ip=10.0.0.9"},
         "CameraTool [TarsaMode]|Unable to connect to Tarsa calibration service."},
        {"session",
         [](ToolHarness& h) { h.runtime->createResult = -1; },
         {},
         "CameraTool|Unable to create HMD. -1004 -- kst_Initialize never called"},
        {"window",
         [](ToolHarness& h) { h.platform->windowCreationFails = true; },
         {},
         "CameraTool|Unable to initialize rendering -1004 -- kst_Initialize never called"},
        {"device",
         [](ToolHarness& h) { h.rendererFails = true; },
         {},
         "CameraTool|Unable to initialize rendering -1004 -- kst_Initialize never called"},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        ToolHarness h;
        // Each case arranges its failure on a fresh harness before Start, so no failure carries
        // over to the next case.
        c.arrange(h);
        EXPECT_EQ(h.Start(c.args), 1) << c.name;
        EXPECT_EQ(dialogs, std::vector<std::string>{c.dialog}) << c.name;
        EXPECT_EQ(h.renderer->framesPresented, 0) << c.name;
    }
}

TEST_F(ToolStartup, ControlEscapeAndControlQQuitAndEscapeAloneDoesNot) {
    {
        ToolHarness h;
        ASSERT_EQ(h.Start(), 0);
        // Plain Escape and plain Q presses, and releases with Control held, must all leave the
        // tool running. Escape with Control and Shift still quits, so an extra modifier does not
        // block it.
        h.tool->OnKey(KstPlatform::kKeyEscape, 0, true, 0);
        h.tool->OnKey(KstPlatform::kKeyEscape, 0, false, KstPlatform::kModifierControl);
        h.tool->OnKey('Q', 0, true, 0);
        h.tool->OnKey('Q', 0, false, KstPlatform::kModifierControl);
        EXPECT_FALSE(h.platform->IsQuitting());
        h.tool->OnKey(KstPlatform::kKeyEscape, 0, true, KstPlatform::kModifierControl | KstPlatform::kModifierShift);
        EXPECT_TRUE(h.platform->IsQuitting());
        EXPECT_EQ(h.platform->GetExitCode(), 0);
    }
    ToolHarness h;
    ASSERT_EQ(h.Start(), 0);
    h.tool->OnKey('Q', 0, true, KstPlatform::kModifierControl);
    EXPECT_TRUE(h.platform->IsQuitting());
    EXPECT_EQ(h.platform->GetExitCode(), 0);
}

// F1 shows the list of keys over the window, and hides it again.
TEST_F(ToolStartup, F1ShowsAndHidesTheKeys) {
    ToolHarness h;
    ASSERT_EQ(h.Start(), 0);
    // F1 acts on presses only: a press shows the list, the release is ignored, and the next press
    // hides it.
    h.tool->OnKey(KstPlatform::kKeyF1, 0, true, 0);
    h.Frame();
    EXPECT_FALSE(TextsStartingWith(h.Ui(), "Control+Q, Control+Escape").empty());
    h.tool->OnKey(KstPlatform::kKeyF1, 0, false, 0);
    h.tool->OnKey(KstPlatform::kKeyF1, 0, true, 0);
    h.Frame();
    EXPECT_TRUE(TextsStartingWith(h.Ui(), "Control+Q, Control+Escape").empty());
    EXPECT_TRUE(h.Ui().Shows("F1: keys")) << "the panel says which key shows them";
}

}  // namespace
}  // namespace KST
