// Native camera formats: which mode the capture streams in, and how each
// format's samples become BGR frames.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "capture/capture_kit.h"
#include "capture/jpeg_codec.h"
#include "capture/sample_decoder.h"
#include "capture/sample_grabber_callback.h"
#include "capture/v4l2_device.h"
#include "capture/video_mode.h"
#include "fake_v4l2.h"

namespace KST {

namespace {

const char kNode[] = "/dev/video0";

// Turns a frame rate into the interval form the modes carry: 30 fps becomes 1/30, and 0 gives 0/0,
// a mode whose rate is unknown.
VideoMode Mode(int32_t width, int32_t height, uint32_t fourcc, uint32_t fps) {
    VideoMode mode;
    mode.size = FrameSize{width, height};
    mode.fourcc = fourcc;
    mode.intervalNumerator = fps == 0 ? 0 : 1;
    mode.intervalDenominator = fps;
    return mode;
}

// What a typical USB camera offers: MJPEG fast at every size, YUYV slow at the
// large ones; a capture card's NV12 at 720p.
std::vector<VideoMode> WebcamModes() {
    // Twelve modes; the 64 x 32 ones are not picked by any size asked for in these tests, but they
    // count in the size of the kit's mode list.
    return {Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 30), Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60),
            Mode(1920, 1080, V4L2_PIX_FMT_YUYV, 5),   Mode(1280, 720, V4L2_PIX_FMT_YUYV, 60),
            Mode(1280, 720, V4L2_PIX_FMT_NV12, 60),   Mode(1280, 720, V4L2_PIX_FMT_MJPEG, 60),
            Mode(640, 480, V4L2_PIX_FMT_YUYV, 30),    Mode(640, 480, V4L2_PIX_FMT_MJPEG, 30),
            Mode(320, 240, V4L2_PIX_FMT_H264, 30),    Mode(64, 32, V4L2_PIX_FMT_MJPEG, 30),
            Mode(64, 32, V4L2_PIX_FMT_YUYV, 30),      Mode(64, 32, V4L2_PIX_FMT_NV12, 30)};
}

// At 1920 x 1080 MJPEG at 60 beats both MJPEG at 30 and YUYV at 5; 1900 x 1000 is offered nowhere,
// so the nearest listed size, 1920 x 1080, is used; at 320 x 240 only H.264 exists, so BGR24 at
// that size is expected.
TEST(ChooseVideoMode, PicksTheFastestDecodableFormatAtTheChosenSize) {
    const std::vector<VideoMode> modes = WebcamModes();
    const VideoMode converted = Mode(320, 240, V4L2_PIX_FMT_BGR24, 30);
    struct Case {
        FrameSize wanted;
        VideoMode expected;
    } cases[] = {
        {{1920, 1080}, Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60)},  // 60 fps only as MJPEG
        {{1280, 720}, Mode(1280, 720, V4L2_PIX_FMT_NV12, 60)},     // equal rates: the cheapest to convert
        {{640, 480}, Mode(640, 480, V4L2_PIX_FMT_YUYV, 30)},
        {{1900, 1000}, Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60)},  // the closest offered size
        {{320, 240}, converted},                                   // only H.264: BGR through the library
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseVideoMode(modes, c.wanted), c.expected) << DescribeVideoMode(c.expected);
    }
    // A device that lists nothing: BGR24 at the wanted size, the rate left to the driver.
    EXPECT_EQ(ChooseVideoMode({}, FrameSize{800, 600}), Mode(800, 600, V4L2_PIX_FMT_BGR24, 0));
    // Modes without rates still win over nothing; a known rate wins over an unknown one.
    EXPECT_EQ(ChooseVideoMode({Mode(64, 32, V4L2_PIX_FMT_YUYV, 0), Mode(64, 32, V4L2_PIX_FMT_MJPEG, 15)}, {64, 32}),
              Mode(64, 32, V4L2_PIX_FMT_MJPEG, 15));
    EXPECT_EQ(DescribeVideoMode(Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60)), "1920 x 1080 MJPG 60 fps");
    // An interval of 1001/30000 seconds is 30000 / 1001, about 29.97 frames a second, which shows
    // the rate is printed from the interval rather than rounded to a whole number.
    VideoMode ntsc = Mode(640, 480, V4L2_PIX_FMT_YUYV, 0);
    ntsc.intervalNumerator = 1001;
    ntsc.intervalDenominator = 30000;
    EXPECT_EQ(DescribeVideoMode(ntsc), "640 x 480 YUYV 29.97 fps");
}

