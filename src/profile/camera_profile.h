#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

#include "calibration/chroma_key.h"
#include "calibration/intrinsic_quality.h"
#include "common/camera_model.h"
#include "common/pose.h"

namespace KST {

// Everything a profile file holds, as read from or written to it.
struct CameraProfile {
    int32_t cameraId = 0;
    std::string cameraName;
    // Image size, camera matrix (3x3 float64) and distortion (n x 1 float64);
    // the file holds no lens type, and a read profile's tangents come from its
    // matrix and size.
    CameraModel camera;
    Pose cameraPose;
    int32_t attachedDevice = 0;  // the panel's device choice
    int32_t camDelayMs = 0;
    Calibration::ChromaKeySettings chromaKey;
    bool hasRawPose = false;
    Pose rawPose;
    // How well the calibration is known; written after every other key, when present.
    bool hasIntrinsicQuality = false;
    double reprojectionErrorPx = 0.0;
    cv::Mat intervals95;   // 9 x 1: fx, fy, cx, cy, D0..D4 (95 % half-widths)
    cv::Mat viewErrorsPx;  // n x 1
    bool hasPoseQuality = false;
    double positionMm95 = 0.0;
    double orientationDeg95 = 0.0;
    // The camera's focus and exposure time (its V4L2 controls) as the
    // calibration held them, when it has them: a lens focused elsewhere has
    // another focal length. Written last; a profile without them still loads.
    bool hasLensFocus = false;
    int32_t lensFocus = 0;
    bool hasLensExposure = false;
    int32_t lensExposure = 0;
};

// Copies a calibration's figures (RMS, 95 % intervals, per-view errors) into
// the profile, when the calibration ran and gives uncertainties.
void SetIntrinsicQuality(const Calibration::IntrinsicQuality& quality, CameraProfile* io_profile);

// Writes the profile: 16 keys, and `withRawPose` (headset-relative tracking)
// the raw pose pair after them.
// The file is replaced as a whole (see ReplaceFileAtomically): false, with
// `out_error` saying why, when any part of the write fails, and the file that
// was there before is then left as it was.
bool WriteCameraProfile(const std::string& path, const CameraProfile& profile, bool withRawPose,
                        std::string* out_error = nullptr);

// Reads a profile from a file: a regular file (not a FIFO, device or folder)
// of well-formed XML of at most 1 MiB, read through OpenCV's FileStorage. With
// `withRawPose` the raw pose pair must be present. False, with `out_error` naming
// the key and saying why, when the file cannot be opened or parsed, holds the
// camera matrix, distortion, translation or rotation in another shape, or a
// value out of range: an image size outside 1..8192, focal lengths that are not
// positive, a principal point outside the image, a value that is not a finite
// number, or a latency outside 0..500 ms (absent, it reads as 0).
bool ReadCameraProfile(const std::string& path, bool withRawPose, CameraProfile* out_profile, std::string* out_error);

// The same from text in memory.
bool ReadCameraProfileFromText(const std::string& text, bool withRawPose, CameraProfile* out_profile,
                               std::string* out_error);

}  // namespace KST
