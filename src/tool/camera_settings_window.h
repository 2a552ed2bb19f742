#pragma once

#include <functional>
#include <vector>

#include "capture/camera_control.h"

namespace KST {

// The "Camera Settings" window: the open camera's V4L2 controls, each with the
// widget its type calls for. The controls are read again while the window is
// open, since the driver changes them too (automatic exposure and white balance,
// one control switching another off, another program), but not on every pass:
// each read is a round of ioctls.
class CameraSettingsWindow {
  public:
    using ListControls = std::function<bool(std::vector<CameraControl>* out_controls)>;
    using SetControl = std::function<bool(uint32_t id, int32_t value)>;

    static constexpr double kRefreshSeconds = 0.5;

    CameraSettingsWindow(ListControls list, SetControl set) : list_(std::move(list)), set_(std::move(set)) {}

    // Reads the controls and opens the window; stays closed when there are none.
    void Open(double now);
    // Draws the window while it is open; `now` is in seconds. A read is skipped
    // while the user holds a widget, so a value being dragged is not replaced.
    void Draw(double now);
    void Close() { open_ = false; }
    // The controls the calibration holds (autofocus, focus, ...): marked as such.
    void SetHeld(std::vector<uint32_t> ids) { held_ = std::move(ids); }

    bool IsOpen() const { return open_; }
    const std::vector<CameraControl>& Controls() const { return controls_; }

  private:
    void Refresh(double now);
    void DrawControl(CameraControl& control);

    ListControls list_;
    SetControl set_;
    std::vector<CameraControl> controls_;
    std::vector<uint32_t> held_;
    double lastRead_ = 0.0;
    bool open_ = false;
};

}  // namespace KST
