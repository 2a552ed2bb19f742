/*
 * Takes a device's samples on its thread and hands the newest one to a reader as a pooled
 * CameraFrame. OnSample fills a pooled frame outside the lock, then under lock_ replaces any
 * unread frame, updates the counts and signals frameEvent_; TakeFrame waits for that signal and
 * takes the frame. When a smaller picture is enough for the screen, Fill makes only that picture
 * and keeps the raw sample with a shared developer, so the whole picture can be decoded later on a
 * reader's thread. The shown size travels as one packed atomic, read without the lock for each
 * sample.
 */
#include "capture/sample_grabber_callback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace KST {

namespace {

// A camera that keeps sending damaged pictures would fill the log at its
// frame rate: after the first failure one line per this many.
constexpr uint64_t kFailuresPerLogLine = 100;

// The whole pictures of one device's frames, made from their kept samples on
// the readers' threads with a decoder of its own.
class DeviceSampleDeveloper : public SampleDeveloper {
  public:
    // The developer has a decoder of its own, so it never shares scratch buffers with the
    // callback's decoder_ on the device thread.
    DeviceSampleDeveloper(SampleFormat format, FrameSize size) : decoder_(format, size) {}

    bool Develop(const std::vector<uint8_t>& sample, size_t stride, cv::Mat* out_pixels) const override {
        // Readers may develop at once through the one shared developer, and the decoder's buffers
        // are not safe to share; `mutable` lets a const Develop use them.
        std::lock_guard<std::mutex> guard(lock_);
        std::string error;
        if (decoder_.Decode(sample.data(), sample.size(), stride, out_pixels, &error)) {
            return true;
        }
        std::printf("ERROR: SampleCB() - a frame's whole picture failed: %s\n", error.c_str());
        return false;
    }

  private:
    mutable std::mutex lock_;
    mutable SampleDecoder decoder_;
};

}  // namespace

// Pool frames are allocated at the full size, and one developer is shared by every frame.
SampleGrabberCallback::SampleGrabberCallback(int32_t width, int32_t height, SampleFormat format)
    : width_(width),
      height_(height),
      pool_(height, width, CV_8UC3),
      decoder_(format, FrameSize{width, height}),
      developer_(std::make_shared<DeviceSampleDeveloper>(format, FrameSize{width, height})) {}

void SampleGrabberCallback::SetShownSize(FrameSize shown) {
    // Width goes in the high 32 bits and height in the low, with negatives clamped to 0, so one
    // store keeps the pair consistent: 640 x 360 packs to 0x0000028000000168.
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(std::max(shown.width, 0))) << 32) |
                            static_cast<uint32_t>(std::max(shown.height, 0));
    shownSize_.store(packed, std::memory_order_relaxed);
}

bool SampleGrabberCallback::Fill(const uint8_t* data, size_t bytes, size_t stride, KST::CameraFrame* out_frame,
                                 std::string* out_error) {
    const uint64_t packed = shownSize_.load(std::memory_order_relaxed);
    const FrameSize shown{static_cast<int32_t>(packed >> 32), static_cast<int32_t>(packed & 0xffffffffu)};
    // A zero width or height gives 1, meaning the whole picture.
    const int denominator = decoder_.ShownDenominator(shown);
    out_frame->fullSize = cv::Size(width_, height_);
    if (denominator == 1) {
        // Releasing `shown` keeps a pooled frame from carrying an old small picture.
        out_frame->shown.release();
        return decoder_.Decode(data, bytes, stride, &out_frame->pixels, out_error);
    }
    if (decoder_.format() == SampleFormat::Bgr24) {
        // For BGR24 both pictures are made from the sample now, with no kept sample.
        return decoder_.Decode(data, bytes, stride, &out_frame->pixels, out_error) &&
               decoder_.DecodeScaled(data, bytes, stride, denominator, &out_frame->shown, out_error);
    }
    if (!decoder_.DecodeScaled(data, bytes, stride, denominator, &out_frame->shown, out_error)) {
        return false;
    }
    // Nobody reads a stale whole picture: it is Full()'s to make.
    out_frame->pixels.release();
    // The bytes are copied into the frame with their stride, so the developer can make the whole
    // picture from them later.
    out_frame->sample.assign(data, data + bytes);
    out_frame->sampleStride = stride;
    out_frame->developer = developer_;
    return true;
}

bool SampleGrabberCallback::OnSample(const uint8_t* data, size_t bytes, size_t stride) {
    return OnSample(data, bytes, stride, Clock::now());
}

