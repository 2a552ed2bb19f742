#pragma once

// The alignment file of a session: the points the alignment (the camera's
// pose in tracking space) was solved from. Each point pairs the tracked
// point in tracking space (metres) with the image target it was aligned to
// (frame pixels), and keeps the pose of the tracked device that gave the
// point (the headset, or the right controller re-based on the headset).
// It is added to the newest session when the alignment is solved; sessions
// without it are whole sessions too. Like the points file, it may come from
// anyone: the reader takes nothing on trust.

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/pose.h"

namespace KST::Session {

inline constexpr const char* kAlignmentFileName = "alignment.xml";
inline constexpr size_t kMaxAlignmentPoints = 1000;
// Tracking spaces are rooms: a tracked coordinate beyond this is no measurement (metres).
inline constexpr double kMaxTrackedMetres = 1000.0;

struct SessionAlignmentPoint {
    cv::Point3f tracked;
    cv::Point2f image;
    Pose devicePose;
};

struct SessionAlignment {
    cv::Size imageSize;
    int32_t attachedDevice = 0;    // what carries the camera (the placement's device type)
    bool headsetRelative = false;  // points from the right controller, re-based on the headset
    Pose carrierPose;              // the carrying device's pose at the solve
    std::vector<SessionAlignmentPoint> points;
};

// The file's text; every value written so that it reads back exactly.
std::string SessionAlignmentText(const SessionAlignment& alignment);

// False, with `out_error` naming the key or point and saying what is wrong,
// when the text is no well-formed document, lacks a key, holds an image size
// outside 1..8192, an attached device outside 0..15, a pose that is not 7
// finite numbers with a unit-length orientation, no points or more than the
// limit, a point that is not 12 finite numbers (x y z u v, then its device's
// pose: qx qy qz qw px py pz), a tracked coordinate beyond 1000 m or an image
// point beyond a million pixels.
bool ReadSessionAlignmentFromText(const std::string& text, SessionAlignment* out_alignment, std::string* out_error);

bool ReadSessionAlignment(const std::string& path, SessionAlignment* out_alignment, std::string* out_error);

}  // namespace KST::Session
