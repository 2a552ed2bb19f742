// ct_xr_probe: proves the test bridge (xr_bridge.py) on a real OpenXR runtime.
//
// It holds a simulated world of its own (CT_SIM_CONTROL names its control
// socket, which the bridge reads) and an OpenXR session on the runtime the
// loader finds (a headless one, XR_MND_headless), and checks that what it
// puts into the world comes back through OpenXR: the head as the VIEW space,
// the controllers as grip poses, both in the STAGE space; a press of A and X;
// a controller out of tracking. It prints how long each change took to come
// through. Exit code 0 when every check holds, 1 otherwise, 77 when the
// runtime offers no headless session.

#include <openxr/openxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#define XR_USE_TIMESPEC
#include <openxr/openxr_platform.h>

#include "sim/world/world.h"

namespace {

namespace Sim = KST::Sim;
using KST::Pose;

// Exit code for a run that could test nothing: the runtime lacks a headless session or time
// conversion.
constexpr int kSkipped = 77;

// Returns whether the call succeeded and otherwise prints what failed with the raw XrResult
// number, so callers can chain checks with && and stop at the first failure.
bool Check(XrResult result, const char* what) {
    if (XR_SUCCEEDED(result)) {
        return true;
    }
    std::fprintf(stderr, "ct_xr_probe: %s failed: %d\n", what, static_cast<int>(result));
    return false;
}

// Takes quaternion x, y, z, w, then position x, y, z, and normalizes the quaternion; the turned
// head, 0.1, 0.3, -0.05, 0.95, has a length of about 1.0025 and is divided by it.
Pose PoseOf(float qx, float qy, float qz, float qw, float px, float py, float pz) {
    Pose p;
    const float n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    p.orientation = {qx / n, qy / n, qz / n, qw / n};
    p.position = {px, py, pz};
    return p;
}

// Distance in metres and angle in degrees between two poses.
void Difference(const Pose& a, const XrPosef& b, double* out_metres, double* out_degrees) {
    const double dx = a.position.x - b.position.x, dy = a.position.y - b.position.y, dz = a.position.z - b.position.z;
    *out_metres = std::sqrt(dx * dx + dy * dy + dz * dz);
    // From the chord between the unit quaternions (the nearer of q and -q):
    // precise for small angles, where acos of their dot product is not.
    const double dot = a.orientation.x * b.orientation.x + a.orientation.y * b.orientation.y +
                       a.orientation.z * b.orientation.z + a.orientation.w * b.orientation.w;
    // Comparing against -b when the dot is negative makes q and -q, the same rotation, come out 0
    // degrees apart.
    const double sign = dot < 0.0 ? -1.0 : 1.0;
    const double cx = a.orientation.x - sign * b.orientation.x, cy = a.orientation.y - sign * b.orientation.y,
                 cz = a.orientation.z - sign * b.orientation.z, cw = a.orientation.w - sign * b.orientation.w;
    // For unit quaternions the chord is 2 sin(angle/4), hence the factor 4; identity against a 90
    // degree turn about z, (0, 0, 0.7071, 0.7071), gives a chord of 0.7654 and 4 asin(0.3827) is
    // 90. The min keeps rounding from handing asin more than 1.
    const double chord = std::sqrt(cx * cx + cy * cy + cz * cz + cw * cw);
    *out_degrees = 4.0 * std::asin(std::min(1.0, chord / 2.0)) * 180.0 / M_PI;
}

// Owns one instance with a headless session, an action set and the spaces for the head and both
// grips; Open must succeed before Read is called, and everything is released with the instance.
class Probe {
  public:
    ~Probe() {
        if (instance_ != XR_NULL_HANDLE) {
            xrDestroyInstance(instance_);  // destroys the session, spaces and actions with it
        }
    }

