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

void UndistortView::Apply(cv::Mat* io_frame) const {
    if (!HasMaps() || io_frame->size() != undistortMap1.size()) {
        return;
    }
    // remap cannot work in place. Copying back (rather than swapping buffers)
    // keeps the frame in the memory its owner gave it.
    cv::remap(*io_frame, scratch_, undistortMap1, undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    scratch_.copyTo(*io_frame);
}

}  // namespace KST::Calibration
