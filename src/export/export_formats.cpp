/*
 * Maps export formats to their names, labels and file extensions, and turns a calibration profile
 * into text for the chosen format. ExportText checks that the camera has usable intrinsics, then
 * dispatches to that format's own text builder. WriteExport chains this with an atomic file
 * replace. The format table is a function-local static, built once on first use and shared by
 * every lookup.
 */
#include "export/export_formats.h"

#include "export/external_camera_cfg.h"
#include "export/opencv_intrinsics.h"
#include "export/result_json.h"
#include "export/ros_camera_info.h"
#include "profile/atomic_file.h"

namespace KST::Export {
namespace {

// Usable intrinsics mean a positive image size, a 3x3 double camera matrix and at least one
// distortion coefficient. Every format needs these, so they are checked once before dispatch.
bool HasIntrinsics(const CameraModel& camera) {
    return camera.imageWidth > 0 && camera.imageHeight > 0 && camera.cameraMatrix.rows == 3 &&
           camera.cameraMatrix.cols == 3 && camera.cameraMatrix.type() == CV_64F && !camera.distCoeffs.empty();
}

}  // namespace

// The ".json" extension is shared by two formats, so the extension alone does not identify a
// format.
const std::vector<ExportFormatInfo>& ExportFormats() {
    static const std::vector<ExportFormatInfo> kFormats = {
        {ExportFormat::kRosCameraInfo, "ros", "ROS camera_info (YAML)", ".yaml"},
        {ExportFormat::kOpenCvYaml, "opencv-yaml", "OpenCV intrinsics (YAML)", ".yml"},
        {ExportFormat::kOpenCvJson, "opencv-json", "OpenCV intrinsics (JSON)", ".json"},
        {ExportFormat::kResultJson, "json", "Whole result (JSON)", ".json"},
        {ExportFormat::kExternalCameraCfg, "externalcamera", "externalcamera.cfg (carried camera)", ".cfg"},
    };
    return kFormats;
}

// An unknown value falls back to the first table entry, the ROS format, instead of failing.
const ExportFormatInfo& FormatInfo(ExportFormat format) {
    for (const ExportFormatInfo& info : ExportFormats()) {
        if (info.format == format) {
            return info;
        }
    }
    return ExportFormats().front();
}

// Matches the short name exactly and case-sensitively; out_format is left untouched when nothing
// matches.
bool FormatFromName(const std::string& name, ExportFormat* out_format) {
    for (const ExportFormatInfo& info : ExportFormats()) {
        if (name == info.name) {
            *out_format = info.format;
            return true;
        }
    }
    return false;
}

bool ExportText(ExportFormat format, const ExportInput& input, std::string* out_text, std::string* out_error) {
    if (!HasIntrinsics(input.profile.camera)) {
        *out_error = "there are no intrinsics to export yet";
        return false;
    }
    // The ROS and whole-result builders cannot fail here; the OpenCV and externalcamera builders
    // may refuse and set out_error themselves.
    switch (format) {
        case ExportFormat::kRosCameraInfo:
            *out_text = RosCameraInfoText(input);
            return true;
        case ExportFormat::kOpenCvYaml:
            return OpenCvIntrinsicsText(input, StorageSyntax::kYaml, out_text, out_error);
        case ExportFormat::kOpenCvJson:
            return OpenCvIntrinsicsText(input, StorageSyntax::kJson, out_text, out_error);
        case ExportFormat::kResultJson:
            *out_text = ResultJsonText(input);
            return true;
        case ExportFormat::kExternalCameraCfg: {
            ExternalCameraConfig config;
            if (!ExternalCameraConfigFor(input, &config, out_error)) {
                return false;
            }
            *out_text = ExternalCameraConfigText(config);
            return true;
        }
    }
    *out_error = "unknown export format";
    return false;
}

bool WriteExport(ExportFormat format, const ExportInput& input, const std::string& path, std::string* out_error) {
    std::string text;
    // Short-circuit evaluation: when the text cannot be built, no file is touched.
    return ExportText(format, input, &text, out_error) && ReplaceFileAtomically(path, text, out_error);
}

}  // namespace KST::Export
