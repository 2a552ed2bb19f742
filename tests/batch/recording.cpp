/*
 * Builds test recordings of a calibration board from a scenario file. ScenarioTruth turns the
 * scenario's camera and board into the imager's types, and RecordingPoses fits one board pose to
 * each guide rectangle. RenderPose, WriteImageFolder and WriteVideo then draw those poses with
 * seeded noise. The Truth goes first, then the poses, then the writers. The writers give each
 * picture its own seed, counting from 1, so that no two pictures share a noise pattern.
 */
#include "recording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "calibration/intrinsic_calibration.h"
#include "sim/camera/scene_view.h"
#include "sim/imaging/board_placement.h"
#include "sim/world/scenario_reader.h"

namespace KST::Batch::Testing {

Truth ScenarioTruth(const std::string& path) {
    Sim::WorldState state = Sim::DefaultWorldState();
    std::string error;
    // A scenario that cannot be read fails the test but does not stop it: the default world state
    // is used from here on.
    EXPECT_TRUE(Sim::ReadScenarioFile(path, &state, &error)) << error;
    Truth truth;
    truth.size = cv::Size(state.camera.width, state.camera.height);
    truth.camera = ScaledCameraModel(state.camera, truth.size);
    // Any board type other than Chessboard or SymmetricCircles becomes the asymmetric circles
    // grid.
    truth.board.type = state.board.type == Sim::BoardType::Chessboard ? SimImaging::BoardType::Chessboard
                       : state.board.type == Sim::BoardType::SymmetricCircles
                           ? SimImaging::BoardType::CirclesGrid
                           : SimImaging::BoardType::AsymmetricCirclesGrid;
    truth.board.pointsPerRow = state.board.columns;
    truth.board.rows = state.board.rows;
    truth.board.spacing = static_cast<float>(state.board.squareSize);
    return truth;
}

std::vector<SimImaging::BoardPose> RecordingPoses(const Truth& truth, double tilt) {
    std::vector<cv::Point2f> topLeft;
    std::vector<cv::Point2f> bottomRight;
    Calibration::BuildGuideRectangles(truth.size.width, truth.size.height, truth.board.pointsPerRow, truth.board.rows,
                                      &topLeft, &bottomRight);
    // The tilt signs cycle every four rectangles: rectangle 0 tilts (+,+), 1 (-,+), 2 (+,-), 3
    // (-,-), and rectangle 4 starts again at (+,+).
    const double signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    std::vector<SimImaging::BoardPose> poses;
    for (size_t i = 0; i < topLeft.size(); ++i) {
        SimImaging::BoardPose pose;
        const SimImaging::PlacementRequest request{cv::Rect2f(topLeft[i], bottomRight[i]), 0.7, tilt * signs[i % 4][0],
                                                   tilt * signs[i % 4][1]};
        // Rectangles the board cannot be placed in are skipped, so there can be fewer poses than
        // guide rectangles.
        if (SimImaging::PlaceBoardInRect(truth.camera, truth.board, request, &pose)) {
            poses.push_back(pose);
        }
    }
    return poses;
}

cv::Mat RenderPose(const Truth& truth, const SimImaging::BoardPose& pose, uint64_t seed) {
    const SimImaging::SyntheticImager imager(truth.camera, truth.size);
    SimImaging::ImagingOptions options;
    options.noiseSigma = 2.0;
    options.noiseSeed = seed;
    cv::Mat image;
    imager.Render(truth.board, pose, options, &image);
    return image;
}

void WriteImageFolder(const Truth& truth, const std::vector<SimImaging::BoardPose>& poses, const std::string& folder) {
    for (size_t i = 0; i < poses.size(); ++i) {
        char name[32];
        // Zero-padded indices (view_000.png, view_001.png, …) sort in pose order while there are
        // at most 1000 poses; the seed i + 1 starts at 1, as the video's does.
        std::snprintf(name, sizeof(name), "/view_%03zu.png", i);
        // A failed write ends the loop at once, because ASSERT_TRUE returns from this function.
        ASSERT_TRUE(cv::imwrite(folder + name, RenderPose(truth, poses[i], i + 1)));
    }
}

void WriteVideo(const Truth& truth, const std::vector<SimImaging::BoardPose>& poses, const std::string& path,
                int stillFrames, int movingFrames) {
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, truth.size);
    ASSERT_TRUE(writer.isOpened());
    const SimImaging::SyntheticImager imager(truth.camera, truth.size);
    uint64_t seed = 1;
    cv::Mat image;
    auto render = [&](const SimImaging::BoardPose& pose) {
        SimImaging::ImagingOptions options;
        options.noiseSigma = 2.0;
        // The shared seed goes up on every frame, still or moving, so each frame gets different
        // noise.
        options.noiseSeed = seed++;
        imager.Render(truth.board, pose, options, &image);
        writer.write(image);
    };
    for (size_t i = 0; i < poses.size(); ++i) {
        for (int f = 0; f < stillFrames; ++f) {
            render(poses[i]);
        }
        // The last pose gets only its still frames, so N poses give N * stillFrames + (N - 1) *
        // movingFrames frames.
        if (i + 1 == poses.size()) {
            break;
        }
        for (int f = 1; f <= movingFrames; ++f) {
            // Dividing by movingFrames + 1 keeps t off 0 and 1, so the end poses are not repeated;
            // with movingFrames = 3, t is 0.25, 0.5 and 0.75.
            const double t = static_cast<double>(f) / (movingFrames + 1);
            // Rotation vectors and translations are blended linearly between the two poses.
            render({poses[i].rvec * (1 - t) + poses[i + 1].rvec * t, poses[i].tvec * (1 - t) + poses[i + 1].tvec * t});
        }
    }
}

}  // namespace KST::Batch::Testing
