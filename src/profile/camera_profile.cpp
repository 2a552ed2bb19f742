/*
 * Converts a camera profile between its in-memory struct and OpenCV FileStorage XML. Writing
 * builds the whole text in memory and hands it to ReplaceFileAtomically. Reading passes three
 * gates in order: a size limit, a tinyxml2 well-formedness check, then OpenCV parsing in
 * ReadFromStorage. ReadFromStorage fills a local profile key by key and copies it out only when
 * every required key passed its shape and range checks. The quality and lens records are optional
 * and never fail a read.
 */
#include "profile/camera_profile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "calibration/pose_history.h"
#include "common/regular_file.h"
#include "profile/atomic_file.h"

namespace KST {

namespace {

// The largest image a camera delivers (8K video is 7680 x 4320): a larger
// size is no camera's, and every table built for the image grows with it.
constexpr int32_t kMaxImageSide = 8192;

// A 3 x 1 float64 column of x, y, z, the shape ReadPose expects back for translation.
cv::Mat PositionColumn(const Pose& pose) {
    return (cv::Mat_<double>(3, 1) << pose.position.x, pose.position.y, pose.position.z);
}

// Stored in x, y, z, w order; ReadPose reads the four entries back in the same order, so changing
// one side alone would swap the quaternion's components.
cv::Mat OrientationColumn(const Pose& pose) {
    return (cv::Mat_<double>(4, 1) << pose.orientation.x, pose.orientation.y, pose.orientation.z, pose.orientation.w);
}

// Bounds each side, so the largest matrix decoded has 16 x 16 = 256 entries.
constexpr int kMaxMatrixSide = 16;

// A matrix entry whose declared size is small enough to read: the profile's
// matrices have at most 14 entries, and a forged size must not make the reader
// allocate more than that.
bool SmallMatrixNode(const cv::FileNode& node) {
    // A stored matrix is a map with rows and cols keys; a scalar or sequence is refused before
    // anything is decoded.
    if (node.empty() || !node.isMap()) {
        return false;
    }
    const cv::FileNode rows = node["rows"];
    const cv::FileNode cols = node["cols"];
    // A missing or non-integer size is refused here; a size of 0 passes and gives an empty matrix.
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
    // A 3 x 1 and a 1 x 3 matrix both pass for count 3; a 2 x 2 with four entries fails for count
    // 4 because neither side is 1.
    if (m.empty() || m.channels() != 1 || static_cast<int>(m.total()) != count || (m.rows != 1 && m.cols != 1)) {
        return false;
    }
    // reshape(1, count) turns a row into a column, so out_column is always count x 1 float64,
    // whatever depth was stored.
    m.reshape(1, count).convertTo(*out_column, CV_64F);
    return true;
}

bool PoseIsFinite(const Pose& pose) {
    // All seven components; a NaN or infinity in any one of them fails the whole pose.
    const float values[] = {pose.position.x,    pose.position.y,    pose.position.z,   pose.orientation.x,
                            pose.orientation.y, pose.orientation.z, pose.orientation.w};
    return std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); });
}

bool ReadPose(const cv::FileNode& translation, const cv::FileNode& rotation, Pose* out_pose) {
    cv::Mat t;
    cv::Mat r;
    // Translation must hold exactly 3 entries and rotation exactly 4; on failure out_pose is left
    // unchanged.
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
    // Only now is the exact shape checked; SmallMatrixNode only bounded the size before decoding.
    if (m.rows != 3 || m.cols != 3 || m.channels() != 1) {
        return false;
    }
    m.convertTo(*out_matrix, CV_64F);
    return true;
}

// OpenCV's lens models take 4, 5, 8, 12 or 14 coefficients; an absent or empty
// entry means no distortion.
bool ReadDistortion(const cv::FileNode& node, cv::Mat* out_coeffs) {
    // An absent key gives eight zero coefficients, one of the supported counts.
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
    // A stored matrix with no entries, such as rows 0, is treated like an absent key.
    if (count == 0) {
        *out_coeffs = cv::Mat::zeros(8, 1, CV_64F);
        return true;
    }
    // Counts such as 6 or 9 are refused; the shape check then takes a row or a column but not a 2
    // x 2.
    const bool supported = count == 4 || count == 5 || count == 8 || count == 12 || count == 14;
    if (!supported || m.channels() != 1 || (m.rows != 1 && m.cols != 1)) {
        return false;
    }
    m.reshape(1, count).convertTo(*out_coeffs, CV_64F);
    return true;
}

