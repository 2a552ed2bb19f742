/*
 * Talks to an OpenXR runtime on behalf of the tracking back-end. Open builds an instance, a
 * headless session, the reference spaces and one action set inside a State that owns every handle,
 * and keeps that State only when every step succeeded. Poll drains the runtime's events, beginning
 * the session on READY and ending it on STOPPING, and syncs the actions while the session is
 * focused. Locate converts a monotonic time in seconds to an XrTime and reads the head, both
 * grips, an optional tracker and the two buttons at that moment. Nothing is located until Poll has
 * begun the session, and Close or a new Open destroys the whole State.
 */
#include "tracking/openxr_connection.h"

#include <time.h>

#include <array>
#include <cstring>
#include <vector>

#define XR_USE_TIMESPEC
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include "kernel/debug_print.h"
#include "tracking/openxr_bindings.h"
#include "tracking/openxr_time.h"

namespace KST::Tracking {

namespace {

// Each of these is enabled at instance creation only when the runtime lists it. Open then turns
// away a runtime that lacks headless sessions or time conversion, with a message for each case.
constexpr const char* kHeadless = XR_MND_HEADLESS_EXTENSION_NAME;
constexpr const char* kConvertTime = XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME;
constexpr const char* kTracker = XR_HTCX_VIVE_TRACKER_INTERACTION_EXTENSION_NAME;
// Index 0 is the left hand and 1 the right, the same order as Hand, State::hands and State::grips.
constexpr const char* kHandPaths[2] = {"/user/hand/left", "/user/hand/right"};
enum Hand { kLeft = 0, kRight = 1 };

// An OpenXR structure with its type set and everything else zero.
template <typename T>
T XrOf(XrStructureType type) {
    // Value-initialisation zeroes every member, next included, so no extension structure is
    // chained. The runtime reads the structure's kind from type, which must therefore be set.
    T value{};
    value.type = type;
    return value;
}

std::string ResultText(XrResult result) {
    // The reflection list expands to one case per known XrResult, each returning its enumerator's
    // name. A value outside the list, such as one from a newer runtime, falls to the default and
    // shows as "XrResult " followed by its number.
    switch (result) {
#define CT_XR_RESULT_CASE(name, value) \
    case name:                         \
        return #name;
        XR_LIST_ENUM_XrResult(CT_XR_RESULT_CASE)
#undef CT_XR_RESULT_CASE
                default : return "XrResult " +
                          std::to_string(static_cast<int>(result));
    }
}

std::vector<std::string> OfferedExtensions(XrResult* out_result) {
    // This uses the usual two-call pattern: the first call asks for the count with zero capacity,
    // and the second fills an array of that size. A null layer name asks for the runtime's own
    // extensions and those of implicit layers. Any failure returns an empty list, with the failing
    // result left in out_result.
    uint32_t count = 0;
    *out_result = xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr);
    if (XR_FAILED(*out_result)) {
        return {};
    }
    // Each element must carry its type before the runtime fills it.
    std::vector<XrExtensionProperties> properties(count, XrOf<XrExtensionProperties>(XR_TYPE_EXTENSION_PROPERTIES));
    *out_result = xrEnumerateInstanceExtensionProperties(nullptr, count, &count, properties.data());
    if (XR_FAILED(*out_result)) {
        return {};
    }
    std::vector<std::string> names;
    // The second call can report a smaller count than the first, so the loop uses the count that
    // call wrote.
    for (uint32_t i = 0; i < count; ++i) {
        names.emplace_back(properties[i].extensionName);
    }
    return names;
}

bool Contains(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names) {
        if (n == name) {
            return true;
        }
    }
    return false;
}

Pose PoseOf(const XrPosef& p) {
    Pose pose;
    pose.orientation = {p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w};
    pose.position = {p.position.x, p.position.y, p.position.z};
    return pose;
}