// Four flat quadrants: red, green / blue, white (top-left, top-right /
// bottom-left, bottom-right), as BGR and in the video-range YUV of BT.601.
struct Colour {
    cv::Vec3b bgr;
    uint8_t y, u, v;
};
const Colour kQuadrants[4] = {{{0, 0, 255}, 81, 90, 240},
                              {{0, 255, 0}, 145, 54, 34},
                              {{255, 0, 0}, 41, 240, 110},
                              {{255, 255, 255}, 235, 128, 128}};

// Top half gives 0 and bottom half 2, plus 1 for the right half: in a 32 x 16 picture, x 20 and y
// 10 give 2 + 1 = 3, the white quadrant.
const Colour& QuadrantAt(int32_t x, int32_t y, int32_t width, int32_t height) {
    return kQuadrants[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
}

// The quadrants as YUYV (rows `stride` bytes apart) or NV12 (both planes).
std::vector<uint8_t> QuadrantsYuyv(int32_t width, int32_t height, size_t stride) {
    // Bytes past width * 2 in each row are padding filled with 0xEE, never picture data, so a
    // decoder that honours the stride never reads them.
    std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), 0xEE);
    for (int32_t y = 0; y < height; ++y) {
        // Two pixels share one U and one V in the order Y0 U Y1 V; the pair takes the colour of
        // its even pixel, and with even half widths no pair straddles two quadrants.
        for (int32_t x = 0; x < width; x += 2) {
            const Colour& c = QuadrantAt(x, y, width, height);
            uint8_t* p = &bytes[stride * static_cast<size_t>(y) + static_cast<size_t>(x) * 2];
            p[0] = c.y;
            p[1] = c.u;
            p[2] = c.y;
            p[3] = c.v;
        }
    }
    return bytes;
}

std::vector<uint8_t> QuadrantsNv12(int32_t width, int32_t height, size_t stride) {
    // A luma plane of height rows plus an interleaved chroma plane of half as many rows, both with
    // the same stride: 32 x 16 with stride 48 gives 768 + 384 = 1152 bytes.
    std::vector<uint8_t> bytes(stride * static_cast<size_t>(height) * 3 / 2, 0xEE);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bytes[stride * static_cast<size_t>(y) + static_cast<size_t>(x)] = QuadrantAt(x, y, width, height).y;
        }
    }
    uint8_t* chroma = &bytes[stride * static_cast<size_t>(height)];
    for (int32_t y = 0; y < height / 2; ++y) {
        for (int32_t x = 0; x < width / 2; ++x) {
            // Each U/V pair covers a 2 x 2 block of luma and takes the colour of its top-left
            // pixel.
            const Colour& c = QuadrantAt(x * 2, y * 2, width, height);
            chroma[stride * static_cast<size_t>(y) + static_cast<size_t>(x) * 2] = c.u;
            chroma[stride * static_cast<size_t>(y) + static_cast<size_t>(x) * 2 + 1] = c.v;
        }
    }
    return bytes;
}

cv::Mat QuadrantsBgr(int32_t width, int32_t height) {
    cv::Mat bgr(height, width, CV_8UC3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bgr.at<cv::Vec3b>(y, x) = QuadrantAt(x, y, width, height).bgr;
        }
    }
    return bgr;
}

// Quality 95; a failed encode is reported through EXPECT_TRUE, and the test goes on with whatever
// bytes came back.
std::vector<uint8_t> Jpeg(const cv::Mat& bgr) {
    std::vector<uint8_t> bytes;
    JpegEncoder encoder;
    EXPECT_TRUE(encoder.Encode(bgr, 95, &bytes));
    return bytes;
}

// Mean difference of the channels of all pixels.
double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
    // The L1 norm sums absolute differences over every channel, so dividing by pixels times
    // channels gives the mean per channel value, out of 255.
    return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
}

// A noisy picture, so that most of its JPEG is entropy-coded data.
cv::Mat Noise(int32_t width, int32_t height) {
    cv::Mat noise(height, width, CV_8UC3);
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(255));
    return noise;
}

