/*
 * Turns a world state into camera frames. It finds the camera's pose in tracking space, moves the
 * board and the devices into the camera's frame and OpenCV's axes, scales the true intrinsics to
 * the view's size, and has the synthetic imager draw the board, with each device painted in front
 * of it or behind it. Every SceneView member that reads the world needs Connect to have succeeded
 * first; without a world they fall back to defaults. The imager is kept until the scaled model
 * changes, and a frame counter seeds each frame's noise.
 */
#include "sim/camera/scene_view.h"

#include <algorithm>
#include <opencv2/calib3d.hpp>

#include "sim/imaging/device_painter.h"
#include "sim/world/world.h"

using KST::Sim::World;
using KST::Sim::WorldState;
namespace Imaging = KST::SimImaging;

namespace {

// The standard rotation matrix of a unit quaternion (x, y, z, w), written row by row; the
// quaternion is not normalised here.
cv::Matx33d RotationOf(const KST::Quatf& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
            2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
            2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// Chessboard, and any value the switch does not list, maps to the imaging chessboard.
Imaging::BoardType ImagingBoardType(KST::Sim::BoardType type) {
    switch (type) {
        case KST::Sim::BoardType::SymmetricCircles:
            return Imaging::BoardType::CirclesGrid;
        case KST::Sim::BoardType::AsymmetricCircles:
            return Imaging::BoardType::AsymmetricCirclesGrid;
        case KST::Sim::BoardType::Chessboard:
            break;
    }
    return Imaging::BoardType::Chessboard;
}

// Compares exactly, field by field and including the distortion vector, so any change at all
// counts as a new model and makes Render rebuild the imager.
bool SameModel(const Imaging::CameraModel& a, const Imaging::CameraModel& b) {
    return a.model == b.model && a.fx == b.fx && a.fy == b.fy && a.cx == b.cx && a.cy == b.cy &&
           a.distortion == b.distortion;
}

}  // namespace

// Returns an empty list when the camera has no pose; each device is placed by the camera's inverse
// pose times its own pose.
std::vector<Imaging::DeviceShape> DeviceShapesInCamera(const WorldState& state) {
    std::vector<Imaging::DeviceShape> shapes;
    KST::Pose camera;
    if (!KST::Sim::CameraPoseInTracking(state, &camera)) {
        return shapes;
    }
    // Negates y and z, the same change of axes that the board gets in BoardPoseInCamera.
    const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
    // Each entry pairs a device with the mount kind that means it carries the camera; the head's
    // Static entry never matches that test, so the headset is left out only when it is
    // disconnected.
    const struct {
        KST::Sim::Device device;
        KST::Sim::MountKind carriesCamera;
        Imaging::DeviceShapeKind kind;
        cv::Scalar colour;
    } kDevices[] = {
        {KST::Sim::Device::Head, KST::Sim::MountKind::Static, Imaging::DeviceShapeKind::Headset,
         Imaging::kHeadsetColour},
        {KST::Sim::Device::LeftHand, KST::Sim::MountKind::LeftHand, Imaging::DeviceShapeKind::Controller,
         Imaging::kLeftMarkerColour},
        {KST::Sim::Device::RightHand, KST::Sim::MountKind::RightHand, Imaging::DeviceShapeKind::Controller,
         Imaging::kRightMarkerColour},
    };
    for (const auto& d : kDevices) {
        const KST::Sim::DeviceState& device = state.Get(d.device);
        // A device that carries the camera would fill the picture from behind the lens.
        if (!device.connected ||
            (state.mount.kind == d.carriesCamera && d.carriesCamera != KST::Sim::MountKind::Static)) {
            continue;
        }
        const KST::Pose relative = KST::Inverse(camera) * device.pose;
        Imaging::DeviceShape shape;
        shape.kind = d.kind;
        shape.rotation = flip * RotationOf(relative.orientation);
        shape.position = flip * cv::Vec3d(relative.position.x, relative.position.y, relative.position.z);
        shape.colour = d.colour;
        shapes.push_back(shape);
    }
    return shapes;
}

bool BoardPoseInCamera(const WorldState& state, Imaging::BoardPose* out_pose) {
    KST::Pose camera;
    if (!state.board.visible || !KST::Sim::CameraPoseInTracking(state, &camera)) {
        return false;
    }
    // Board frame in the camera's frame (looking along -z, +y up), then a half
    // turn about x into OpenCV's axes.
    const KST::Pose relative = KST::Inverse(camera) * state.board.pose;
    const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
    const cv::Matx33d rotation = flip * RotationOf(relative.orientation);
    const cv::Vec3d position = flip * cv::Vec3d(relative.position.x, relative.position.y, relative.position.z);
    cv::Vec3d rvec;
    // The imager takes the rotation as a Rodrigues vector: the axis scaled by the angle in
    // radians.
    cv::Rodrigues(rotation, rvec);
    out_pose->rvec = rvec;
    out_pose->tvec = position;
    return true;
}

Imaging::CameraModel ScaledCameraModel(const KST::Sim::CameraTruth& truth, cv::Size size) {
    // Each axis has its own scale, so a change of aspect ratio scales fx and fy differently.
    const double sx = static_cast<double>(size.width) / truth.width;
    const double sy = static_cast<double>(size.height) / truth.height;
    Imaging::CameraModel model;
    model.model =
        truth.model == KST::Sim::CameraModel::Fisheye ? Imaging::LensModel::Fisheye : Imaging::LensModel::Pinhole;
    model.fx = truth.fx * sx;
    model.fy = truth.fy * sy;
    // Scales about pixel corners, so that the centre of the image stays the centre.
    model.cx = (truth.cx + 0.5) * sx - 0.5;
    model.cy = (truth.cy + 0.5) * sy - 0.5;
    // Distortion coefficients act on normalised coordinates, so they carry over unscaled.
    model.distortion = truth.distortion;
    return model;
}

SceneView::SceneView(cv::Size size) : size_(size) {}

bool SceneView::Connect(std::string* out_error) {
    // A failed Acquire leaves world_ null, even after an earlier success.
    world_ = World::Acquire(out_error);
    return world_ != nullptr;
}

double SceneView::FramesPerSecond() const {
    // The 30 fps fallback matches VirtualSceneDevice's default.
    return world_ != nullptr ? world_->Snapshot().camera.framesPerSecond : 30.0;
}

void SceneView::RecordFrame(double exposed, double landed) {
    // Without a world, the record is dropped.
    if (world_ != nullptr) {
        world_->CameraFrames().Record(exposed, landed);
    }
}

// Without a world, both return a default-constructed state.
WorldState SceneView::Snapshot() const { return world_ != nullptr ? world_->Snapshot() : WorldState(); }

WorldState SceneView::StateAt(double time) const { return world_ != nullptr ? world_->StateAt(time) : WorldState(); }

void SceneView::Render(cv::Mat* out_image) { Render(Snapshot(), out_image); }

// Scales the intrinsics for each state, so a lens change in the world takes effect on the very
// next frame.
void SceneView::Render(const WorldState& state, cv::Mat* out_image) {
    const Imaging::CameraModel model = ScaledCameraModel(state.camera, size_);
    if (!imager_ || !SameModel(model, model_)) {
        model_ = model;
        imager_ = std::make_unique<Imaging::SyntheticImager>(model_, size_);
    }
    Imaging::ImagingOptions options;
    options.noiseSigma = state.camera.noiseSigma;
    // Pre-increment gives the first frame seed 1 and every later frame a seed of its own.
    options.noiseSeed = ++framesRendered_;
    // Otherwise the options' default colour stays; it also fills the frame when there is no board.
    if (state.camera.backdrop == KST::Sim::Backdrop::Green) {
        options.backgroundColor = kGreenBackdrop;
    }
    std::vector<Imaging::DeviceShape> shapes = DeviceShapesInCamera(state);
    Imaging::BoardPose pose;
    // With the board hidden or the camera without a pose, the frame is a plain fill with only the
    // devices painted on it.
    if (!BoardPoseInCamera(state, &pose)) {
        out_image->create(size_, CV_8UC3);
        out_image->setTo(options.backgroundColor);
        Imaging::PaintDevices(model_, std::move(shapes), out_image);
        return;
    }
    Imaging::BoardSpec board;
    board.type = ImagingBoardType(state.board.type);
    board.pointsPerRow = state.board.columns;
    board.rows = state.board.rows;
    board.spacing = static_cast<float>(state.board.squareSize);
    // Devices further away than the board's centre go behind it: onto the
    // background the board is drawn over. The others are painted over the board.
    cv::Matx33d rotation;
    // The board's middle point in its own coordinates, rotated and shifted into camera axes; for
    // example, 9 by 6 points at 0.025 spacing give (0.1, 0.0625, 0) before the transform.
    cv::Rodrigues(pose.rvec, rotation);
    const cv::Vec3d centre = rotation * cv::Vec3d(0.5 * (board.pointsPerRow - 1) * board.spacing,
                                                  0.5 * (board.rows - 1) * board.spacing, 0.0) +
                             pose.tvec;
    // Shapes with a larger z, further along the view axis than the board's centre, come first;
    // front points at the first shape that is not. std::partition does not keep the order inside
    // each group.
    const auto front = std::partition(shapes.begin(), shapes.end(),
                                      [&](const Imaging::DeviceShape& s) { return s.position[2] > centre[2]; });
    // The background image is painted only when some device is behind the board; otherwise
    // options.background stays at its default.
    if (front != shapes.begin()) {
        background_.create(size_, CV_8UC3);
        background_.setTo(options.backgroundColor);
        Imaging::PaintDevices(model_, std::vector<Imaging::DeviceShape>(shapes.begin(), front), &background_);
        // cv::Mat assignment shares background_'s pixels instead of copying them, so the member's
        // buffer is reused from frame to frame.
        options.background = background_;
    }
    imager_->Render(board, pose, options, out_image);
    // The nearer devices are painted last, on top of the board.
    Imaging::PaintDevices(model_, std::vector<Imaging::DeviceShape>(front, shapes.end()), out_image);
}
