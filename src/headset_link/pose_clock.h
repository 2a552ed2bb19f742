#pragma once

// Carries the headset's time stamps over to this machine's monotonic clock.
//
// Each pose record names the moment the headset sampled its poses, on the
// headset's own clock. Frames of the camera are stamped on the monotonic
// clock as they land, so the poses must be too, and at the moment they were
// sampled: stamping them when a pass of the tool reads them would make them
// look later by the time they waited in the link, which varies with the
// network and the pass, and no single camera latency could correct that.
//
// The two clocks differ by an offset nobody tells us. A pose read at local
// time `read` cannot have been sampled after it, so read - headsetTime bounds
// the offset from above, and the smallest bound seen is the estimate: it
// belongs to the pose read soonest after it was sent. The estimate may rise by
// kDriftAllowance seconds per second, so two clocks drifting apart cannot
// leave it stale, and starts afresh when the headset's clock goes back (a
// service started again).

namespace KST {

class PoseClock {
  public:
    // Crystal clocks keep to a few tens of parts per million.
    static constexpr double kDriftAllowance = 1.0e-4;

    // A pose the headset sampled at headsetTime (its clock, seconds), read
    // at localTime (monotonic seconds): returns when it was sampled on the
    // monotonic clock, never later than localTime.
    double Stamp(double headsetTime, double localTime);

    // Forgets the offset (a new connection may be to another headset).
    void Reset() { known_ = false; }

    bool Known() const { return known_; }

  private:
    bool known_ = false;
    double offset_ = 0.0;
    double lastHeadsetTime_ = 0.0;
    double lastLocalTime_ = 0.0;
};

}  // namespace KST