// Every entry a number, none NaN or infinite.
bool AllFinite(const cv::Mat& m) { return cv::checkRange(m, true, nullptr, -DBL_MAX, DBL_MAX); }

// A number key's value: absent, or of another type, it reads as 0.
double NumberOrZero(const cv::FileNode& node) {
    // Only integers and reals count; a string such as "5" reads as 0 and so fails a range that
    // starts at 1.
    return node.isInt() || node.isReal() ? static_cast<double>(node) : 0.0;
}

// Whether `value` lies in lo..hi; if not, says so with the key and the range.
bool InRange(const char* key, double value, double lo, double hi, std::string* out_error) {
    // A NaN fails both comparisons, so it is always refused.
    if (value >= lo && value <= hi) {
        return true;
    }
    std::ostringstream reason;
    // Precision 15 prints 255.0000001 in full, so the message shows why it is out of range instead
    // of a rounded 255.
    reason << std::setprecision(15) << key << " is ";
    if (std::isnan(value)) {
        reason << "NaN";  // whatever its sign bit
    } else {
        reason << value;
    }
    reason << ": it must be " << lo << " to " << hi;
    *out_error = reason.str();
    return false;
}

// An integer key: absent, or of another type, it reads as 0; a number outside
// lo..hi is refused with the key and the range.
bool ReadIntegerInRange(const cv::FileNode& node, const char* key, int32_t lo, int32_t hi, int32_t* out_value,
                        std::string* out_error) {
    // An absent image_width reads as 0 and is refused as "image_width is 0: it must be 1 to 8192".
    const double value = NumberOrZero(node);
    if (!InRange(key, value, lo, hi, out_error)) {
        return false;
    }
    *out_value = static_cast<int32_t>(std::lround(value));
    return true;
}

// The same for a fraction of the chroma key's ranges.
bool ReadFractionInRange(const cv::FileNode& node, const char* key, float* out_value, std::string* out_error) {
    // Absent, a fraction reads as 0, which is in range, so a profile without the chroma keys loads
    // with all three ranges at 0.
    const double value = NumberOrZero(node);
    if (!InRange(key, value, 0.0, 1.0, out_error)) {
        return false;
    }
    *out_value = static_cast<float>(value);
    return true;
}

// The chroma key: colour channels 0..255 and the three ranges 0..1, as the
// Chroma Key page sets them.
bool ReadChromaKey(const cv::FileStorage& fs, Calibration::ChromaKeySettings* out_key, std::string* out_error) {
    // The && chain stops at the first key out of range, so out_error names only that key.
    return ReadIntegerInRange(fs["chromaKeyColorRed"], "chromaKeyColorRed", 0, 255, &out_key->chromaKeyColorRed,
                              out_error) &&
           ReadIntegerInRange(fs["chromaKeyColorGreen"], "chromaKeyColorGreen", 0, 255, &out_key->chromaKeyColorGreen,
                              out_error) &&
           ReadIntegerInRange(fs["chromaKeyColorBlue"], "chromaKeyColorBlue", 0, 255, &out_key->chromaKeyColorBlue,
                              out_error) &&
           ReadFractionInRange(fs["chromaKeySimilarity"], "chromaKeySimilarity", &out_key->chromaKeySimilarity,
                               out_error) &&
           ReadFractionInRange(fs["chromaKeySmoothRange"], "chromaKeySmoothRange", &out_key->chromaKeySmoothRange,
                               out_error) &&
           ReadFractionInRange(fs["chromaKeySpillRange"], "chromaKeySpillRange", &out_key->chromaKeySpillRange,
                               out_error);
}

