#include "calibration/undistort_view.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>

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
    if (io_frame->u == nullptr) {
        // Memory the frame only borrows (a camera SDK's image) is its owner's
        // to keep: the result goes back into it.
        cv::remap(*io_frame, display_, undistortMap1, undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar());
        display_.copyTo(*io_frame);
        return;
    }
    // remap cannot work in place: the result is written once, into the view's
    // own display image, which the frame then shows. The source pixels are left
    // as they came.
    if (display_.data == io_frame->data) {
        // The frame already shows the last result: write into the other image.
        std::swap(display_, spare_);
    }
    cv::remap(*io_frame, display_, undistortMap1, undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    *io_frame = display_;
}

}  // namespace KST::Calibration
