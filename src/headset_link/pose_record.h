#pragma once

// The pose text record carried by pose frames:
//   "frame %d time %f head_pos %f, %f, %f head_rot %f, %f, %f, %f
//    left_hand_pos ... left_hand_rot ... right_hand_pos ... right_hand_rot ...
//    raw_pos %f, %f, %f raw_rot %f, %f, %f, %f lht %d lhv %d rht %d rhv %d"
// read with scanf conversion rules. Positions are x, y, z; rotations x, y, z, w.

#include <cstdint>
#include <string>

#include "headset_link/headset_poses.h"

namespace KST {

// A record is well formed when at least this many values convert (the four
// flags may be missing).
constexpr int32_t kPoseRecordRequiredValues = 30;
constexpr int32_t kPoseRecordValueCount = 34;

// Converts `text` and stores the time, the four poses and four flags into
// `inout_poses`. Values that do not convert keep what `inout_poses` held.
// Returns the number of values converted (frame number and time included),
// or -1 when the text ends before the first conversion.
int32_t ReadPoseRecord(const char* text, HeadsetPoses& inout_poses);

// The sending side: one record with every value, in a form ReadPoseRecord
// reads back exactly.
struct PoseRecordValues {
    int32_t frame = 0;
    float time = 0.0f;
    Pose head;
    Pose leftHand;
    Pose rightHand;
    Pose raw;
    bool leftHandTracked = false;
    bool leftHandSecondFlag = false;
    bool rightHandTracked = false;
    bool rightHandSecondFlag = false;
};

std::string WritePoseRecord(const PoseRecordValues& values);

}  // namespace KST
