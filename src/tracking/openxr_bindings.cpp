/*
 * Holds the bindings the OpenXR connection suggests to the runtime. Each common controller profile
 * gets a confirm and a previous input for each hand, plus both grip poses. The tracker profile
 * gets the pose of a tracker in the camera role. Both lists are built once, on first call, and
 * live for the rest of the program.
 */
#include "tracking/openxr_bindings.h"

namespace KST::Tracking {

namespace {

using A = XrActionName;

// Grip poses of both hands; every controller profile has them.
std::vector<SuggestedBinding> WithGrips(std::vector<SuggestedBinding> buttons) {
    // The grips go after the buttons. Taking the list by value lets each profile's literal list be
    // extended and returned without another copy of the caller's list.
    buttons.push_back({A::kGripPose, "/user/hand/left/input/grip/pose"});
    buttons.push_back({A::kGripPose, "/user/hand/right/input/grip/pose"});
    return buttons;
}

}  // namespace

const std::vector<ProfileBindings>& ControllerBindings() {
    // The function-local static is built on first use and then shared by every call. On Touch
    // controllers the left hand's X and Y and the right hand's A and B are bound, matching the bit
    // Locate sets for each hand. The Microsoft trigger is an analogue value bound to the boolean
    // confirm action, so the runtime decides when it counts as pressed.
    static const std::vector<ProfileBindings> kProfiles = {
        {"/interaction_profiles/khr/simple_controller",
         WithGrips({{A::kConfirm, "/user/hand/left/input/select/click"},
                    {A::kConfirm, "/user/hand/right/input/select/click"},
                    {A::kPrevious, "/user/hand/left/input/menu/click"},
                    {A::kPrevious, "/user/hand/right/input/menu/click"}})},
        {"/interaction_profiles/valve/index_controller", WithGrips({{A::kConfirm, "/user/hand/left/input/a/click"},
                                                                    {A::kConfirm, "/user/hand/right/input/a/click"},
                                                                    {A::kPrevious, "/user/hand/left/input/b/click"},
                                                                    {A::kPrevious, "/user/hand/right/input/b/click"}})},
        {"/interaction_profiles/oculus/touch_controller",
         WithGrips({{A::kConfirm, "/user/hand/left/input/x/click"},
                    {A::kConfirm, "/user/hand/right/input/a/click"},
                    {A::kPrevious, "/user/hand/left/input/y/click"},
                    {A::kPrevious, "/user/hand/right/input/b/click"}})},
        {"/interaction_profiles/htc/vive_controller", WithGrips({{A::kConfirm, "/user/hand/left/input/trigger/click"},
                                                                 {A::kConfirm, "/user/hand/right/input/trigger/click"},
                                                                 {A::kPrevious, "/user/hand/left/input/menu/click"},
                                                                 {A::kPrevious, "/user/hand/right/input/menu/click"}})},
        {"/interaction_profiles/microsoft/motion_controller",
         WithGrips({{A::kConfirm, "/user/hand/left/input/trigger/value"},
                    {A::kConfirm, "/user/hand/right/input/trigger/value"},
                    {A::kPrevious, "/user/hand/left/input/menu/click"},
                    {A::kPrevious, "/user/hand/right/input/menu/click"}})},
    };
    return kProfiles;
}

const ProfileBindings& TrackerBindings() {
    // The binding path is kTrackerUserPath followed by "/input/grip/pose". The connection suggests
    // this profile only when the runtime offers the tracker extension.
    static const ProfileBindings kTracker = {
        "/interaction_profiles/htc/vive_tracker_htcx",
        {{A::kTrackerPose, "/user/vive_tracker_htcx/role/camera/input/grip/pose"}}};
    return kTracker;
}

}  // namespace KST::Tracking
