/*
 * Window geometry for the tool: the DPI scale, the panel's width, where the camera image sits
 * beside the panel, the regions left over around it, and the overlay's projection matrix.
 * LayoutForWindow holds the core rule, and FitWindowToImage picks a window size, then lays it out
 * through LayoutForWindow.
 */
#include "tool/view_math.h"

#include <algorithm>

namespace KST {

float DpiScale(float dpiX, float dpiY) {
    // The negated test also catches NaN, so NaN, zero and negative DPI all fall back to 96.
    if (!(dpiX > 0.0f)) {
        dpiX = kUnknownDpi;
    }
    if (!(dpiY > 0.0f)) {
        dpiY = kUnknownDpi;
    }
    // For example, 144 by 120 DPI gives min(1.5, 1.25) = 1.25.
    return static_cast<float>(std::min(dpiX / 96.0, dpiY / 96.0));
}

Size2i ScaleSize(Size2i base, float scale) {
    // Each side truncates toward zero: 333 at scale 1.5 gives 499.
    return {static_cast<int32_t>(base.width * scale), static_cast<int32_t>(base.height * scale)};
}

int32_t PanelWidthFor(int32_t wanted, int32_t windowWidth, bool pictureBeside) {
    // For example, a 1280-wide window with a picture allows at most 768, so a wanted 900 becomes
    // 768; max keeps the width at 1 or more even for a zero window.
    const int32_t most = pictureBeside ? windowWidth * 3 / 5 : windowWidth;
    return std::max(1, std::min(wanted, most));
}

int32_t PanelWidthBesidePicture(int32_t wanted, int32_t narrowest, int32_t windowWidth, int32_t imageWidth) {
    // For example, wanted 800, window 1000, image 640: 1440 does not fit, so the result is
    // min(800, max(320, 500)) = 500. The result never exceeds the wanted width.
    if (imageWidth <= 0 || wanted + imageWidth <= windowWidth) {
        return wanted;
    }
    return std::min(wanted, std::max(narrowest, windowWidth / 2));
}

ViewLayout LayoutForWindow(int32_t windowWidth, int32_t windowHeight, Size2i panel, Size2i image) {
    ViewLayout layout;
    layout.windowWidth = windowWidth;
    layout.windowHeight = windowHeight;
    layout.imageAreaWidth = windowWidth - panel.width;
    // A camera that has not delivered a size yet has no image area.
    layout.imageAreaHeight =
        image.width > 0 ? static_cast<int32_t>(int64_t{image.height} * layout.imageAreaWidth / image.width) : 0;
    // A picture taller than the window for that width (a 4:3 camera beside a
    // narrow panel) is fitted to the window's height instead.
    if (image.height > 0 && windowHeight > 0 && layout.imageAreaHeight > windowHeight) {
        layout.imageAreaHeight = windowHeight;
        layout.imageAreaWidth = static_cast<int32_t>(int64_t{image.width} * windowHeight / image.height);
    }
    // The image area starts at the panel's right edge, at the top.
    layout.imageArea = {panel.width, 0, layout.imageAreaWidth, layout.imageAreaHeight};
    return layout;
}

ViewLayout FitWindowToImage(Size2i panel, Size2i image, Size2i screen) {
    const int32_t windowWidth = std::min(image.width + panel.width, screen.width);
    // The window is at least as tall as the panel, even for a shorter image, unless the screen is
    // shorter.
    const int32_t windowHeight = std::min(std::max(panel.height, image.height), screen.height);
    return LayoutForWindow(windowWidth, windowHeight, panel, image);
}

std::vector<Rect2i> AreaAround(const Rect2i& window, const Rect2i& area) {
    const int32_t left = std::max(window.x, area.x);
    const int32_t top = std::max(window.y, area.y);
    const int32_t right = std::min(window.x + window.width, area.x + area.width);
    const int32_t bottom = std::min(window.y + window.height, area.y + area.height);
    // When the two do not overlap, the whole window is the one part.
    if (right <= left || bottom <= top) {
        return {window};
    }
    const int32_t windowRight = window.x + window.width;
    const int32_t windowBottom = window.y + window.height;
    // The top and bottom bands span the full width, while the left and right bands take only the
    // overlap's height, so no two parts overlap.
    const Rect2i parts[4] = {{window.x, window.y, window.width, top - window.y},
                             {window.x, bottom, window.width, windowBottom - bottom},
                             {window.x, top, left - window.x, bottom - top},
                             {right, top, windowRight - right, bottom - top}};
    std::vector<Rect2i> around;
    for (const Rect2i& part : parts) {
        if (part.width > 0 && part.height > 0) {
            around.push_back(part);
        }
    }
    return around;
}

Matrix4f ProjectionFromTangents(float upTan, float downTan, float leftTan, float rightTan, float nearClip,
                                float farClip) {
    // Maps the tangent span to clip range 2; symmetric tangents of 1 and 1 give a scale of 1.
    const float sx = 2.0f / (leftTan + rightTan);
    const float sy = 2.0f / (upTan + downTan);
    const float n = nearClip;
    const float f = farClip;
    Matrix4f m;
    m.M[0][0] = sx;
    // A non-zero offset shifts the frustum when the left and right tangents differ.
    m.M[0][2] = (rightTan - leftTan) * sx / 2.0f;
    m.M[1][1] = sy;
    m.M[1][2] = (upTan - downTan) * sy / 2.0f;
    // Depth over w is 0 at z = -n and 1 at z = -f; at z = -f the row gives (-f*f + f*n)/(n - f) =
    // f, and w = f.
    m.M[2][2] = f / (n - f);
    m.M[2][3] = f * n / (n - f);
    // w = -z because the camera looks along -z.
    m.M[3][2] = -1.0f;
    m.M[3][3] = 0.0f;
    return m;
}

}  // namespace KST
