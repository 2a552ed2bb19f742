#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_size.h"

namespace KST {

// How the bytes of a sample are laid out, as a device hands them over.
enum class SampleFormat {
    Bgr24,  // three bytes per pixel, blue, green, red; rows `stride` bytes apart
    Mjpeg,  // one JPEG picture per sample
    Yuyv,   // 4:2:2, Y0 U Y1 V; rows `stride` bytes apart
    Nv12,   // 4:2:0, the Y plane then interleaved U V, both `stride` bytes a row
};

// The formats the capture decodes itself, by four-character code; false for
// any other code (those are left to the system library's conversion).
bool SampleFormatOfFourcc(uint32_t fourcc, SampleFormat* out_format);
uint32_t FourccOf(SampleFormat format);
// "MJPG", "YUYV", ...: the code as text, printable characters only.
std::string FourccText(uint32_t fourcc);

// One way a device can stream: a size, a pixel format and a frame interval
// (seconds per frame as a fraction; 0/0 when the device does not say).
struct VideoMode {
    FrameSize size;
    uint32_t fourcc = 0;
    uint32_t intervalNumerator = 0;
    uint32_t intervalDenominator = 0;

    // Frames per second; 0 when the interval is unknown.
    double FramesPerSecond() const;
};

bool operator==(const VideoMode& a, const VideoMode& b);

// The mode to stream in. The size is the wanted one or the offered size closest
// to it (ChooseClosestSize over every mode's size). At that size, among the
// formats decoded here, the mode with the most frames per second; on equal
// rates the cheaper format to turn into BGR (BGR24, NV12, YUYV, then MJPEG).
// When that size comes in no such format, the result asks for BGR24 at the
// fastest interval any format offers at that size, which the system library
// converts. With no modes at all: BGR24 at the wanted size, interval unknown.
VideoMode ChooseVideoMode(const std::vector<VideoMode>& modes, FrameSize wanted);

// "1920 x 1080 MJPG 60 fps" (the rate left out when unknown).
std::string DescribeVideoMode(const VideoMode& mode);

}  // namespace KST