// A located pose counts as tracked while the runtime says both halves are
// valid and at least one is tracked (not only inferred).
bool Tracked(const XrSpaceLocation& location) {
    // Example: both valid bits with only the orientation-tracked bit count as tracked. A valid
    // position with an invalid orientation does not count, whatever the tracked bits say.
    const XrSpaceLocationFlags valid = XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
    const XrSpaceLocationFlags tracked =
        XR_SPACE_LOCATION_POSITION_TRACKED_BIT | XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT;
    return (location.locationFlags & valid) == valid && (location.locationFlags & tracked) != 0;
}

}  // namespace

// Every handle starts null, so a State left half-built by a failed step is still torn down
// correctly. CreateInstance fills the instance, runtime name, tracker flag and time function;
// CreateSession fills the system, session and base and view spaces; CreateActions fills the action
// set, the actions and their spaces.
struct OpenXrConnection::State {
    XrInstance instance = XR_NULL_HANDLE;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    XrSession session = XR_NULL_HANDLE;
    XrSessionState sessionState = XR_SESSION_STATE_UNKNOWN;
    bool sessionRunning = false;
    XrViewConfigurationType viewConfiguration = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
    XrSpace base = XR_NULL_HANDLE;
    XrSpace view = XR_NULL_HANDLE;
    XrActionSet actionSet = XR_NULL_HANDLE;
    XrAction gripPose = XR_NULL_HANDLE;
    XrAction confirm = XR_NULL_HANDLE;
    XrAction previous = XR_NULL_HANDLE;
    XrAction trackerPose = XR_NULL_HANDLE;
    std::array<XrPath, 2> hands{XR_NULL_PATH, XR_NULL_PATH};
    XrPath tracker = XR_NULL_PATH;
    std::array<XrSpace, 2> grips{XR_NULL_HANDLE, XR_NULL_HANDLE};
    XrSpace trackerSpace = XR_NULL_HANDLE;
    PFN_xrConvertTimespecTimeToTimeKHR toXrTime = nullptr;
    bool offersTracker = false;
    std::string runtimeName;

    // Destroying the instance destroys everything made from it.
    ~State() {
        if (instance != XR_NULL_HANDLE) {
            xrDestroyInstance(instance);
        }
    }

    XrResult CreateInstance(const std::vector<std::string>& offered);
    XrResult CreateSession();
    XrResult CreateActions(std::string* out_failedStep);
    XrResult CreateAction(const char* name, const char* localized, XrActionType type,
                          const std::vector<XrPath>& subactions, XrAction* out_action);
    XrResult SuggestBindings(const ProfileBindings& profile);
    XrAction ActionFor(XrActionName name) const;
    bool ToXrTime(double seconds, XrTime* out_time) const;
    bool LocateSpace(XrSpace space, XrTime time, Pose* out_pose) const;
    bool PoseActive(XrAction action, XrPath subaction) const;
    bool Pressed(XrAction action, XrPath subaction) const;
};

