#pragma once

// The camera model every subsystem shares (capture, calibration, the profile
// file, the runtime hand-off): camera matrix, lens distortion, image size and
// the four field-of-view tangents derived from them.

#include <cstdint>
#include <opencv2/core.hpp>

namespace KST {

// The tangents of the half-angles from the optical axis to the image's edges.
struct FovTangents {
    float upTan = 0.0f;
    float downTan = 0.0f;
    float leftTan = 0.0f;
    float rightTan = 0.0f;
};

// The tangents of a camera matrix (3x3 CV_64F) for an image size.
inline FovTangents FovTangentsFromCameraMatrix(const cv::Mat& cameraMatrix, int32_t imageWidth, int32_t imageHeight) {
    const double fx = cameraMatrix.at<double>(0, 0);
    const double fy = cameraMatrix.at<double>(1, 1);
    const double cx = cameraMatrix.at<double>(0, 2);
    const double cy = cameraMatrix.at<double>(1, 2);
    FovTangents tangents;
    tangents.upTan = static_cast<float>(cy / fy);
    tangents.downTan = static_cast<float>((imageHeight - cy) / fy);
    tangents.leftTan = static_cast<float>(cx / fx);
    tangents.rightTan = static_cast<float>((imageWidth - cx) / fx);
    return tangents;
}

// The focal lengths of a camera matrix (3x3 CV_64F) back from its principal
// point and the up and left tangents (after the tangents were rescaled or set
// from a field of view). A matrix of another shape is left alone.
inline void SetFocalFromTangents(const FovTangents& tangents, cv::Mat* io_cameraMatrix) {
    cv::Mat& k = *io_cameraMatrix;
    if (k.rows != 3 || k.cols != 3 || k.type() != CV_64F) {
        return;
    }
    k.at<double>(1, 1) = k.at<double>(1, 2) / tangents.upTan;
    k.at<double>(0, 0) = k.at<double>(0, 2) / tangents.leftTan;
}

struct CameraModel {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    cv::Mat cameraMatrix;  // 3x3 CV_64F: fx, 0, cx; 0, fy, cy; 0, 0, 1
    cv::Mat distCoeffs;    // CV_64F column: 8 values (pinhole) or 4 (fisheye)
    bool fisheye = false;
    float upTan = 0.0f;
    float downTan = 0.0f;
    float leftTan = 0.0f;
    float rightTan = 0.0f;

    FovTangents Tangents() const { return {upTan, downTan, leftTan, rightTan}; }
    void SetTangents(const FovTangents& tangents) {
        upTan = tangents.upTan;
        downTan = tangents.downTan;
        leftTan = tangents.leftTan;
        rightTan = tangents.rightTan;
    }

    // Derives the tangents from the camera matrix and image size.
    void UpdateTangentsFromMatrix() { SetTangents(FovTangentsFromCameraMatrix(cameraMatrix, imageWidth, imageHeight)); }

    // Derives the focal lengths back from the up and left tangents.
    void UpdateFocalFromTangents() { SetFocalFromTangents(Tangents(), &cameraMatrix); }
};

}  // namespace KST
