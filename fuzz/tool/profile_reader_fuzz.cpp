// Feeds arbitrary text to the profile reader, as a file a user picked would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "profile/camera_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool tarsaMode : {false, true}) {
        KST::CameraProfile profile;
        std::string error;
        if (KST::ReadCameraProfileFromText(text, tarsaMode, &profile, &error)) {
            // Whatever was accepted has the shapes the tool relies on.
            if (profile.camera.cameraMatrix.rows != 3 || profile.camera.cameraMatrix.cols != 3 ||
                profile.camera.imageWidth < 1 || profile.camera.imageHeight < 1) {
                __builtin_trap();
            }
            (void)KST::FovTangentsFromCameraMatrix(profile.camera.cameraMatrix, profile.camera.imageWidth,
                                                   profile.camera.imageHeight);
        }
    }
    return 0;
}
