/*
 * Maps sample formats to and from four-character pixel codes, prints codes and modes as text, and
 * picks the mode to stream in. ChooseVideoMode settles the size first through ChooseClosestSize.
 * It then scans the modes at that size, tracking the fastest mode in any format and the best mode
 * in a format decoded here, ranked by frame rate and then by ConversionCost. When no decoded
 * format exists at that size, the result is a BGR24 request that borrows the fastest interval
 * seen.
 */
#include "capture/video_mode.h"

#include <linux/videodev2.h>

#include <cmath>
#include <cstdio>

namespace KST {

namespace {

// Lower is cheaper to turn into BGR; ties in frame rate go to the cheaper one.
int ConversionCost(SampleFormat format) {
    switch (format) {
        case SampleFormat::Bgr24:
            return 0;
        case SampleFormat::Nv12:
            return 1;
        case SampleFormat::Yuyv:
            return 2;
        case SampleFormat::Mjpeg:
            return 3;
    }
    // Reached only for a value outside the named enumerators, which ranks after every named
    // format.
    return 4;
}

}  // namespace

bool SampleFormatOfFourcc(uint32_t fourcc, SampleFormat* out_format) {
    switch (fourcc) {
        case V4L2_PIX_FMT_BGR24:
            *out_format = SampleFormat::Bgr24;
            return true;
        case V4L2_PIX_FMT_MJPEG:
            *out_format = SampleFormat::Mjpeg;
            return true;
        case V4L2_PIX_FMT_YUYV:
            *out_format = SampleFormat::Yuyv;
            return true;
        case V4L2_PIX_FMT_NV12:
            *out_format = SampleFormat::Nv12;
            return true;
        default:
            return false;
    }
}

uint32_t FourccOf(SampleFormat format) {
    switch (format) {
        case SampleFormat::Mjpeg:
            return V4L2_PIX_FMT_MJPEG;
        case SampleFormat::Yuyv:
            return V4L2_PIX_FMT_YUYV;
        case SampleFormat::Nv12:
            return V4L2_PIX_FMT_NV12;
        case SampleFormat::Bgr24:
            break;
    }
    return V4L2_PIX_FMT_BGR24;
}

std::string FourccText(uint32_t fourcc) {
    std::string text;
    // Low byte first, so the code's bytes print in ascending order, and a byte outside printable
    // ASCII becomes '?'.
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((fourcc >> shift) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    // Codes padded with spaces lose the trailing blanks.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

double VideoMode::FramesPerSecond() const {
    if (intervalNumerator == 0 || intervalDenominator == 0) {
        return 0.0;
    }
    // The interval is seconds per frame, so the rate is its reciprocal: 1/30 gives 30.0, and
    // 1001/30000 gives about 29.97.
    return static_cast<double>(intervalDenominator) / static_cast<double>(intervalNumerator);
}

bool operator==(const VideoMode& a, const VideoMode& b) {
    return a.size == b.size && a.fourcc == b.fourcc && a.intervalNumerator == b.intervalNumerator &&
           a.intervalDenominator == b.intervalDenominator;
}

VideoMode ChooseVideoMode(const std::vector<VideoMode>& modes, FrameSize wanted) {
    std::vector<FrameSize> sizes;
    sizes.reserve(modes.size());
    for (const VideoMode& mode : modes) {
        sizes.push_back(mode.size);
    }
    const FrameSize size = ChooseClosestSize(sizes, wanted);
    const VideoMode* best = nullptr;
    const VideoMode* fastestAny = nullptr;
    for (const VideoMode& mode : modes) {
        if (!(mode.size == size)) {
            continue;
        }
        // Tracked before the format check, so the BGR24 fallback can still reuse the fastest
        // interval when no code at this size is decodable here.
        if (fastestAny == nullptr || mode.FramesPerSecond() > fastestAny->FramesPerSecond()) {
            fastestAny = &mode;
        }
        SampleFormat format;
        if (!SampleFormatOfFourcc(mode.fourcc, &format)) {
            continue;
        }
        if (best == nullptr) {
            best = &mode;
            continue;
        }
        SampleFormat bestFormat;
        // Best only ever points at a mode whose code passed this check, so the return value needs
        // no test.
        SampleFormatOfFourcc(best->fourcc, &bestFormat);
        const double fps = mode.FramesPerSecond();
        const double bestFps = best->FramesPerSecond();
        // Example: YUYV at 30 fps followed by MJPEG at 30 fps keeps YUYV (cost 2 against 3), but
        // MJPEG at 60 fps would replace it.
        if (fps > bestFps || (fps == bestFps && ConversionCost(format) < ConversionCost(bestFormat))) {
            best = &mode;
        }
    }
    if (best != nullptr) {
        return *best;
    }
    // No mode at the chosen size has a decodable code. With no modes at all, fastestAny stays null
    // and the interval stays 0/0.
    VideoMode converted;
    converted.size = size;
    converted.fourcc = V4L2_PIX_FMT_BGR24;
    if (fastestAny != nullptr) {
        converted.intervalNumerator = fastestAny->intervalNumerator;
        converted.intervalDenominator = fastestAny->intervalDenominator;
    }
    return converted;
}

std::string DescribeVideoMode(const VideoMode& mode) {
    char text[96];
    const double fps = mode.FramesPerSecond();
    if (fps > 0.0) {
        // Whole rates without decimals; 29.97 and the like with two.
        const bool whole = std::fabs(fps - std::round(fps)) < 0.005;
        std::snprintf(text, sizeof(text), whole ? "%d x %d %s %.0f fps" : "%d x %d %s %.2f fps", mode.size.width,
                      mode.size.height, FourccText(mode.fourcc).c_str(), fps);
    } else {
        std::snprintf(text, sizeof(text), "%d x %d %s", mode.size.width, mode.size.height,
                      FourccText(mode.fourcc).c_str());
    }
    return text;
}

}  // namespace KST
