#pragma once

// The shape of the hand controller model: a grip held in the fist, a head
// with a thumbstick and two buttons, and the tracking ring arching over the
// back of the hand. Metres, in the controller's frame: +y up, pointing along
// -z, origin at the centre of the head.

#include <vector>

#include "controller_mesh.h"

namespace KST::ControllerModels {

// The parts of the left-hand controller; the right-hand one is its mirror.
std::vector<MeshPart> BuildLeftController();
std::vector<MeshPart> BuildRightController();

}  // namespace KST::ControllerModels
