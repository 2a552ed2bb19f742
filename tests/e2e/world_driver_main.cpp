// ct_e2e_world: the test driver's hands in the simulated world, and its judge.
//
//   ct_e2e_world board-guide INDEX WIDTH HEIGHT   show the board so that it fills guide rectangle INDEX
//   ct_e2e_world board-outline WIDTH HEIGHT X0 Y0 X1 Y1 X2 Y2 X3 Y3
//                                                 hold the board so that its four outer points fall on
//                                                 the outline a view beyond the guides asks for
//   ct_e2e_world head-target INDEX WIDTH HEIGHT   put the headset's front on alignment target INDEX
//   ct_e2e_world tarsa-target INDEX WIDTH HEIGHT  hold the right controller over Tarsa target INDEX;
//                                                 prints "right controller: POSE" (for the headset's world)
//   ct_e2e_world check-profile FILE [strict]      compare a saved profile with the world's truth;
//                                                 strict: the camera matrix within 0.2 %, the viewing
//                                                 directions within 0.15 px RMS and 1 px at the worst
//                                                 point. Prints the truth as "truth: fx fy cx cy d0..d4"
//   ct_e2e_world write-profile FILE WIDTH HEIGHT [tarsa]
//                                                 a profile of the world's true camera (static), latency 0;
//                                                 tarsa: as Tarsa mode saves it (the headset's raw pose,
//                                                 which the headset's world leaves at identity)
//   ct_e2e_world board-video FILE WIDTH HEIGHT    write a video of the board as a camera that cannot be
//                                                 steered would show it: each guide rectangle in turn, then
//                                                 each view the tool asks for beyond them (its list for
//                                                 the true lens), each held still, moved in between
//   ct_e2e_world check-overlay WIDTH HEIGHT MAX_PX < "arrival x y" lines
//                                                 compare the tool's controller overlay with where the
//                                                 camera drew the right controller in those frames:
//                                                 nine in ten within MAX_PX
//
// The world's truth comes from the scenario ($CT_SIM_SCENARIO), the devices'
// current poses from the running world's control socket ($CT_SIM_CONTROL).
// WIDTH x HEIGHT is the image size the tool captures at.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/board_search.h"
#include "calibration/extrinsic_calibration.h"
#include "calibration/calibration_settings.h"
#include "calibration/extra_views.h"
#include "calibration/intrinsic_calibration.h"
#include "sim/camera/scene_view.h"
#include "sim/imaging/board_placement.h"
#include "sim/imaging/camera_comparison.h"
#include "sim/world/world.h"
#include "profile/camera_profile.h"

