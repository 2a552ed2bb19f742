#pragma once

// Acts on received frames: version and pose frames update HeadsetPoses, the
// two event frames set their one-shot flags, anything else is reported and
// dropped.

#include <cstddef>

#include "headset_link/frame_parser.h"
#include "headset_link/headset_link_host.h"
#include "headset_link/headset_poses.h"

namespace KST {

constexpr const char kUnmatchedVersionMessage[] = "Unmatched Tarsa VyrnCameraCalibration version";

void DispatchFrame(const FrameView& frame, HeadsetPoses& inout_poses, HeadsetLinkHost& host);

// Takes every queued frame, oldest first, and dispatches it; returns how many.
size_t DispatchHeadsetFrames(FrameParser& parser, HeadsetPoses& inout_poses, HeadsetLinkHost& host);

}  // namespace KST