// The camera matrix describes a camera that can be drawn and handed on:
// finite entries, positive focal lengths, the principal point inside the image.
bool CameraMatrixInRange(const CameraModel& camera, std::string* out_error) {
    // ReadCameraMatrix has already made k 3 x 3 float64, so the at<double> reads below stay in
    // bounds.
    const cv::Mat& k = camera.cameraMatrix;
    if (!AllFinite(k)) {
        *out_error = "camera_matrix holds a value that is not a finite number";
        return false;
    }
    const double fx = k.at<double>(0, 0);
    const double fy = k.at<double>(1, 1);
    const double cx = k.at<double>(0, 2);
    const double cy = k.at<double>(1, 2);
    std::ostringstream reason;
    // Written as !(f > 0) so that a NaN would fail too; with finite entries this refuses zero and
    // negative focal lengths.
    if (!(fx > 0.0) || !(fy > 0.0)) {
        reason << "camera_matrix has focal lengths " << fx << " and " << fy << ": both must be positive";
    } else if (!(cx >= 0.0 && cx <= camera.imageWidth && cy >= 0.0 && cy <= camera.imageHeight)) {
        reason << "camera_matrix has its principal point at (" << cx << ", " << cy << "): it must lie inside the "
               << camera.imageWidth << " x " << camera.imageHeight << " image";
    } else {
        return true;
    }
    *out_error = reason.str();
    return false;
}

// The optional record of how well the calibration was known: taken when its
// keys have the shapes the writer gives them, else left out (it only informs).
void ReadQualityRecord(const cv::FileStorage& fs, CameraProfile* io_profile) {
    const cv::FileNode rms = fs["quality_reprojection_error_px"];
    const cv::FileNode intervals = fs["quality_intervals95"];
    const cv::FileNode views = fs["quality_view_errors_px"];
    // The writer stores the rms as a real and both matrices as maps; any other shape leaves the
    // intrinsic record out without an error.
    if (rms.isReal() && intervals.isMap() && views.isMap()) {
        cv::Mat intervals95;
        cv::Mat viewErrors;
        intervals >> intervals95;
        views >> viewErrors;
        const double value = static_cast<double>(rms);
        // Nine intervals match the fx, fy, cx, cy, D0..D4 layout; the view errors may have any
        // number of rows but must be one float64 column.
        if (std::isfinite(value) && intervals95.total() == 9 && intervals95.depth() == CV_64F && viewErrors.cols == 1 &&
            viewErrors.depth() == CV_64F) {
            io_profile->hasIntrinsicQuality = true;
            io_profile->reprojectionErrorPx = value;
            io_profile->intervals95 = intervals95;
            io_profile->viewErrorsPx = viewErrors;
        }
    }
    const cv::FileNode position = fs["quality_pose_position_mm95"];
    const cv::FileNode orientation = fs["quality_pose_orientation_deg95"];
    // Both pose figures must be reals; with one missing, neither is taken.
    if (position.isReal() && orientation.isReal()) {
        io_profile->hasPoseQuality = true;
        io_profile->positionMm95 = static_cast<double>(position);
        io_profile->orientationDeg95 = static_cast<double>(orientation);
    }
}

// One optional whole-number key: taken when it is a whole number, anything
// else left out.
void ReadOptionalInt(const cv::FileStorage& fs, const char* key, bool* out_has, int32_t* out_value) {
    const cv::FileNode node = fs[key];
    // An absent or non-integer key leaves both outputs as they were, so the caller's defaults
    // (false, 0) stand.
    if (node.isInt()) {
        *out_has = true;
        *out_value = static_cast<int>(node);
    }
}

// The optional lens record.
void ReadLensRecord(const cv::FileStorage& fs, CameraProfile* io_profile) {
    ReadOptionalInt(fs, "lens_focus", &io_profile->hasLensFocus, &io_profile->lensFocus);
    ReadOptionalInt(fs, "lens_exposure", &io_profile->hasLensExposure, &io_profile->lensExposure);
}

// One optional whole-number key, written only when the profile has it.
void WriteOptionalInt(cv::FileStorage& fs, const char* key, bool has, int32_t value) {
    if (has) {
        // An absent value writes no key, so ReadOptionalInt leaves the flag false on the next read
        // and the round trip matches.
        fs << key << value;
    }
}

