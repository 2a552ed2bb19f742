#include "calibration/undistort_view.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace KST::Calibration {

void UndistortView::BuildMaps(const CameraIntrinsics& camera) {
    const cv::Size size(camera.imageWidth, camera.imageHeight);
    if (camera.fisheye) {
        // The fisheye tables need an explicit output camera: left out, the
        // output would be drawn with focal length 1 and show a black frame.
        cv::fisheye::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Matx33d::eye(),
                                             camera.cameraMatrix, size, CV_16SC2, undistortMap1, undistortMap2);
        return;
    }
    const cv::Mat newK =
        cv::getOptimalNewCameraMatrix(camera.cameraMatrix, camera.distCoeffs, size, 1.0, size, nullptr, false);
    cv::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Mat(), newK, size, CV_16SC2, undistortMap1,
                                undistortMap2);
}

bool UndistortView::Apply(const cv::Mat& frame, cv::Mat* out_display) const {
    if (!HasMaps() || frame.size() != undistortMap1.size() || out_display->data == frame.data) {
        return false;
    }
    cv::remap(frame, *out_display, undistortMap1, undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    return true;
}

}  // namespace KST::Calibration