// Rows are padded: YUYV 88 bytes for 64 of pixels, NV12 48 for 32; the MJPEG stride is 0, as a
// compressed sample has no rows.
TEST(SampleDecoder, EachFormatBecomesTheSameBgrPictureWithPaddedRows) {
    const int32_t width = 32, height = 16;
    const cv::Mat expected = QuadrantsBgr(width, height);
    struct Case {
        SampleFormat format;
        std::vector<uint8_t> bytes;
        size_t stride;
        double tolerance;  // video-range rounding, and JPEG's loss at the quadrants' edges
    } cases[] = {
        {SampleFormat::Yuyv, QuadrantsYuyv(width, height, width * 2 + 24), width * 2 + 24, 2.0},
        {SampleFormat::Nv12, QuadrantsNv12(width, height, width + 16), width + 16, 2.0},
        {SampleFormat::Mjpeg, Jpeg(expected), 0, 8.0},
    };
    for (const Case& c : cases) {
        SampleDecoder decoder(c.format, FrameSize{width, height});
        cv::Mat bgr;
        std::string error;
        ASSERT_TRUE(decoder.Decode(c.bytes.data(), c.bytes.size(), c.stride, &bgr, &error)) << error;
        ASSERT_EQ(bgr.size(), cv::Size(width, height));
        EXPECT_LE(MeanDifference(bgr, expected), c.tolerance) << FourccText(FourccOf(c.format));
        // Away from the edges every format gives the flat colours.
        for (int32_t quadrant = 0; quadrant < 4; ++quadrant) {
            // The centre of each quadrant: quadrant 3 in a 32 x 16 picture sits at x = 16 + 8 = 24
            // and y = 8 + 4 = 12.
            const cv::Point centre((quadrant % 2) * width / 2 + width / 4, (quadrant / 2) * height / 2 + height / 4);
            const cv::Vec3b got = bgr.at<cv::Vec3b>(centre);
            for (int channel = 0; channel < 3; ++channel) {
                EXPECT_NEAR(got[channel], kQuadrants[quadrant].bgr[channel], 6)
                    << FourccText(FourccOf(c.format)) << " quadrant " << quadrant;
            }
        }
    }
}

// Each damaged input misses in its own way: bytes that are no JPEG, no bytes at all, a JPEG cut at
// two thirds, a marker in its middle, a JPEG of the wrong size, and raw samples one byte or one
// plane short or with a stride below a row's bytes.
TEST(SampleDecoder, ShortOrDamagedSamplesFailWithTheReason) {
    const int32_t width = 64, height = 32;
    const std::vector<uint8_t> jpeg = Jpeg(Noise(width, height));
    std::vector<uint8_t> damaged = jpeg;
    damaged[damaged.size() / 2] = 0xFF;  // a marker in the middle of the entropy-coded data
    damaged[damaged.size() / 2 + 1] = 0xD3;
    const std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3));
    const std::vector<uint8_t> otherSize = Jpeg(QuadrantsBgr(16, 16));
    const std::vector<uint8_t> noise(500, 0x5A);
    struct Case {
        SampleFormat format;
        std::vector<uint8_t> bytes;
        size_t stride;
        const char* reason;
    } cases[] = {
        {SampleFormat::Mjpeg, noise, 0, "not a JPEG picture"},
        {SampleFormat::Mjpeg, {}, 0, "an empty sample"},
        {SampleFormat::Mjpeg, truncated, 0, "damaged JPEG"},
        {SampleFormat::Mjpeg, damaged, 0, "damaged JPEG"},
        {SampleFormat::Mjpeg, otherSize, 0, "16 x 16 where 64 x 32"},
        {SampleFormat::Yuyv, std::vector<uint8_t>(width * 2 * height - 1), width * 2, "YUYV sample"},
        {SampleFormat::Yuyv, std::vector<uint8_t>(width * 2 * height), width, "YUYV rows"},
        {SampleFormat::Nv12, std::vector<uint8_t>(width * height), width, "NV12 sample"},
        {SampleFormat::Bgr24, std::vector<uint8_t>(width * 3 * height - 3), width * 3, "does not match"},
    };
    // One decoder for all: a failure leaves it able to decode the next picture.
    SampleDecoder mjpeg(SampleFormat::Mjpeg, FrameSize{width, height});
    for (const Case& c : cases) {
        SampleDecoder raw(c.format, FrameSize{width, height});
        SampleDecoder& decoder = c.format == SampleFormat::Mjpeg ? mjpeg : raw;
        cv::Mat bgr;
        std::string error;
        // An empty sample is passed as a null pointer with size 0, so the decoder must check the
        // size before reading.
        EXPECT_FALSE(decoder.Decode(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size(), c.stride, &bgr, &error))
            << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        cv::Mat good;
        // After every failure the shared MJPEG decoder must still decode the good picture,
        // whichever decoder failed.
        EXPECT_TRUE(mjpeg.Decode(jpeg.data(), jpeg.size(), 0, &good, &error)) << error;
    }
}

