#pragma once

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sim/imaging/device_painter.h"
#include "sim/imaging/synthetic_imager.h"
#include "sim/world/world_state.h"

namespace KST {
namespace Sim {
class World;
}  // namespace Sim
}  // namespace KST

// The board's pose in the camera's OpenCV axes (x right, y down, z forward), for
// the imager. False when the board is hidden or the camera has no pose.
bool BoardPoseInCamera(const KST::Sim::WorldState& state, KST::SimImaging::BoardPose* out_pose);

// The tracked devices as the camera sees them (those connected; not the one
// that carries the camera).
std::vector<KST::SimImaging::DeviceShape> DeviceShapesInCamera(const KST::Sim::WorldState& state);

// The plain green of the backdrop for keying (b, g, r): the key colour the tool starts with.
const cv::Scalar kGreenBackdrop(0, 255, 0);

// The world's true camera, with its intrinsics scaled to another image size.
KST::SimImaging::CameraModel ScaledCameraModel(const KST::Sim::CameraTruth& truth, cv::Size size);

// Renders what the simulated world's camera sees, at a chosen image size: the
// calibration board through the true lens model, at the board pose the scenario
// or the control socket sets, and the tracked devices as solid shapes, on a
// grey background or the green backdrop.
class SceneView {
  public:
    explicit SceneView(cv::Size size);

    // Connects to the process's world; false with a reason when its scenario
    // cannot be read.
    bool Connect(std::string* out_error);
    // The world as it is now, and as it was at a time on the monotonic clock.
    KST::Sim::WorldState Snapshot() const;
    KST::Sim::WorldState StateAt(double time) const;
    // One 8-bit BGR frame of the view's size, top row first, of the world now or
    // of a state taken earlier.
    void Render(cv::Mat* out_image);
    void Render(const KST::Sim::WorldState& state, cv::Mat* out_image);
    // The true camera's frame rate.
    double FramesPerSecond() const;
    // Tells the world that a frame showing the moment `exposed` lands at
    // `landed` (monotonic seconds), for tests that judge a latency measurement.
    void RecordFrame(double exposed, double landed);

  private:
    cv::Size size_;
    KST::Sim::World* world_ = nullptr;  // the process's world
    KST::SimImaging::CameraModel model_;
    std::unique_ptr<KST::SimImaging::SyntheticImager> imager_;
    cv::Mat background_;           // devices behind the board, kept between frames
    uint64_t framesRendered_ = 0;  // each frame's noise is a draw of its own
};
