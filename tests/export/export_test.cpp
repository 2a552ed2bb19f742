#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/calib3d.hpp>
#include <sstream>
#include <string>

#include "calibration/undistort_view.h"
#include "export/export_formats.h"
#include "export/external_camera_cfg.h"
#include "export/number_text.h"
#include "temp_folder.h"

namespace KST::Export {
namespace {

namespace fs = std::filesystem;

// A result as the window has it after a whole calibration of a pinhole camera
// carried by the right controller.
ExportInput CarriedPinholeResult() {
    ExportInput in;
    CameraProfile& p = in.profile;
    p.cameraId = 1;
    p.cameraName = "046d&pid_085e&mi_00";
    p.camera.imageWidth = 1920;
    p.camera.imageHeight = 1080;
    p.camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 1401.25, 0, 957.5, 0, 1396.125, 541.75, 0, 0, 1);
    p.camera.distCoeffs = (cv::Mat_<double>(8, 1) << -0.121, 0.0507, 0.00031, -0.00027, 1.5e-05, 0, 0, 0);
    p.cameraPose.orientation = QuatFromAxisAngle({0.3f, -0.6f, 0.2f}, 0.5f);
    p.cameraPose.position = {0.031f, -0.042f, 0.118f};
    p.attachedDevice = 2;
    p.camDelayMs = 47;
    p.chromaKey = {12, 220, 31, 0.55f, 0.04f, 0.07f};
    p.hasIntrinsicQuality = true;
    p.reprojectionErrorPx = 0.183;
    p.intervals95 = (cv::Mat_<double>(9, 1) << 2.1, 2.0, 1.4, 1.2, 0.003, 0.008, 1e-4, 1e-4, 0.0);
    p.viewErrorsPx = (cv::Mat_<double>(3, 1) << 0.17, 0.21, 0.16);
    p.hasPoseQuality = true;
    p.positionMm95 = 3.2;
    p.orientationDeg95 = 0.14;
    in.poseStepErrors = {{0.8, 1.1, false}, {9.5, 12.0, true}};
    in.verdict =
        "Focal length known to \xC2\xB1"
        "0.15 %: good.";
    return in;
}

ExportInput StaticFisheyeResult() {
    ExportInput in;
    CameraProfile& p = in.profile;
    p.cameraName = "ffff&pid_0001&mi_00";
    p.camera.imageWidth = 1280;
    p.camera.imageHeight = 720;
    p.camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 640.5, 0, 633.25, 0, 639.75, 367.5, 0, 0, 1);
    p.camera.distCoeffs = (cv::Mat_<double>(4, 1) << 0.081, -0.029, 0.0098, -0.0021);
    p.camera.fisheye = true;
    p.cameraPose.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    p.cameraPose.position = {0.3f, 1.6f, 1.9f};
    p.attachedDevice = kStaticCameraChoice;
    return in;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a command; its output and exit status.
int RunCommand(const std::string& command, std::string* out_output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        *out_output += buffer;
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Joined(const cv::Mat& k) {
    const double entries[12] = {k.at<double>(0, 0), k.at<double>(0, 1), k.at<double>(0, 2), 0,
                                k.at<double>(1, 0), k.at<double>(1, 1), k.at<double>(1, 2), 0,
                                k.at<double>(2, 0), k.at<double>(2, 1), k.at<double>(2, 2), 0};
    std::string text;
    for (double e : entries) {
        text += (text.empty() ? "" : ",") + NumberText(e);
    }
    return text;
}

// Every export, read back by a reader that is not ours, says what the saved
// profile says: every document in Python (PyYAML, json), the OpenCV documents
// also through cv::FileStorage.
TEST(Export, EveryFormatReadsBackAsTheProfile) {
    for (const ExportInput& input : {CarriedPinholeResult(), StaticFisheyeResult()}) {
        const bool fisheye = IsFisheye(input.profile.camera);
        SCOPED_TRACE(fisheye ? "static fisheye" : "carried pinhole");
        const KST::testing::TempFolder temp(fisheye ? "ct_export_fisheye" : "ct_export_pinhole");
        const fs::path folder = temp.Path();
        const std::string profilePath = (folder / "camera.xml").string();
        ASSERT_TRUE(WriteCameraProfile(profilePath, input.profile, false));
        std::string error;
        for (const ExportFormatInfo& info : ExportFormats()) {
            // The fisheye camera is the static one: no externalcamera.cfg for it.
            const bool refused = info.format == ExportFormat::kExternalCameraCfg && fisheye;
            const fs::path path = folder / (std::string(info.name) + info.extension);
            EXPECT_EQ(WriteExport(info.format, input, path.string(), &error), !refused) << info.name << ": " << error;
            EXPECT_EQ(fs::exists(path), !refused) << info.name;
        }

        CameraModel undistorted = input.profile.camera;
        std::string command = std::string("python3 ") + CT_EXPORT_READER + " --profile " + profilePath + " --ros " +
                              (folder / "ros.yaml").string() + " --projection " +
                              Joined(Calibration::UndistortedCameraMatrix(undistorted)) + " --json " +
                              (folder / "json.json").string() + " --opencv-yaml " +
                              (folder / "opencv-yaml.yml").string() + " --opencv-json " +
                              (folder / "opencv-json.json").string();
        command += fisheye ? " --fisheye" : " --cfg " + (folder / "externalcamera.cfg").string();
        command += " --verdict '" + input.verdict + "'";
        std::string output;
        EXPECT_EQ(RunCommand(command, &output), 0) << output;
        EXPECT_NE(output.find("0 mismatches"), std::string::npos) << output;

        CameraProfile saved;
        ASSERT_TRUE(ReadCameraProfile(profilePath, false, &saved, &error)) << error;
        for (const char* name : {"opencv-yaml.yml", "opencv-json.json"}) {
            SCOPED_TRACE(name);
            cv::FileStorage storage((folder / name).string(), cv::FileStorage::READ);
            ASSERT_TRUE(storage.isOpened());
            cv::Mat k;
            cv::Mat d;
            storage["camera_matrix"] >> k;
            storage["distortion_coefficients"] >> d;
            EXPECT_EQ(static_cast<int>(storage["image_width"]), saved.camera.imageWidth);
            EXPECT_EQ(static_cast<int>(storage["image_height"]), saved.camera.imageHeight);
            EXPECT_EQ(static_cast<std::string>(storage["camera_name"]), saved.cameraName);
            EXPECT_EQ(static_cast<std::string>(storage["lens_model"]), fisheye ? "fisheye" : "pinhole");
            EXPECT_EQ(cv::norm(k, saved.camera.cameraMatrix, cv::NORM_INF), 0.0);
            EXPECT_EQ(cv::norm(d, saved.camera.distCoeffs, cv::NORM_INF), 0.0);
        }
    }
}

// The engine's angles rebuilt into a rotation (R = Ry Rx Rz, degrees).
cv::Matx33d EngineRotation(const ExternalCameraConfig& c) {
    const double a = c.rx * M_PI / 180.0, b = c.ry * M_PI / 180.0, g = c.rz * M_PI / 180.0;
    const cv::Matx33d rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const cv::Matx33d ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
    const cv::Matx33d rz(std::cos(g), -std::sin(g), 0, std::sin(g), std::cos(g), 0, 0, 0, 1);
    return ry * rx * rz;
}

cv::Vec3d Mirrored(const Vector3f& v) { return {v.x, v.y, -v.z}; }

// Known poses of the camera on its controller, in our axes, and what the file
// must say: turned left a quarter turn the engine camera has ry -90; tilted up
// 30 degrees, rx -30 (the engine pitches down for positive x); rolled about
// the view axis, the same angle about the engine's z.
TEST(ExternalCameraCfg, KnownPosesGiveTheEnginesAnglesAndAxes) {
    struct Case {
        const char* what;
        Quatf orientation;
        double rx, ry, rz;
    };
    const float h = static_cast<float>(M_SQRT1_2);
    const Case cases[] = {
        {"level", {0, 0, 0, 1}, 0, 0, 0},
        {"turned left", {0, h, 0, h}, 0, -90, 0},
        {"tilted up", QuatFromAxisAngle({1, 0, 0}, static_cast<float>(M_PI / 6)), -30, 0, 0},
        {"rolled", QuatFromAxisAngle({0, 0, 1}, static_cast<float>(-M_PI / 12)), 0, 0, -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExternalCameraConfig config;
        EnginePlacement({c.orientation, {0.1f, 0.2f, 0.3f}}, &config);
        EXPECT_NEAR(config.rx, c.rx, 1e-4);
        EXPECT_NEAR(config.ry, c.ry, 1e-4);
        EXPECT_NEAR(config.rz, c.rz, 1e-4);
        EXPECT_NEAR(config.x, 0.1, 1e-7);
        EXPECT_NEAR(config.y, 0.2, 1e-7);
        EXPECT_NEAR(config.z, -0.3, 1e-7);
    }

    // Any pose: the engine camera's forward (+z) and up (+y), rebuilt from the
    // written angles, are our camera's view direction (-z) and up, mirrored.
    const Quatf turns[] = {QuatFromEuler(0.7f, -0.4f, 1.1f), QuatFromEuler(-2.5f, 0.2f, -0.3f),
                           QuatFromAxisAngle({0.3f, -0.8f, 0.5f}, 2.0f)};
    for (const Quatf& q : turns) {
        ExternalCameraConfig config;
        EnginePlacement({q, {}}, &config);
        const cv::Matx33d r = EngineRotation(config);
        const cv::Vec3d forward = r * cv::Vec3d(0, 0, 1);
        const cv::Vec3d up = r * cv::Vec3d(0, 1, 0);
        EXPECT_LT(cv::norm(forward - Mirrored(Rotate(q, {0, 0, -1}))), 1e-5);
        EXPECT_LT(cv::norm(up - Mirrored(Rotate(q, {0, 1, 0}))), 1e-5);
    }
}

TEST(ExternalCameraCfg, VerticalFieldOfViewSpansTheImage) {
    CameraModel camera;
    camera.imageWidth = 1920;
    camera.imageHeight = 1080;
    camera.cameraMatrix = (cv::Mat_<double>(3, 3) << 1000, 0, 960, 0, 1000, 540, 0, 0, 1);
    // The tangents are the tool's 32-bit ones.
    EXPECT_NEAR(VerticalFovDegrees(camera), 2.0 * std::atan(0.54) * 180.0 / M_PI, 1e-5);
    // Off centre: the angles above and below the axis add up.
    camera.cameraMatrix.at<double>(1, 2) = 300;
    EXPECT_NEAR(VerticalFovDegrees(camera), (std::atan(0.3) + std::atan(0.78)) * 180.0 / M_PI, 1e-5);
}

// A static camera cannot be placed by the file: refused with the reason, and
// the file that was there is left alone.
TEST(ExternalCameraCfg, StaticCameraIsRefusedWithAReason) {
    const KST::testing::TempFolder folder("ct_export_static_cfg");
    const fs::path path = folder.File("externalcamera.cfg");
    std::ofstream(path) << "x=1\n";
    std::string error;
    EXPECT_FALSE(WriteExport(ExportFormat::kExternalCameraCfg, StaticFisheyeResult(), path.string(), &error));
    EXPECT_NE(error.find("static camera"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), "x=1\n");
}

TEST(Export, NothingToExportBeforeACalibration) {
    ExportInput empty;
    std::string text;
    std::string error;
    for (const ExportFormatInfo& info : ExportFormats()) {
        EXPECT_FALSE(ExportText(info.format, empty, &text, &error)) << info.name;
        EXPECT_NE(error.find("no intrinsics"), std::string::npos) << error;
    }
}

TEST(Export, FormatNamesRoundTrip) {
    for (const ExportFormatInfo& info : ExportFormats()) {
        ExportFormat format;
        ASSERT_TRUE(FormatFromName(info.name, &format));
        EXPECT_EQ(format, info.format);
    }
    ExportFormat format;
    EXPECT_FALSE(FormatFromName("ROS", &format));
    EXPECT_FALSE(FormatFromName("", &format));
}

// Numbers read back exactly, and every one has a decimal point, which YAML 1.1
// readers need to see a float.
TEST(Export, NumbersReadBackExactlyAsFloats) {
    for (double value : {1.0, -0.0, 1e-05, 2.5e-05, 1234567.0, 0.1, 1.0 / 3.0, 6.02e23}) {
        const std::string text = NumberText(value);
        EXPECT_NE(text.find('.'), std::string::npos) << text;
        EXPECT_EQ(std::stod(text), value) << text;
    }
    // A float is written as the float, and reads back as it.
    EXPECT_EQ(NumberText(0.031f), "0.031");
    for (float value : {0.031f, -1.0f / 3.0f, 1e-7f, 3.4e38f}) {
        EXPECT_EQ(std::stof(NumberText(value)), value);
        EXPECT_EQ(static_cast<float>(DecimalOf(value)), value);
    }
    EXPECT_EQ(NumberText(NAN), ".nan");
    EXPECT_EQ(NumberText(-INFINITY), "-.inf");
}

}  // namespace
}  // namespace KST::Export