XrResult OpenXrConnection::State::CreateInstance(const std::vector<std::string>& offered) {
    std::vector<const char*> enabled;
    // Only offered extensions are enabled, because asking for one the runtime does not offer makes
    // instance creation fail.
    for (const char* name : {kHeadless, kConvertTime, kTracker}) {
        if (Contains(offered, name)) {
            enabled.push_back(name);
        }
    }
    XrInstanceCreateInfo info = XrOf<XrInstanceCreateInfo>(XR_TYPE_INSTANCE_CREATE_INFO);
    // The create info was zeroed, so copying at most size minus one bytes leaves a terminating
    // zero.
    std::strncpy(info.applicationInfo.applicationName, "camera_tool", XR_MAX_APPLICATION_NAME_SIZE - 1);
    info.applicationInfo.applicationVersion = 1;
    std::strncpy(info.applicationInfo.engineName, "camera_tool", XR_MAX_ENGINE_NAME_SIZE - 1);
    info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
    info.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
    info.enabledExtensionNames = enabled.data();
    // On failure the handle is reset, so the destructor does not destroy an instance that was
    // never made.
    XrResult result = xrCreateInstance(&info, &instance);
    if (XR_FAILED(result)) {
        instance = XR_NULL_HANDLE;
        return result;
    }
    XrInstanceProperties properties = XrOf<XrInstanceProperties>(XR_TYPE_INSTANCE_PROPERTIES);
    // Example: runtime version 1.2.3 gives the runtime's name followed by " 1.2.3". When the
    // properties call fails the name stays empty, and Open says "The OpenXR runtime" instead.
    if (XR_SUCCEEDED(xrGetInstanceProperties(instance, &properties))) {
        runtimeName = std::string(properties.runtimeName) + " " +
                      std::to_string(XR_VERSION_MAJOR(properties.runtimeVersion)) + "." +
                      std::to_string(XR_VERSION_MINOR(properties.runtimeVersion)) + "." +
                      std::to_string(XR_VERSION_PATCH(properties.runtimeVersion));
    }
    offersTracker = Contains(offered, kTracker);
    // The conversion function is an extension entry point, so it is fetched from the instance. It
    // stays null when the extension is absent, which Open reports as unsupported.
    if (Contains(offered, kConvertTime)) {
        xrGetInstanceProcAddr(instance, "xrConvertTimespecTimeToTimeKHR",
                              reinterpret_cast<PFN_xrVoidFunction*>(&toXrTime));
    }
    return XR_SUCCESS;
}

XrResult OpenXrConnection::State::CreateSession() {
    XrSystemGetInfo systemInfo = XrOf<XrSystemGetInfo>(XR_TYPE_SYSTEM_GET_INFO);
    // Only a head-mounted system is asked for; without one, xrGetSystem fails and Open reports
    // that there is no headless session.
    systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
    XrResult result = xrGetSystem(instance, &systemInfo, &system);
    if (XR_FAILED(result)) {
        return result;
    }
    uint32_t count = 0;
    // The runtime lists its view configurations in its order of preference. The first is kept for
    // xrBeginSession; primary stereo remains when the list cannot be had.
    if (XR_SUCCEEDED(xrEnumerateViewConfigurations(instance, system, 0, &count, nullptr)) && count > 0) {
        std::vector<XrViewConfigurationType> types(count);
        if (XR_SUCCEEDED(xrEnumerateViewConfigurations(instance, system, count, &count, types.data()))) {
            viewConfiguration = types[0];
        }
    }
    // Headless: no graphics binding in the chain.
    XrSessionCreateInfo sessionInfo = XrOf<XrSessionCreateInfo>(XR_TYPE_SESSION_CREATE_INFO);
    sessionInfo.systemId = system;
    // A failure after this point leaves the session handle set; it is destroyed along with the
    // instance when the State goes.
    result = xrCreateSession(instance, &sessionInfo, &session);
    if (XR_FAILED(result)) {
        session = XR_NULL_HANDLE;
        return result;
    }
    count = 0;
    // This is another two-call enumeration, here of the session's reference spaces. A count of
    // zero skips the second call and leaves LOCAL as the base.
    result = xrEnumerateReferenceSpaces(session, 0, &count, nullptr);
    std::vector<XrReferenceSpaceType> spaces(count);
    if (XR_SUCCEEDED(result) && count > 0) {
        result = xrEnumerateReferenceSpaces(session, count, &count, spaces.data());
    }
    if (XR_FAILED(result)) {
        return result;
    }
    // Positions in the room's floor-level space where the runtime has one.
    XrReferenceSpaceCreateInfo spaceInfo = XrOf<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
    // A zero quaternion is not a valid orientation, so w = 1 makes the identity pose used for both
    // reference spaces.
    spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
    // STAGE replaces LOCAL when it is listed; every runtime must offer LOCAL, so LOCAL stays the
    // fallback.
    for (const XrReferenceSpaceType type : spaces) {
        if (type == XR_REFERENCE_SPACE_TYPE_STAGE) {
            spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
        }
    }
    result = xrCreateReferenceSpace(session, &spaceInfo, &base);
    if (XR_FAILED(result)) {
        return result;
    }
    // The head is located as the VIEW space seen from the base space, so VIEW is made with the
    // same identity offset.
    spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
    return xrCreateReferenceSpace(session, &spaceInfo, &view);
}

