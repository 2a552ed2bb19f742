#include "calibration/undistort_view.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace KST::Calibration {
namespace {

CameraIntrinsics Camera(bool fisheye) {
    CameraIntrinsics camera;
    camera.imageWidth = 320;
    camera.imageHeight = 240;
    camera.fisheye = fisheye;
    camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 260, 0, 158, 0, 258, 121, 0, 0, 1);
    if (fisheye) {
        camera.distCoeffs = (cv::Mat_<double>(4, 1) << 0.06, -0.02, 0.01, -0.003);
    } else {
        camera.distCoeffs = (cv::Mat_<double>(8, 1) << -0.25, 0.09, 0.001, -0.002, 0, 0, 0, 0);
    }
    return camera;
}

cv::Mat Pattern() {
    cv::Mat frame(240, 320, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(frame, frame, cv::Size(5, 5), 1.5);
    return frame;
}

// The tables are built once; applying them gives what undistorting the frame
// directly gives. For the fisheye model the calibrated camera matrix is the
// output camera: without one the direct call draws a black frame.
TEST(UndistortView, MatchesDirectUndistortion) {
    for (bool fisheye : {false, true}) {
        const CameraIntrinsics camera = Camera(fisheye);
        const cv::Mat frame = Pattern();
        cv::Mat expected;
        if (fisheye) {
            cv::fisheye::undistortImage(frame, expected, camera.cameraMatrix, camera.distCoeffs, camera.cameraMatrix);
        } else {
            const cv::Size size(camera.imageWidth, camera.imageHeight);
            const cv::Mat newK =
                cv::getOptimalNewCameraMatrix(camera.cameraMatrix, camera.distCoeffs, size, 1.0, size, nullptr, false);
            cv::Mat map1, map2;
            cv::initUndistortRectifyMap(camera.cameraMatrix, camera.distCoeffs, cv::Mat(), newK, size, CV_16SC2, map1,
                                        map2);
            cv::remap(frame, expected, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
        }
        UndistortView view;
        view.BuildMaps(camera);
        for (int i = 0; i < 2; ++i) {  // the second frame reuses the tables and buffers
            cv::Mat work = frame.clone();
            view.Apply(&work);
            EXPECT_EQ(cv::norm(work, expected, cv::NORM_INF), 0.0) << (fisheye ? "fisheye" : "pinhole");
        }
        EXPECT_GT(cv::countNonZero(expected.reshape(1)), static_cast<int>(expected.total()));
    }
}

// A frame over memory the view does not own (a camera SDK's image) is
// written in place, never swapped away from its owner.
TEST(UndistortView, WritesIntoBorrowedPixels) {
    const CameraIntrinsics camera = Camera(false);
    const cv::Mat frame = Pattern();
    std::vector<uint8_t> pixels(frame.total() * 3);
    cv::Mat borrowed(frame.rows, frame.cols, CV_8UC3, pixels.data());
    frame.copyTo(borrowed);
    UndistortView view;
    view.BuildMaps(camera);
    view.Apply(&borrowed);
    EXPECT_EQ(borrowed.data, pixels.data());
    cv::Mat owned = frame.clone();
    view.Apply(&owned);
    EXPECT_EQ(cv::norm(borrowed, owned, cv::NORM_INF), 0.0);
}

// A frame over OpenCV's memory, shared with its source as the capture's
// newest frame is, shows the result without the source being written; fed back
// in, the shown result is undistorted again from an intact copy, never in place.
TEST(UndistortView, OwnedFramesShowTheResultAndLeaveTheSourceIntact) {
    const CameraIntrinsics camera = Camera(false);
    const cv::Mat source = Pattern();
    const cv::Mat pristine = source.clone();
    UndistortView view;
    view.BuildMaps(camera);
    cv::Mat expected;
    cv::remap(source, expected, view.undistortMap1, view.undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);

    cv::Mat shown = source;  // shares the source's pixels
    view.Apply(&shown);
    EXPECT_EQ(cv::norm(source, pristine, cv::NORM_INF), 0.0) << "the source was written";
    EXPECT_EQ(cv::norm(shown, expected, cv::NORM_INF), 0.0);

    cv::Mat twice;
    cv::remap(expected, twice, view.undistortMap1, view.undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    view.Apply(&shown);
    EXPECT_EQ(cv::norm(shown, twice, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace KST::Calibration
