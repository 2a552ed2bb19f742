#pragma once

// Recordings of the calibration board made by the simulated world's imager
// from a scenario's true camera: a folder of pictures or a video in which the
// board is held still in one pose after another and moved in between.

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "sim/imaging/synthetic_imager.h"

namespace KST::Batch::Testing {

struct Truth {
    SimImaging::CameraModel camera;
    cv::Size size;
    SimImaging::BoardSpec board;
};

// The scenario's camera and board; fails the test when it cannot be read.
Truth ScenarioTruth(const std::string& path);

// Board poses a user would show: the guide rectangles' places and sizes,
// tilted by +-`tilt` radians about both axes in turn.
std::vector<SimImaging::BoardPose> RecordingPoses(const Truth& truth, double tilt);

cv::Mat RenderPose(const Truth& truth, const SimImaging::BoardPose& pose, uint64_t seed);

// One PNG per pose, named so that they sort in pose order.
void WriteImageFolder(const Truth& truth, const std::vector<SimImaging::BoardPose>& poses, const std::string& folder);

// Each pose held for `stillFrames`, then `movingFrames` on the way to the
// next (MJPEG in AVI, 30 frames a second).
void WriteVideo(const Truth& truth, const std::vector<SimImaging::BoardPose>& poses, const std::string& path,
                int stillFrames, int movingFrames);

}  // namespace KST::Batch::Testing