XrResult OpenXrConnection::State::CreateAction(const char* name, const char* localized, XrActionType type,
                                               const std::vector<XrPath>& subactions, XrAction* out_action) {
    XrActionCreateInfo info = XrOf<XrActionCreateInfo>(XR_TYPE_ACTION_CREATE_INFO);
    // Names are cut to fit the fixed-size fields, and the zeroed create info keeps them
    // terminated.
    std::strncpy(info.actionName, name, XR_MAX_ACTION_NAME_SIZE - 1);
    std::strncpy(info.localizedActionName, localized, XR_MAX_LOCALIZED_ACTION_NAME_SIZE - 1);
    info.actionType = type;
    // Subaction paths let one action's state be read per hand. A state query with a path not
    // listed here fails.
    info.countSubactionPaths = static_cast<uint32_t>(subactions.size());
    info.subactionPaths = subactions.data();
    return xrCreateAction(actionSet, &info, out_action);
}

// trackerPose stays null when the runtime does not offer the tracker extension.
XrAction OpenXrConnection::State::ActionFor(XrActionName name) const {
    switch (name) {
        case XrActionName::kGripPose:
            return gripPose;
        case XrActionName::kConfirm:
            return confirm;
        case XrActionName::kPrevious:
            return previous;
        case XrActionName::kTrackerPose:
            return trackerPose;
    }
    // Reached only for a value outside the enum.
    return XR_NULL_HANDLE;
}

XrResult OpenXrConnection::State::SuggestBindings(const ProfileBindings& profile) {
    std::vector<XrActionSuggestedBinding> suggested;
    for (const SuggestedBinding& binding : profile.bindings) {
        XrPath path = XR_NULL_PATH;
        // One path that cannot be converted drops the whole profile, so nothing is suggested for
        // it.
        const XrResult result = xrStringToPath(instance, binding.path, &path);
        if (XR_FAILED(result)) {
            return result;
        }
        suggested.push_back({ActionFor(binding.action), path});
    }
    XrInteractionProfileSuggestedBinding info =
        XrOf<XrInteractionProfileSuggestedBinding>(XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING);
    XrResult result = xrStringToPath(instance, profile.profile, &info.interactionProfile);
    if (XR_FAILED(result)) {
        return result;
    }
    info.countSuggestedBindings = static_cast<uint32_t>(suggested.size());
    info.suggestedBindings = suggested.data();
    // All of a profile's bindings go in one call, and the runtime accepts or refuses them
    // together.
    return xrSuggestInteractionProfileBindings(instance, &info);
}

