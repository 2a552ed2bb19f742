#include "controller_shape.h"

namespace KST::ControllerModels {
namespace {

// Texture bands: the grip's dark rubber, the ring's light plastic, the head
// and the buttons.
constexpr UvBand kGripBand{0.0f, 0.5f};
constexpr UvBand kRingBand{0.5f, 0.75f};
constexpr UvBand kHeadBand{0.75f, 0.875f};
constexpr UvBand kButtonBand{0.875f, 1.0f};

}  // namespace

std::vector<MeshPart> BuildLeftController() {
    std::vector<MeshPart> parts(4);

    MeshPart& grip = parts[0];
    grip.name = "grip";
    // Slanted forward at the top, as the fist holds it.
    AddTube(&grip, {0.0f, -0.105f, 0.035f}, {0.0f, -0.015f, 0.005f}, 0.017f, 0.021f, 16, kGripBand);

    MeshPart& head = parts[1];
    head.name = "head";
    AddTube(&head, {0.0f, -0.012f, 0.0f}, {0.0f, 0.004f, -0.004f}, 0.028f, 0.030f, 16, kHeadBand);

    MeshPart& buttons = parts[2];
    buttons.name = "buttons";
    // Thumbstick: a post with a cap, toward the inside of the left hand.
    AddTube(&buttons, {0.010f, 0.004f, -0.004f}, {0.010f, 0.014f, -0.006f}, 0.003f, 0.003f, 8, kButtonBand);
    AddTube(&buttons, {0.010f, 0.014f, -0.006f}, {0.010f, 0.018f, -0.007f}, 0.008f, 0.007f, 12, kButtonBand);
    // Two face buttons.
    AddTube(&buttons, {-0.010f, 0.003f, -0.012f}, {-0.010f, 0.008f, -0.013f}, 0.005f, 0.005f, 10, kButtonBand);
    AddTube(&buttons, {-0.010f, 0.003f, 0.006f}, {-0.010f, 0.008f, 0.005f}, 0.005f, 0.005f, 10, kButtonBand);

    MeshPart& ring = parts[3];
    ring.name = "ring";
    // Over the back of the hand, on the outer (-x) side, tilted forward.
    AddRing(&ring, {-0.020f, -0.005f, -0.030f}, {0.35f, 0.85f, 0.4f}, 0.058f, 0.006f, 28, 6, kRingBand);
    return parts;
}

std::vector<MeshPart> BuildRightController() {
    std::vector<MeshPart> parts;
    for (const MeshPart& part : BuildLeftController()) parts.push_back(MirroredInX(part));
    return parts;
}

}  // namespace KST::ControllerModels
