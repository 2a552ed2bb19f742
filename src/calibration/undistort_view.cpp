#include "calibration/undistort_view.h"

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace KST::Calibration {

namespace {

// The output camera scaled from the image's pixels to the output's.
cv::Mat ScaledCamera(const cv::Mat& cameraMatrix, cv::Size image, cv::Size output) {
    cv::Mat scaled;
    cameraMatrix.convertTo(scaled, CV_64F);
    const double sx = static_cast<double>(output.width) / image.width;
    const double sy = static_cast<double>(output.height) / image.height;
    scaled.row(0) *= sx;
    scaled.row(1) *= sy;
    // Pixel centres, not corners, scale about the image's corner.
    scaled.at<double>(0, 2) += 0.5 * sx - 0.5;
    scaled.at<double>(1, 2) += 0.5 * sy - 0.5;
    return scaled;
}

}  // namespace

void UndistortView::BuildMaps(const CameraIntrinsics& camera, cv::Size outputSize) {
    const cv::Size size(camera.imageWidth, camera.imageHeight);
    const cv::Size output = outputSize.empty() ? size : outputSize;
    sourceSize_ = size;
    if (camera.fisheye) {
        // The fisheye tables need an explicit output camera: left out, the
        // output would be drawn with focal length 1 and show a black frame.
        const cv::Mat newK = output == size ? camera.cameraMatrix : ScaledCamera(camera.cameraMatrix, size, output);
        cv::fisheye::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Matx33d::eye(), newK, output,
                                             CV_16SC2, undistortMap1, undistortMap2);
        return;
    }
    cv::Mat newK =
        cv::getOptimalNewCameraMatrix(camera.cameraMatrix, camera.distCoeffs, size, 1.0, size, nullptr, false);
    if (output != size) {
        newK = ScaledCamera(newK, size, output);
    }
    cv::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Mat(), newK, output, CV_16SC2,
                                undistortMap1, undistortMap2);
}

cv::Size ShownPictureSize(cv::Size image, cv::Size shown) {
    if (shown.empty() || image.empty() || (shown.width >= image.width && shown.height >= image.height)) {
        return image;
    }
    const double scale =
        std::min(static_cast<double>(shown.width) / image.width, static_cast<double>(shown.height) / image.height);
    return cv::Size(std::max(1, cvRound(image.width * scale)), std::max(1, cvRound(image.height * scale)));
}

bool UndistortView::Apply(const cv::Mat& frame, cv::Mat* out_display) const {
    if (!HasMaps() || frame.size() != sourceSize_ || out_display->data == frame.data) {
        return false;
    }
    cv::remap(frame, *out_display, undistortMap1, undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    return true;
}

}  // namespace KST::Calibration