XrResult OpenXrConnection::State::CreateActions(std::string* out_failedStep) {
    XrActionSetCreateInfo setInfo = XrOf<XrActionSetCreateInfo>(XR_TYPE_ACTION_SET_CREATE_INFO);
    std::strncpy(setInfo.actionSetName, "camera_calibration", XR_MAX_ACTION_SET_NAME_SIZE - 1);
    std::strncpy(setInfo.localizedActionSetName, "Camera calibration", XR_MAX_LOCALIZED_ACTION_SET_NAME_SIZE - 1);
    // out_failedStep is updated before each stage, so Open's message names the stage that failed.
    XrResult result = xrCreateActionSet(instance, &setInfo, &actionSet);
    *out_failedStep = "xrCreateActionSet";
    // Stops at the first hand whose path cannot be made.
    for (int h = 0; h < 2 && XR_SUCCEEDED(result); ++h) {
        result = xrStringToPath(instance, kHandPaths[h], &hands[static_cast<size_t>(h)]);
    }
    const std::vector<XrPath> bothHands(hands.begin(), hands.end());
    if (XR_SUCCEEDED(result)) {
        *out_failedStep = "xrCreateAction";
        result = CreateAction("grip_pose", "Hand pose", XR_ACTION_TYPE_POSE_INPUT, bothHands, &gripPose);
    }
    if (XR_SUCCEEDED(result)) {
        result = CreateAction("confirm_point", "Confirm the point", XR_ACTION_TYPE_BOOLEAN_INPUT, bothHands, &confirm);
    }
    if (XR_SUCCEEDED(result)) {
        result = CreateAction("previous_point", "Back to the previous point", XR_ACTION_TYPE_BOOLEAN_INPUT, bothHands,
                              &previous);
    }
    // The tracker action has a single subaction, the camera-role tracker, and exists only when the
    // runtime offers the extension.
    if (XR_SUCCEEDED(result) && offersTracker) {
        result = xrStringToPath(instance, kTrackerUserPath, &tracker);
        if (XR_SUCCEEDED(result)) {
            result = CreateAction("camera_tracker_pose", "Camera tracker pose", XR_ACTION_TYPE_POSE_INPUT, {tracker},
                                  &trackerPose);
        }
    }
    if (XR_FAILED(result)) {
        return result;
    }
    // A runtime that does not know a profile refuses its suggestion; the
    // others still count.
    for (const ProfileBindings& profile : ControllerBindings()) {
        const XrResult suggested = SuggestBindings(profile);
        // A refusal is logged with its result name and otherwise ignored.
        if (XR_FAILED(suggested)) {
            DebugPrint("OpenXR: bindings for %s refused: %s", profile.profile, ResultText(suggested).c_str());
        }
    }
    if (offersTracker) {
        const XrResult suggested = SuggestBindings(TrackerBindings());
        if (XR_FAILED(suggested)) {
            DebugPrint("OpenXR: tracker bindings refused: %s", ResultText(suggested).c_str());
        }
    }
    *out_failedStep = "xrAttachSessionActionSets";
    XrSessionActionSetsAttachInfo attach = XrOf<XrSessionActionSetsAttachInfo>(XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO);
    attach.countActionSets = 1;
    attach.actionSets = &actionSet;
    // Bindings must be suggested before this call, because once an action set is attached to the
    // session the runtime refuses further suggestions.
    result = xrAttachSessionActionSets(session, &attach);
    *out_failedStep = "xrCreateActionSpace";
    XrActionSpaceCreateInfo spaceInfo = XrOf<XrActionSpaceCreateInfo>(XR_TYPE_ACTION_SPACE_CREATE_INFO);
    spaceInfo.poseInActionSpace.orientation.w = 1.0f;
    // Each hand gets its own action space from the same grip action, told apart by the subaction
    // path and using the identity offset set above.
    for (size_t h = 0; h < 2 && XR_SUCCEEDED(result); ++h) {
        spaceInfo.action = gripPose;
        spaceInfo.subactionPath = hands[h];
        result = xrCreateActionSpace(session, &spaceInfo, &grips[h]);
    }
    if (XR_SUCCEEDED(result) && offersTracker) {
        spaceInfo.action = trackerPose;
        spaceInfo.subactionPath = tracker;
        result = xrCreateActionSpace(session, &spaceInfo, &trackerSpace);
    }
    return result;
}

bool OpenXrConnection::State::ToXrTime(double seconds, XrTime* out_time) const {
    timespec time{};
    // False when the extension's function is missing, when the seconds cannot be turned into a
    // timespec, or when the runtime rejects the conversion.
    return toXrTime != nullptr && TimespecOfSeconds(seconds, &time) &&
           XR_SUCCEEDED(toXrTime(instance, &time, out_time));
}

