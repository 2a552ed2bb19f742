#pragma once

// The board search over a whole recording, on several threads: the caller's
// thread decodes frames while `workers` threads each search one frame at a
// time. Every frame is searched (unlike the window's search, which drops
// frames it cannot keep up with).

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "batch/frame_reader.h"
#include "calibration/board_search.h"

namespace KST::Batch {

struct FrameDetection {
    int32_t index = 0;
    double time = 0.0;
    std::string name;
    cv::Size imageSize;
    bool found = false;
    std::vector<cv::Point2f> points;  // the board's points, refined, in frame pixels
    double sharpness = 0.0;           // BoardSharpness of a found board
};

struct DetectionProgress {
    int32_t read = 0;      // frames decoded so far
    int32_t searched = 0;  // frames searched so far
    int32_t found = 0;     // frames that showed the whole board
    int32_t expected = 0;  // frames in the recording, 0 when not known
};

using DetectionProgressReport = std::function<void(const DetectionProgress&)>;

// Searches every frame of `reader` for the board. Results come in frame
// order. OpenCV's own threads are held at one meanwhile: the workers already
// fill the cores. `progress`, when given, is called on the caller's thread.
std::vector<FrameDetection> DetectInAllFrames(FrameReader& reader, int32_t pattern, cv::Size boardSize, int32_t workers,
                                              const DetectionProgressReport& progress = nullptr,
                                              const Calibration::BoardDetector& detector = Calibration::DetectBoard);

// One worker per core the machine reports (at least one).
int32_t DefaultWorkerCount();

}  // namespace KST::Batch
