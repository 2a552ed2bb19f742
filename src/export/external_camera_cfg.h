#pragma once

// externalcamera.cfg: where a game engine's mixed-reality camera sits relative
// to the tracked device that carries it, as key=value lines: x y z (metres),
// rx ry rz (Euler angles in degrees), fov (vertical, degrees), near, far.
//
// The engine's axes are left-handed (x right, y up, z forward, the camera
// looking along +z); ours are right-handed with the camera looking along -z.
// Mirroring z turns one into the other: positions keep x and y and negate z,
// rotations keep their angle about the mirrored axis. The engine composes its
// angles as rotate about z, then x, then y (R = Ry Rx Rz).

#include <string>

#include "export/export_input.h"

namespace KST::Export {

struct ExternalCameraConfig {
    double x = 0.0, y = 0.0, z = 0.0;     // metres, engine axes
    double rx = 0.0, ry = 0.0, rz = 0.0;  // degrees
    double fov = 0.0;                     // vertical field of view, degrees
    double nearClip = 0.01;
    double farClip = 10000.0;
};

// The camera's pose relative to its device in the engine's axes and angles.
void EnginePlacement(const Pose& cameraInDevice, ExternalCameraConfig* io_config);

// The whole image's vertical angle (degrees), from the principal point up and down.
double VerticalFovDegrees(const CameraModel& camera);

// False, with the reason, for a static camera: the file can only place a
// camera relative to a tracked device.
bool ExternalCameraConfigFor(const ExportInput& input, ExternalCameraConfig* out_config, std::string* out_error);

std::string ExternalCameraConfigText(const ExternalCameraConfig& config);

}  // namespace KST::Export
