/*
 * Writes ROS camera_info YAML by hand. RosDistortionModel names the model from the coefficients,
 * RosCameraInfoText pads or cuts the coefficients to that model's count, and WriteMatrix prints
 * each matrix as rows, cols and flat data.
 */
#include "export/ros_camera_info.h"

#include <sstream>

#include "calibration/undistort_view.h"
#include "export/number_text.h"

namespace KST::Export {
namespace {

std::vector<double> Entries(const cv::Mat& m) {
    cv::Mat column;
    m.reshape(1, static_cast<int>(m.total())).convertTo(column, CV_64F);
    return std::vector<double>(column.begin<double>(), column.end<double>());
}

void WriteMatrix(std::ostringstream& out, const char* key, int rows, int cols, const std::vector<double>& data) {
    out << key << ":\n  rows: " << rows << "\n  cols: " << cols << "\n  data: [";
    for (size_t i = 0; i < data.size(); ++i) {
        out << (i == 0 ? "" : ", ") << NumberText(data[i]);
    }
    out << "]\n";
}

// A YAML double-quoted scalar: the camera name is the device's identity,
// which may hold '&' and other characters YAML gives a meaning to.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (u < 0x20 || u == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            quoted += "\\x";
            quoted += kHex[u >> 4];
            quoted += kHex[u & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

const char* RosDistortionModel(const CameraModel& camera) {
    if (IsFisheye(camera)) {
        return "equidistant";
    }
    const std::vector<double> d = Entries(camera.distCoeffs);
    // Only coefficients past the fifth decide. A pinhole model with exactly five coefficients, or
    // with k4..k6 all zero, stays plumb_bob.
    for (size_t i = 5; i < d.size(); ++i) {
        if (d[i] != 0.0) {
            return "rational_polynomial";
        }
    }
    return "plumb_bob";
}

std::string RosCameraInfoText(const ExportInput& input) {
    CameraModel camera = input.profile.camera;
    // The copy carries the flag that IsFisheye implies, so each call below sees a four-coefficient
    // model as fisheye.
    camera.fisheye = IsFisheye(camera);
    const std::string model = RosDistortionModel(camera);
    std::vector<double> d = Entries(camera.distCoeffs);
    // Example: rational_polynomial keeps eight coefficients, so six gain two zeros and fourteen
    // are cut to eight.
    d.resize(model == "equidistant" ? 4 : model == "plumb_bob" ? 5 : 8, 0.0);

    std::ostringstream out;
    out << "image_width: " << camera.imageWidth << "\n";
    out << "image_height: " << camera.imageHeight << "\n";
    out << "camera_name: " << Quoted(input.profile.cameraName) << "\n";
    WriteMatrix(out, "camera_matrix", 3, 3, Entries(camera.cameraMatrix));
    out << "distortion_model: " << model << "\n";
    WriteMatrix(out, "distortion_coefficients", 1, static_cast<int>(d.size()), d);
    WriteMatrix(out, "rectification_matrix", 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const std::vector<double> k = Entries(Calibration::UndistortedCameraMatrix(camera));
    // The projection matrix is the undistorted camera matrix with a zero fourth column, because a
    // single camera has no translation.
    WriteMatrix(out, "projection_matrix", 3, 4, {k[0], k[1], k[2], 0, k[3], k[4], k[5], 0, k[6], k[7], k[8], 0});
    return out.str();
}

}  // namespace KST::Export
