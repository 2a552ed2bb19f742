#include "headset_link/frame_dispatch.h"

#include <string>

#include "headset_link/frame_format.h"
#include "headset_link/pose_record.h"
#include "kernel/debug_print.h"

namespace KST {

namespace {

void HandleVersion(const FrameView& frame, HeadsetPoses& inout_poses) {
    // A version payload too short to hold the number announces nothing and
    // leaves the stored version as it was.
    if (frame.size < sizeof(int32_t)) {
        return;
    }
    inout_poses.protocolVersion = ReadLittleEndianI32(frame.payload);
}

void HandlePose(const FrameView& frame, HeadsetPoses& inout_poses, HeadsetLinkHost& host) {
    if (inout_poses.protocolVersion < 1 && !inout_poses.versionMismatchReported) {
        // The frame is still read below: the user sees the message once, and
        // the tool ends after this pass with the poses it was sent.
        inout_poses.versionMismatchReported = true;
        host.ReportError(kUnmatchedVersionMessage);
        host.Quit(1);
    }
    ++inout_poses.poseFrames;
    const std::string text(reinterpret_cast<const char*>(frame.payload), frame.size);
    const int32_t converted = ReadPoseRecord(text.c_str(), inout_poses);
    if (converted < kPoseRecordRequiredValues) {
        DebugPrint("pose parse error: ret = %d", converted);
    }
}

}  // namespace

void DispatchFrame(const FrameView& frame, HeadsetPoses& inout_poses, HeadsetLinkHost& host) {
    switch (static_cast<FrameType>(frame.type)) {
        case FrameType::Version:
            HandleVersion(frame, inout_poses);
            return;
        case FrameType::Pose:
            HandlePose(frame, inout_poses, host);
            return;
        case FrameType::ConfirmPoint:
            inout_poses.confirmPending = true;
            return;
        case FrameType::PreviousPoint:
            inout_poses.previousPending = true;
            return;
    }
    DebugPrint("Unknown network event. Frame type %d", frame.type);
}

size_t DispatchHeadsetFrames(FrameParser& parser, HeadsetPoses& inout_poses, HeadsetLinkHost& host) {
    size_t count = 0;
    FrameView frame;
    while (parser.PopFrame(&frame)) {
        DispatchFrame(frame, inout_poses, host);
        ++count;
    }
    return count;
}

}  // namespace KST
