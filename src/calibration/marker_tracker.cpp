/*
 * Finds a single-coloured marker in a BGR frame. It thresholds every pixel to within the tolerance
 * of the marker's colour, labels 8-connected blobs, and returns the centroid of the largest one
 * when it reaches minPixels.
 */
#include "calibration/marker_tracker.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace KST::Calibration {

bool FindMarker(const cv::Mat& frame, const MarkerAppearance& marker, cv::Point2f* out_centre) {
    // Only 8-bit three-channel frames are accepted.
    if (frame.empty() || frame.type() != CV_8UC3) {
        return false;
    }
    // A negative tolerance counts as 0. Blue 255 with tolerance 60 gives 195..315, which on 8-bit
    // pixels means 195..255.
    const int t = std::max(0, marker.tolerance);
    const cv::Scalar low(marker.blue - t, marker.green - t, marker.red - t);
    const cv::Scalar high(marker.blue + t, marker.green + t, marker.red + t);
    cv::Mat mask;
    cv::inRange(frame, low, high, mask);
    // Cheap rejection before labelling when too few pixels match in total.
    if (cv::countNonZero(mask) < marker.minPixels) {
        return false;
    }
    // The largest blob: stray pixels of a similar colour elsewhere do not pull the centre.
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    int best = 0;
    // Label 0 is the background; on equal areas the lower label stays.
    for (int i = 1; i < count; ++i) {
        if (best == 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA)) {
            best = i;
        }
    }
    // The total may pass while the largest blob alone is still below minPixels.
    if (best == 0 || stats.at<int>(best, cv::CC_STAT_AREA) < marker.minPixels) {
        return false;
    }
    *out_centre = cv::Point2f(static_cast<float>(centroids.at<double>(best, 0)),
                              static_cast<float>(centroids.at<double>(best, 1)));
    return true;
}

}  // namespace KST::Calibration