bool ReadFromStorage(cv::FileStorage& fs, bool withRawPose, CameraProfile* out_profile, std::string* out_error) {
    // Filled locally and moved into out_profile only at the end, so a failed read leaves the
    // caller's profile untouched.
    CameraProfile p;
    const cv::FileNode root = fs.root();
    // An empty document, or one whose top level is not a map, is refused before any key is looked
    // up.
    if (!root.isMap()) {
        *out_error = "the file holds no keys";
        return false;
    }
    const cv::FileNode name = fs["camera_name"];
    // A name of another type is skipped, leaving cameraName empty rather than failing the read.
    if (name.isString()) {
        p.cameraName = static_cast<std::string>(name);
    }
    // camera_id, like attachedDevice below, is taken without a range check.
    p.cameraId = static_cast<int>(fs["camera_id"]);
    CameraModel& camera = p.camera;
    // The image size comes before the matrix because CameraMatrixInRange checks the principal
    // point against it.
    if (!ReadIntegerInRange(fs["image_width"], "image_width", 1, kMaxImageSide, &camera.imageWidth, out_error) ||
        !ReadIntegerInRange(fs["image_height"], "image_height", 1, kMaxImageSide, &camera.imageHeight, out_error)) {
        return false;
    }
    if (!ReadCameraMatrix(fs["camera_matrix"], &camera.cameraMatrix)) {
        *out_error = "camera_matrix is missing or not 3x3";
        return false;
    }
    if (!CameraMatrixInRange(camera, out_error)) {
        return false;
    }
    if (!ReadDistortion(fs["distortion_coefficients"], &camera.distCoeffs)) {
        *out_error = "distortion_coefficients has an unsupported shape";
        return false;
    }
    if (!AllFinite(camera.distCoeffs)) {
        *out_error = "distortion_coefficients holds a value that is not a finite number";
        return false;
    }
    // The field-of-view tangents come from the matrix and image size; a positive but tiny focal
    // length can make them non-finite, which is refused below.
    camera.UpdateTangentsFromMatrix();
    const FovTangents t = camera.Tangents();
    if (!std::isfinite(t.upTan) || !std::isfinite(t.downTan) || !std::isfinite(t.leftTan) ||
        !std::isfinite(t.rightTan)) {
        *out_error = "camera_matrix has focal lengths too small for a field of view";
        return false;
    }
    if (!ReadPose(fs["translation"], fs["rotation"], &p.cameraPose)) {
        *out_error = "translation or rotation is missing or has another shape";
        return false;
    }
    if (!PoseIsFinite(p.cameraPose)) {
        *out_error = "translation or rotation holds a value that is not a finite number";
        return false;
    }
    p.attachedDevice = static_cast<int>(fs["attachedDevice"]);
    // Absent, camDelayMs reads as 0, which lies inside the range.
    if (!ReadIntegerInRange(fs["camDelayMs"], "camDelayMs", 0, Calibration::kMaxCameraLatencyMs, &p.camDelayMs,
                            out_error)) {
        return false;
    }
    if (!ReadChromaKey(fs, &p.chromaKey, out_error)) {
        return false;
    }
    // Without withRawPose any raw keys in the file are ignored and hasRawPose stays false.
    if (withRawPose) {
        if (!ReadPose(fs["raw_translation"], fs["raw_rotation"], &p.rawPose)) {
            *out_error = "raw_translation or raw_rotation is missing or has another shape";
            return false;
        }
        if (!PoseIsFinite(p.rawPose)) {
            *out_error = "raw_translation or raw_rotation holds a value that is not a finite number";
            return false;
        }
        p.hasRawPose = true;
    }
    // The optional records run last and cannot fail the read; a malformed record is simply absent.
    ReadQualityRecord(fs, &p);
    ReadLensRecord(fs, &p);
    *out_profile = std::move(p);
    return true;
}

// Profiles are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxProfileBytes = 1 << 20;

// OpenCV's XML reader is not robust against malformed documents (a zero byte
// inside a tag crashes it), so the text must be well-formed XML before OpenCV
// sees it.
bool WellFormedXml(const std::string& text, std::string* out_error) {
    // Searches the whole length, not up to the first zero, since the string can hold embedded zero
    // bytes.
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
        *out_error = "the file holds a zero byte";
        return false;
    }
    tinyxml2::XMLDocument document;
    // Parsed with the explicit length so the check covers the text to its end.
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