    // 0 when the session is running, kSkipped without a headless session, 1 on failure.
    int Open() {
        // Two-call idiom: the count first, then the list.
        uint32_t count = 0;
        if (!Check(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), "listing extensions")) {
            return 1;
        }
        std::vector<XrExtensionProperties> offered(count, {XR_TYPE_EXTENSION_PROPERTIES});
        xrEnumerateInstanceExtensionProperties(nullptr, count, &count, offered.data());
        auto has = [&](const char* name) {
            return std::any_of(offered.begin(), offered.end(),
                               [&](const XrExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
        };
        // Time conversion is required because Read locates at the current monotonic clock instead
        // of at a predicted frame time.
        if (!has(XR_MND_HEADLESS_EXTENSION_NAME) || !has(XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME)) {
            std::printf("SKIPPED: the runtime offers no headless session with time conversion\n");
            return kSkipped;
        }
        const char* extensions[] = {XR_MND_HEADLESS_EXTENSION_NAME, XR_KHR_CONVERT_TIMESPEC_TIME_EXTENSION_NAME};
        XrInstanceCreateInfo info{XR_TYPE_INSTANCE_CREATE_INFO};
        std::strcpy(info.applicationInfo.applicationName, "ct_xr_probe");
        info.applicationInfo.apiVersion = XR_MAKE_VERSION(1, 0, 0);
        info.enabledExtensionCount = 2;
        info.enabledExtensionNames = extensions;
        // The conversion is an extension function, so it is fetched through xrGetInstanceProcAddr
        // instead of being called by name.
        if (!Check(xrCreateInstance(&info, &instance_), "xrCreateInstance") ||
            !Check(xrGetInstanceProcAddr(instance_, "xrConvertTimespecTimeToTimeKHR",
                                         reinterpret_cast<PFN_xrVoidFunction*>(&toXrTime_)),
                   "finding xrConvertTimespecTimeToTimeKHR")) {
            return 1;
        }
        XrSystemGetInfo systemInfo{XR_TYPE_SYSTEM_GET_INFO};
        systemInfo.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
        XrSystemId system = XR_NULL_SYSTEM_ID;
        // No next chain means no graphics binding, which XR_MND_headless permits.
        XrSessionCreateInfo sessionInfo{XR_TYPE_SESSION_CREATE_INFO};
        if (!Check(xrGetSystem(instance_, &systemInfo, &system), "xrGetSystem")) {
            return 1;
        }
        sessionInfo.systemId = system;
        // Order matters: the grip spaces are made from the grip action, and the action set is
        // attached to the session inside MakeActions.
        if (!Check(xrCreateSession(instance_, &sessionInfo, &session_), "xrCreateSession without graphics") ||
            !MakeActions() || !MakeSpaces()) {
            return 1;
        }
        // xrBeginSession needs the READY state; FOCUSED is awaited afterwards because action input
        // reaches only a focused session.
        if (!WaitForState(XR_SESSION_STATE_READY)) {
            return 1;
        }
        XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO};
        begin.primaryViewConfigurationType = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
        return Check(xrBeginSession(session_, &begin), "xrBeginSession") && WaitForState(XR_SESSION_STATE_FOCUSED) ? 0
                                                                                                                   : 1;
    }

    // One read of everything, as the tool reads once per pass.
    struct Reading {
        // Index 0 is the left hand and 1 the right, as in hands_ and grips_; all poses are in the
        // STAGE space.
        XrPosef head{}, hands[2]{};
        bool headValid = false, handValid[2] = {false, false};
        // a is the confirm action on the right hand, x the same action on the left.
        bool a = false, x = false;
    };

