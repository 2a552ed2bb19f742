#pragma once

#include <string>
#include <vector>

#include "common/pose.h"
#include "headset_link/headset_link_host.h"
#include "headset_link/headset_poses.h"
#include "headset_link/headset_reconnect.h"

namespace KST {

// The headset link of Tarsa mode.
class HeadsetBackend {
  public:
    virtual ~HeadsetBackend() = default;
    // Connects once; errors and a version mismatch go to the host.
    virtual bool Connect(const std::string& address, int32_t port, HeadsetLinkHost& host) = 0;
    virtual void Poll() = 0;
    virtual void Disconnect() = 0;
    // Whether the link is up, being connected again, or lost.
    virtual HeadsetLinkState State() const = 0;
    virtual bool RightControllerTracked() const = 0;
    virtual Pose LatestRawPose() const = 0;
    // The latest poses and pending events (null when there is no link).
    virtual HeadsetPoses* Poses() = 0;
};

}  // namespace KST
