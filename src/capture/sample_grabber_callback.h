#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "capture/frame_pool.h"
#include "capture/sample_decoder.h"
#include "capture/video_mode.h"
#include "common/camera_frame.h"

namespace KST {

// The newest-frame slot of a capture device, between the device's streaming
// thread (which offers samples) and the tool's thread (which takes frames).
//
// Each sample is turned once, top row first, into BGR in a frame of the
// device's pool (copied, converted or decoded after its format, SampleDecoder)
// and published as an immutable KST::CameraFrame. At most one frame waits, and
// it is always the newest: a sample that lands while the previous frame is
// unread replaces it (the replaced one counts as dropped). Each frame is stamped
// on the monotonic clock the moment it lands, so a reader that comes late still
// learns when the frame arrived and can match it against tracking data by that
// time. A reader never sees a half-written frame.
//
// While the window shows the frames smaller than they are (SetShownSize), a
// sample is turned into the smaller picture only (`shown`, made directly at
// 1/2, 1/4 or 1/8 of the size), and the frame keeps the sample: the whole
// picture is made when a reader first asks for it (CameraFrame::Full), once.
// BGR24 frames, which cost a copy either way, keep their whole picture too.
class SampleGrabberCallback {
  public:
    SampleGrabberCallback(int32_t width, int32_t height, SampleFormat format = SampleFormat::Bgr24);

    SampleGrabberCallback(const SampleGrabberCallback&) = delete;
    SampleGrabberCallback& operator=(const SampleGrabberCallback&) = delete;

    using Clock = std::chrono::steady_clock;

    // Streaming thread: offers one sample in the callback's format (for BGR24:
    // top-first rows, each `stride` bytes apart, 3 bytes per pixel in blue,
    // green, red order), stamped now. Returns whether it was taken; a sample
    // that does not decode (for BGR24: whose byte size is not stride × height)
    // is refused with a log line and counted as failed. An unread previous
    // frame is replaced.
    bool OnSample(const uint8_t* data, size_t bytes, size_t stride);
    // The same with the arrival time given (the stamp is taken before the copy).
    bool OnSample(const uint8_t* data, size_t bytes, size_t stride, Clock::time_point arrival);

    // The size the window shows the frames at (0 x 0: unknown, whole frames
    // only). Any thread; applies from the next sample on.
    void SetShownSize(FrameSize shown);

    // Whether a frame arrived since the last copy. Never waits. Every call counts
    // up the freeze counter, which each taken sample resets to 1.
    bool IsFrameNew();

    // Waits at most `timeout` for a frame and takes it out of the slot; null on
    // time-out.
    KST::FramePtr TakeFrame(std::chrono::milliseconds timeout);

    // Takes the frame as TakeFrame does and copies it into `out_pixels` (width ×
    // height × 3 bytes, no gaps), top row first when `flipRows` (bottom row first
    // otherwise), and, when asked, gives its arrival time. Returns false on
    // time-out and leaves the outputs alone.
    bool CopyFrame(uint8_t* out_pixels, bool swapRedBlue, bool flipRows, std::chrono::milliseconds timeout,
                   Clock::time_point* out_arrival = nullptr);

    // Frames taken since creation, those of them replaced before anyone read
    // them, and samples refused because they did not decode.
    struct Counts {
        uint64_t arrived = 0;
        uint64_t dropped = 0;
        uint64_t failed = 0;
    };
    Counts counts() const;

    int32_t freezeCount() const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

  private:
    // Turns one sample into the frame's pictures; false with the reason.
    bool Fill(const uint8_t* data, size_t bytes, size_t stride, KST::CameraFrame* out_frame, std::string* out_error);

    const int32_t width_;
    const int32_t height_;
    FramePool pool_;
    SampleDecoder decoder_;  // used on the streaming thread only
    // Makes the whole pictures that readers ask for, on their threads.
    std::shared_ptr<const SampleDeveloper> developer_;
    std::atomic<uint64_t> shownSize_{0};
    uint64_t failuresSinceLogged_ = 0;

    mutable std::mutex lock_;
    std::condition_variable frameEvent_;
    KST::FramePtr waiting_;  // the newest unread frame
    bool newFrame_ = false;
    int32_t freezeCount_ = 0;
    Counts counts_;
};

// Copies a three-byte frame into a destination of the same size, optionally
// reversing the order of the rows and the byte order of each pixel.
void CopyBgrFrame(const uint8_t* source, uint8_t* out_destination, int32_t width, int32_t height, bool swapRedBlue,
                  bool reverseRows);

}  // namespace KST
