/*
 * Recycles frame buffers of one fixed size and type. Acquire pops a spare frame or allocates a new
 * one, then hands it out in a shared_ptr whose deleter pushes it back into the spare list.
 * Deleters hold the spare list only weakly, so frames released after the pool is gone are simply
 * freed.
 */
#include "capture/frame_pool.h"

namespace KST {

FramePool::FramePool(int rows, int cols, int type)
    : rows_(rows), cols_(cols), type_(type), spare_(std::make_shared<Spare>()) {}

std::shared_ptr<KST::CameraFrame> FramePool::Acquire() {
    std::unique_ptr<KST::CameraFrame> frame;
    {
        std::lock_guard<std::mutex> guard(spare_->lock);
        if (!spare_->frames.empty()) {
            frame = std::move(spare_->frames.back());
            spare_->frames.pop_back();
        }
    }
    if (!frame) {
        frame = std::make_unique<KST::CameraFrame>();
        frame->pixels.create(rows_, cols_, type_);
    }
    // Reset because a recycled frame still carries the previous frame's sequence, arrival time and
    // developed state.
    frame->sequence = 0;
    frame->arrival = {};
    frame->ForgetDeveloped();
    // The last reader returns the buffer, whichever thread it runs on.
    std::weak_ptr<Spare> home = spare_;
    return std::shared_ptr<KST::CameraFrame>(frame.release(), [home](KST::CameraFrame* done) {
        std::unique_ptr<KST::CameraFrame> owned(done);
        if (const std::shared_ptr<Spare> spare = home.lock()) {
            std::lock_guard<std::mutex> guard(spare->lock);
            spare->frames.push_back(std::move(owned));
        }
    });
}

}  // namespace KST
