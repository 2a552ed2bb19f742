#pragma once

// The buttons and poses the calibration uses, bound to the controllers an
// OpenXR runtime commonly offers. Confirm and previous-point are A and B on
// the right hand and X and Y on the left where the controller has them, and
// the trigger and menu button where it does not.

#include <vector>

namespace KST::Tracking {

enum class XrActionName { kGripPose, kConfirm, kPrevious, kTrackerPose };

struct SuggestedBinding {
    XrActionName action;
    const char* path;  // full input path, e.g. "/user/hand/right/input/a/click"
};

struct ProfileBindings {
    const char* profile;  // interaction profile path
    std::vector<SuggestedBinding> bindings;
};

// The controllers' profiles: khr/simple_controller, valve/index_controller,
// oculus/touch_controller, htc/vive_controller, microsoft/motion_controller.
const std::vector<ProfileBindings>& ControllerBindings();

// The tracked object's profile (XR_HTCX_vive_tracker_interaction): a tracker
// in the "camera" role.
const ProfileBindings& TrackerBindings();

// The tracked object's user path.
inline constexpr const char* kTrackerUserPath = "/user/vive_tracker_htcx/role/camera";

}  // namespace KST::Tracking