bool OpenXrConnection::State::LocateSpace(XrSpace space, XrTime time, Pose* out_pose) const {
    XrSpaceLocation location = XrOf<XrSpaceLocation>(XR_TYPE_SPACE_LOCATION);
    // Poses are taken relative to the base space, STAGE or LOCAL. A null space, a failed call or
    // an untracked pose returns false and leaves out_pose unchanged.
    if (space == XR_NULL_HANDLE || XR_FAILED(xrLocateSpace(space, base, time, &location)) || !Tracked(location)) {
        return false;
    }
    *out_pose = PoseOf(location.pose);
    return true;
}

bool OpenXrConnection::State::PoseActive(XrAction action, XrPath subaction) const {
    XrActionStateGetInfo info = XrOf<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
    info.action = action;
    info.subactionPath = subaction;
    XrActionStatePose state = XrOf<XrActionStatePose>(XR_TYPE_ACTION_STATE_POSE);
    // The null check comes first, so no query is made for an action that was never created.
    // isActive means the runtime has bound a source to this action for that hand, which Locate
    // takes as the controller being connected.
    return action != XR_NULL_HANDLE && XR_SUCCEEDED(xrGetActionStatePose(session, &info, &state)) && state.isActive;
}

bool OpenXrConnection::State::Pressed(XrAction action, XrPath subaction) const {
    XrActionStateGetInfo info = XrOf<XrActionStateGetInfo>(XR_TYPE_ACTION_STATE_GET_INFO);
    info.action = action;
    info.subactionPath = subaction;
    XrActionStateBoolean state = XrOf<XrActionStateBoolean>(XR_TYPE_ACTION_STATE_BOOLEAN);
    // A button counts only while its action is active and currently down, so an unbound input
    // reads as not pressed.
    return XR_SUCCEEDED(xrGetActionStateBoolean(session, &info, &state)) && state.isActive && state.currentState;
}

OpenXrConnection::OpenXrConnection() = default;
OpenXrConnection::~OpenXrConnection() = default;

// Dropping the State destroys the instance, and with it the session, spaces and actions.
void OpenXrConnection::Close() { state_.reset(); }

OpenOutcome OpenXrConnection::Open(std::string* out_text) {
    // Any earlier connection is destroyed before a new instance is made.
    state_.reset();
    XrResult result = XR_SUCCESS;
    const std::vector<std::string> offered = OfferedExtensions(&result);
    if (XR_FAILED(result)) {
        *out_text = "No OpenXR runtime is active (" + ResultText(result) + ").";
        return OpenOutcome::kNoRuntime;
    }
    auto state = std::make_unique<State>();
    result = state->CreateInstance(offered);
    if (XR_FAILED(result)) {
        *out_text = "The OpenXR runtime refused an instance (" + ResultText(result) + ").";
        // XR_ERROR_RUNTIME_UNAVAILABLE means there is no runtime to talk to, so it is reported as
        // kNoRuntime; any other refusal is kFailed.
        return result == XR_ERROR_RUNTIME_UNAVAILABLE ? OpenOutcome::kNoRuntime : OpenOutcome::kFailed;
    }
    const std::string runtime = state->runtimeName.empty() ? std::string("The OpenXR runtime") : state->runtimeName;
    // The extension checks come after the instance exists, so the message can name the runtime.
    if (!Contains(offered, kHeadless)) {
        *out_text = runtime +
                    " needs a session bound to a graphics API (an OpenGL session on the tool's window, "
                    "XR_KHR_opengl_enable), which the tool cannot open yet: it does not offer XR_MND_headless.";
        return OpenOutcome::kNoHeadless;
    }
    if (state->toXrTime == nullptr) {
        *out_text = runtime +
                    " does not offer XR_KHR_convert_timespec_time: its times cannot be matched to the "
                    "camera's frames.";
        return OpenOutcome::kUnsupported;
    }
    result = state->CreateSession();
    if (XR_FAILED(result)) {
        *out_text = runtime + ": no headless session (" + ResultText(result) + ").";
        return OpenOutcome::kFailed;
    }
    std::string step;
    result = state->CreateActions(&step);
    if (XR_FAILED(result)) {
        *out_text = runtime + ": " + step + " failed (" + ResultText(result) + ").";
        return OpenOutcome::kFailed;
    }
    // state_ is set only here, after every step has succeeded. On each earlier return the local
    // State and its handles are destroyed and state_ stays empty. On success out_text is the
    // runtime's name, which may be empty.
    state_ = std::move(state);
    *out_text = state_->runtimeName;
    return OpenOutcome::kOpened;
}