bool SampleGrabberCallback::OnSample(const uint8_t* data, size_t bytes, size_t stride, Clock::time_point arrival) {
    // The one pass over the sample (copy, conversion or decode), made outside
    // the lock: the reader takes published frames meanwhile.
    std::shared_ptr<KST::CameraFrame> frame = pool_.Acquire();
    std::string error;
    if (!Fill(data, bytes, stride, frame.get(), &error)) {
        uint64_t failed;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Counted under the lock because counts() reads it from other threads.
            failed = ++counts_.failed;
        }
        // The post-increment logs the 1st, 101st, 201st… failure of a run; a success resets the
        // run so the next failure logs again.
        if (failuresSinceLogged_++ % kFailuresPerLogLine == 0) {
            std::printf("ERROR: SampleCB() - frame %llu dropped: %s\n", static_cast<unsigned long long>(failed),
                        error.c_str());
        }
        return false;
    }
    failuresSinceLogged_ = 0;
    frame->arrival = arrival;
    KST::FramePtr replaced;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The newest frame wins: the unread one is replaced, and counted as dropped.
        if (waiting_) {
            // An unread frame already waiting is about to be replaced, so it counts as dropped.
            ++counts_.dropped;
        }
        ++counts_.arrived;
        // Sequence numbers start at 1 and equal the arrival count.
        frame->sequence = counts_.arrived;
        replaced = std::move(waiting_);
        waiting_ = std::move(frame);
        newFrame_ = true;
        // IsFrameNew increments this, so it counts the polls since the last frame.
        freezeCount_ = 1;
    }
    // Notified after the lock is released, so a woken reader does not block on it at once.
    frameEvent_.notify_all();
    // `replaced` goes back to the pool here, outside the lock.
    return true;
}

bool SampleGrabberCallback::IsFrameNew() {
    std::lock_guard<std::mutex> guard(lock_);
    ++freezeCount_;
    return newFrame_;
}

KST::FramePtr SampleGrabberCallback::TakeFrame(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate covers spurious wakeups; on a timeout with no frame the result is null.
    if (!frameEvent_.wait_for(guard, timeout, [this] { return waiting_ != nullptr; })) {
        return nullptr;
    }
    newFrame_ = false;
    // `waiting_` is left empty, so the next OnSample does not count a drop.
    return std::move(waiting_);
}

bool SampleGrabberCallback::CopyFrame(uint8_t* out_pixels, bool swapRedBlue, bool flipRows,
                                      std::chrono::milliseconds timeout, Clock::time_point* out_arrival) {
    const KST::FramePtr frame = TakeFrame(timeout);
    if (!frame) {
        return false;
    }
    const cv::Mat& pixels = frame->Full();
    // An empty whole picture ends the copy with false.
    if (pixels.empty()) {
        return false;
    }
    // The destination receives width_·height_·3 bytes; rows are reversed unless `flipRows` is set.
    CopyBgrFrame(pixels.data, out_pixels, width_, height_, swapRedBlue, !flipRows);
    if (out_arrival != nullptr) {
        *out_arrival = frame->arrival;
    }
    return true;
}

SampleGrabberCallback::Counts SampleGrabberCallback::counts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counts_;
}

int32_t SampleGrabberCallback::freezeCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return freezeCount_;
}

void CopyBgrFrame(const uint8_t* source, uint8_t* out_destination, int32_t width, int32_t height, bool swapRedBlue,
                  bool reverseRows) {
    // Both buffers are taken as packed rows of width·3 bytes with no padding.
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (swapRedBlue) {
        // OpenCV's vectorised conversion, then the row reversal in place.
        const cv::Mat from(height, width, CV_8UC3, const_cast<uint8_t*>(source));
        cv::Mat to(height, width, CV_8UC3, out_destination);
        // `to` wraps the destination at the matching size and type, so the conversion writes
        // straight into it.
        cv::cvtColor(from, to, cv::COLOR_BGR2RGB);
        if (reverseRows) {
            cv::flip(to, to, 0);
        }
        return;
    }
    if (!reverseRows) {
        std::memcpy(out_destination, source, rowBytes * static_cast<size_t>(height));
        return;
    }
    // Destination row r takes source row height − 1 − r.
    for (int32_t row = 0; row < height; ++row) {
        std::memcpy(out_destination + rowBytes * static_cast<size_t>(row),
                    source + rowBytes * static_cast<size_t>(height - 1 - row), rowBytes);
    }
}

}  // namespace KST
