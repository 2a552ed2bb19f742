#pragma once

// The camera model every calibration step shares: camera matrix, lens
// distortion, image size and the four field-of-view tangents derived from them.

#include <cstdint>
#include <opencv2/core.hpp>

namespace KST::Calibration {

struct CameraIntrinsics {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    cv::Mat cameraMatrix;  // 3x3 CV_64F: fx, 0, cx; 0, fy, cy; 0, 0, 1
    cv::Mat distCoeffs;    // CV_64F column: 8 values (pinhole) or 4 (fisheye)
    bool fisheye = false;
    float upTan = 0.0f;
    float downTan = 0.0f;
    float leftTan = 0.0f;
    float rightTan = 0.0f;

    // Derives the tangents from the camera matrix and image size.
    void UpdateTangentsFromMatrix() {
        const double fx = cameraMatrix.at<double>(0, 0);
        const double fy = cameraMatrix.at<double>(1, 1);
        const double cx = cameraMatrix.at<double>(0, 2);
        const double cy = cameraMatrix.at<double>(1, 2);
        upTan = static_cast<float>(cy / fy);
        downTan = static_cast<float>((imageHeight - cy) / fy);
        leftTan = static_cast<float>(cx / fx);
        rightTan = static_cast<float>((imageWidth - cx) / fx);
    }

    // Derives the focal lengths back from the up and left tangents (after the
    // tangents were rescaled or set from a field of view).
    void UpdateFocalFromTangents() {
        cameraMatrix.at<double>(1, 1) = cameraMatrix.at<double>(1, 2) / upTan;
        cameraMatrix.at<double>(0, 0) = cameraMatrix.at<double>(0, 2) / leftTan;
    }
};

}  // namespace KST::Calibration