bool ReadWithFlags(const std::string& source, int flags, bool withRawPose, CameraProfile* out_profile,
                   std::string* out_error) {
    try {
        // With the MEMORY flag, source is the profile text itself, not a file name.
        cv::FileStorage fs(source, flags);
        if (!fs.isOpened()) {
            *out_error = "cannot open the file";
            return false;
        }
        // OpenCV reports malformed content by throwing cv::Exception; the catch turns it into the
        // error text.
        return ReadFromStorage(fs, withRawPose, out_profile, out_error);
    } catch (const cv::Exception& e) {
        *out_error = e.what();
        return false;
    }
}

}  // namespace

void SetIntrinsicQuality(const Calibration::IntrinsicQuality& quality, CameraProfile* io_profile) {
    // Both conditions are needed; when the flag ends false, any older intervals and view errors
    // stay in the struct but are not written.
    io_profile->hasIntrinsicQuality = quality.valid && quality.hasDeviations;
    if (!io_profile->hasIntrinsicQuality) {
        return;
    }
    io_profile->reprojectionErrorPx = quality.rms;
    // One float64 per intrinsic parameter, in enum order; the reader takes the record back only
    // when this count is 9.
    io_profile->intervals95 = cv::Mat(Calibration::kIntrinsicParameterCount, 1, CV_64F);
    for (int p = 0; p < Calibration::kIntrinsicParameterCount; ++p) {
        io_profile->intervals95.at<double>(p) = quality.Interval95(static_cast<Calibration::IntrinsicParameter>(p));
    }
    // The true argument copies the vector's data, so the matrix does not depend on
    // quality.viewErrors afterwards.
    io_profile->viewErrorsPx = cv::Mat(quality.viewErrors, true);
}

bool WriteCameraProfile(const std::string& path, const CameraProfile& profile, bool withRawPose,
                        std::string* out_error) {
    std::string ignored;
    // Unlike the readers, this accepts a null out_error; messages then go to a local string.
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
        // The reader looks keys up by name, so this order matters only to someone reading the
        // file.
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
        // Written only with withRawPose, matching the reader, which then requires them.
        if (withRawPose) {
            fs << "raw_translation" << PositionColumn(profile.rawPose);
            fs << "raw_rotation" << OrientationColumn(profile.rawPose);
        }
        // The flags decide what is written, and the reader restores each flag only from keys of
        // the right shape.
        if (profile.hasIntrinsicQuality) {
            fs << "quality_reprojection_error_px" << profile.reprojectionErrorPx;
            fs << "quality_intervals95" << profile.intervals95;
            fs << "quality_view_errors_px" << profile.viewErrorsPx;
        }
        if (profile.hasPoseQuality) {
            fs << "quality_pose_position_mm95" << profile.positionMm95;
            fs << "quality_pose_orientation_deg95" << profile.orientationDeg95;
        }
        WriteOptionalInt(fs, "lens_focus", profile.hasLensFocus, profile.lensFocus);
        WriteOptionalInt(fs, "lens_exposure", profile.hasLensExposure, profile.lensExposure);
        // releaseAndGetString ends the in-memory storage and returns the finished text; the file
        // on disk is untouched until the replace below.
        text = fs.releaseAndGetString();
    } catch (const cv::Exception& e) {
        error = e.what();
        return false;
    }
    // The same error string is passed on, so a failed replace reports through out_error too.
    return ReplaceFileAtomically(path, text, &error);
}

bool ReadCameraProfile(const std::string& path, bool withRawPose, CameraProfile* out_profile, std::string* out_error) {
    std::string text;
    // The file is read with kMaxProfileBytes as its limit, and its text then takes the same checks
    // as text in memory.
    if (!ReadRegularFile(path, kMaxProfileBytes, &text, out_error)) {
        return false;
    }
    return ReadCameraProfileFromText(text, withRawPose, out_profile, out_error);
}

bool ReadCameraProfileFromText(const std::string& text, bool withRawPose, CameraProfile* out_profile,
                               std::string* out_error) {
    // Checked here as well, since text can come from a caller other than ReadCameraProfile.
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
    // FORMAT_XML is forced, so FileStorage reads the text only as XML, the form WellFormedXml has
    // just checked.
    return ReadWithFlags(text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_XML,
                         withRawPose, out_profile, out_error);
}

}  // namespace KST