// Denominators 1, 2 and 4 give 64 x 32, 32 x 16 and 16 x 8, each compared with the picture shrunk
// by area averaging to the same size.
TEST(JpegDecoder, DecodesAtAFractionOfTheSize) {
    const cv::Mat picture = QuadrantsBgr(64, 32);
    const std::vector<uint8_t> jpeg = Jpeg(picture);
    JpegDecoder decoder;
    for (int denominator : {1, 2, 4}) {
        cv::Mat bgr;
        std::string error;
        ASSERT_TRUE(decoder.Decode(jpeg.data(), jpeg.size(), FrameSize{64, 32}, denominator, &bgr, &error)) << error;
        ASSERT_EQ(bgr.size(), cv::Size(64 / denominator, 32 / denominator));
        cv::Mat expected;
        cv::resize(picture, expected, bgr.size(), 0, 0, cv::INTER_AREA);
        EXPECT_NEAR(cv::norm(bgr, expected, cv::NORM_L1) / static_cast<double>(bgr.total() * 3), 0.0, 6.0)
            << denominator;
    }
}

// A sample of random bytes in a raw format (any bytes are a valid picture),
// rows `stride` bytes apart.
std::vector<uint8_t> RandomSample(SampleFormat format, int32_t width, int32_t height, size_t stride) {
    // NV12 needs half as many rows again for its chroma plane: 32 picture rows become 48.
    const size_t rows = static_cast<size_t>(format == SampleFormat::Nv12 ? height * 3 / 2 : height);
    cv::Mat bytes(1, static_cast<int>(stride * rows), CV_8U);
    // The upper bound of randu is exclusive, so 256 lets every byte value from 0 to 255 appear.
    cv::randu(bytes, 0, 256);
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.total());
}

// Shown at 20 x 10, a 64 x 32 camera is decoded at half size, 32 x 16, because a quarter, 16 x 8,
// would fall short of 20 x 10.
TEST(SampleGrabberCallback, FramesShownSmallAreMadeSmallAndWholeOnlyWhenRead) {
    const int32_t width = 64, height = 32;
    struct Case {
        SampleFormat format;
        std::vector<uint8_t> bytes;
        size_t stride;
    } cases[] = {
        {SampleFormat::Bgr24, RandomSample(SampleFormat::Bgr24, width, height, width * 3), width * 3},
        {SampleFormat::Yuyv, RandomSample(SampleFormat::Yuyv, width, height, width * 2 + 8), width * 2 + 8},
        {SampleFormat::Nv12, RandomSample(SampleFormat::Nv12, width, height, width + 16), width + 16},
        {SampleFormat::Mjpeg, Jpeg(QuadrantsBgr(width, height)), 0},
    };
    for (const Case& c : cases) {
        const std::string name = FourccText(FourccOf(c.format));
        cv::Mat whole;
        std::string error;
        SampleDecoder reference(c.format, FrameSize{width, height});
        ASSERT_TRUE(reference.Decode(c.bytes.data(), c.bytes.size(), c.stride, &whole, &error)) << error;

        SampleGrabberCallback callback(width, height, c.format);
        // Shown in 20 x 10: half the size still covers it, a quarter does not.
        callback.SetShownSize(FrameSize{20, 10});
        ASSERT_TRUE(callback.OnSample(c.bytes.data(), c.bytes.size(), c.stride)) << name;
        // The sample was delivered just above, so a wait of 0 ms is enough to take its frame.
        const FramePtr frame = callback.TakeFrame(std::chrono::milliseconds(0));
        ASSERT_TRUE(frame) << name;
        ASSERT_EQ(frame->Shown().size(), cv::Size(width / 2, height / 2)) << name;
        EXPECT_EQ(frame->FullSize(), cv::Size(width, height)) << name;
        if (c.format == SampleFormat::Mjpeg) {
            cv::Mat expected;
            cv::resize(whole, expected, frame->Shown().size(), 0, 0, cv::INTER_AREA);
            EXPECT_LT(MeanDifference(frame->Shown(), expected), 6.0) << name;
        } else {
            // Every second pixel of every second row, with its own chroma
            // where it starts a chroma pair: exactly as the whole picture has it.
            for (int y = 0; y < height / 2; y += 2) {
                for (int x = 0; x < width / 2; x += 2) {
                    ASSERT_EQ(frame->Shown().at<cv::Vec3b>(y, x), whole.at<cv::Vec3b>(y * 2, x * 2))
                        << name << " at " << x << ", " << y;
                }
            }
        }
        // The whole picture, made on the first read and kept (BGR24 costs a
        // copy either way and keeps it from the start).
        EXPECT_EQ(frame->pixels.empty(), c.format != SampleFormat::Bgr24) << name;
        // Full builds the whole picture on the first read; the second read returns the same data,
        // proving it is kept.
        const cv::Mat& full = frame->Full();
        ASSERT_EQ(full.size(), cv::Size(width, height)) << name;
        EXPECT_EQ(cv::norm(full, whole, cv::NORM_INF), 0.0) << name;
        EXPECT_EQ(frame->Full().data, full.data) << name;

        // Shown at the camera's size again: whole frames only.
        callback.SetShownSize(FrameSize{width, height});
        ASSERT_TRUE(callback.OnSample(c.bytes.data(), c.bytes.size(), c.stride)) << name;
        const FramePtr next = callback.TakeFrame(std::chrono::milliseconds(0));
        ASSERT_TRUE(next) << name;
        // When shown and full sizes match, the shown picture shares the whole picture's data
        // instead of being a second copy.
        EXPECT_EQ(next->Shown().data, next->Full().data) << name;
        EXPECT_EQ(cv::norm(next->Full(), whole, cv::NORM_INF), 0.0) << name;
    }
}

