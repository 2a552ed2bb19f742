#include "capture/jpeg_codec.h"

#include <turbojpeg.h>

#include <climits>

namespace KST {

namespace {

// Bounds a caller's scale to one the decoder offers.
int ValidDenominator(int denominator) {
    return denominator == 2 || denominator == 4 || denominator == 8 ? denominator : 1;
}

}  // namespace

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_ != nullptr) {
        tjDestroy(handle_);
    }
}

void JpegDecoder::Reset() {
    // The library's handle can keep state from a picture it gave up on (the
    // next header then reads as 0 x 0): start the next one on a fresh handle.
    if (handle_ != nullptr) {
        tjDestroy(handle_);
    }
    handle_ = tjInitDecompress();
}

FrameSize JpegDecoder::ScaledSize(FrameSize size, int denominator) {
    const tjscalingfactor factor{1, ValidDenominator(denominator)};
    return FrameSize{TJSCALED(size.width, factor), TJSCALED(size.height, factor)};
}

bool JpegDecoder::Decode(const uint8_t* data, size_t bytes, FrameSize expected, int denominator, cv::Mat* out_bgr,
                         std::string* out_error) {
    if (handle_ == nullptr) {
        *out_error = "the JPEG decoder could not be created";
        return false;
    }
    if (data == nullptr || bytes == 0 || bytes > ULONG_MAX) {
        *out_error = "an empty JPEG sample";
        return false;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    const auto* jpeg = const_cast<unsigned char*>(data);
    if (tjDecompressHeader3(handle_, jpeg, static_cast<unsigned long>(bytes), &width, &height, &subsampling,
                            &colorspace) != 0) {
        *out_error = std::string("not a JPEG picture (") + tjGetErrorStr2(handle_) + ")";
        Reset();
        return false;
    }
    if (width != expected.width || height != expected.height) {
        *out_error = "a JPEG picture of " + std::to_string(width) + " x " + std::to_string(height) + " where " +
                     std::to_string(expected.width) + " x " + std::to_string(expected.height) + " was set";
        return false;
    }
    const FrameSize scaled = ScaledSize(expected, denominator);
    out_bgr->create(scaled.height, scaled.width, CV_8UC3);
    // A damaged picture stops the decode rather than coming back half grey;
    // progressive pictures are limited in scans, so a crafted one cannot take
    // minutes.
    // A picture for the screen takes the cheaper chroma upsampling (its
    // colour edges a pixel softer); whole pictures keep the smooth one.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS | TJFLAG_FASTDCT |
                      (scaled.width < expected.width ? TJFLAG_FASTUPSAMPLE : 0);
    if (tjDecompress2(handle_, jpeg, static_cast<unsigned long>(bytes), out_bgr->data, scaled.width,
                      static_cast<int>(out_bgr->step[0]), scaled.height, TJPF_BGR, flags) != 0) {
        *out_error = std::string("a damaged JPEG picture (") + tjGetErrorStr2(handle_) + ")";
        Reset();
        return false;
    }
    return true;
}

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
    if (handle_ != nullptr) {
        tjDestroy(handle_);
    }
}

bool JpegEncoder::Encode(const cv::Mat& bgr, int quality, std::vector<uint8_t>* out_bytes) {
    if (handle_ == nullptr || bgr.empty() || bgr.type() != CV_8UC3) {
        return false;
    }
    unsigned long size = tjBufSize(bgr.cols, bgr.rows, TJSAMP_422);
    if (size == static_cast<unsigned long>(-1)) {
        return false;
    }
    out_bytes->resize(size);
    unsigned char* target = out_bytes->data();
    if (tjCompress2(handle_, bgr.data, bgr.cols, static_cast<int>(bgr.step[0]), bgr.rows, TJPF_BGR, &target, &size,
                    TJSAMP_422, quality, TJFLAG_NOREALLOC | TJFLAG_FASTDCT) != 0) {
        return false;
    }
    out_bytes->resize(size);
    return true;
}

}  // namespace KST
