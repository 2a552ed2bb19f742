// Turns a camera's sample into BGR, with the format, frame size, row stride and
// decode scale chosen by the input's first bytes and the sample made of the
// rest: whatever a camera sends, the decoder fails cleanly or gives a frame of
// the size it was set for, never a crash or a read past the sample.
#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/sample_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 5;
    if (size < kHeader) {
        return 0;
    }
    static const KST::SampleFormat kFormats[] = {KST::SampleFormat::Mjpeg, KST::SampleFormat::Yuyv,
                                                 KST::SampleFormat::Nv12, KST::SampleFormat::Bgr24};
    const KST::SampleFormat format = kFormats[data[0] % 4];
    // Sizes up to 1024 × 1024 keep a run quick; JPEG headers must match them.
    const KST::FrameSize frameSize{1 + data[1] + 256 * (data[2] & 3), 1 + data[3] + 256 * ((data[2] >> 2) & 3)};
    const int denominator = 1 << ((data[2] >> 4) & 3);
    const size_t padding = data[4];
    const uint8_t* sample = data + kHeader;
    const size_t bytes = size - kHeader;
    // The sample in a buffer of its own size, so a read past it is caught.
    std::vector<uint8_t> copy(sample, sample + bytes);
    const uint8_t* samplePointer = copy.empty() ? nullptr : copy.data();

    std::string error;
    cv::Mat bgr;
    const size_t pixelBytes = format == KST::SampleFormat::Yuyv ? 2 : format == KST::SampleFormat::Nv12 ? 1 : 3;
    const size_t stride = static_cast<size_t>(frameSize.width) * pixelBytes + padding;
    KST::SampleDecoder decoder(format, frameSize);
    // A scale the format cannot make directly decodes whole.
    const KST::FrameSize expected = decoder.ScaledSize(decoder.MakesDirectly(denominator) ? denominator : 1);
    if (decoder.DecodeScaled(samplePointer, bytes, stride, denominator, &bgr, &error)) {
        if (bgr.cols != expected.width || bgr.rows != expected.height || bgr.type() != CV_8UC3) {
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();  // a failure always says why
    }
    return 0;
}
