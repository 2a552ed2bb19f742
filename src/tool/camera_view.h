#pragma once

#include "platform/platform_core.h"
#include "tool/tool_backends.h"
#include "tool/tool_data.h"
#include "tool/view_renderer.h"

namespace KST {

// Window layout and the per-frame path of the camera image to the screen.
class CameraView {
public:
    CameraView(ToolData& data, CalibrationBackend& calibration);

    void SetPlatform(KstPlatform::PlatformCore* platform) { this->platform = platform; }
    void SetRenderer(ViewRenderer* renderer) { this->renderer = renderer; }

    // Sizes the window to show the whole image beside the panel, within the screen.
    void FitWindowToImage();
    // Places the image area in the current window and resizes the device.
    void ApplyLayout();
    // The overlay projection from the current field-of-view tangents.
    void RebuildProjection();

    // When a new frame arrived: matches it to the pose history, mirrors it if
    // asked, and uploads it (the chroma preview in Chroma Key mode). Then draws
    // the camera texture into the image area.
    void UploadAndDrawFrame();

    // The four-byte pixels of the current frame, or null when there are none.
    const uint8_t* PrepareFramePixels();

private:
    void UploadPixels(const uint8_t* pixels);

    ToolData& data;
    CalibrationBackend& calibration;
    KstPlatform::PlatformCore* platform = nullptr;
    ViewRenderer* renderer = nullptr;
};

}  // namespace KST
