#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>

namespace KST {

// One camera frame as its source published it: 8-bit pixels, top row first,
// blue, green, red (and alpha for four-byte sources), stamped with the moment
// it arrived and numbered in arrival order. Once published it is never written
// again: readers hold it through FramePtr, and whoever wants to draw on it
// makes a copy of their own.
struct CameraFrame {
    cv::Mat pixels;
    std::chrono::steady_clock::time_point arrival;
    uint64_t sequence = 0;
};

using FramePtr = std::shared_ptr<const CameraFrame>;

}  // namespace KST
