// The tool's state handed to the calibration engine and back.
#include "tool/calibration_adapter.h"

#include <gtest/gtest.h>

#include "tool/null_backends.h"

namespace KST {
namespace {

// A frame half key colour and half grey must come back as a four-channel image of the same 8 x 6
// size, with the alpha channel (index 3) showing the key. Row 3, column 0 lies in the green left
// half and column 7 in the grey right half.
TEST(CalibrationAdapter, ChromaPreviewIsTheKeyedFrame) {
    std::unique_ptr<RuntimeApi> runtime = CreateAbsentRuntime();
    // The adapter is built over the runtime that CreateAbsentRuntime returns, so this check needs
    // no live runtime.
    std::unique_ptr<CalibrationBackend> calibration = CreateCalibrationAdapter(runtime.get(), nullptr);
    ToolData data;
    data.camera.imageWidth = 8;
    data.camera.imageHeight = 6;
    // Left half the key colour (pure green), right half grey.
    cv::Mat frame(6, 8, CV_8UC3, cv::Scalar(128, 128, 128));
    frame(cv::Rect(0, 0, 4, 6)).setTo(cv::Scalar(0, 255, 0));
    cv::Mat preview;
    calibration->ChromaKeyPreview(data, frame, &preview);
    ASSERT_EQ(preview.type(), CV_8UC4);
    ASSERT_EQ(preview.size(), cv::Size(8, 6));
    EXPECT_EQ(preview.at<cv::Vec4b>(3, 0)[3], 0) << "the key colour is transparent";
    EXPECT_EQ(preview.at<cv::Vec4b>(3, 7)[3], 255) << "other colours stay opaque";
}

// The scene path names a folder that does not exist, so the board settings kept beside it cannot
// be read and EnterIntrinsics must refuse.
TEST(CalibrationAdapter, IntrinsicsNeedTheSettingsFile) {
    std::unique_ptr<RuntimeApi> runtime = CreateAbsentRuntime();
    std::unique_ptr<CalibrationBackend> calibration = CreateCalibrationAdapter(runtime.get(), nullptr);
    ToolData data;
    data.sceneFilePath = "/nonexistent/Verdell.xml";
    // Accepting known intrinsics first puts the engine at a full sample count and the calibrated
    // state, so the checks below can show that the refusal changed neither.
    calibration->AcceptKnownIntrinsics();
    EXPECT_FALSE(calibration->EnterIntrinsics(data));
    EXPECT_EQ(calibration->Progress().intrinsicSample, kIntrinsicSampleCount)
        << "a refused set-up leaves the engine as it was";
    EXPECT_EQ(calibration->Progress().intrinsicState, IntrinsicState::kCalibrated);
}

// The camera matrix has focal length 1000 and its principal point at (640, 360), the centre of the
// 1280 x 720 image. The eight distortion coefficients are zero.
TEST(CalibrationAdapter, ExtrinsicsStartAtTheFirstPoint) {
    std::unique_ptr<RuntimeApi> runtime = CreateAbsentRuntime();
    std::unique_ptr<CalibrationBackend> calibration = CreateCalibrationAdapter(runtime.get(), nullptr);
    ToolData data;
    data.camera.imageWidth = 1280;
    data.camera.imageHeight = 720;
    calibration->SetImageSize(1280, 720);
    calibration->SetKnownCamera((cv::Mat_<double>(3, 3) << 1000, 0, 640, 0, 1000, 360, 0, 0, 1),
                                cv::Mat::zeros(8, 1, CV_64F));
    calibration->SetAttachedDevice(kAttachedRightController);
    ASSERT_TRUE(calibration->EnterExtrinsics(data));
    EXPECT_EQ(calibration->Progress().alignmentPoint, 0);

    // A new frame with no headset: the step reports it and takes no point.
    data.camera.newFrame = true;
    auto frame = std::make_shared<CameraFrame>();
    frame->pixels = cv::Mat(720, 1280, CV_8UC3, cv::Scalar(50, 50, 50));
    data.camera.frame = frame;
    // The point is asked for before the step, so the step runs with a pending request on a uniform
    // grey frame that shows no headset.
    calibration->NextAlignmentPoint();
    const Calibration::ExtrinsicsStepReport report = calibration->ExtrinsicsStep(data);
    EXPECT_EQ(calibration->Progress().alignmentPoint, 0);
    EXPECT_FALSE(report.pointTaken);
    EXPECT_FALSE(report.status.messages.empty());
}

}  // namespace
}  // namespace KST
