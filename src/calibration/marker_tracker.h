#pragma once

// Follows a coloured marker (a ball of one distinct colour on a controller) in
// camera frames: the largest blob of pixels near the marker's colour, and its
// centre. Cheap enough for every frame of a 1080p camera.

#include <cstdint>
#include <opencv2/core.hpp>

namespace KST::Calibration {

struct MarkerAppearance {
    // Blue, green, red: the default is the saturated magenta no room is painted in.
    uint8_t blue = 255;
    uint8_t green = 0;
    uint8_t red = 255;
    // Largest difference per channel that still counts as the marker's colour.
    int32_t tolerance = 60;
    // Fewest pixels a blob must have to count (smaller ones are noise).
    int32_t minPixels = 12;
};

// Finds the marker in an 8-bit BGR frame (top row first). False when no blob of
// the marker's colour is large enough; out_centre is left alone then.
bool FindMarker(const cv::Mat& frame, const MarkerAppearance& marker, cv::Point2f* out_centre);

}  // namespace KST::Calibration
