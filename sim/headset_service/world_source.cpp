/*
 * Builds the provider the service calls on each read. It copies the world's head and controller
 * poses into the record and turns the right controller's buttons into confirm and previous events.
 * The last button mask lives in a shared counter, so copies of the provider share one history.
 */
#include "sim/headset_service/world_source.h"

#include <memory>

namespace KST {

HeadsetService::PoseProvider MakeWorldPoseProvider(Sim::World& world) {
    // Buttons count on release: down in the previous read, up in this one.
    auto previousButtons = std::make_shared<uint32_t>(0);
    return [&world, previousButtons](PoseRecordValues& inout_values, HeadsetService::ButtonEvents& out_events) {
        const Sim::WorldState state = world.Snapshot();
        const Sim::DeviceState& head = state.Get(Sim::Device::Head);
        const Sim::DeviceState& left = state.Get(Sim::Device::LeftHand);
        const Sim::DeviceState& right = state.Get(Sim::Device::RightHand);
        inout_values.head = head.pose;
        inout_values.leftHand = left.pose;
        inout_values.rightHand = right.pose;
        inout_values.leftHandTracked = left.connected && left.tracked;
        // The second flag follows connection alone.
        inout_values.leftHandSecondFlag = left.connected;
        inout_values.rightHandTracked = right.connected && right.tracked;
        inout_values.rightHandSecondFlag = right.connected;

        const uint32_t buttons = world.ReadButtons(Sim::Device::RightHand);
        // For example, if A and B were down and only B is down now, released is A, so only confirm
        // fires.
        const uint32_t released = *previousButtons & ~buttons;
        out_events.confirm = (released & Sim::kButtonA) != 0;
        out_events.previous = (released & Sim::kButtonB) != 0;
        *previousButtons = buttons;
    };
}

}  // namespace KST