// 3840 x 2160 to 1280 x 720: half, 1920 x 1080, covers it, a quarter, 960 x 540, does not, so 2;
// 1921 wide is more than half gives, so only whole frames do.
TEST(SampleDecoder, ShowsAtTheSmallestFractionThatCoversTheArea) {
    const SampleDecoder uhd(SampleFormat::Mjpeg, FrameSize{3840, 2160});
    EXPECT_EQ(uhd.ShownDenominator(FrameSize{1280, 720}), 2);
    EXPECT_EQ(uhd.ShownDenominator(FrameSize{960, 540}), 4);
    EXPECT_EQ(uhd.ShownDenominator(FrameSize{400, 200}), 8);
    EXPECT_EQ(uhd.ShownDenominator(FrameSize{1921, 700}), 1);
    EXPECT_EQ(uhd.ShownDenominator(FrameSize{0, 0}), 1);  // unknown: whole frames
    // Raw formats only at fractions that keep whole chroma pairs.
    EXPECT_EQ(SampleDecoder(SampleFormat::Yuyv, FrameSize{1920, 1080}).ShownDenominator(FrameSize{200, 100}), 8);
    EXPECT_EQ(SampleDecoder(SampleFormat::Nv12, FrameSize{1920, 1080}).ShownDenominator(FrameSize{200, 100}), 4);
    EXPECT_EQ(SampleDecoder(SampleFormat::Yuyv, FrameSize{1282, 720}).ShownDenominator(FrameSize{200, 100}), 1);
}

// Polls every 2 ms for up to 5 seconds and returns false when time runs out, so callers can fail
// on it instead of hanging.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class NativeFormatsTest : public ::testing::Test {
  protected:
    // One camera with the webcam's modes; later tests may add more cameras and refresh the catalog
    // again.
    void SetUp() override {
        sysfs_.AddUsbNode(0, "Fake Webcam", "046d", "0825", "00", "S1", "1-1");
        FakeCameraSetup setup;
        setup.nodePath = kNode;
        setup.modes = WebcamModes();
        io_->AddCamera(setup);
        catalog_->AddProvider(std::make_unique<V4l2DeviceProvider>(sysfs_.root(), "/dev", io_));
        catalog_->Refresh();
    }

    // Callback mode is switched on before SetupDevice, as these tests read frames through the
    // sample callback.
    std::unique_ptr<CaptureKit> OpenKit(int32_t width, int32_t height) {
        auto kit = std::make_unique<CaptureKit>(catalog_);
        kit->setUseCallback(true);
        kit->SetupDevice(0, width, height);
        return kit;
    }

    FakeSysfs sysfs_;
    std::shared_ptr<FakeV4l2Io> io_ = std::make_shared<FakeV4l2Io>();
    std::shared_ptr<DeviceCatalog> catalog_ = std::make_shared<DeviceCatalog>();
};

