#include "headset_link/frame_dispatch.h"

#include <string>

#include "headset_link/frame_format.h"
#include "headset_link/pose_record.h"
#include "kernel/debug_print.h"

namespace KST {

namespace {

void HandleVersion(const Frame& frame, HeadsetPoses& inout_poses) {
    // A version payload too short to hold the number announces nothing and
    // leaves the stored version as it was.
    if (frame.payload.size() < sizeof(int32_t)) {
        return;
    }
    inout_poses.protocolVersion = ReadLittleEndianI32(frame.payload.data());
}

void HandlePose(const Frame& frame, HeadsetPoses& inout_poses, HeadsetLinkHost& host) {
    if (inout_poses.protocolVersion < 1 && !inout_poses.versionMismatchReported) {
        // The frame is still read below: the user sees the message once, and
        // the tool ends after this pass with the poses it was sent.
        inout_poses.versionMismatchReported = true;
        host.ReportError(kUnmatchedVersionMessage);
        host.Quit(1);
    }
    const std::string text(frame.payload.begin(), frame.payload.end());
    const int32_t converted = ReadPoseRecord(text.c_str(), inout_poses);
    if (converted < kPoseRecordRequiredValues) {
        DebugPrint("pose parse error: ret = %d", converted);
    }
}

}  // namespace

void DispatchFrame(const Frame& frame, HeadsetPoses& inout_poses, HeadsetLinkHost& host) {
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

void DispatchHeadsetFrames(FrameParser& parser, HeadsetPoses& inout_poses, HeadsetLinkHost& host) {
    while (parser.HasFrames()) {
        const std::shared_ptr<Frame> frame = parser.PopFrame();
        DispatchFrame(*frame, inout_poses, host);
    }
}

}  // namespace KST
