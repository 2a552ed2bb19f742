/*
 * TouchedBlock makes zeroed memory whose pages are already written. PictureMemory, as a
 * cv::MatAllocator, lends that one block to one matrix at a time and gives every other request
 * ordinary memory. Each loan holds a shared_ptr to its block, so a block replaced by Adopt lives
 * until its picture is released. The block, loan flag and counters all sit behind one mutex.
 */
#include "calibration/picture_memory.h"

#include <cstring>

namespace KST::Calibration {

TouchedBlock TouchedBlock::Make(size_t bytes) {
    TouchedBlock block;
    if (bytes == 0) {
        return block;
    }
    // fastMalloc is paired with fastFree through the deleter.
    block.data.reset(static_cast<uint8_t*>(cv::fastMalloc(bytes)), [](uint8_t* p) { cv::fastFree(p); });
    // Writing every byte makes the kernel provide every page now rather than on first use.
    std::memset(block.data.get(), 0, bytes);
    block.bytes = bytes;
    return block;
}

size_t TouchedBlock::ForFrames(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // The sizes are widened to size_t before multiplying, so large frames do not overflow int;
    // 1920x1080 gives 8,294,400 bytes.
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4u;
}

void PictureMemory::Adopt(TouchedBlock block) {
    std::lock_guard<std::mutex> lock(mutex_);
    block_ = std::move(block);
    // The new block starts unlent; a picture still in the old block cannot clear this flag,
    // because deallocate compares block pointers.
    blockLent_ = false;
}

size_t PictureMemory::BlockBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return block_.bytes;
}

uint64_t PictureMemory::Lent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lent_;
}

uint64_t PictureMemory::Missed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return missed_;
}

cv::UMatData* PictureMemory::allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                                      cv::AccessFlag flags, cv::UMatUsageFlags usageFlags) const {
    cv::MatAllocator* const ordinary = cv::Mat::getStdAllocator();
    // Memory the caller supplies, or no step array to fill, goes to OpenCV's standard allocator.
    if (data != nullptr || step == nullptr) {
        // Memory of the caller's own, or a layout this does not lay out.
        return ordinary->allocate(dims, sizes, type, data, step, flags, usageFlags);
    }
    // Rows packed, as ordinary memory would have them.
    size_t total = CV_ELEM_SIZE(type);
    // Packed strides from the last dimension up: 1080x1920 CV_8UC4 gives step[1] = 4, step[0] =
    // 7680 and a total of 8,294,400.
    for (int i = dims - 1; i >= 0; --i) {
        step[i] = total;
        total *= static_cast<size_t>(sizes[i]);
    }
    std::shared_ptr<uint8_t> block;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One loan at a time; a request while lent, or one too large, counts as missed.
        if (blockLent_ || total > block_.bytes) {
            ++missed_;
        } else {
            blockLent_ = true;
            ++lent_;
            block = block_.data;
        }
    }
    if (!block) {
        // The fallback runs outside the lock.
        return ordinary->allocate(dims, sizes, type, nullptr, step, flags, usageFlags);
    }
    // Constructing with this makes OpenCV route the release to this allocator's deallocate.
    auto* u = new cv::UMatData(this);
    u->data = u->origdata = block.get();
    u->size = total;
    // The picture holds its block: a block replaced meanwhile lives on until
    // the picture lets go of it.
    u->userdata = new std::shared_ptr<uint8_t>(std::move(block));
    return u;
}

bool PictureMemory::allocate(cv::UMatData* data, cv::AccessFlag /*accessFlags*/,
                             cv::UMatUsageFlags /*usageFlags*/) const {
    // The memory already exists on the host, so this only reports whether there is data.
    return data != nullptr;
}

void PictureMemory::deallocate(cv::UMatData* u) const {
    if (u == nullptr) {
        return;
    }
    auto* held = static_cast<std::shared_ptr<uint8_t>*>(u->userdata);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only a picture in the current block ends the loan; one from a replaced block leaves the
        // current loan alone.
        if (held != nullptr && held->get() == block_.data.get()) {
            blockLent_ = false;
        }
    }
    // Dropping this reference frees a replaced block when it was the last one.
    delete held;
    u->userdata = nullptr;
    u->data = u->origdata = nullptr;
    delete u;
}

}  // namespace KST::Calibration
