#pragma once

// When a headset link that went down is connected again. The headset service
// restarts (the headset sleeps, the service is updated) while the tool runs:
// the tool tries again with a growing pause between attempts, and never waits
// for an attempt inside a pass. The first connect at start-up is the link's
// own blocking connect and is not this class's business.

#include <cstdint>
#include <functional>

#include "headset_link/headset_link.h"

namespace KST {

enum class HeadsetLinkState {
    kConnected,
    kSilent,      // connected, but no complete frame for kSilenceSeconds
    kConnecting,  // an attempt is in progress
    kLost,        // down; the next attempt is due later
};

class HeadsetReconnect {
  public:
    static constexpr double kFirstPauseSeconds = 0.5;
    static constexpr double kLongestPauseSeconds = 8.0;
    // An attempt that neither succeeds nor fails (no answer at all) is dropped.
    static constexpr double kAttemptTimeoutSeconds = 5.0;
    // A connected link without a complete frame for this long is not said to
    // be connected: a peer may keep the socket open and send nothing useful.
    static constexpr double kSilenceSeconds = 2.0;

    // `clock` gives seconds on a steady clock.
    HeadsetReconnect(HeadsetLink& link, std::function<double()> clock) : link_(link), clock_(std::move(clock)) {}

    // Once per pass, after the link's poll: notices a lost link and starts the
    // attempts that are due, and notes whether frames are arriving.
    void Update();

    HeadsetLinkState State() const;

  private:
    HeadsetLink& link_;
    std::function<double()> clock_;
    double pause_ = kFirstPauseSeconds;
    double nextAttempt_ = -1.0;  // < 0: not scheduled (the link is up)
    double attemptStarted_ = 0.0;
    // While connected: the frames the link had received at the last Update,
    // and when that count last changed (or the link came up).
    bool wasConnected_ = false;
    uint64_t framesSeen_ = 0;
    double lastFrameAt_ = 0.0;
    bool silent_ = false;
};

// The panel's line for a link state.
const char* HeadsetLinkStateText(HeadsetLinkState state);

}  // namespace KST
