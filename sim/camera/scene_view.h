#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <utility>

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

// The world's true camera, with its intrinsics scaled to another image size.
KST::SimImaging::CameraModel ScaledCameraModel(const KST::Sim::CameraTruth& truth, cv::Size size);

// Renders what the simulated world's camera sees, at a chosen image size: the
// calibration board through the true lens model, at the board pose the scenario
// or the control socket sets, on a grey background.
class SceneView {
  public:
    explicit SceneView(cv::Size size);

    // Connects to the process's world; false with a reason when its scenario
    // cannot be read.
    bool Connect(std::string* out_error);
    // The world as it is now.
    KST::Sim::WorldState Snapshot() const;
    // One 8-bit BGR frame of the view's size, top row first, of the world now or
    // of a state taken earlier.
    void Render(cv::Mat* out_image);
    void Render(const KST::Sim::WorldState& state, cv::Mat* out_image);
    // The true camera's frame rate.
    double FramesPerSecond() const;

  private:
    cv::Size size_;
    KST::Sim::World* world_ = nullptr;  // the process's world
    KST::SimImaging::CameraModel model_;
    std::unique_ptr<KST::SimImaging::SyntheticImager> imager_;
};

// Recent states of the world, so that a frame can show the world as it was when
// the frame was exposed: the camera's latency before it arrives.
class WorldHistory {
  public:
    // Keeps states this long (seconds) behind the newest.
    explicit WorldHistory(double keepSeconds = 2.0) : keepSeconds_(keepSeconds) {}

    void Add(double time, KST::Sim::WorldState state);
    // The newest state taken at or before `time`; the oldest one kept when all
    // are newer. Needs at least one state.
    const KST::Sim::WorldState& AsOf(double time) const;
    size_t size() const { return states_.size(); }

  private:
    double keepSeconds_;
    std::deque<std::pair<double, KST::Sim::WorldState>> states_;
};