    // Polls events, syncs the action set, then locates and reads each input at the current time;
    // false at the first failing call, leaving later fields as they were.
    bool Read(Reading* out) {
        PollEvents();
        // XR_NULL_PATH syncs the set for every subaction path, both hands at once.
        XrActiveActionSet active{actionSet_, XR_NULL_PATH};
        XrActionsSyncInfo sync{XR_TYPE_ACTIONS_SYNC_INFO};
        sync.countActiveActionSets = 1;
        sync.activeActionSets = &active;
        if (!Check(xrSyncActions(session_, &sync), "xrSyncActions")) {
            return false;
        }
        // The probe runs no frame loop, so there is no predicted display time; the monotonic now,
        // converted to XrTime, is used instead.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        XrTime time = 0;
        if (!Check(toXrTime_(instance_, &now, &time), "converting the time")) {
            return false;
        }
        auto locate = [&](XrSpace space, XrPosef* pose, bool* valid) {
            XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
            if (!Check(xrLocateSpace(space, stage_, time, &location), "xrLocateSpace")) {
                return false;
            }
            // A pose counts as valid only when position and orientation are both valid; the pose
            // is copied either way.
            const XrSpaceLocationFlags both =
                XR_SPACE_LOCATION_POSITION_VALID_BIT | XR_SPACE_LOCATION_ORIENTATION_VALID_BIT;
            *valid = (location.locationFlags & both) == both;
            *pose = location.pose;
            return true;
        };
        auto pressed = [&](XrPath hand, bool* down) {
            XrActionStateGetInfo get{XR_TYPE_ACTION_STATE_GET_INFO};
            get.action = confirm_;
            get.subactionPath = hand;
            // An inactive action, one with no bound source, counts as not pressed.
            XrActionStateBoolean state{XR_TYPE_ACTION_STATE_BOOLEAN};
            if (!Check(xrGetActionStateBoolean(session_, &get, &state), "xrGetActionStateBoolean")) {
                return false;
            }
            *down = state.isActive && state.currentState;
            return true;
        };
        return locate(view_, &out->head, &out->headValid) && locate(grips_[0], &out->hands[0], &out->handValid[0]) &&
               locate(grips_[1], &out->hands[1], &out->handValid[1]) && pressed(hands_[1], &out->a) &&
               pressed(hands_[0], &out->x);
    }

  private:
    // Creates the set with one pose action and one boolean action, each split by hand, suggests
    // bindings for a single interaction profile and attaches the set to the session.
    bool MakeActions() {
        XrActionSetCreateInfo setInfo{XR_TYPE_ACTION_SET_CREATE_INFO};
        std::strcpy(setInfo.actionSetName, "probe");
        std::strcpy(setInfo.localizedActionSetName, "Probe");
        if (!Check(xrCreateActionSet(instance_, &setInfo, &actionSet_), "xrCreateActionSet") ||
            !Check(xrStringToPath(instance_, "/user/hand/left", &hands_[0]), "path") ||
            !Check(xrStringToPath(instance_, "/user/hand/right", &hands_[1]), "path")) {
            return false;
        }
        auto action = [&](const char* name, XrActionType type, XrAction* out) {
            XrActionCreateInfo info{XR_TYPE_ACTION_CREATE_INFO};
            std::strcpy(info.actionName, name);
            std::strcpy(info.localizedActionName, name);
            info.actionType = type;
            // Both hands as subaction paths, so state and grip spaces can be asked for per hand.
            info.countSubactionPaths = 2;
            info.subactionPaths = hands_;
            return Check(xrCreateAction(actionSet_, &info, out), "xrCreateAction");
        };
        if (!action("grip", XR_ACTION_TYPE_POSE_INPUT, &grip_) ||
            !action("confirm", XR_ACTION_TYPE_BOOLEAN_INPUT, &confirm_)) {
            return false;
        }
        // The remote driver's controllers are Index controllers: A on the
        // right, the left one's "A" stands where other controllers have X.
        const std::pair<XrAction, const char*> bindings[] = {{grip_, "/user/hand/left/input/grip/pose"},
                                                             {grip_, "/user/hand/right/input/grip/pose"},
                                                             {confirm_, "/user/hand/left/input/a/click"},
                                                             {confirm_, "/user/hand/right/input/a/click"}};
        std::vector<XrActionSuggestedBinding> suggested;
        for (const auto& b : bindings) {
            XrPath path = XR_NULL_PATH;
            if (!Check(xrStringToPath(instance_, b.second, &path), "path")) {
                return false;
            }
            suggested.push_back({b.first, path});
        }
        // Bindings are suggested before attaching, as OpenXR refuses suggestions once a set is
        // attached; the && in the return keeps that order and skips attaching when suggesting
        // fails.
        XrInteractionProfileSuggestedBinding profile{XR_TYPE_INTERACTION_PROFILE_SUGGESTED_BINDING};
        if (!Check(
                xrStringToPath(instance_, "/interaction_profiles/valve/index_controller", &profile.interactionProfile),
                "path")) {
            return false;
        }
        profile.countSuggestedBindings = static_cast<uint32_t>(suggested.size());
        profile.suggestedBindings = suggested.data();
        XrSessionActionSetsAttachInfo attach{XR_TYPE_SESSION_ACTION_SETS_ATTACH_INFO};
        attach.countActionSets = 1;
        attach.actionSets = &actionSet_;
        return Check(xrSuggestInteractionProfileBindings(instance_, &profile), "suggesting bindings") &&
               Check(xrAttachSessionActionSets(session_, &attach), "attaching the action set");
    }

