#pragma once

// What the headset's calibration service last told the tool: the four poses,
// the controllers' status flags and the two one-shot button events. Only the
// newest values are kept; every pose frame overwrites the previous poses.

#include <cstdint>

#include "common/pose.h"

namespace KST {

// Values of a frame's type field on the headset link.
enum class FrameType : int32_t {
    Version = 32,        // payload: signed 32-bit little-endian protocol version
    Pose = 33,           // payload: the pose text record
    ConfirmPoint = 34,   // payload ignored
    PreviousPoint = 35,  // payload ignored
};

struct HeadsetPoses {
    int32_t protocolVersion = 0;
    // The version mismatch was reported: the tool is ending, and one message
    // is enough however many pose frames still arrive.
    bool versionMismatchReported = false;
    Pose rawPose;
    Pose headPose;
    Pose leftHandPose;
    Pose rightHandPose;
    bool leftHandTracked = false;
    bool leftHandSecondFlag = false;  // received and kept; nothing acts on it
    bool rightHandTracked = false;
    bool rightHandSecondFlag = false;  // received and kept; nothing acts on it
    // Pose frames read so far, and the newest one's time: when the headset
    // sampled those poses, on its own clock (seconds), if its record gave one.
    uint64_t poseFrames = 0;
    bool headsetTimeGiven = false;
    double headsetTime = 0.0;
    // The same moment on this machine's monotonic clock, the clock camera
    // frames are stamped on (the link sets it; see PoseClock).
    double sampleTime = 0.0;
    // One-shot events: the reader that acts on one clears it.
    bool confirmPending = false;
    bool previousPending = false;
};

}  // namespace KST
