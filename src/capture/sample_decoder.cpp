/*
 * Turns one device's raw samples into BGR frames, either whole or at 1/2, 1/4 or 1/8 of the size.
 * DecodeScaled is the single path. It checks the size and the buffer, falls back to full size when
 * MakesDirectly rejects the denominator, and sends MJPEG to the JPEG decoder. Any other format is
 * checked for stride and length, then copied, resized, or picked into picked_ and converted with
 * OpenCV. ShownDenominator only proposes denominators that pass MakesDirectly. Because picked_ and
 * the JPEG decoder are reused between calls, one object must not decode on two threads at once.
 */
#include "capture/sample_decoder.h"

#include <cstring>
#include <opencv2/imgproc.hpp>

namespace KST {

namespace {

// Returns true and writes the reason when the sample is short; for example 1000 bytes against 1200
// needed gives "a YUYV sample of 1000 bytes where 1200 are needed".
bool TooShort(const char* what, size_t bytes, size_t needed, std::string* out_error) {
    if (bytes >= needed) {
        return false;
    }
    *out_error = std::string("a ") + what + " sample of " + std::to_string(bytes) + " bytes where " +
                 std::to_string(needed) + " are needed";
    return true;
}

// Every `step`-th pixel of every `step`-th row of a YUYV picture, as a YUYV
// picture of 1 / `step` of the size: each pair of output pixels takes the
// luma of two input pixels `step` apart and the chroma of the first one's pair.
void PickYuyv(const uint8_t* data, size_t stride, int step, cv::Mat* out_yuyv) {
    // Output pixels 2k and 2k+1 come from input pixels 2k·step and 2k·step+step. The second of
    // these lies step·2 bytes past `first`, which is half·4 because step is even: for step 4 it is
    // 8 bytes on.
    const size_t half = static_cast<size_t>(step) / 2;
    const int pairs = out_yuyv->cols / 2;
    for (int row = 0; row < out_yuyv->rows; ++row) {
        // Skips step − 1 input rows for each output row.
        const uint8_t* in = data + stride * static_cast<size_t>(row) * static_cast<size_t>(step);
        uint8_t* out = out_yuyv->ptr(row);
        // One pair at a time as a 32-bit word (Y0 U Y1 V, little-endian): the
        // first pair with its second luma replaced by the luma `step` pixels on.
        for (int k = 0; k < pairs; ++k) {
            const size_t first = static_cast<size_t>(k) * static_cast<size_t>(step) * 4;
            uint32_t pair;
            std::memcpy(&pair, in + first, 4);
            const uint32_t luma = in[first + half * 4];
            // The mask clears byte 2, the second luma in little-endian order, and keeps Y0, U and
            // V.
            pair = (pair & 0xFF00FFFFu) | (luma << 16);
            std::memcpy(out + static_cast<size_t>(k) * 4, &pair, 4);
        }
    }
}

// The same for the two planes of NV12: luma every `step`-th pixel and row,
// chroma pairs every `step`-th pair of every `step`-th chroma row.
void PickNv12(const uint8_t* luma, const uint8_t* chroma, size_t stride, int step, cv::Mat* out_luma,
              cv::Mat* out_chroma) {
    const size_t s = static_cast<size_t>(step);
    for (int row = 0; row < out_luma->rows; ++row) {
        const uint8_t* in = luma + stride * static_cast<size_t>(row) * s;
        uint8_t* out = out_luma->ptr(row);
        for (int x = 0; x < out_luma->cols; ++x) {
            out[x] = in[static_cast<size_t>(x) * s];
        }
    }
    for (int row = 0; row < out_chroma->rows; ++row) {
        // NV12 chroma rows are also `stride` apart, and each covers two luma rows, so output
        // chroma row r comes from chroma row r·step, matching output luma row 2r taken from luma
        // row 2r·step.
        const uint8_t* in = chroma + stride * static_cast<size_t>(row) * s;
        uint8_t* out = out_chroma->ptr(row);
        for (int k = 0; k < out_chroma->cols; ++k) {
            // Chroma pair k·step, its U byte and then its V byte.
            out[2 * k] = in[static_cast<size_t>(k) * s * 2];
            out[2 * k + 1] = in[static_cast<size_t>(k) * s * 2 + 1];
        }
    }
}

}  // namespace

SampleDecoder::SampleDecoder(SampleFormat format, FrameSize size) : format_(format), size_(size) {}

FrameSize SampleDecoder::ScaledSize(int denominator) const {
    if (format_ == SampleFormat::Mjpeg) {
        // MJPEG uses the decoder's rounding of the fraction.
        return JpegDecoder::ScaledSize(size_, denominator);
    }
    // Raw formats divide and truncate, so 1280 x 720 at 8 gives 160 x 90.
    return FrameSize{size_.width / denominator, size_.height / denominator};
}

// Tries 8, then 4, then 2; the first that still covers `shown` wins. For 1920 x 1080 shown in 500
// x 300, /8 (240 x 135) and /4 (480 x 270) are too small, so the answer is 2.
int SampleDecoder::ShownDenominator(FrameSize shown) const {
    if (shown.width <= 0 || shown.height <= 0) {
        return 1;
    }
    for (int denominator = 8; denominator > 1; denominator /= 2) {
        const FrameSize scaled = ScaledSize(denominator);
        if (MakesDirectly(denominator) && scaled.width >= shown.width && scaled.height >= shown.height) {
            return denominator;
        }
    }
    return 1;
}

bool SampleDecoder::MakesDirectly(int denominator) const {
    // Any other denominator is refused, so DecodeScaled falls back to 1.
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
        return false;
    }
    // A frame smaller than the fraction has no picture at it.
    const FrameSize scaled = ScaledSize(denominator);
    if (scaled.width <= 0 || scaled.height <= 0) {
        return false;
    }
    // Raw formats are picked on whole chroma pairs (NV12: also whole chroma rows).
    const bool raw = format_ == SampleFormat::Yuyv || format_ == SampleFormat::Nv12;
    // YUYV needs whole pairs at the scaled width. NV12 also needs the height divisible by
    // 2·denominator: 1920 x 1080 fails at 8 (1080 % 16 = 8) but passes at 4.
    return !raw || (size_.width % (2 * denominator) == 0 &&
                    size_.height % ((format_ == SampleFormat::Nv12 ? 2 : 1) * denominator) == 0);
}

