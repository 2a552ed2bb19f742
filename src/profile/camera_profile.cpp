#include "profile/camera_profile.h"

#include <tinyxml2.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "profile/atomic_file.h"

namespace KST {

namespace {

constexpr int32_t kMaxImageSide = 16384;

cv::Mat PositionColumn(const Pose& pose) {
    return (cv::Mat_<double>(3, 1) << pose.position.x, pose.position.y, pose.position.z);
}

cv::Mat OrientationColumn(const Pose& pose) {
    return (cv::Mat_<double>(4, 1) << pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w);
}

constexpr int kMaxMatrixSide = 16;

// A matrix entry whose declared size is small enough to read: the profile's
// matrices have at most 14 entries, and a forged size must not make the reader
// allocate more than that.
bool SmallMatrixNode(const cv::FileNode& node) {
    if (node.empty() || !node.isMap()) {
        return false;
    }
    const cv::FileNode rows = node["rows"];
    const cv::FileNode cols = node["cols"];
    if (!rows.isInt() || !cols.isInt()) {
        return false;
    }
    const int r = static_cast<int>(rows);
    const int c = static_cast<int>(cols);
    return r >= 0 && r <= kMaxMatrixSide && c >= 0 && c <= kMaxMatrixSide;
}

// A single-channel numeric matrix with `count` entries, as float64; false when
// the node holds something else.
bool ReadColumn(const cv::FileNode& node, int count, cv::Mat* out_column) {
    if (!SmallMatrixNode(node)) {
        return false;
    }
    cv::Mat m;
    node >> m;
    if (m.empty() || m.channels() != 1 || static_cast<int>(m.total()) != count || (m.rows != 1 && m.cols != 1)) {
        return false;
    }
    m.reshape(1, count).convertTo(*out_column, CV_64F);
    return true;
}

bool ReadPose(const cv::FileNode& translation, const cv::FileNode& rotation, Pose* out_pose) {
    cv::Mat t;
    cv::Mat r;
    if (!ReadColumn(translation, 3, &t) || !ReadColumn(rotation, 4, &r)) {
        return false;
    }
    out_pose->position = {static_cast<float>(t.at<double>(0)), static_cast<float>(t.at<double>(1)),
                          static_cast<float>(t.at<double>(2))};
    out_pose->orientation = {static_cast<float>(r.at<double>(0)), static_cast<float>(r.at<double>(1)),
                             static_cast<float>(r.at<double>(2)), static_cast<float>(r.at<double>(3))};
    return true;
}

bool ReadCameraMatrix(const cv::FileNode& node, cv::Mat* out_matrix) {
    if (!SmallMatrixNode(node)) {
        return false;
    }
    cv::Mat m;
    node >> m;
    if (m.rows != 3 || m.cols != 3 || m.channels() != 1) {
        return false;
    }
    m.convertTo(*out_matrix, CV_64F);
    return true;
}

// OpenCV's lens models take 4, 5, 8, 12 or 14 coefficients; an absent or empty
// entry means no distortion.
bool ReadDistortion(const cv::FileNode& node, cv::Mat* out_coeffs) {
    if (node.empty()) {
        *out_coeffs = cv::Mat::zeros(8, 1, CV_64F);
        return true;
    }
    if (!SmallMatrixNode(node)) {
        return false;
    }
    cv::Mat m;
    node >> m;
    const int count = static_cast<int>(m.total());
    if (count == 0) {
        *out_coeffs = cv::Mat::zeros(8, 1, CV_64F);
        return true;
    }
    const bool supported = count == 4 || count == 5 || count == 8 || count == 12 || count == 14;
    if (!supported || m.channels() != 1 || (m.rows != 1 && m.cols != 1)) {
        return false;
    }
    m.reshape(1, count).convertTo(*out_coeffs, CV_64F);
    return true;
}

bool ReadFromStorage(cv::FileStorage& fs, bool tarsaMode, CameraProfile* out_profile, std::string* out_error) {
    CameraProfile p;
    const cv::FileNode root = fs.root();
    if (!root.isMap()) {
        *out_error = "the file holds no keys";
        return false;
    }
    const cv::FileNode name = fs["camera_name"];
    if (name.isString()) {
        p.cameraName = static_cast<std::string>(name);
    }
    p.cameraId = static_cast<int>(fs["camera_id"]);
    CameraModel& camera = p.camera;
    camera.imageWidth = static_cast<int>(fs["image_width"]);
    camera.imageHeight = static_cast<int>(fs["image_height"]);
    if (camera.imageWidth < 1 || camera.imageWidth > kMaxImageSide || camera.imageHeight < 1 ||
        camera.imageHeight > kMaxImageSide) {
        *out_error = "image size out of range";
        return false;
    }
    if (!ReadCameraMatrix(fs["camera_matrix"], &camera.cameraMatrix)) {
        *out_error = "camera_matrix is missing or not 3x3";
        return false;
    }
    if (!ReadDistortion(fs["distortion_coefficients"], &camera.distCoeffs)) {
        *out_error = "distortion_coefficients has an unsupported shape";
        return false;
    }
    camera.UpdateTangentsFromMatrix();
    if (!ReadPose(fs["translation"], fs["rotation"], &p.cameraPose)) {
        *out_error = "translation or rotation is missing or has another shape";
        return false;
    }
    p.attachedDevice = static_cast<int>(fs["attachedDevice"]);
    p.camDelayMs = static_cast<int>(fs["camDelayMs"]);
    p.chromaKey.chromaKeyColorRed = static_cast<int>(fs["chromaKeyColorRed"]);
    p.chromaKey.chromaKeyColorGreen = static_cast<int>(fs["chromaKeyColorGreen"]);
    p.chromaKey.chromaKeyColorBlue = static_cast<int>(fs["chromaKeyColorBlue"]);
    p.chromaKey.chromaKeySimilarity = static_cast<float>(fs["chromaKeySimilarity"]);
    p.chromaKey.chromaKeySmoothRange = static_cast<float>(fs["chromaKeySmoothRange"]);
    p.chromaKey.chromaKeySpillRange = static_cast<float>(fs["chromaKeySpillRange"]);
    if (tarsaMode) {
        if (!ReadPose(fs["raw_translation"], fs["raw_rotation"], &p.rawPose)) {
            *out_error = "raw_translation or raw_rotation is missing or has another shape";
            return false;
        }
        p.hasRawPose = true;
    }
    *out_profile = std::move(p);
    return true;
}

// Profiles are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxProfileBytes = 1 << 20;

// OpenCV's XML reader is not robust against malformed documents (a zero byte
// inside a tag crashes it), so the text must be well-formed XML before OpenCV
// sees it.
bool WellFormedXml(const std::string& text, std::string* out_error) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        *out_error = "the file holds a zero byte";
        return false;
    }
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        *out_error = std::string("not well-formed XML: ") + document.ErrorStr();
        return false;
    }
    if (document.RootElement() == nullptr) {
        *out_error = "no root element";
        return false;
    }
    return true;
}