TEST_F(NativeFormatsTest, TheDeviceStreamsInTheChosenFormatAtItsFastestRate) {
    struct Case {
        FrameSize wanted;
        VideoMode streamed;
    } cases[] = {
        {{1920, 1080}, Mode(1920, 1080, V4L2_PIX_FMT_MJPEG, 60)},
        {{1280, 720}, Mode(1280, 720, V4L2_PIX_FMT_NV12, 60)},
        {{640, 480}, Mode(640, 480, V4L2_PIX_FMT_YUYV, 30)},
        // Only H.264 at this size: BGR from the library's conversion, at the rate the size has.
        {{320, 240}, Mode(320, 240, V4L2_PIX_FMT_BGR24, 30)},
    };
    // Each case makes a new kit; the previous one is released at the end of its iteration, before
    // the same device is opened again.
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        auto kit = OpenKit(c.wanted.width, c.wanted.height);
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(kit->IsDeviceSetup(0)) << log;
        // What the driver was told, and what the kit says it streams.
        EXPECT_EQ(io_->StreamingMode(kNode), c.streamed) << DescribeVideoMode(io_->StreamingMode(kNode));
        EXPECT_EQ(kit->Mode(0), c.streamed) << DescribeVideoMode(kit->Mode(0));
        EXPECT_NE(log.find("SETUP: streaming " + DescribeVideoMode(c.streamed)), std::string::npos) << log;
        // Every mode the driver lists (the converted BGR24 is not the driver's own).
        EXPECT_EQ(kit->Modes(0).size(), WebcamModes().size());
    }
}

// A second camera is added at /dev/video1 with sysfs node 1, and the catalog is refreshed so it
// becomes device 1.
TEST_F(NativeFormatsTest, MotionJpegFramesAreDecodedAndDamagedOnesDropped) {
    // A camera that offers only MJPEG.
    FakeCameraSetup setup;
    setup.nodePath = "/dev/video1";
    setup.modes = {Mode(64, 32, V4L2_PIX_FMT_MJPEG, 30)};
    io_->AddCamera(setup);
    sysfs_.AddUsbNode(1, "Fake Mjpeg", "046d", "0826", "00", "S2", "1-2");
    catalog_->Refresh();
    auto kit = std::make_unique<CaptureKit>(catalog_);
    kit->setUseCallback(true);
    kit->SetupDevice(1, 64, 32);
    ASSERT_TRUE(kit->IsDeviceSetup(1));
    ASSERT_EQ(kit->Mode(1).fourcc, static_cast<uint32_t>(V4L2_PIX_FMT_MJPEG));

    const cv::Mat picture = QuadrantsBgr(64, 32);
    const std::vector<uint8_t> good = Jpeg(picture);
    // The damaged sample is the good JPEG cut to three quarters of its bytes.
    const std::vector<uint8_t> damaged(good.begin(), good.begin() + static_cast<long>(good.size() * 3 / 4));
    ::testing::internal::CaptureStdout();
    for (const std::vector<uint8_t>* sample : {&damaged, &good}) {
        // PushFrame fails while the kit has no buffer queued, so it is retried; waiting until
        // every buffer is back means the kit has handled the frame before the next is pushed.
        ASSERT_TRUE(WaitFor([&] { return io_->PushFrame("/dev/video1", *sample); }));
        ASSERT_TRUE(WaitFor([&] { return io_->AllBuffersQueued("/dev/video1"); }));
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR: SampleCB() - frame 1 dropped: not a JPEG picture ("), std::string::npos) << log;
    // The cut frame counts as failed and only the good one as arrived, so a dropped frame never
    // reaches TakeFrame.
    EXPECT_EQ(kit->FrameCounts(1).failed, 1u);
    EXPECT_EQ(kit->FrameCounts(1).arrived, 1u);
    const FramePtr frame = kit->TakeFrame(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_LT(MeanDifference(frame->pixels, picture), 3.0);
}

}  // namespace

}  // namespace KST
