// Feeds arbitrary text to the profile reader, as a file a user picked would.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "profile/camera_profile.h"

namespace {

// True only when all three position and all four orientation components are finite; one NaN or
// infinity fails it.
bool Finite(const KST::Pose& p) {
    return std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.position.z) &&
           std::isfinite(p.orientation.x) && std::isfinite(p.orientation.y) && std::isfinite(p.orientation.z) &&
           std::isfinite(p.orientation.w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each text is read twice, without and with the raw pose, so the same bytes exercise both
    // paths of the reader.
    for (const bool withRawPose : {false, true}) {
        KST::CameraProfile profile;
        std::string error;
        if (KST::ReadCameraProfileFromText(text, withRawPose, &profile, &error)) {
            // Whatever was accepted has the shapes the tool relies on, and
            // values in range.
            const KST::CameraModel& camera = profile.camera;
            if (camera.cameraMatrix.rows != 3 || camera.cameraMatrix.cols != 3 || camera.imageWidth < 1 ||
                camera.imageHeight < 1 || camera.imageWidth > 8192 || camera.imageHeight > 8192) {
                __builtin_trap();
            }
            const double fx = camera.cameraMatrix.at<double>(0, 0);
            const double fy = camera.cameraMatrix.at<double>(1, 1);
            const double cx = camera.cameraMatrix.at<double>(0, 2);
            const double cy = camera.cameraMatrix.at<double>(1, 2);
            // The negated comparisons also catch NaN, since every comparison with NaN is false;
            // the principal point may lie on the edge, so cx = 1920 passes for a 1920-wide image.
            if (!(fx > 0.0 && fy > 0.0 && std::isfinite(fx) && std::isfinite(fy)) ||
                !(cx >= 0.0 && cx <= camera.imageWidth && cy >= 0.0 && cy <= camera.imageHeight) ||
                !cv::checkRange(camera.cameraMatrix) || !cv::checkRange(camera.distCoeffs)) {
                __builtin_trap();
            }
            const KST::Calibration::ChromaKeySettings& key = profile.chromaKey;
            // Accepts the closed range 0 to 1; NaN fails both comparisons.
            const auto fraction = [](float v) { return v >= 0.0f && v <= 1.0f; };
            if (key.chromaKeyColorRed < 0 || key.chromaKeyColorRed > 255 || key.chromaKeyColorGreen < 0 ||
                key.chromaKeyColorGreen > 255 || key.chromaKeyColorBlue < 0 || key.chromaKeyColorBlue > 255 ||
                !fraction(key.chromaKeySimilarity) || !fraction(key.chromaKeySmoothRange) ||
                !fraction(key.chromaKeySpillRange)) {
                __builtin_trap();
            }
            // The delay must lie in 0 to 500 inclusive, and the raw pose is checked only when the
            // profile says it has one.
            if (profile.camDelayMs < 0 || profile.camDelayMs > 500 || !Finite(profile.cameraPose) ||
                (profile.hasRawPose && !Finite(profile.rawPose))) {
                __builtin_trap();
            }
            if (!std::isfinite(camera.upTan) || !std::isfinite(camera.downTan) || !std::isfinite(camera.leftTan) ||
                !std::isfinite(camera.rightTan)) {
                __builtin_trap();
            }
            (void)KST::FovTangentsFromCameraMatrix(profile.camera.cameraMatrix, profile.camera.imageWidth,
                                                   profile.camera.imageHeight);
        }
    }
    // libFuzzer expects 0 here; a broken promise is reported only through the traps above.
    return 0;
}
