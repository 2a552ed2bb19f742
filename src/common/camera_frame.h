#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

namespace KST {

// Makes the whole picture of a frame from the sample its source kept (see
// CameraFrame::Full). Called on the reader's thread; may be shared by the
// frames of one source, so it serialises its own work.
class SampleDeveloper {
  public:
    virtual ~SampleDeveloper() = default;
    // Fills `out_pixels` (8-bit BGR of the camera's size, top row first) from
    // `sample` (rows `stride` bytes apart where the format has rows); false
    // when the sample does not decode.
    virtual bool Develop(const std::vector<uint8_t>& sample, size_t stride, cv::Mat* out_pixels) const = 0;
};

// One camera frame as its source published it: 8-bit pixels, top row first,
// blue, green, red (and alpha for four-byte sources), stamped with the moment
// it arrived and numbered in arrival order. Once published it is never written
// again: readers hold it through FramePtr, and whoever wants to draw on it
// makes a copy of their own.
//
// A source whose frames are shown smaller than they are can publish two
// pictures: `shown`, made at about the size the window shows, and the whole
// picture made only when someone reads it (Full()), from the sample it kept.
// The whole picture is then made once, on the first reader's thread, and kept.
struct CameraFrame {
    // The whole picture as the source made it; empty when it left it to
    // Full(). Readers call Full().
    cv::Mat pixels;
    // A picture for the screen, smaller than the whole one; empty when the
    // whole picture is what is shown.
    cv::Mat shown;
    // The sample the whole picture is made from on demand, and what makes it
    // (null when `pixels` already holds it).
    std::vector<uint8_t> sample;
    size_t sampleStride = 0;
    std::shared_ptr<const SampleDeveloper> developer;
    cv::Size fullSize;  // the whole picture's size while it is left to Full()
    std::chrono::steady_clock::time_point arrival;
    uint64_t sequence = 0;

    // The whole picture, made from the kept sample on the first call; empty
    // when the sample does not decode.
    const cv::Mat& Full() const {
        if (!developer) {
            return pixels;
        }
        std::lock_guard<std::mutex> guard(developLock_);
        if (!developTried_) {
            developTried_ = true;
            if (!developer->Develop(sample, sampleStride, &developed_)) {
                developed_.release();
            }
        }
        return developed_;
    }
    // What the screen shows of the frame.
    const cv::Mat& Shown() const { return shown.empty() ? Full() : shown; }
    // The size of the whole picture, without making it.
    cv::Size FullSize() const { return developer ? fullSize : pixels.size(); }

    // For the source, before it fills a recycled frame: the whole picture of
    // its last use is forgotten (its buffer kept for the next).
    void ForgetDeveloped() {
        std::lock_guard<std::mutex> guard(developLock_);
        developTried_ = false;
        developer.reset();
    }

  private:
    mutable std::mutex developLock_;
    mutable bool developTried_ = false;
    mutable cv::Mat developed_;
};

using FramePtr = std::shared_ptr<const CameraFrame>;

}  // namespace KST
