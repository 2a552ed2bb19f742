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
        cv::Mat display;
        const uint8_t* firstDisplay = nullptr;
        for (int i = 0; i < 2; ++i) {  // the second frame reuses the tables and the display
            ASSERT_TRUE(view.Apply(frame, &display));
            EXPECT_EQ(cv::norm(display, expected, cv::NORM_INF), 0.0) << (fisheye ? "fisheye" : "pinhole");
            if (i == 0) {
                firstDisplay = display.data;
            }
        }
        EXPECT_EQ(display.data, firstDisplay);
        EXPECT_GT(cv::countNonZero(expected.reshape(1)), static_cast<int>(expected.total()));
    }
}

// The frame is only read: the result goes straight into the display the
// caller owns (memory it lent included), and a display that is the frame
// itself or a frame of another size is refused, with nothing written.
TEST(UndistortView, ReadsTheFrameAndWritesOnlyTheGivenDisplay) {
    const CameraIntrinsics camera = Camera(false);
    const cv::Mat source = Pattern();
    const cv::Mat pristine = source.clone();
    UndistortView view;
    view.BuildMaps(camera);
    cv::Mat expected;
    cv::remap(source, expected, view.undistortMap1, view.undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);

    std::vector<uint8_t> lent(source.total() * 3, 7);
    cv::Mat display(source.rows, source.cols, CV_8UC3, lent.data());
    ASSERT_TRUE(view.Apply(source, &display));
    EXPECT_EQ(display.data, lent.data());
    EXPECT_EQ(cv::norm(display, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(source, pristine, cv::NORM_INF), 0.0) << "the frame was written";

    cv::Mat same = source;
    EXPECT_FALSE(view.Apply(source, &same));
    const cv::Mat small(120, 160, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_FALSE(view.Apply(small, &display));
    EXPECT_EQ(cv::norm(source, pristine, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(display, expected, cv::NORM_INF), 0.0) << "a refused frame wrote the display";
}

// A picture shown smaller than the camera's image is undistorted at the size it
// is shown: the same picture as undistorting at full size and scaling down,
// within the blur of the two resamplings.
TEST(UndistortView, AtTheShownSizeIsTheFullPictureScaledDown) {
    for (bool fisheye : {false, true}) {
        const CameraIntrinsics camera = Camera(fisheye);
        cv::Mat frame = Pattern();
        cv::GaussianBlur(frame, frame, cv::Size(9, 9), 3.0);
        UndistortView full;
        full.BuildMaps(camera);
        cv::Mat whole;
        ASSERT_TRUE(full.Apply(frame, &whole));
        const cv::Size shown(160, 120);
        UndistortView small;
        small.BuildMaps(camera, shown);
        EXPECT_EQ(small.OutputSize(), shown);
        cv::Mat picture;
        ASSERT_TRUE(small.Apply(frame, &picture));
        ASSERT_EQ(picture.size(), shown);
        cv::Mat expected;
        cv::resize(whole, expected, shown, 0, 0, cv::INTER_AREA);
        // The outermost pixels mix picture and black differently. Half an output
        // pixel off would give about twice the mean difference allowed here.
        const cv::Rect inner(4, 4, shown.width - 8, shown.height - 8);
        cv::Mat difference;
        cv::absdiff(picture(inner), expected(inner), difference);
        EXPECT_LT(cv::mean(difference)[0], 0.6) << (fisheye ? "fisheye" : "pinhole");
    }
}

// The view's own resampling gives what cv::remap gives on the same tables,
// within one grey level, for both models, odd sizes, pictures shown smaller,
// and strong distortion that sends many pixels off the frame's edges (where
// the 2 x 2 neighbourhood half leaves the frame and mixes with black), with
// each instruction set the processor has. The frame is read inside its
// bounds only.
TEST(UndistortView, ResamplesAsRemapDoesOnTheSameTables) {
    const struct {
        bool fisheye;
        cv::Size image, shown;
        double k1;
    } cases[] = {
        {false, {320, 240}, {}, -0.25}, {true, {320, 240}, {}, 0.06},           {false, {321, 239}, {}, -0.25},
        {true, {317, 243}, {}, 0.06},   {false, {320, 240}, {203, 117}, -0.25}, {true, {320, 240}, {161, 121}, 0.06},
        {false, {322, 241}, {}, 0.6},   {true, {319, 240}, {}, -0.4},           {false, {2, 2}, {5, 3}, -0.25},
    };
    cv::RNG rng(11);
    for (const auto& c : cases) {
        CameraIntrinsics camera = Camera(c.fisheye);
        camera.imageWidth = c.image.width;
        camera.imageHeight = c.image.height;
        camera.distCoeffs.at<double>(0) = c.k1;
        // The frame ends where its memory ends, so that a read past it shows
        // under a memory checker.
        std::vector<uint8_t> pixels(c.image.area() * 3);
        cv::Mat frame(c.image, CV_8UC3, pixels.data());
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        UndistortView view;
        view.BuildMaps(camera, c.shown);
        cv::Mat expected;
        cv::remap(frame, expected, view.undistortMap1, view.undistortMap2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        const std::string name = (c.fisheye ? "fisheye " : "pinhole ") + std::to_string(c.image.width) + "x" +
                                 std::to_string(c.image.height) + " k1 " + std::to_string(c.k1);
        EXPECT_GT(cv::countNonZero(expected.reshape(1)), 0) << name;
        using Set = UndistortView::InstructionSet;
        for (const Set set : {Set::Scalar, Set::Ssse3, Set::Avx2}) {
            view.LimitInstructionSet(set);
            cv::Mat display;
            ASSERT_TRUE(view.Apply(frame, &display));
            ASSERT_EQ(display.size(), expected.size()) << name;
            EXPECT_LE(cv::norm(display, expected, cv::NORM_INF), 1.0) << name << " set " << static_cast<int>(set);
        }
    }
}

TEST(UndistortView, ShownPictureSizeScalesDownToFitOnly) {
    const struct {
        cv::Size image, shown, expected;
    } cases[] = {
        {{1920, 1080}, {1280, 720}, {1280, 720}},   {{1920, 1080}, {1000, 720}, {1000, 562}},
        {{1920, 1080}, {2560, 1440}, {1920, 1080}}, {{1920, 1080}, {1920, 600}, {1067, 600}},
        {{1920, 1080}, {0, 0}, {1920, 1080}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownPictureSize(c.image, c.shown), c.expected) << c.shown;
    }
}

}  // namespace
}  // namespace KST::Calibration