bool ReadWithFlags(const std::string& source, int flags, bool tarsaMode, CameraProfile* out_profile,
                   std::string* out_error) {
    try {
        cv::FileStorage fs(source, flags);
        if (!fs.isOpened()) {
            *out_error = "cannot open the file";
            return false;
        }
        return ReadFromStorage(fs, tarsaMode, out_profile, out_error);
    } catch (const cv::Exception& e) {
        *out_error = e.what();
        return false;
    }
}

}  // namespace

void SetIntrinsicQuality(const Calibration::IntrinsicQuality& quality, CameraProfile* io_profile) {
    io_profile->hasIntrinsicQuality = quality.valid && quality.hasDeviations;
    if (!io_profile->hasIntrinsicQuality) {
        return;
    }
    io_profile->reprojectionErrorPx = quality.rms;
    io_profile->intervals95 = cv::Mat(Calibration::kIntrinsicParameterCount, 1, CV_64F);
    for (int p = 0; p < Calibration::kIntrinsicParameterCount; ++p) {
        io_profile->intervals95.at<double>(p) = quality.Interval95(static_cast<Calibration::IntrinsicParameter>(p));
    }
    io_profile->viewErrorsPx = cv::Mat(quality.viewErrors, true);
}

bool WriteCameraProfile(const std::string& path, const CameraProfile& profile, bool tarsaMode, std::string* out_error) {
    std::string ignored;
    std::string& error = out_error != nullptr ? *out_error : ignored;
    std::string text;
    try {
        // The text is built in memory (the file name only picks the format) and
        // then replaces the file in one step: a failed or interrupted save never
        // leaves a truncated profile behind.
        cv::FileStorage fs(path, cv::FileStorage::WRITE | cv::FileStorage::MEMORY);
        if (!fs.isOpened()) {
            error = "cannot start the profile text";
            return false;
        }
        fs << "camera_id" << profile.cameraId;
        fs << "camera_name" << profile.cameraName;
        fs << "image_width" << profile.camera.imageWidth;
        fs << "image_height" << profile.camera.imageHeight;
        fs << "camera_matrix" << profile.camera.cameraMatrix;
        fs << "distortion_coefficients" << profile.camera.distCoeffs;
        fs << "translation" << PositionColumn(profile.cameraPose);
        fs << "rotation" << OrientationColumn(profile.cameraPose);
        fs << "attachedDevice" << profile.attachedDevice;
        fs << "camDelayMs" << profile.camDelayMs;
        fs << "chromaKeyColorRed" << profile.chromaKey.chromaKeyColorRed;
        fs << "chromaKeyColorGreen" << profile.chromaKey.chromaKeyColorGreen;
        fs << "chromaKeyColorBlue" << profile.chromaKey.chromaKeyColorBlue;
        fs << "chromaKeySimilarity" << profile.chromaKey.chromaKeySimilarity;
        fs << "chromaKeySmoothRange" << profile.chromaKey.chromaKeySmoothRange;
        fs << "chromaKeySpillRange" << profile.chromaKey.chromaKeySpillRange;
        if (tarsaMode) {
            fs << "raw_translation" << PositionColumn(profile.rawPose);
            fs << "raw_rotation" << OrientationColumn(profile.rawPose);
        }
        if (profile.hasIntrinsicQuality) {
            fs << "quality_reprojection_error_px" << profile.reprojectionErrorPx;
            fs << "quality_intervals95" << profile.intervals95;
            fs << "quality_view_errors_px" << profile.viewErrorsPx;
        }
        if (profile.hasPoseQuality) {
            fs << "quality_pose_position_mm95" << profile.positionMm95;
            fs << "quality_pose_orientation_deg95" << profile.orientationDeg95;
        }
        text = fs.releaseAndGetString();
    } catch (const cv::Exception& e) {
        error = e.what();
        return false;
    }
    return ReplaceFileAtomically(path, text, &error);
}

bool ReadCameraProfile(const std::string& path, bool tarsaMode, CameraProfile* out_profile, std::string* out_error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *out_error = "cannot open the file";
        return false;
    }
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxProfileBytes) {
            *out_error = "the file is too large for a profile";
            return false;
        }
    }
    return ReadCameraProfileFromText(text, tarsaMode, out_profile, out_error);
}

bool ReadCameraProfileFromText(const std::string& text, bool tarsaMode, CameraProfile* out_profile,
                               std::string* out_error) {
    if (text.empty()) {
        *out_error = "empty text";
        return false;
    }
    if (text.size() > kMaxProfileBytes) {
        *out_error = "the text is too large for a profile";
        return false;
    }
    if (!WellFormedXml(text, out_error)) {
        return false;
    }
    return ReadWithFlags(text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_XML, tarsaMode,
                         out_profile, out_error);
}

}  // namespace KST
