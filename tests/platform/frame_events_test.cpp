/*
 * Tests FrameEvents, which hands out queued SDL events one frame at a time. Events are pushed into
 * SDL's queue, and Frames then calls Next until it returns false for each frame, joining the
 * descriptions of that frame's events. The cases show that a key released in the same frame as its
 * press has the release held over to the next frame, so each press is seen in the down state for
 * one frame.
 */
#include "platform/frame_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KST::KstPlatform {
namespace {

// Only the type and scancode are set; every other field stays zero.
SDL_Event Key(Uint32 type, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    return event;
}

std::string Describe(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
            // Scancode names come from SDL, such as Return or Left Ctrl, and appear in the
            // expected frames.
            return std::string("+") + SDL_GetScancodeName(event.key.keysym.scancode);
        case SDL_KEYUP:
            return std::string("-") + SDL_GetScancodeName(event.key.keysym.scancode);
        case SDL_TEXTINPUT:
            return event.text.text;
        default:
            return "?";
    }
}

// Each frame's events, in the order handed out, until the queue is drained.
std::vector<std::string> Frames(FrameEvents& events) {
    std::vector<std::string> frames;
    // Collects at most 10 frames, so the loop ends even if Next keeps returning events.
    for (int frame = 0; frame < 10; ++frame) {
        std::string text;
        SDL_Event event;
        while (events.Next(&event)) {
            text += (text.empty() ? "" : " ") + Describe(event);
        }
        // A frame with no events ends the list, so trailing empty frames are not recorded.
        if (text.empty()) {
            break;
        }
        frames.push_back(text);
    }
    return frames;
}

class FrameEventsTest : public ::testing::Test {
  protected:
    // Only the event subsystem is started, because these tests need no window or video.
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
    void Push(const std::vector<SDL_Event>& list) {
        for (SDL_Event event : list) {
            ASSERT_EQ(SDL_PushEvent(&event), 1);
        }
    }
};

TEST_F(FrameEventsTest, ATapWithinOneFrameIsReleasedInTheNext) {
    const SDL_Scancode enter = SDL_SCANCODE_RETURN;
    const SDL_Scancode a = SDL_SCANCODE_A;
    const SDL_Scancode ctrl = SDL_SCANCODE_LCTRL;
    struct Case {
        const char* what;
        std::vector<SDL_Event> pushed;
        std::vector<std::string> frames;
    } cases[] = {
        {"a tap of Return", {Key(SDL_KEYDOWN, enter), Key(SDL_KEYUP, enter)}, {"+Return", "-Return"}},
        {"a release of a key held since an earlier frame", {Key(SDL_KEYUP, a)}, {"-A"}},
        {"Control+A tapped: every press is seen down",
         {Key(SDL_KEYDOWN, ctrl), Key(SDL_KEYDOWN, a), Key(SDL_KEYUP, a), Key(SDL_KEYUP, ctrl)},
         {"+Left Ctrl +A", "-A -Left Ctrl"}},
        {"two taps of one key",
         {Key(SDL_KEYDOWN, a), Key(SDL_KEYUP, a), Key(SDL_KEYDOWN, a), Key(SDL_KEYUP, a)},
         {"+A", "-A +A", "-A"}},
    };
    // In "two taps of one key", the first release and the second press share a frame, and the
    // second release moves on to a third frame.
    for (const Case& c : cases) {
        FrameEvents events;
        Push(c.pushed);
        EXPECT_EQ(Frames(events), c.frames) << c.what;
    }
}

}  // namespace
}  // namespace KST::KstPlatform
