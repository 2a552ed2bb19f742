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
//
// A picture for the screen can be made at 1/2, 1/4 or 1/8 of the size
// directly: MJPEG through the JPEG decoder's scaled decode (DCT scaling),
// YUYV and NV12 by converting every 2nd, 4th or 8th pixel of every 2nd, 4th or
// 8th row, BGR24 by taking those pixels.
class SampleDecoder {
  public:
    SampleDecoder(SampleFormat format, FrameSize size);

    SampleFormat format() const { return format_; }
    FrameSize size() const { return size_; }

    // `stride` is the distance of two rows (of the Y plane for NV12) and is
    // ignored for MJPEG. `out_bgr` is CV_8UC3 of size(); when it is already, its
    // buffer is written in place.
    bool Decode(const uint8_t* data, size_t bytes, size_t stride, cv::Mat* out_bgr, std::string* out_error);
    // The same at 1 / `denominator` of the size (one of ShownDenominator's
    // answers; any other is taken as 1): `out_bgr` becomes CV_8UC3 of ScaledSize(denominator).
    bool DecodeScaled(const uint8_t* data, size_t bytes, size_t stride, int denominator, cv::Mat* out_bgr,
                      std::string* out_error);

    // The smallest fraction of the frame (1 / 1, 2, 4 or 8) that still covers
    // a picture shown in `shown` pixels, of those this format can make
    // directly; 1 when nothing is shown or the whole frame is needed.
    int ShownDenominator(FrameSize shown) const;
    FrameSize ScaledSize(int denominator) const;

    // Whether a picture of 1 / `denominator` can be made directly (no resize).
    bool MakesDirectly(int denominator) const;

  private:
    const SampleFormat format_;
    const FrameSize size_;
    JpegDecoder jpeg_;
    // The pixels a scaled conversion picks, before they are converted.
    cv::Mat picked_[2];
};

}  // namespace KST