    // Every locate is relative to stage_; view_ follows the head, and one action space per hand
    // follows that hand's grip pose.
    bool MakeSpaces() {
        XrReferenceSpaceCreateInfo reference{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
        // An identity offset places each space exactly at its reference; the same struct is reused
        // for VIEW with only the type changed.
        reference.poseInReferenceSpace.orientation.w = 1.0f;
        reference.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_STAGE;
        if (!Check(xrCreateReferenceSpace(session_, &reference, &stage_), "the STAGE space")) {
            return false;
        }
        reference.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_VIEW;
        if (!Check(xrCreateReferenceSpace(session_, &reference, &view_), "the VIEW space")) {
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            XrActionSpaceCreateInfo info{XR_TYPE_ACTION_SPACE_CREATE_INFO};
            info.action = grip_;
            info.subactionPath = hands_[i];
            info.poseInActionSpace.orientation.w = 1.0f;
            if (!Check(xrCreateActionSpace(session_, &info, &grips_[i]), "a grip space")) {
                return false;
            }
        }
        return true;
    }

    // Drains the event queue, keeping only the latest session state; any result other than
    // XR_SUCCESS, no event included, ends the loop.
    void PollEvents() {
        XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
        while (xrPollEvent(instance_, &event) == XR_SUCCESS) {
            if (event.type == XR_TYPE_EVENT_DATA_SESSION_STATE_CHANGED) {
                state_ = reinterpret_cast<const XrEventDataSessionStateChanged&>(event).state;
            }
            // Reset before each poll, because the runtime overwrites the type tag with the event
            // it delivers.
            event = {XR_TYPE_EVENT_DATA_BUFFER};
        }
    }

    // Polls every 10 ms for up to 10 seconds until state_ equals wanted exactly.
    bool WaitForState(XrSessionState wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            PollEvents();
            if (state_ == wanted) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::fprintf(stderr, "ct_xr_probe: the session stays in state %d, not %d\n", state_, wanted);
        return false;
    }

    XrInstance instance_ = XR_NULL_HANDLE;
    XrSession session_ = XR_NULL_HANDLE;
    // Changed only by PollEvents, from session state change events.
    XrSessionState state_ = XR_SESSION_STATE_UNKNOWN;
    // Filled in Open; Read calls it without a null check, so Open must have succeeded.
    PFN_xrConvertTimespecTimeToTimeKHR toXrTime_ = nullptr;
    XrActionSet actionSet_ = XR_NULL_HANDLE;
    XrAction grip_ = XR_NULL_HANDLE, confirm_ = XR_NULL_HANDLE;
    XrPath hands_[2] = {XR_NULL_PATH, XR_NULL_PATH};
    XrSpace stage_ = XR_NULL_HANDLE, view_ = XR_NULL_HANDLE, grips_[2] = {XR_NULL_HANDLE, XR_NULL_HANDLE};
};

using Clock = std::chrono::steady_clock;

// A steady clock span in seconds, as a double.
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads until `done` holds or `timeout` passes; the seconds it took, or a negative value.
template <typename Done>
double ReadUntil(Probe* probe, Done done, double timeout = 10.0) {
    // The time counted includes the reads themselves; a failed Read ends the wait at once with -1,
    // and reads are spaced by 1 ms sleeps.
    const auto start = Clock::now();
    Probe::Reading reading;
    while (Seconds(Clock::now() - start) < timeout) {
        if (!probe->Read(&reading)) {
            return -1.0;
        }
        if (done(reading)) {
            return Seconds(Clock::now() - start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1.0;
}

// A tenth of a millimetre and a hundredth of a degree.
constexpr double kMetres = 1e-4, kDegrees = 0.01;  // what float packing leaves

// True only when both distance and angle are strictly under the thresholds.
bool Near(const Pose& truth, const XrPosef& seen) {
    double metres = 0.0, degrees = 0.0;
    Difference(truth, seen, &metres, &degrees);
    return metres < kMetres && degrees < kDegrees;
}

}  // namespace

// Runs four stages in order against the acquired world: fixed poses, a run of small moves, two
// quick presses and a loss of tracking; every failure is counted, and any failure makes the exit
// code 1.
int main() {
    std::string error;
    Sim::World* world = Sim::World::Acquire(&error);
    if (world == nullptr) {
        std::fprintf(stderr, "ct_xr_probe: %s\n", error.c_str());
        return 1;
    }
    Probe probe;
    // Open's code passes straight through, so a runtime without headless support exits with 77.
    if (const int opened = probe.Open(); opened != 0) {
        return opened;
    }
    std::printf("session running; waiting for the bridge\n");
    int failures = 0;

    // Poses a world holds, turned about every axis (a mix-up of axes, handedness
    // or quaternion order would show), with the time each took to come through.
    struct Case {
        const char* name;
        Pose head, left, right;
    };
    // The first case takes the poses the world already holds, so it passes as soon as the bridge
    // carries them.
    const Case cases[] = {
        {"scenario", world->Snapshot().Get(Sim::Device::Head).pose, world->Snapshot().Get(Sim::Device::LeftHand).pose,
         world->Snapshot().Get(Sim::Device::RightHand).pose},
        {"turned", PoseOf(0.1f, 0.3f, -0.05f, 0.95f, 0.2f, 1.7f, -0.4f),
         PoseOf(-0.4f, 0.2f, 0.6f, 0.5f, -0.3f, 1.1f, -0.9f), PoseOf(0.7f, -0.1f, 0.2f, 0.3f, 0.45f, 0.9f, 1.2f)},
        {"behind", PoseOf(0.0f, 1.0f, 0.0f, 0.0f, -1.0f, 1.5f, 2.0f), PoseOf(0.0f, 0.0f, 1.0f, 0.0f, -1.2f, 0.8f, 2.2f),
         PoseOf(1.0f, 0.0f, 0.0f, 0.0f, -0.8f, 1.0f, 1.8f)},
    };
    std::vector<double> took;
    for (const Case& c : cases) {
        world->MoveDevice(Sim::Device::Head, c.head);
        world->MoveDevice(Sim::Device::LeftHand, c.left);
        world->MoveDevice(Sim::Device::RightHand, c.right);
        // 30 seconds while no case has come through yet, leaving time for the bridge to start,
        // then 5 seconds for each later case.
        const double seconds = ReadUntil(
            &probe,
            [&](const Probe::Reading& r) {
                return r.headValid && r.handValid[0] && r.handValid[1] && Near(c.head, r.head) &&
                       Near(c.left, r.hands[0]) && Near(c.right, r.hands[1]);
            },
            took.empty() ? 30.0 : 5.0);
        if (seconds < 0.0) {
            // One more read, only for the report; its result is not checked, so fields a failed
            // read never reached stay zero.
            Probe::Reading r;
            probe.Read(&r);
            const Pose truth[3] = {c.head, c.left, c.right};
            const XrPosef seen[3] = {r.head, r.hands[0], r.hands[1]};
            const bool valid[3] = {r.headValid, r.handValid[0], r.handValid[1]};
            for (int i = 0; i < 3; ++i) {
                double metres = 0.0, degrees = 0.0;
                Difference(truth[i], seen[i], &metres, &degrees);
                std::printf("FAIL %s: %s off by %.4f m and %.3f degrees (valid %d): OpenXR shows %.4f %.4f %.4f %.4f\n",
                            c.name,
                            i == 0   ? "head"
                            : i == 1 ? "left"
                                     : "right",
                            metres, degrees, valid[i], seen[i].orientation.x, seen[i].orientation.y,
                            seen[i].orientation.z, seen[i].orientation.w);
            }
            ++failures;
        } else {
            std::printf("ok %s poses through OpenXR after %.1f ms\n", c.name, seconds * 1000.0);
            took.push_back(seconds);
        }
    }

    // Small moves, one after another: the time from the world to OpenXR.
    std::vector<double> moves;
    // Each step moves the right hand 1 cm along x from 0.2 m, reaching 0.39 m at step 19; the loop
    // runs only while nothing has failed.
    for (int i = 0; i < 20 && failures == 0; ++i) {
        const Pose right = PoseOf(0.0f, 0.0f, 0.0f, 1.0f, 0.2f + 0.01f * static_cast<float>(i), 1.2f, -0.5f);
        world->MoveDevice(Sim::Device::RightHand, right);
        const double seconds = ReadUntil(
            &probe, [&](const Probe::Reading& r) { return r.handValid[1] && Near(right, r.hands[1]); }, 2.0);
        if (seconds < 0.0) {
            std::printf("FAIL move %d did not come through\n", i);
            ++failures;
            break;
        }
        moves.push_back(seconds);
    }
    if (!moves.empty()) {
        // After sorting, index size/2 is the median; with 20 moves it is the 11th, the upper of
        // the two middle values.
        std::sort(moves.begin(), moves.end());
        std::printf("world to OpenXR: median %.1f ms, longest %.1f ms over %zu moves\n",
                    moves[moves.size() / 2] * 1000.0, moves.back() * 1000.0, moves.size());
    }

    // A press that comes and goes between two reads of the bridge's is still
    // seen, as down and then up, on the hand it was made on.
    struct Press {
        Sim::Device device;
        uint32_t button;
        const char* name;
    };
    const Press presses[] = {{Sim::Device::RightHand, Sim::kButtonA, "A (right)"},
                             {Sim::Device::LeftHand, Sim::kButtonX, "X (left)"}};
    for (const Press& p : presses) {
        // Down and up at once with no read between them, so the press shows only if the bridge
        // holds it until a read.
        world->SetButton(p.device, p.button, true);
        world->SetButton(p.device, p.button, false);
        const bool right = p.device == Sim::Device::RightHand;
        bool wrongHand = false;
        const double down = ReadUntil(
            &probe,
            [&](const Probe::Reading& r) {
                // Checked on every read while waiting for the press, not only the last one.
                wrongHand = wrongHand || (right ? r.x : r.a);
                return right ? r.a : r.x;
            },
            2.0);
        // The up wait starts once the press is seen, so up is how long the press stayed visible;
        // it is skipped when down never came.
        const double up = down < 0.0 ? -1.0
                                     : ReadUntil(
                                           &probe, [&](const Probe::Reading& r) { return !(right ? r.a : r.x); }, 2.0);
        if (down < 0.0 || up < 0.0 || wrongHand) {
            std::printf("FAIL press of %s: down %d, up again %d, seen on the other hand %d\n", p.name, down >= 0.0,
                        up >= 0.0, wrongHand);
            ++failures;
        } else {
            std::printf("ok press of %s seen for %.0f ms\n", p.name, up * 1000.0);
        }
    }

    // A controller out of tracking loses its pose; back in, it has it again.
    world->SetTracked(Sim::Device::RightHand, false);
    // Requires the left hand to stay valid, so losing both hands at once does not count.
    const double lost = ReadUntil(
        &probe, [](const Probe::Reading& r) { return !r.handValid[1] && r.handValid[0]; }, 2.0);
    world->SetTracked(Sim::Device::RightHand, true);
    // Tracking is restored even when the loss was never seen, so back is measured either way.
    const double back = ReadUntil(
        &probe, [](const Probe::Reading& r) { return r.handValid[1]; }, 2.0);
    if (lost < 0.0 || back < 0.0) {
        std::printf("FAIL the right controller out of tracking: pose lost %d, back %d\n", lost >= 0.0, back >= 0.0);
        ++failures;
    } else {
        std::printf("ok the right controller out of tracking loses its pose and gets it back\n");
    }
    return failures == 0 ? 0 : 1;
}
