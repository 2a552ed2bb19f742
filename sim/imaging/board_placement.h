#pragma once

// Places a board so that its detectable points fill a given image rectangle,
// the way a user follows a guide rectangle on screen.

#include "sim/imaging/synthetic_imager.h"

namespace KST::SimImaging {

struct PlacementRequest {
    cv::Rect2f rect;     // image rectangle to fill, pixels
    double fill = 0.65;  // larger of (points' box width / rect width, height / rect height)
    double tiltX = 0.0;  // board rotation about its own x axis, radians
    double tiltY = 0.0;  // and about its y axis
};

// Finds a pose that centres the board's points in the rectangle at the asked
// fill. Returns false when no pose in front of the camera fits.
bool PlaceBoardInRect(const CameraModel& camera, const BoardSpec& board, const PlacementRequest& request,
                      BoardPose* out_pose);

}  // namespace KST::SimImaging
