#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "common/camera_frame.h"

namespace KST {

// The pixel buffers of one source's frames. A frame handed out is the
// producer's to fill until it publishes it; when the last reader lets go, its
// buffer comes back here for the next frame, so a running camera stops
// allocating once as many frames are in flight as the readers keep.
class FramePool {
  public:
    // Frames of rows × cols pixels of OpenCV type `type`.
    FramePool(int rows, int cols, int type);

    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // A writable frame, recycled when one is free. Frames may outlive the pool.
    std::shared_ptr<KST::CameraFrame> Acquire();

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int type() const { return type_; }

  private:
    struct Spare {
        std::mutex lock;
        std::vector<std::unique_ptr<KST::CameraFrame>> frames;
    };

    const int rows_;
    const int cols_;
    const int type_;
    std::shared_ptr<Spare> spare_;
};

}  // namespace KST