SessionHealth OpenXrConnection::Poll(std::string* out_text) {
    if (!state_) {
        // Without a State there is no instance to poll.
        return SessionHealth::kGone;
    }
    State& s = *state_;
    XrEventDataBuffer event = XrOf<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
    XrResult result = XR_SUCCESS;
    // xrPollEvent returns XR_SUCCESS while events are queued and XR_EVENT_UNAVAILABLE once the
    // queue is empty, which ends the loop. An error also ends it and is checked below.
    while ((result = xrPollEvent(s.instance, &event)) == XR_SUCCESS) {
        if (event.type == XR_TYPE_EVENT_DATA_INSTANCE_LOSS_PENDING) {
            *out_text = "The OpenXR runtime is going away.";
            return SessionHealth::kGone;
        }
        if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
            // The buffer is large enough for any event, and its type says which structure it
            // holds.
            const auto& changed = *reinterpret_cast<const XrEventDataSessionStateChanged*>(&event);
            s.sessionState = changed.state;
            if (changed.state == XR_SESSION_STATE_READY) {
                XrSessionBeginInfo begin = XrOf<XrSessionBeginInfo>(XR_TYPE_SESSION_BEGIN_INFO);
                begin.primaryViewConfigurationType = s.viewConfiguration;
                // sessionRunning follows whether the begin succeeded, and Locate reads nothing
                // until it has.
                s.sessionRunning = XR_SUCCEEDED(xrBeginSession(s.session, &begin));
            } else if (changed.state == XR_SESSION_STATE_STOPPING) {
                // Ending the session on the runtime's request lets it return to IDLE and later to
                // READY, where it is begun again.
                xrEndSession(s.session);
                s.sessionRunning = false;
            } else if (changed.state == XR_SESSION_STATE_LOSS_PENDING) {
                *out_text = "The OpenXR session is being lost.";
                return SessionHealth::kEnding;
            } else if (changed.state == XR_SESSION_STATE_EXITING) {
                *out_text = "The OpenXR runtime ended the session.";
                return SessionHealth::kEnding;
            }
        }
        // The buffer is reset before the next call, because each delivered event overwrites its
        // type.
        event = XrOf<XrEventDataBuffer>(XR_TYPE_EVENT_DATA_BUFFER);
    }
    // Any other failure of xrPollEvent is treated like an empty queue.
    if (result == XR_ERROR_INSTANCE_LOST || result == XR_ERROR_RUNTIME_FAILURE) {
        *out_text = "The OpenXR runtime was lost (" + ResultText(result) + ").";
        return SessionHealth::kGone;
    }
    if (!s.sessionRunning) {
        *out_text = "The OpenXR session is not running yet.";
        return SessionHealth::kIdle;
    }
    // Input is delivered only to a focused session, so actions are synced only then. A sync
    // failure other than a lost session or instance is ignored, and the poll still reports
    // kRunning.
    if (s.sessionState == XR_SESSION_STATE_FOCUSED) {
        XrActiveActionSet active{s.actionSet, XR_NULL_PATH};
        XrActionsSyncInfo sync = XrOf<XrActionsSyncInfo>(XR_TYPE_ACTIONS_SYNC_INFO);
        sync.countActiveActionSets = 1;
        sync.activeActionSets = &active;
        result = xrSyncActions(s.session, &sync);
        if (result == XR_ERROR_SESSION_LOST || result == XR_ERROR_INSTANCE_LOST) {
            *out_text = "The OpenXR runtime was lost (" + ResultText(result) + ").";
            return SessionHealth::kGone;
        }
    }
    out_text->clear();
    return SessionHealth::kRunning;
}

