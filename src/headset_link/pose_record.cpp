/*
 * Converts pose records between their text form and the pose values. ReadPoseRecord scans a
 * received record with one sscanf call into copies of the current poses, then writes every copy
 * back. WritePoseRecord prints every value in a form that the same format reads back. Reading
 * stops at the first value that does not match, so a short record updates the leading values and
 * leaves the rest as they were.
 */
#include "headset_link/pose_record.h"

#include <cmath>
#include <cstdio>

namespace KST {

namespace {

constexpr const char kPoseRecordFormat[] =
    "frame %d time %f head_pos %f, %f, %f head_rot %f, %f, %f, %f left_hand_pos %f, %f, %f left_hand_rot %f, %f, "
    "%f, %f right_hand_pos %f, %f, %f right_hand_rot %f, %f, %f, %f raw_pos %f, %f, %f raw_rot %f, %f, %f, %f lht "
    "%d lhv %d rht %d rhv %d";

}  // namespace

int32_t ReadPoseRecord(const char* text, HeadsetPoses& inout_poses) {
    if (text == nullptr) {
        return -1;
    }
    // Every target starts from the value it replaces, so a value that does not
    // convert leaves the previous one in place.
    int frame = 0;
    // Only the time does not start from the stored value; the count check below decides whether it
    // was read.
    float time = 0.0f;
    Pose head = inout_poses.headPose;
    Pose left = inout_poses.leftHandPose;
    Pose right = inout_poses.rightHandPose;
    Pose raw = inout_poses.rawPose;
    int lht = inout_poses.leftHandTracked ? 1 : 0;
    int lhv = inout_poses.leftHandSecondFlag ? 1 : 0;
    int rht = inout_poses.rightHandTracked ? 1 : 0;
    int rhv = inout_poses.rightHandSecondFlag ? 1 : 0;

    // sscanf fills the targets left to right and stops at the first mismatch. For a record ending
    // after raw_rot it returns 30, and the four flag targets keep their previous values. It
    // returns EOF when the input ends before the first conversion.
    const int converted =
        std::sscanf(text, kPoseRecordFormat, &frame, &time, &head.position.x, &head.position.y, &head.position.z,
                    &head.orientation.x, &head.orientation.y, &head.orientation.z, &head.orientation.w,
                    &left.position.x, &left.position.y, &left.position.z, &left.orientation.x, &left.orientation.y,
                    &left.orientation.z, &left.orientation.w, &right.position.x, &right.position.y, &right.position.z,
                    &right.orientation.x, &right.orientation.y, &right.orientation.z, &right.orientation.w,
                    &raw.position.x, &raw.position.y, &raw.position.z, &raw.orientation.x, &raw.orientation.y,
                    &raw.orientation.z, &raw.orientation.w, &lht, &lhv, &rht, &rhv);

    // The frame number and the time must both have converted, and the time must be finite.
    // Otherwise the flag is cleared and the link stamps these poses with the moment it read them.
    inout_poses.headsetTimeGiven = converted >= 2 && std::isfinite(time);
    if (inout_poses.headsetTimeGiven) {
        inout_poses.headsetTime = time;
    }
    inout_poses.headPose = head;
    inout_poses.leftHandPose = left;
    inout_poses.rightHandPose = right;
    inout_poses.rawPose = raw;
    inout_poses.leftHandTracked = lht != 0;
    inout_poses.leftHandSecondFlag = lhv != 0;
    inout_poses.rightHandTracked = rht != 0;
    inout_poses.rightHandSecondFlag = rhv != 0;
    return converted;
}

std::string WritePoseRecord(const PoseRecordValues& v) {
    // %.9g keeps every float exact through the text and is a form %f reads.
    constexpr const char kWriteFormat[] =
        "frame %d time %.9g head_pos %.9g, %.9g, %.9g head_rot %.9g, %.9g, %.9g, %.9g left_hand_pos %.9g, %.9g, "
        "%.9g left_hand_rot %.9g, %.9g, %.9g, %.9g right_hand_pos %.9g, %.9g, %.9g right_hand_rot %.9g, %.9g, "
        "%.9g, %.9g raw_pos %.9g, %.9g, %.9g raw_rot %.9g, %.9g, %.9g, %.9g lht %d lhv %d rht %d rhv %d";
    auto d = [](float value) { return static_cast<double>(value); };
    char text[1024];
    const int length =
        std::snprintf(text, sizeof text, kWriteFormat, v.frame, d(v.time), d(v.head.position.x), d(v.head.position.y),
                      d(v.head.position.z), d(v.head.orientation.x), d(v.head.orientation.y), d(v.head.orientation.z),
                      d(v.head.orientation.w), d(v.leftHand.position.x), d(v.leftHand.position.y),
                      d(v.leftHand.position.z), d(v.leftHand.orientation.x), d(v.leftHand.orientation.y),
                      d(v.leftHand.orientation.z), d(v.leftHand.orientation.w), d(v.rightHand.position.x),
                      d(v.rightHand.position.y), d(v.rightHand.position.z), d(v.rightHand.orientation.x),
                      d(v.rightHand.orientation.y), d(v.rightHand.orientation.z), d(v.rightHand.orientation.w),
                      d(v.raw.position.x), d(v.raw.position.y), d(v.raw.position.z), d(v.raw.orientation.x),
                      d(v.raw.orientation.y), d(v.raw.orientation.z), d(v.raw.orientation.w), v.leftHandTracked ? 1 : 0,
                      v.leftHandSecondFlag ? 1 : 0, v.rightHandTracked ? 1 : 0, v.rightHandSecondFlag ? 1 : 0);
    // A negative length is an encoding failure, and nothing is returned.
    if (length < 0) {
        return std::string();
    }
    // A record longer than the buffer was cut by snprintf to 1023 characters plus the terminator,
    // so the string takes only those.
    return std::string(text, static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1);
}

}  // namespace KST
