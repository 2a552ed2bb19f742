#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/frame_size.h"

namespace KST {

// Decodes the JPEG pictures of a motion-JPEG camera into BGR, whole or at a
// fraction of their size (the decoder's own scaling: cheaper than a full
// decode and a resize). One object per thread.
class JpegDecoder {
  public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The size of a picture of `size` decoded at 1 / `denominator` (1, 2, 4 or 8).
    static FrameSize ScaledSize(FrameSize size, int denominator);

    // Decodes `bytes` of `data`, a picture that must be `expected` in size, at
    // 1 / `denominator` into `out_bgr` (CV_8UC3 of ScaledSize(expected,
    // denominator), reallocated when it is not). A picture that is not a JPEG,
    // is of another size, or is damaged anywhere (even where the library would
    // fill in the rest) fails with the reason in `out_error`; `out_bgr` then
    // holds no meaningful picture.
    bool Decode(const uint8_t* data, size_t bytes, FrameSize expected, int denominator, cv::Mat* out_bgr,
                std::string* out_error);

  private:
    void Reset();

    void* handle_;
};

// Compresses BGR frames into JPEG with 4:2:2 chroma, as cameras send them.
class JpegEncoder {
  public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // `bgr` is CV_8UC3; `quality` 1..100. The compressed bytes replace `out_bytes`.
    bool Encode(const cv::Mat& bgr, int quality, std::vector<uint8_t>* out_bytes);

  private:
    void* handle_;
};

}  // namespace KST
