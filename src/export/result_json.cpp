/*
 * Builds the whole calibration result as one ordered JSON document. Small builders turn the pose,
 * the intrinsics and the quality figures into objects, and ResultJsonText nests them with the
 * image size, latency and chroma key. ordered_json keeps keys in insertion order, so the file
 * lists them in the order the code adds them. Float figures pass through DecimalOf, so 0.031f
 * prints as 0.031, and figures the calibration lacks stay null.
 */
#include "export/result_json.h"

#include <nlohmann/json.hpp>

#include "export/number_text.h"

namespace KST::Export {
namespace {

using Json = nlohmann::ordered_json;

// Flattens a matrix of any element type or channel count into its entries as doubles, row by row.
// An empty matrix gives an empty list, which is written as [].
std::vector<double> Entries(const cv::Mat& m) {
    if (m.empty()) {
        return {};
    }
    cv::Mat column;
    m.reshape(1, static_cast<int>(m.total())).convertTo(column, CV_64F);
    return std::vector<double>(column.begin<double>(), column.end<double>());
}

Json PoseJson(const Pose& pose) {
    const Vector3f& p = pose.position;
    const Quatf& q = pose.orientation;
    return {{"position", {DecimalOf(p.x), DecimalOf(p.y), DecimalOf(p.z)}},
            {"orientation", {DecimalOf(q.x), DecimalOf(q.y), DecimalOf(q.z), DecimalOf(q.w)}}};
}

Json IntrinsicsJson(const CameraModel& camera) {
    // k holds the 3x3 camera matrix row by row, so fx is k[0], fy is k[4], cx is k[2] and cy is
    // k[5].
    const std::vector<double> k = Entries(camera.cameraMatrix);
    const FovTangents t = FovTangentsFromCameraMatrix(camera.cameraMatrix, camera.imageWidth, camera.imageHeight);
    return {{"model", IsFisheye(camera) ? "fisheye" : "pinhole"},
            {"fx", k[0]},
            {"fy", k[4]},
            {"cx", k[2]},
            {"cy", k[5]},
            {"camera_matrix", {{k[0], k[1], k[2]}, {k[3], k[4], k[5]}, {k[6], k[7], k[8]}}},
            {"distortion_coefficients", Entries(camera.distCoeffs)},
            {"fov_tangents",
             {{"up", DecimalOf(t.upTan)},
              {"down", DecimalOf(t.downTan)},
              {"left", DecimalOf(t.leftTan)},
              {"right", DecimalOf(t.rightTan)}}}};
}

Json QualityJson(const ExportInput& input) {
    const CameraProfile& p = input.profile;
    // Every key is present from the start as null, so the document has the same shape whichever
    // quality figures exist.
    Json quality = {{"reprojection_error_px", nullptr},
                    {"intervals95", nullptr},
                    {"view_errors_px", nullptr},
                    {"pose", nullptr},
                    {"verdict", input.verdict.empty() ? Json(nullptr) : Json(input.verdict)}};
    if (p.hasIntrinsicQuality) {
        static const char* const kNames[] = {"fx", "fy", "cx", "cy", "d0", "d1", "d2", "d3", "d4"};
        const std::vector<double> intervals = Entries(p.intervals95);
        Json named = Json::object();
        // Only as many names as both lists cover are written: five intervals give fx through d0,
        // and any entries past the ninth are dropped.
        for (size_t i = 0; i < intervals.size() && i < std::size(kNames); ++i) {
            named[kNames[i]] = intervals[i];
        }
        quality["reprojection_error_px"] = p.reprojectionErrorPx;
        quality["intervals95"] = named;
        quality["view_errors_px"] = Entries(p.viewErrorsPx);
    }
    if (p.hasPoseQuality) {
        Json points = Json::array();
        for (const PoseStepError& e : input.poseStepErrors) {
            points.push_back(
                {{"reprojection_px", e.reprojectionPx}, {"residual_mm", e.residualMm}, {"outlier", e.outlier}});
        }
        quality["pose"] = {
            {"position_mm95", p.positionMm95}, {"orientation_deg95", p.orientationDeg95}, {"point_errors", points}};
    }
    return quality;
}

}  // namespace

const char* AttachedDeviceName(int32_t deviceChoice) {
    static const char* const kNames[] = {"tracked_object", "left_controller", "right_controller", "static"};
    // Any choice outside 0..3, negative ones included, gives "unknown" rather than reading past
    // the table.
    return deviceChoice >= 0 && deviceChoice <= 3 ? kNames[deviceChoice] : "unknown";
}

std::string ResultJsonText(const ExportInput& input) {
    const CameraProfile& p = input.profile;
    const bool carried = p.attachedDevice != kStaticCameraChoice;
    Json pose = {{"attached_device", AttachedDeviceName(p.attachedDevice)},
                 {"relative_to_device", carried ? PoseJson(p.cameraPose) : Json(nullptr)},
                 {"in_tracking_space", nullptr}};
    // A static camera's profile pose already lies in tracking space, so it fills in_tracking_space
    // while relative_to_device stays null. A carried camera's profile pose is relative to its
    // device, and its tracking-space pose is written only when the running tool knows it.
    if (!carried) {
        pose["in_tracking_space"] = PoseJson(p.cameraPose);
    } else if (input.hasTrackingPose) {
        pose["in_tracking_space"] = PoseJson(input.trackingPose);
    }
    const Calibration::ChromaKeySettings& key = p.chromaKey;
    const Json document = {
        {"camera_name", p.cameraName},
        {"camera_id", p.cameraId},
        {"image", {{"width", p.camera.imageWidth}, {"height", p.camera.imageHeight}}},
        {"intrinsics", IntrinsicsJson(p.camera)},
        {"pose", pose},
        {"latency_ms", p.camDelayMs},
        {"chroma_key",
         {{"color_rgb", {key.chromaKeyColorRed, key.chromaKeyColorGreen, key.chromaKeyColorBlue}},
          {"similarity", DecimalOf(key.chromaKeySimilarity)},
          {"smooth_range", DecimalOf(key.chromaKeySmoothRange)},
          {"spill_range", DecimalOf(key.chromaKeySpillRange)}}},
        {"quality", QualityJson(input)},
    };
    // A name that is not UTF-8 is written with replacement characters, not refused.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace KST::Export
