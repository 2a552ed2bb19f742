/*
 * Update runs once per pass and works from the link's state. While the link is connected it resets
 * the back-off and watches the frame count to spot silence. Once the link is lost it schedules
 * attempts, starts them and drops those that time out, with a doubling pause between them. State
 * reports the result.
 */
#include "headset_link/headset_reconnect.h"

#include <algorithm>

#include "kernel/debug_print.h"

namespace KST {

void HeadsetReconnect::Update() {
    const double now = clock_();
    if (link_.IsConnected()) {
        pause_ = kFirstPauseSeconds;
        nextAttempt_ = -1.0;
        // A link that has just come up counts as having a fresh frame, so silence is measured from
        // the connect.
        if (!wasConnected_ || link_.FramesReceived() != framesSeen_) {
            lastFrameAt_ = now;
        }
        wasConnected_ = true;
        framesSeen_ = link_.FramesReceived();
        silent_ = now - lastFrameAt_ >= kSilenceSeconds;
        return;
    }
    wasConnected_ = false;
    silent_ = false;
    if (link_.IsConnecting()) {
        if (now - attemptStarted_ >= kAttemptTimeoutSeconds) {
            DebugPrint("Headset link: no answer, dropping the attempt");
            link_.DisconnectFromHeadset();
        }
        return;
    }
    // The first pass after a loss only schedules an attempt: with the first pause it is due 0.5 s
    // later.
    if (nextAttempt_ < 0.0) {
        DebugPrint("Headset link lost; reconnecting");
        nextAttempt_ = now + pause_;
        return;
    }
    if (now < nextAttempt_) {
        return;
    }
    attemptStarted_ = now;
    // The pause runs from each attempt's start: 0.5 s before the first attempt, then 1, 2, 4 and 8
    // s, staying at 8.
    pause_ = std::min(pause_ * 2.0, kLongestPauseSeconds);
    nextAttempt_ = now + pause_;
    link_.StartReconnect();
}

HeadsetLinkState HeadsetReconnect::State() const {
    if (link_.IsConnected()) {
        return silent_ ? HeadsetLinkState::kSilent : HeadsetLinkState::kConnected;
    }
    return link_.IsConnecting() ? HeadsetLinkState::kConnecting : HeadsetLinkState::kLost;
}

const char* HeadsetLinkStateText(HeadsetLinkState state) {
    switch (state) {
        case HeadsetLinkState::kConnected:
            return "Headset link: connected";
        case HeadsetLinkState::kSilent:
            return "Headset link: connected, but no frames for 2 s";
        case HeadsetLinkState::kConnecting:
            return "Headset link: connecting...";
        case HeadsetLinkState::kLost:
        default:
            return "Headset link: lost, will reconnect";
    }
}

}  // namespace KST
