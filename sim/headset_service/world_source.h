#pragma once

// Takes the headset's poses and button events from the simulated world: the
// head and both controllers as the world places them, a controller counted
// as tracked while it is connected and tracked, and a release of the right
// controller's A button as "confirm point", of its B button as "previous
// point".

#include "sim/headset_service/headset_service.h"
#include "sim/world/world.h"

namespace KST {

// The world must outlive the service that uses the provider.
HeadsetService::PoseProvider MakeWorldPoseProvider(Sim::World& world);

}  // namespace KST
