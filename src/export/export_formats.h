#pragma once

// The formats a calibration can be exported to, and writing one. Each writer
// builds the text in memory; WriteExport then replaces the file in one step
// (ReplaceFileAtomically), so a failed export never leaves a partial file.

#include <string>
#include <vector>

#include "export/export_input.h"

namespace KST::Export {

enum class ExportFormat {
    kRosCameraInfo,      // camera_info YAML, as ROS camera drivers read it
    kOpenCvYaml,         // intrinsics in OpenCV's FileStorage YAML
    kOpenCvJson,         // the same in OpenCV's FileStorage JSON
    kResultJson,         // the whole result: intrinsics, pose, latency, chroma key, quality
    kExternalCameraCfg,  // externalcamera.cfg for a camera carried by a tracked device
};

struct ExportFormatInfo {
    ExportFormat format;
    const char* name;       // on the command line: --export NAME:FILE
    const char* label;      // in the chooser
    const char* extension;  // with the dot, for a suggested file name
};

// Every format, in the order the chooser lists them.
const std::vector<ExportFormatInfo>& ExportFormats();
const ExportFormatInfo& FormatInfo(ExportFormat format);
// False for a name no format has.
bool FormatFromName(const std::string& name, ExportFormat* out_format);

// The file's text. False, with out_error saying why, when the format cannot
// express this result (a static camera in externalcamera.cfg) or the
// intrinsics are missing.
bool ExportText(ExportFormat format, const ExportInput& input, std::string* out_text, std::string* out_error);

// ExportText, then the file at `path` replaced atomically.
bool WriteExport(ExportFormat format, const ExportInput& input, const std::string& path, std::string* out_error);

}  // namespace KST::Export
