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

  private:
    // Three-byte frames are expanded into the texture's upload memory, four-byte
    // images (the stereo camera, the chroma preview) copied there.
    void UploadFrame();
    // The chroma preview (made here) or the four-byte frame; null when there is none.
    const uint8_t* FourChannelPixels();

    ToolData& data;
    CalibrationBackend& calibration;
    KstPlatform::PlatformCore* platform = nullptr;
    ViewRenderer* renderer = nullptr;
};

}  // namespace KST
