#pragma once

// Memory for the pictures drawn over camera frames (guidance, targets, the
// chroma preview), made ahead of the first of them.
//
// A fresh picture of a 1080p frame is 6-8 MB that the kernel hands out page
// by page on first touch: about 20 ms on the thread that draws the first
// picture, the tool's own. A PictureMemory lends one block, made and touched
// beforehand on a thread where waiting does no harm (the camera-opening
// worker), to the pictures made through it: set it as a cv::Mat's allocator
// and every create() that fits the block, whatever its size or type, lands
// in memory that is already there. What does not fit, or asks while the
// block is lent, gets ordinary memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>

namespace KST::Calibration {

// A block of memory whose every page has been written once.
struct TouchedBlock {
    // Makes and touches `bytes` of memory (none for 0). Any thread.
    static TouchedBlock Make(size_t bytes);
    // The largest picture drawn over a camera's frames: four bytes a pixel.
    static size_t ForFrames(int32_t width, int32_t height);

    std::shared_ptr<uint8_t> data;
    size_t bytes = 0;
};

class PictureMemory final : public cv::MatAllocator {
  public:
    // The block lent from now on. A picture still in the previous block keeps
    // it alive until the picture is released.
    void Adopt(TouchedBlock block);
    size_t BlockBytes() const;
    // Pictures made in the block so far, and those that got ordinary memory.
    uint64_t Lent() const;
    uint64_t Missed() const;

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usageFlags) const override;
    bool allocate(cv::UMatData* data, cv::AccessFlag accessFlags, cv::UMatUsageFlags usageFlags) const override;
    void deallocate(cv::UMatData* data) const override;

  private:
    mutable std::mutex mutex_;
    TouchedBlock block_;
    mutable bool blockLent_ = false;
    mutable uint64_t lent_ = 0;
    mutable uint64_t missed_ = 0;
};

}  // namespace KST::Calibration