namespace {

using KST::Pose;
using KST::Quatf;
using KST::Vector3f;
namespace Sim = KST::Sim;
namespace Imaging = KST::SimImaging;

std::string g_socket;

bool Send(const std::string& line, std::string* out_reply) {
    std::string error;
    if (!Sim::SendControlCommand(g_socket, line, out_reply, &error)) {
        std::fprintf(stderr, "ct_e2e_world: %s\n", error.c_str());
        return false;
    }
    if (out_reply->rfind("ok", 0) != 0) {
        std::fprintf(stderr, "ct_e2e_world: '%s' answered '%s'\n", line.c_str(), out_reply->c_str());
        return false;
    }
    return true;
}

std::string PoseWords(const Pose& p) {
    char text[256];
    std::snprintf(text, sizeof(text), "%.7f %.7f %.7f %.7f %.7f %.7f %.7f", p.orientation.x, p.orientation.y,
                  p.orientation.z, p.orientation.w, p.position.x, p.position.y, p.position.z);
    return text;
}

// The scenario's world with the devices where the running world has them now.
bool LiveState(Sim::WorldState* out_state) {
    std::string error;
    Sim::World* world = Sim::World::Acquire(&error);
    if (world == nullptr) {
        std::fprintf(stderr, "ct_e2e_world: %s\n", error.c_str());
        return false;
    }
    *out_state = world->Snapshot();
    const char* names[Sim::kDeviceCount] = {"head", "left", "right", "object"};
    for (int32_t d = 0; d < Sim::kDeviceCount; ++d) {
        std::string reply;
        if (!Send(std::string("get ") + names[d], &reply)) {
            return false;
        }
        std::istringstream words(reply.substr(2));
        Pose& pose = out_state->devices[static_cast<size_t>(d)].pose;
        int connected = 0;
        words >> pose.orientation.x >> pose.orientation.y >> pose.orientation.z >> pose.orientation.w >>
            pose.position.x >> pose.position.y >> pose.position.z >> connected;
        out_state->devices[static_cast<size_t>(d)].connected = connected != 0;
    }
    return true;
}

// The live state and the camera's pose in tracking space, or false (said why).
bool LiveCamera(Sim::WorldState* out_state, Pose* out_camera) {
    if (!LiveState(out_state) || !Sim::CameraPoseInTracking(*out_state, out_camera)) {
        std::fprintf(stderr, "ct_e2e_world: the camera has no pose\n");
        return false;
    }
    return true;
}

Imaging::BoardSpec BoardOf(const Sim::WorldState& state) {
    Imaging::BoardSpec board;
    board.type = state.board.type == Sim::BoardType::Chessboard         ? Imaging::BoardType::Chessboard
                 : state.board.type == Sim::BoardType::SymmetricCircles ? Imaging::BoardType::CirclesGrid
                                                                        : Imaging::BoardType::AsymmetricCirclesGrid;
    board.pointsPerRow = state.board.columns;
    board.rows = state.board.rows;
    board.spacing = static_cast<float>(state.board.squareSize);
    return board;
}

// Held the way a user holds it: tilted, as far as it still fills the
// rectangle as the tool wants (its points' box 0.58..0.70 of the rectangle).
// The board at the pose, seen through the camera, is found in the rectangle
// where it is: what a user sees as the corners drawn on it.
bool BoardFoundIn(const Imaging::SyntheticImager& imager, const Imaging::BoardSpec& board,
                  const Imaging::BoardPose& pose, const cv::Rect2f& target) {
    cv::Mat picture;
    imager.Render(board, pose, {}, &picture);
    const cv::Rect region = cv::Rect(cv::Point(cvRound(target.x), cvRound(target.y)),
                                     cv::Point(cvRound(target.x + target.width), cvRound(target.y + target.height))) &
                            cv::Rect(0, 0, picture.cols, picture.rows);
    std::vector<cv::Point2f> corners;
    if (!KST::Calibration::DetectBoard(picture(region), KST::Calibration::Chessboard,
                                       cv::Size(board.pointsPerRow, board.rows), &corners)) {
        return false;
    }
    // Found where the board is, not a grid the detector pieced together
    // wrongly (from either end of the board).
    const std::vector<cv::Point2f> truth = Imaging::ProjectPoints(imager.Camera(), pose, Imaging::BoardPoints(board));
    if (truth.size() != corners.size()) {
        return false;
    }
    double forward = 0.0;
    double backward = 0.0;
    const cv::Point2f offset(static_cast<float>(region.x), static_cast<float>(region.y));
    for (size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2f f = corners[i] + offset - truth[i];
        const cv::Point2f b = corners[i] + offset - truth[truth.size() - 1 - i];
        forward += f.dot(f);
        backward += b.dot(b);
    }
    return std::min(forward, backward) / static_cast<double>(corners.size()) < 0.5 * 0.5;
}

bool PlaceTiltedBoard(const Imaging::CameraModel& camera, const Imaging::BoardSpec& board, const cv::Rect2f& target,
                      int index, const Imaging::SyntheticImager* imager, Imaging::BoardPose* out_pose) {
    const double tilts[4][2] = {{0.35, 0.3}, {-0.35, 0.3}, {0.35, -0.3}, {-0.35, -0.3}};
    const double* tilt = tilts[index % 4];
    // How a user holds it, less and less tilted; then, for a wide lens that
    // squeezes the board in the image's corners, tipped further about the
    // horizontal axis, as a user does to make it fill the rectangle.
    std::vector<std::pair<double, double>> holds;
    for (double scale : {1.0, 0.75, 0.5, 0.25, 0.0}) {
        holds.emplace_back(tilt[0] * scale, tilt[1] * scale);
    }
    for (double tiltX : {-0.5, 0.5, -0.45, 0.45}) {
        for (double tiltY : {0.0, 0.15, -0.15}) {
            holds.emplace_back(tiltX, tiltY);
        }
    }
    for (double fill : {0.66, 0.69, 0.63}) {
        for (const std::pair<double, double>& hold : holds) {
            if (!Imaging::PlaceBoardInRect(camera, board, {target, fill, hold.first, hold.second}, out_pose)) {
                continue;
            }
            const cv::Rect2f box = cv::boundingRect(Imaging::ProjectPoints(camera, *out_pose, Imaging::BoardPoints(board)));
            const double w = box.width / target.width;
            const double h = box.height / target.height;
            if (std::min(w, h) > 0.58 && std::max(w, h) < 0.70 &&
                (imager == nullptr || BoardFoundIn(*imager, board, *out_pose, target))) {
                return true;
            }
        }
    }
    return false;
}

// OpenCV's camera axes (x right, y down, z forward) are ours (y up, looking
// along -z) turned half a turn about x.
const cv::Matx33d kFlip(1, 0, 0, 0, -1, 0, 0, 0, -1);

// Shows the board at a pose in the camera's OpenCV axes.
bool PutBoard(const Pose& camera, const Imaging::BoardPose& inCamera) {
    cv::Matx33d rotation;
    cv::Rodrigues(inCamera.rvec, rotation);
    cv::Vec3d rvec;
    cv::Rodrigues(cv::Mat(kFlip * rotation), rvec);
    const cv::Vec3d position = kFlip * inCamera.tvec;
    const Pose relative{
        KST::QuatFromRotationVector(
            {static_cast<float>(rvec[0]), static_cast<float>(rvec[1]), static_cast<float>(rvec[2])}),
        {static_cast<float>(position[0]), static_cast<float>(position[1]), static_cast<float>(position[2])}};
    std::string reply;
    return Send("board " + PoseWords(camera * relative), &reply);
}

int BoardGuide(int index, int width, int height) {
    Sim::WorldState state;
    Pose camera;
    if (!LiveCamera(&state, &camera)) {
        return 2;
    }
    std::vector<cv::Point2f> topLeft;
    std::vector<cv::Point2f> bottomRight;
    KST::Calibration::BuildGuideRectangles(width, height, state.board.columns, state.board.rows, &topLeft,
                                           &bottomRight);
    if (index < 0 || index >= static_cast<int>(topLeft.size())) {
        std::fprintf(stderr, "ct_e2e_world: no guide rectangle %d\n", index);
        return 2;
    }
    const Imaging::CameraModel model = ScaledCameraModel(state.camera, cv::Size(width, height));
    const cv::Rect2f target(topLeft[static_cast<size_t>(index)], bottomRight[static_cast<size_t>(index)]);
    Imaging::BoardPose inCamera;
    // Checked on the picture only for a chessboard, which is what the search
    // finds through any lens; the other boards are placed as before.
    const Imaging::SyntheticImager imager(model, cv::Size(width, height));
    const bool chessboard = state.board.type == Sim::BoardType::Chessboard;
    if (!PlaceTiltedBoard(model, BoardOf(state), target, index, chessboard ? &imager : nullptr, &inCamera)) {
        std::fprintf(stderr, "ct_e2e_world: the board cannot fill guide rectangle %d\n", index);
        return 2;
    }
    return PutBoard(camera, inCamera) ? 0 : 1;
}

// Where a user holds the board for an outline drawn over the image: its four
// outer points on the outline's corners, as seen through the true lens.
int BoardOutline(int width, int height, const std::vector<cv::Point2f>& outline) {
    Sim::WorldState state;
    Pose camera;
    if (!LiveCamera(&state, &camera)) {
        return 2;
    }
    const Imaging::BoardSpec board = BoardOf(state);
    const std::vector<cv::Point3f> points = Imaging::BoardPoints(board);
    const size_t w = static_cast<size_t>(board.pointsPerRow);
    const size_t h = static_cast<size_t>(board.rows);
    const std::vector<cv::Point3f> outer = {points[0], points[w - 1], points[w * h - 1], points[w * (h - 1)]};
    const Imaging::CameraModel model = ScaledCameraModel(state.camera, cv::Size(width, height));
    Imaging::BoardPose inCamera;
    // Through a fisheye lens the outline is first taken to the lens's ideal
    // plane, where the pose is a plain pinhole's.
    std::vector<cv::Point2f> ideal;
    if (model.model == Imaging::LensModel::Fisheye) {
        cv::fisheye::undistortPoints(outline, ideal, cv::Mat(model.Matrix()), cv::Mat(model.distortion));
    }
    const bool fisheye = model.model == Imaging::LensModel::Fisheye;
    if (!cv::solvePnP(outer, fisheye ? ideal : outline, fisheye ? cv::Mat::eye(3, 3, CV_64F) : cv::Mat(model.Matrix()),
                      fisheye ? cv::Mat() : cv::Mat(model.distortion), inCamera.rvec, inCamera.tvec, false,
                      cv::SOLVEPNP_IPPE) ||
        inCamera.tvec[2] <= 0.0) {
        std::fprintf(stderr, "ct_e2e_world: no board pose fits the outline\n");
        return 2;
    }
    return PutBoard(camera, inCamera) ? 0 : 1;
}

// The board video's timing: 10 frames a second, each guide view held still
// for three seconds (the tool samples a board still for half a second; on a
// busy machine its search sees a few frames a second), each view beyond the
// guides for six (the tool solves again after each one before it draws the
// next outline), a third of a second moving between views.
constexpr double kVideoFps = 10.0;
constexpr int kVideoGuideFrames = 30;
constexpr int kVideoExtraFrames = 60;
constexpr int kVideoMoveFrames = 3;
// The pictures' JPEG quality.
constexpr double kVideoQuality = 100.0;
// Held frames cycle through this many renderings with their own sensor noise.
constexpr int kVideoNoisyFrames = 3;

// The board's poses for the video: the guide rectangles as board-guide
// places it, then the tool's views beyond the guides for the true lens.
bool BoardVideoPoses(const Imaging::CameraModel& model, const Imaging::BoardSpec& board, cv::Size size,
                     std::vector<Imaging::BoardPose>* out_poses, size_t* out_guides) {
    std::vector<cv::Point2f> topLeft;
    std::vector<cv::Point2f> bottomRight;
    KST::Calibration::BuildGuideRectangles(size.width, size.height, board.pointsPerRow, board.rows, &topLeft,
                                           &bottomRight);
    const Imaging::SyntheticImager imager(model, size);
    for (size_t i = 0; i < topLeft.size(); ++i) {
        Imaging::BoardPose pose;
        if (!PlaceTiltedBoard(model, board, cv::Rect2f(topLeft[i], bottomRight[i]), static_cast<int>(i),
                              board.type == Imaging::BoardType::Chessboard ? &imager : nullptr, &pose)) {
            std::fprintf(stderr, "ct_e2e_world: the board cannot fill guide rectangle %zu\n", i);
            return false;
        }
        out_poses->push_back(pose);
    }
    *out_guides = out_poses->size();
    KST::Calibration::CameraIntrinsics lens;
    lens.imageWidth = size.width;
    lens.imageHeight = size.height;
    lens.fisheye = model.model == Imaging::LensModel::Fisheye;
    lens.cameraMatrix = cv::Mat(model.Matrix()).clone();
    lens.distCoeffs = cv::Mat(model.distortion, true);
    KST::Calibration::CalibrationSettings settings;
    settings.boardWidth = board.pointsPerRow;
    settings.boardHeight = board.rows;
    settings.squareSize = board.spacing;
    for (int32_t i = 0; i < KST::Calibration::ExtraViewPlanCount(lens); ++i) {
        KST::Calibration::ExtraViewRequest request;
        if (KST::Calibration::PlanExtraView(i, lens, settings, &request)) {
            out_poses->push_back({request.rvec, request.tvec});
        }
    }
    return true;
}

int BoardVideo(const std::string& path, int width, int height) {
    std::string error;
    Sim::World* world = Sim::World::Acquire(&error);
    if (world == nullptr) {
        std::fprintf(stderr, "ct_e2e_world: %s\n", error.c_str());
        return 2;
    }
    const Sim::WorldState state = world->Snapshot();
    const cv::Size size(width, height);
    const Imaging::CameraModel model = ScaledCameraModel(state.camera, size);
    const Imaging::BoardSpec board = BoardOf(state);
    std::vector<Imaging::BoardPose> poses;
    size_t guides = 0;
    if (!BoardVideoPoses(model, board, size, &poses, &guides)) {
        return 2;
    }
    cv::VideoWriter writer(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kVideoFps, size);
    if (!writer.isOpened()) {
        std::fprintf(stderr, "ct_e2e_world: cannot write %s\n", path.c_str());
        return 2;
    }
    // The writer's default quality is 75: the pictures as close to the
    // rendering as the format keeps them.
    writer.set(cv::VIDEOWRITER_PROP_QUALITY, kVideoQuality);
    const Imaging::SyntheticImager imager(model, size);
    uint64_t seed = 1;
    cv::Mat picture;
    auto render = [&](const Imaging::BoardPose& pose) {
        Imaging::ImagingOptions options;
        options.noiseSigma = 1.0;
        options.noiseSeed = seed++;
        imager.Render(board, pose, options, &picture);
        return picture.clone();
    };
    for (size_t p = 0; p < poses.size(); ++p) {
        std::vector<cv::Mat> held;
        for (int n = 0; n < kVideoNoisyFrames; ++n) {
            held.push_back(render(poses[p]));
        }
        const int holdFrames = p < guides ? kVideoGuideFrames : kVideoExtraFrames;
        for (int f = 0; f < holdFrames; ++f) {
            writer.write(held[static_cast<size_t>(f % kVideoNoisyFrames)]);
        }
        // On the way to the next view (the first after the last).
        const Imaging::BoardPose& from = poses[p];
        const Imaging::BoardPose& to = poses[(p + 1) % poses.size()];
        for (int f = 1; f <= kVideoMoveFrames; ++f) {
            const double t = static_cast<double>(f) / (kVideoMoveFrames + 1);
            writer.write(render({from.rvec * (1.0 - t) + to.rvec * t, from.tvec * (1.0 - t) + to.tvec * t}));
        }
    }
    std::printf("%zu guide views and %zu beyond them, %.0f frames a second, in %s\n", guides, poses.size() - guides,
                kVideoFps, path.c_str());
    return 0;
}

int HeadTarget(int index, int width, int height) {
    Sim::WorldState state;
    Pose camera;
    if (!LiveCamera(&state, &camera)) {
        return 2;
    }
    const std::vector<cv::Point2f> targets = KST::Calibration::AlignmentTargets(width, height, false);
    if (index < 0 || index >= static_cast<int>(targets.size())) {
        std::fprintf(stderr, "ct_e2e_world: no alignment target %d\n", index);
        return 2;
    }
    const Imaging::CameraModel model = ScaledCameraModel(state.camera, cv::Size(width, height));
    std::vector<cv::Point2f> normalised;
    if (model.model == Imaging::LensModel::Fisheye) {
        cv::fisheye::undistortPoints(std::vector<cv::Point2f>{targets[static_cast<size_t>(index)]}, normalised,
                                     cv::Mat(model.Matrix()), cv::Mat(model.distortion));
    } else {
        cv::undistortPoints(std::vector<cv::Point2f>{targets[static_cast<size_t>(index)]}, normalised,
                            cv::Mat(model.Matrix()), cv::Mat(model.distortion));
    }
    // The first five targets near the camera, the second five further away,
    // as a user steps back: the solve needs points at two depths.
    const double depth = index < 5 ? 1.0 : 1.8;
    const cv::Vec3d inOpenCv(normalised[0].x * depth, normalised[0].y * depth, depth);
    const cv::Vec3d inCamera = kFlip * inOpenCv;
    const Vector3f point = KST::Transform(
        camera, {static_cast<float>(inCamera[0]), static_cast<float>(inCamera[1]), static_cast<float>(inCamera[2])});
    Pose head = state.Get(Sim::Device::Head).pose;
    // The tool takes the point a little in front of the headset's centre.
    head.position = point - KST::Rotate(head.orientation, {0.0f, 0.0f, -KST::Calibration::kHeadsetFrontOffset});
    std::string reply;
    return Send("move head " + PoseWords(head), &reply) ? 0 : 1;
}

// Tarsa mode: the tool draws a virtual controller in front of the camera it
// assumes, and the user holds the real one over it: where the camera sees it
// at the target, and as far away as makes it look as big as the drawn one.
// The first two are drawn for the tool's default lens (focal length half the
// image's larger side); from then on the tool draws at the focal length it
// measured from them, which is the camera's own.
int TarsaTarget(int index, int width, int height) {
    Sim::WorldState state;
    Pose camera;
    if (!LiveCamera(&state, &camera)) {
        return 2;
    }
    const std::vector<cv::Point2f> targets = KST::Calibration::AlignmentTargets(width, height, true);
    if (index < 0 || index >= static_cast<int>(targets.size())) {
        std::fprintf(stderr, "ct_e2e_world: no Tarsa target %d\n", index);
        return 2;
    }
    using Extrinsics = KST::Calibration::ExtrinsicCalibration;
    const bool near = index == 0 || (index >= 2 && index < 6);
    const double drawnDepth = near ? Extrinsics::nearDistance : Extrinsics::farDistance;
    const Imaging::CameraModel model = ScaledCameraModel(state.camera, cv::Size(width, height));
    const double defaultFocal = std::max(width / 2, height / 2);
    const double depth = index < 2 ? drawnDepth * model.fx / defaultFocal : drawnDepth;
    std::vector<cv::Point2f> normalised;
    cv::undistortPoints(std::vector<cv::Point2f>{targets[static_cast<size_t>(index)]}, normalised,
                        cv::Mat(model.Matrix()), cv::Mat(model.distortion));
    const cv::Vec3d inCamera = kFlip * cv::Vec3d(normalised[0].x * depth, normalised[0].y * depth, depth);
    Pose right;
    right.position = KST::Transform(
        camera, {static_cast<float>(inCamera[0]), static_cast<float>(inCamera[1]), static_cast<float>(inCamera[2])});
    // Turned as the drawn controller is: half a turn about the camera's up axis.
    right.orientation = camera.orientation * KST::QuatFromRotationVector({0.0f, 3.14159265f, 0.2f});
    std::string reply;
    if (!Send("move right " + PoseWords(right), &reply)) {
        return 1;
    }
    std::printf("right controller: %s\n", PoseWords(right).c_str());
    return 0;
}

struct Check {
    const char* name;
    double measured;
    double truth;
    double tolerance;
};

double AngleBetween(const Quatf& a, const Quatf& b) {
    const double dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0 * std::acos(std::min(1.0, dot)) * 180.0 / M_PI;
}

int CheckProfile(const std::string& path, bool strict) {
    std::string error;
    Sim::World* world = Sim::World::Acquire(&error);
    if (world == nullptr) {
        std::fprintf(stderr, "ct_e2e_world: %s\n", error.c_str());
        return 2;
    }
    const Sim::WorldState truth = world->Snapshot();
    KST::CameraProfile profile;
    if (!KST::ReadCameraProfile(path, false, &profile, &error)) {
        std::fprintf(stderr, "ct_e2e_world: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    const Imaging::CameraModel model =
        ScaledCameraModel(truth.camera, cv::Size(profile.camera.imageWidth, profile.camera.imageHeight));
    const cv::Mat& k = profile.camera.cameraMatrix;
    auto distortion = [&](const cv::Mat& d, int i) { return i < static_cast<int>(d.total()) ? d.at<double>(i) : 0.0; };
    auto truthDistortion = [&](int i) {
        return i < static_cast<int>(model.distortion.size()) ? model.distortion[static_cast<size_t>(i)] : 0.0;
    };
    const Pose& saved = profile.cameraPose;
    const Pose& mount = truth.mount.pose;
    const double angle = AngleBetween(saved.orientation, mount.orientation);
    const Vector3f offset = saved.position - mount.position;
    const double distance = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    const Imaging::DirectionError viewing = Imaging::ViewingDirectionError(
        Imaging::ModelOf(profile.camera.cameraMatrix, profile.camera.distCoeffs, profile.camera.distCoeffs.total() == 4),
        model, cv::Size(profile.camera.imageWidth, profile.camera.imageHeight));
    std::printf("truth: %.6f %.6f %.6f %.6f", model.fx, model.fy, model.cx, model.cy);
    for (int i = 0; i < 5; ++i) {
        std::printf(" %.8f", truthDistortion(i));
    }
    std::printf("\n");
    // A correct calibration of a well-sampled camera lands well inside these;
    // one that ignores the principal point or the aspect ratio does not.
    const double share = strict ? 0.002 : 0.005;
    const Check checks[] = {
        {"fx", k.at<double>(0, 0), model.fx, model.fx * share},
        {"fy", k.at<double>(1, 1), model.fy, model.fy * share},
        {"cx", k.at<double>(0, 2), model.cx, model.cx * share},
        {"cy", k.at<double>(1, 2), model.cy, model.cy * share},
        {"k1", distortion(profile.camera.distCoeffs, 0), truthDistortion(0), 0.01},
        {"k2", distortion(profile.camera.distCoeffs, 1), truthDistortion(1), 0.03},
        {"position (metres off)", distance, 0.0, 0.005},
        {"orientation (degrees off)", angle, 0.0, 0.2},
        // Each pixel's viewing direction, after the best rotation, in pixels RMS over the image.
        {"viewing direction (px)", viewing.rms, 0.0, strict ? 0.15 : 0.3},
        // ... and at the worst point of the image, its corners included.
        {"worst viewing dir. (px)", viewing.worst, 0.0, strict ? 1.0 : 1e9},
    };
    int failed = 0;
    for (const Check& c : checks) {
        const bool ok = std::fabs(c.measured - c.truth) <= c.tolerance;
        failed += ok ? 0 : 1;
        std::printf("%-26s %12.6f  truth %12.6f  tolerance %9.6f  %s\n", c.name, c.measured, c.truth, c.tolerance,
                    ok ? "ok" : "OFF");
    }
    return failed == 0 ? 0 : 1;
}

// Where the world's camera drew the right controller's centre in the frame
// that arrived at `arrival`: the controller as it was one true latency
// earlier, through the true lens.
bool DrawnController(const Sim::WorldState& state, const Pose& camera, cv::Size size, double arrival,
                     cv::Point2f* out_pixel) {
    const double latency = state.camera.latencyMs / 1000.0;
    char line[64];
    std::snprintf(line, sizeof line, "get right %.6f", arrival - latency);
    std::string reply;
    if (!Send(line, &reply)) {
        return false;
    }
    Pose right;
    std::istringstream words(reply.substr(2));
    words >> right.orientation.x >> right.orientation.y >> right.orientation.z >> right.orientation.w >>
        right.position.x >> right.position.y >> right.position.z;
    const Vector3f local = KST::Transform(KST::Inverse(camera), right.position);
    const Imaging::CameraModel model = ScaledCameraModel(state.camera, size);
    const std::vector<cv::Point2f> pixels =
        Imaging::ProjectPoints(model, {cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0)}, {{local.x, -local.y, -local.z}});
    *out_pixel = pixels.at(0);
    return true;
}

// A profile of the true camera, as a perfect calibration of the virtual camera
// at this size would save it; the latency is left at 0 for the tool to measure.
int WriteTrueProfile(const std::string& path, int width, int height, bool tarsa) {
    std::string error;
    Sim::World* world = Sim::World::Acquire(&error);
    if (world == nullptr) {
        std::fprintf(stderr, "ct_e2e_world: %s\n", error.c_str());
        return 2;
    }
    const Sim::WorldState truth = world->Snapshot();
    if (truth.mount.kind != Sim::MountKind::Static) {
        std::fprintf(stderr, "ct_e2e_world: write-profile knows static cameras only\n");
        return 2;
    }
    const Imaging::CameraModel model = ScaledCameraModel(truth.camera, cv::Size(width, height));
    KST::CameraProfile profile;
    profile.cameraName = "ffff&pid_0001&mi_00";  // the virtual camera's identity
    profile.camera.imageWidth = width;
    profile.camera.imageHeight = height;
    profile.camera.cameraMatrix = cv::Mat(model.Matrix()).clone();
    profile.camera.distCoeffs = cv::Mat(model.distortion, true);
    profile.cameraPose = truth.mount.pose;
    profile.attachedDevice = 3;  // static camera
    profile.hasRawPose = tarsa;
    if (!KST::WriteCameraProfile(path, profile, tarsa, &error)) {
        std::fprintf(stderr, "ct_e2e_world: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int CheckOverlay(int width, int height, double maxPixels) {
    Sim::WorldState state;
    Pose camera;
    if (!LiveCamera(&state, &camera)) {
        return 2;
    }
    double arrival = 0.0;
    double x = 0.0;
    double y = 0.0;
    int compared = 0;
    int off = 0;
    double worst = 0.0;
    while (std::scanf("%lf %lf %lf", &arrival, &x, &y) == 3) {
        cv::Point2f drawn;
        if (!DrawnController(state, camera, cv::Size(width, height), arrival, &drawn)) {
            return 2;
        }
        const double error = std::hypot(x - drawn.x, y - drawn.y);
        worst = std::max(worst, error);
        off += error > maxPixels ? 1 : 0;
        ++compared;
        std::printf("frame %.6f overlay %8.2f %8.2f drawn %8.2f %8.2f off %5.2f px%s\n", arrival, x, y, drawn.x,
                    drawn.y, error, error > maxPixels ? "  OFF" : "");
    }
    // Poses are sampled once a pass of the tool's loop: a frame that falls into
    // the gap of a pass a loaded machine stalled may be off; nine in ten must not.
    std::printf("%d frames, worst %.2f px, %d beyond %.1f px\n", compared, worst, off, maxPixels);
    return compared > 0 && off * 10 <= compared ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The world in this process is only read: it must not take the running
    // world's control socket.
    if (const char* control = std::getenv("CT_SIM_CONTROL")) {
        g_socket = control;
    }
    unsetenv("CT_SIM_CONTROL");
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "board-guide" || command == "head-target" || command == "tarsa-target") && argc == 5 &&
        !g_socket.empty()) {
        const int index = std::atoi(argv[2]);
        const int width = std::atoi(argv[3]);
        const int height = std::atoi(argv[4]);
        if (command == "tarsa-target") {
            return TarsaTarget(index, width, height);
        }
        return command == "board-guide" ? BoardGuide(index, width, height) : HeadTarget(index, width, height);
    }
    if (command == "board-outline" && argc == 12 && !g_socket.empty()) {
        std::vector<cv::Point2f> outline;
        for (int i = 4; i < 12; i += 2) {
            outline.emplace_back(std::atof(argv[i]), std::atof(argv[i + 1]));
        }
        return BoardOutline(std::atoi(argv[2]), std::atoi(argv[3]), outline);
    }
    if (command == "board-video" && argc == 5) {
        return BoardVideo(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (command == "check-overlay" && argc == 5 && !g_socket.empty()) {
        return CheckOverlay(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
    }
    const bool tarsaProfile = argc == 6 && std::string(argv[5]) == "tarsa";
    if (command == "write-profile" && (argc == 5 || tarsaProfile)) {
        return WriteTrueProfile(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), tarsaProfile);
    }
    if (command == "check-profile" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "strict"))) {
        return CheckProfile(argv[2], argc == 4);
    }
    std::fprintf(
        stderr,
        "usage: ct_e2e_world board-guide|head-target|tarsa-target INDEX WIDTH HEIGHT  (needs CT_SIM_CONTROL)\n"
        "       ct_e2e_world board-outline WIDTH HEIGHT X0 Y0 X1 Y1 X2 Y2 X3 Y3  (needs CT_SIM_CONTROL)\n"
        "       ct_e2e_world board-video FILE WIDTH HEIGHT\n"
        "       ct_e2e_world check-profile FILE [strict]\n"
        "       ct_e2e_world write-profile FILE WIDTH HEIGHT [tarsa]\n"
        "       ct_e2e_world check-overlay WIDTH HEIGHT MAX_PX < lines of 'arrival x y'  (needs CT_SIM_CONTROL)\n");
    return 2;
}
