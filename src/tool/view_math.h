#pragma once

#include <cstdint>
#include <vector>

#include "common/matrix4.h"

namespace KST {

constexpr float kUnknownDpi = 96.0f;
// The panel's narrowest width at 96 DPI: narrower, a page's buttons no longer fit.
constexpr float kNarrowestPanelWidth = 320.0f;

struct Size2i {
    int32_t width;
    int32_t height;
};

struct Rect2i {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The scale of the window and the panel font: the smaller of the two DPI
// quotients against 96.
float DpiScale(float dpiX, float dpiY);

// The base size scaled and truncated.
Size2i ScaleSize(Size2i base, float scale);

// Window size and image area of the camera view.
struct ViewLayout {
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t imageAreaWidth = 0;
    int32_t imageAreaHeight = 0;
    Rect2i imageArea{0, 0, 0, 0};
};

// The panel's width in a window: the width wanted (the default for the DPI, or
// as the user dragged it), but beside a camera picture at most 3/5 of the
// window, so that the picture keeps room.
int32_t PanelWidthFor(int32_t wanted, int32_t windowWidth, bool pictureBeside);

// The panel's wanted width once the camera's picture is known: where the
// window cannot hold the two side by side, the panel gives up width down to
// half the window (never below `narrowest`), so that the picture is not the
// smaller of the two.
int32_t PanelWidthBesidePicture(int32_t wanted, int32_t narrowest, int32_t windowWidth, int32_t imageWidth);

// The image fills the width right of the panel, keeping the camera's aspect,
// and no more than the window's height.
ViewLayout LayoutForWindow(int32_t windowWidth, int32_t windowHeight, Size2i panel, Size2i image);

// The window size that shows the image beside the panel, clipped to the screen.
ViewLayout FitWindowToImage(Size2i panel, Size2i image, Size2i screen);

// The parts of `window` outside `area` (clipped to the window): the bands above
// and below it across the whole width, then those left and right of it. Empty
// parts are left out; an area that covers nothing gives the whole window.
std::vector<Rect2i> AreaAround(const Rect2i& window, const Rect2i& area);

// Off-centre perspective projection from the four field-of-view tangents;
// right-handed, clip depth 0 at `nearClip` and 1 at `farClip`.
Matrix4f ProjectionFromTangents(float upTan, float downTan, float leftTan, float rightTan, float nearClip,
                                float farClip);

}  // namespace KST