bool SampleDecoder::Decode(const uint8_t* data, size_t bytes, size_t stride, cv::Mat* out_bgr, std::string* out_error) {
    return DecodeScaled(data, bytes, stride, 1, out_bgr, out_error);
}

bool SampleDecoder::DecodeScaled(const uint8_t* data, size_t bytes, size_t stride, int denominator, cv::Mat* out_bgr,
                                 std::string* out_error) {
    const size_t width = static_cast<size_t>(size_.width);
    const size_t height = static_cast<size_t>(size_.height);
    // These checks come before any format-specific work, so a zero size or an empty buffer never
    // reaches the arithmetic below.
    if (size_.width <= 0 || size_.height <= 0 || data == nullptr || bytes == 0) {
        *out_error = "an empty sample";
        return false;
    }
    if (!MakesDirectly(denominator)) {
        denominator = 1;
    }
    if (format_ == SampleFormat::Mjpeg) {
        // MJPEG ignores `stride`; the JPEG decoder checks the picture's own size.
        return jpeg_.Decode(data, bytes, size_, denominator, out_bgr, out_error);
    }
    const FrameSize scaled = ScaledSize(denominator);
    switch (format_) {
        case SampleFormat::Bgr24: {
            const size_t rowBytes = width * 3;
            // Rows may be padded up to `stride`, but the sample must be exactly `height` strides
            // long.
            if (stride < rowBytes || bytes != stride * height) {
                *out_error = "a BGR sample of " + std::to_string(bytes) + " bytes, rows " + std::to_string(stride) +
                             " apart, does not match the frame size";
                return false;
            }
            out_bgr->create(scaled.height, scaled.width, CV_8UC3);
            if (denominator == 1) {
                // Copies row by row so the padding is dropped and `out_bgr` stays packed.
                for (size_t row = 0; row < height; ++row) {
                    std::memcpy(out_bgr->ptr(static_cast<int>(row)), data + stride * row, rowBytes);
                }
            } else {
                const cv::Mat bgr(size_.height, size_.width, CV_8UC3, const_cast<uint8_t*>(data), stride);
                // Nearest-neighbour keeps one source pixel per block with no averaging; the output
                // is already allocated at the scaled size.
                cv::resize(bgr, *out_bgr, out_bgr->size(), 0.0, 0.0, cv::INTER_NEAREST);
            }
            return true;
        }
        case SampleFormat::Yuyv: {
            // The width must be even because YUYV stores pixels in pairs.
            if (width % 2 != 0 || stride < width * 2) {
                *out_error = "YUYV rows " + std::to_string(stride) + " bytes apart do not hold the frame's width";
                return false;
            }
            // The last row must be a whole stride long too.
            if (TooShort("YUYV", bytes, stride * height, out_error)) {
                return false;
            }
            if (denominator == 1) {
                const cv::Mat yuyv(size_.height, size_.width, CV_8UC2, const_cast<uint8_t*>(data), stride);
                cv::cvtColor(yuyv, *out_bgr, cv::COLOR_YUV2BGR_YUYV);
                return true;
            }
            cv::Mat& picked = picked_[0];
            picked.create(scaled.height, scaled.width, CV_8UC2);
            PickYuyv(data, stride, denominator, &picked);
            cv::cvtColor(picked, *out_bgr, cv::COLOR_YUV2BGR_YUYV);
            return true;
        }
        case SampleFormat::Nv12: {
            if (width % 2 != 0 || height % 2 != 0 || stride < width) {
                *out_error = "NV12 rows " + std::to_string(stride) + " bytes apart do not hold the frame's width";
                return false;
            }
            // The Y plane plus a half-height chroma plane at the same stride: 640 x 480 with
            // stride 640 needs 640·480 + 640·240 = 460800 bytes.
            if (TooShort("NV12", bytes, stride * height + stride * (height / 2), out_error)) {
                return false;
            }
            // The chroma plane starts right after `height` full rows.
            const uint8_t* chromaData = data + stride * height;
            if (denominator == 1) {
                const cv::Mat luma(size_.height, size_.width, CV_8UC1, const_cast<uint8_t*>(data), stride);
                const cv::Mat chroma(size_.height / 2, size_.width / 2, CV_8UC2, const_cast<uint8_t*>(chromaData),
                                     stride);
                cv::cvtColorTwoPlane(luma, chroma, *out_bgr, cv::COLOR_YUV2BGR_NV12);
                return true;
            }
            cv::Mat& luma = picked_[0];
            cv::Mat& chroma = picked_[1];
            luma.create(scaled.height, scaled.width, CV_8UC1);
            // MakesDirectly made both scaled dimensions even, so halving them loses no chroma.
            chroma.create(scaled.height / 2, scaled.width / 2, CV_8UC2);
            PickNv12(data, chromaData, stride, denominator, &luma, &chroma);
            cv::cvtColorTwoPlane(luma, chroma, *out_bgr, cv::COLOR_YUV2BGR_NV12);
            return true;
        }
        // MJPEG returned above, so only a value outside the enum reaches the error below.
        case SampleFormat::Mjpeg:
            break;
    }
    *out_error = "an unknown sample format";
    return false;
}

}  // namespace KST
