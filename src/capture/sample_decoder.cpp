#include "capture/sample_decoder.h"

#include <cstring>
#include <opencv2/imgproc.hpp>

namespace KST {

namespace {

bool TooShort(const char* what, size_t bytes, size_t needed, std::string* out_error) {
    if (bytes >= needed) {
        return false;
    }
    *out_error = std::string("a ") + what + " sample of " + std::to_string(bytes) + " bytes where " +
                 std::to_string(needed) + " are needed";
    return true;
}

}  // namespace

SampleDecoder::SampleDecoder(SampleFormat format, FrameSize size) : format_(format), size_(size) {}

bool SampleDecoder::Decode(const uint8_t* data, size_t bytes, size_t stride, cv::Mat* out_bgr, std::string* out_error) {
    const size_t width = static_cast<size_t>(size_.width);
    const size_t height = static_cast<size_t>(size_.height);
    if (size_.width <= 0 || size_.height <= 0 || data == nullptr || bytes == 0) {
        *out_error = "an empty sample";
        return false;
    }
    if (format_ == SampleFormat::Mjpeg) {
        return jpeg_.Decode(data, bytes, size_, 1, out_bgr, out_error);
    }
    out_bgr->create(size_.height, size_.width, CV_8UC3);
    switch (format_) {
        case SampleFormat::Bgr24: {
            const size_t rowBytes = width * 3;
            if (stride < rowBytes || bytes != stride * height) {
                *out_error = "a BGR sample of " + std::to_string(bytes) + " bytes, rows " + std::to_string(stride) +
                             " apart, does not match the frame size";
                return false;
            }
            for (size_t row = 0; row < height; ++row) {
                std::memcpy(out_bgr->ptr(static_cast<int>(row)), data + stride * row, rowBytes);
            }
            return true;
        }
        case SampleFormat::Yuyv: {
            if (width % 2 != 0 || stride < width * 2) {
                *out_error = "YUYV rows " + std::to_string(stride) + " bytes apart do not hold the frame's width";
                return false;
            }
            if (TooShort("YUYV", bytes, stride * height, out_error)) {
                return false;
            }
            const cv::Mat yuyv(size_.height, size_.width, CV_8UC2, const_cast<uint8_t*>(data), stride);
            cv::cvtColor(yuyv, *out_bgr, cv::COLOR_YUV2BGR_YUYV);
            return true;
        }
        case SampleFormat::Nv12: {
            if (width % 2 != 0 || height % 2 != 0 || stride < width) {
                *out_error = "NV12 rows " + std::to_string(stride) + " bytes apart do not hold the frame's width";
                return false;
            }
            if (TooShort("NV12", bytes, stride * height + stride * (height / 2), out_error)) {
                return false;
            }
            const cv::Mat luma(size_.height, size_.width, CV_8UC1, const_cast<uint8_t*>(data), stride);
            const cv::Mat chroma(size_.height / 2, size_.width / 2, CV_8UC2,
                                 const_cast<uint8_t*>(data) + stride * height, stride);
            cv::cvtColorTwoPlane(luma, chroma, *out_bgr, cv::COLOR_YUV2BGR_NV12);
            return true;
        }
        case SampleFormat::Mjpeg:
            break;
    }
    *out_error = "an unknown sample format";
    return false;
}

}  // namespace KST
