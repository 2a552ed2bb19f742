#include "export/external_camera_cfg.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "export/number_text.h"

namespace KST::Export {
namespace {

constexpr double kDegreesPerRadian = 180.0 / M_PI;

}  // namespace

void EnginePlacement(const Pose& cameraInDevice, ExternalCameraConfig* io_config) {
    const Vector3f& p = cameraInDevice.position;
    io_config->x = p.x;
    io_config->y = p.y;
    io_config->z = -p.z;
    // Mirrored in z, a rotation about axis (ax, ay, az) becomes one by the
    // same angle about (-ax, -ay, az).
    const Quatf& q = cameraInDevice.orientation;
    const Quatf mirrored{-q.x, -q.y, q.z, q.w};
    // QuatFromEuler composes yaw about y, pitch about x, roll about z in the
    // engine's order.
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    EulerFromQuat(mirrored, &yaw, &pitch, &roll);
    io_config->rx = pitch * kDegreesPerRadian;
    io_config->ry = yaw * kDegreesPerRadian;
    io_config->rz = roll * kDegreesPerRadian;
}

double VerticalFovDegrees(const CameraModel& camera) {
    const FovTangents t = FovTangentsFromCameraMatrix(camera.cameraMatrix, camera.imageWidth, camera.imageHeight);
    return (std::atan(static_cast<double>(t.upTan)) + std::atan(static_cast<double>(t.downTan))) * kDegreesPerRadian;
}

bool ExternalCameraConfigFor(const ExportInput& input, ExternalCameraConfig* out_config, std::string* out_error) {
    if (input.profile.attachedDevice == kStaticCameraChoice) {
        *out_error =
            "externalcamera.cfg places the camera relative to the tracked device that carries it; a static "
            "camera has none. Export the result JSON or the camera_info YAML instead.";
        return false;
    }
    ExternalCameraConfig config;
    EnginePlacement(input.profile.cameraPose, &config);
    config.fov = VerticalFovDegrees(input.profile.camera);
    config.nearClip = input.nearClip;
    config.farClip = input.farClip;
    *out_config = config;
    return true;
}

std::string ExternalCameraConfigText(const ExternalCameraConfig& c) {
    // Every figure has a 32-bit float's precision (the pose, the tangents):
    // written as the float, not as its widened double.
    std::ostringstream out;
    const std::pair<const char*, double> lines[] = {{"x", c.x},     {"y", c.y},           {"z", c.z},
                                                    {"rx", c.rx},   {"ry", c.ry},         {"rz", c.rz},
                                                    {"fov", c.fov}, {"near", c.nearClip}, {"far", c.farClip}};
    for (const auto& [key, value] : lines) {
        out << key << "=" << NumberText(static_cast<float>(value)) << "\n";
    }
    return out.str();
}

}  // namespace KST::Export