void OpenXrConnection::Locate(double seconds, Calibration::RuntimeTracking* out_tracking,
                              Calibration::ControllerButtons* io_buttons) {
    Calibration::RuntimeTracking& t = *out_tracking;
    XrTime time = 0;
    // With no running session, or a time that cannot be converted, the outputs are left as the
    // caller set them; the backend clears the tracking beforehand.
    if (!state_ || !state_->sessionRunning || !state_->ToXrTime(seconds, &time)) {
        return;
    }
    const State& s = *state_;
    t.trackingTime = seconds;
    // OpenXR tells nothing of the headset being worn; a running session stands for it.
    t.hmdPresent = true;
    t.hmdMounted = true;
    // The head pose is the VIEW space seen from the base space at that moment.
    t.head.tracked = s.LocateSpace(s.view, time, &t.head.pose);
    Calibration::TrackedPose* hands[2] = {&t.leftHand, &t.rightHand};
    constexpr uint32_t kConnectedBits[2] = {Calibration::LeftHandController, Calibration::RightHandController};
    bool connected[2] = {false, false};
    for (size_t h = 0; h < 2; ++h) {
        // A hand counts as connected when its grip pose is active. Its pose is located only then,
        // so tracked is set only for connected hands.
        connected[h] = s.PoseActive(s.gripPose, s.hands[h]);
        if (connected[h]) {
            t.connectedControllers |= kConnectedBits[h];
            hands[h]->tracked = s.LocateSpace(s.grips[h], time, &hands[h]->pose);
        }
    }
    // The tracker is checked only when its extension was offered. Its bit is set when the pose
    // action is active, and objectPoseRead is set when the pose was also located.
    if (s.offersTracker && s.PoseActive(s.trackerPose, s.tracker)) {
        t.connectedControllers |= Calibration::TrackedObject;
        t.objectPoseRead = s.LocateSpace(s.trackerSpace, time, &t.objectPose);
    }
    Calibration::ControllerButtons& b = *io_buttons;
    // Buttons are read only while focused, since actions are synced only then; otherwise readOk is
    // false and no bit is set.
    b.readOk = s.sessionState == XR_SESSION_STATE_FOCUSED;
    b.leftConnected = connected[kLeft];
    b.rightConnected = connected[kRight];
    b.buttons = 0;
    if (!b.readOk) {
        return;
    }
    // Confirm and previous-point are A and B on the right hand, X and Y on the left.
    const uint32_t confirmBits[2] = {Calibration::ButtonX, Calibration::ButtonA};
    const uint32_t previousBits[2] = {Calibration::ButtonY, Calibration::ButtonB};
    // Example: right confirm and left previous held together give ButtonA | ButtonY.
    for (size_t h = 0; h < 2; ++h) {
        if (s.Pressed(s.confirm, s.hands[h])) {
            b.buttons |= confirmBits[h];
        }
        if (s.Pressed(s.previous, s.hands[h])) {
            b.buttons |= previousBits[h];
        }
    }
}

const std::string& OpenXrConnection::RuntimeName() const {
    // A static empty string lets a reference be returned while unconnected.
    static const std::string kNone;
    return state_ ? state_->runtimeName : kNone;
}

// This and Focused both report false while unconnected.
bool OpenXrConnection::OffersTracker() const { return state_ && state_->offersTracker; }

bool OpenXrConnection::Focused() const { return state_ && state_->sessionState == XR_SESSION_STATE_FOCUSED; }

// Enumerating extensions goes through the loader to the active runtime. With none active the call
// fails, and the answer is false.
bool RuntimeOffersExtension(const char* name) {
    XrResult result = XR_SUCCESS;
    const std::vector<std::string> offered = OfferedExtensions(&result);
    return XR_SUCCEEDED(result) && Contains(offered, name);
}

}  // namespace KST::Tracking
