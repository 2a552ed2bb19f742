#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "capture/frame_size.h"
#include "capture/jpeg_codec.h"
#include "capture/video_mode.h"

namespace KST {

// Turns the samples of one streaming device (one format, one size) into 8-bit
// BGR frames, top row first, on the device's thread: BGR24 rows are copied,
// YUYV and NV12 converted, MJPEG decoded. A sample too short for its format
// and size, or a picture that does not decode, fails with the reason.
class SampleDecoder {
  public:
    SampleDecoder(SampleFormat format, FrameSize size);

    SampleFormat format() const { return format_; }
    FrameSize size() const { return size_; }

    // `stride` is the distance of two rows (of the Y plane for NV12) and is
    // ignored for MJPEG. `out_bgr` is CV_8UC3 of size(); when it is already, its
    // buffer is written in place.
    bool Decode(const uint8_t* data, size_t bytes, size_t stride, cv::Mat* out_bgr, std::string* out_error);

  private:
    const SampleFormat format_;
    const FrameSize size_;
    JpegDecoder jpeg_;
};

}  // namespace KST
