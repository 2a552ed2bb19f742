/*
 * Writes a plain-text map of the tool's state, and of every item the panel last drew, to the file
 * named by CT_WIDGET_MAP, for tests that drive the whole program. FromEnvironment makes a
 * publisher whose path is empty when the variable is unset, and an empty path turns Publish into a
 * no-op. Publish builds the text with FormatWidgetMap and passes it to ReplaceFileContents only
 * when it differs from the text last written. The text has the state lines first, then an optional
 * right_overlay line projected through the calibrated camera, then an optional extra_view outline,
 * then one tab-separated line per drawn item.
 */
#include "tool/widget_map.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <opencv2/calib3d.hpp>
#include <sstream>
#include <vector>

namespace KST {
namespace {

// The right controller's overlay as a point of the camera's own picture,
// through the calibrated camera (distortion included), with the arrival of the
// frame it was drawn over: a judge that knows where the world had the
// controller then can tell how far the overlay is off.
void AppendRightOverlay(const ToolData& data, const CameraModel& camera, std::ostringstream* out) {
    // Without a drawn overlay or a 3-by-3 camera matrix there is nothing to project, so no
    // right_overlay line is written.
    const cv::Mat& k = camera.cameraMatrix;
    if (!data.view.rightOverlayDrawn || k.rows != 3 || k.cols != 3) {
        return;
    }
    const Vector3f& p = data.view.rightOverlayInCamera;
    std::vector<cv::Point2d> pixel;
    try {
        // Rotation and translation are zero because the point is already in the camera's frame.
        // Negating y and z takes it into OpenCV's camera axes, which have y down and z forward.
        // One point in gives one pixel out, so pixel[0] exists after the call returns.
        cv::projectPoints(std::vector<cv::Point3d>{{p.x, -p.y, -p.z}}, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), k,
                          camera.distCoeffs, pixel);
    } catch (const cv::Exception&) {
        // When OpenCV rejects the projection, the line is left out and the rest of the map is
        // still written.
        return;
    }
    char line[128];
    // Example: an arrival of 5123.4567891 with a pixel at (812.43, 377.88) gives "right_overlay
    // 5123.456789 812.430 377.880". That fits well within 128 bytes.
    std::snprintf(line, sizeof line, "right_overlay %.6f %.3f %.3f\n", data.view.rightOverlayFrameArrival, pixel[0].x,
                  pixel[0].y);
    *out << line;
}

}  // namespace

WidgetMapPublisher WidgetMapPublisher::FromEnvironment() {
    const char* path = std::getenv("CT_WIDGET_MAP");
    return WidgetMapPublisher(path != nullptr ? path : "");
}

void WidgetMapPublisher::Publish(const PanelUi& ui, const ToolData& data, const CalibrationEngines& engines,
                                 Size2i image, const Stage& stage) {
    // With CT_WIDGET_MAP unset, FromEnvironment left the path empty, so nothing is formatted or
    // written.
    if (path_.empty()) {
        return;
    }
    std::string text = FormatWidgetMap(ui, data, engines, image, stage);
    // Skips rewriting an identical file on every pass.
    if (text == lastText_) {
        return;
    }
    // lastText_ changes only after a successful write, so a failed write is tried again on the
    // next call even when the text is the same.
    if (ReplaceFileContents(path_, text)) {
        lastText_ = std::move(text);
    }
}

std::string FormatWidgetMap(const PanelUi& ui, const ToolData& data, const CalibrationEngines& engines, Size2i image,
                            const Stage& stage) {
    // The sample of the mode's own sampling: guide rectangles, then alignment points.
    const SamplingProgress progress = ProgressOf(engines.intrinsic, engines.extrinsic);
    // In intrinsics mode the index is the intrinsic sample; in every other mode it is the
    // alignment point.
    const int32_t sampleIndex = stage.Mode() == kModeIntrinsics ? progress.intrinsicSample : progress.alignmentPoint;
    std::ostringstream out;
    const Rect2i& area = data.view.imageArea;
    out << "page " << data.panel.panelPage << "\n"
        << "stage " << stage.Name() << "\n"
        << "mode " << static_cast<int>(stage.Mode()) << "\n"
        << "sample " << sampleIndex << "\n"
        << "image " << image.width << " " << image.height << "\n"
        << "client " << data.view.windowWidth << " " << data.view.windowHeight << "\n"
        << "panel " << data.view.panelWidth << " " << data.view.panelHeight << "\n"
        << "scale " << data.view.dpiScale << "\n"
        << "area " << area.x << " " << area.y << " " << area.width << " " << area.height << "\n";
    const FrameFlow& flow = data.camera.flow;
    out << "latency " << engines.history.LatencyMs() << " " << (flow.latencyMeasured ? 1 : 0) << " "
        << flow.measuredLatencyMs << " " << flow.measuredUncertaintyMs << "\n";
    AppendRightOverlay(data, engines.camera, &out);
    if (!progress.extraViewOutline.empty()) {
        out << "extra_view";
        char number[32];
        for (const cv::Point2f& p : progress.extraViewOutline) {
            std::snprintf(number, sizeof number, " %.2f %.2f", p.x, p.y);
            out << number;
        }
        out << "\n";
    }
    for (const PanelUi::DrawnItem& item : ui.Drawn()) {
        // Labels are one line each; a line break inside one would split the record.
        std::string label = item.label;
        // A tab inside a label would add a field to the item line, and a line break would split
        // the record, so both become spaces.
        for (char& c : label) {
            if (c == '\n' || c == '\t') {
                c = ' ';
            }
        }
        // lround rounds halves away from zero, so a width of 19.5 is written as 20 and an x of 8.4
        // as 8.
        out << item.kind << "\t" << std::lround(item.x) << "\t" << std::lround(item.y) << "\t"
            << std::lround(item.width) << "\t" << std::lround(item.height) << "\t" << label << "\n";
    }
    return out.str();
}

bool ReplaceFileContents(const std::string& path, const std::string& text) {
    // The temporary file lies beside the target, so the rename stays within one directory and, on
    // POSIX, replaces the old file in a single step.
    const std::string temporary = path + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed before the other checks, so it is closed on every path. Any failure
    // removes the temporary file and leaves the old map as it was.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace KST
