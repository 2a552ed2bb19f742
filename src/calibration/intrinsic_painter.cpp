/*
 * Builds the picture shown during intrinsic calibration from the camera frame and the guidance
 * left by the calibration's last step. Paint first refreshes its undistortion tables when the
 * calibration's undistort generation or the shown picture size changes. It then fills the display
 * in one pass: remapped, taken from the turned frame, or copied. Last it layers the flash,
 * coverage outlines, crossed-out rectangles, board corners and the guide or extra-view outline, in
 * that order. The Draw helpers only read the calibration's accessors and draw in frame pixels.
 */
#include "calibration/intrinsic_painter.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace KST::Calibration {
namespace {

const cv::Scalar kGuideOuterColor(0, 0, 255);
const cv::Scalar kGuideInnerColor(255, 255, 0);
const cv::Scalar kCoverageColor(0, 200, 0);
const cv::Scalar kExtraViewColor(255, 0, 255);

cv::Point RoundPoint(const cv::Point2f& p) { return {cvRound(p.x), cvRound(p.y)}; }

}  // namespace

bool IntrinsicPainter::Paint(const IntrinsicCalibration& calibration, const cv::Mat& cameraFrame,
                             cv::Mat* out_display, cv::Size shownSize) {
    using Overlay = IntrinsicCalibration::Guidance::Overlay;
    const IntrinsicCalibration::Guidance& guidance = calibration.ShownGuidance();
    const CalibrationSettings& settings = calibration.Settings();
    const bool undistorted = guidance.overlay == Overlay::kUndistorted;
    if (undistorted) {
        const cv::Size picture = ShownPictureSize(cameraFrame.size(), shownSize);
        // tablesGeneration_ starts at all ones, so the first undistorted step always builds the
        // tables. This check runs before the empty-frame test below, so the tables can be
        // refreshed even on a step that returns false.
        if (tablesGeneration_ != calibration.UndistortGeneration() || tablesFor_ != picture) {
            tablesGeneration_ = calibration.UndistortGeneration();
            tablesFor_ = picture;
            undistortView_.BuildMaps(calibration.UndistortCamera(), picture);
        }
    }
    const bool draws = guidance.flash || guidance.corners || guidance.overlay != Overlay::kNone;
    // With nothing to draw and no vertical flip, the frame is shown as it came and out_display is
    // left untouched.
    if (cameraFrame.empty() || (!draws && !settings.flipVertical)) {
        return false;
    }
    // The display is made in one pass over the frame: remapped, turned or copied.
    const cv::Mat& turned = calibration.TurnedFrame();
    // The turned frame is used only when its size matches this frame's size. An empty or stale
    // turned frame falls back to the camera frame.
    const cv::Mat& frame = settings.flipVertical && turned.size() == cameraFrame.size() ? turned : cameraFrame;
    // When Apply reports false, the plain frame is copied instead, so the display is always
    // filled.
    if (!undistorted || !undistortView_.Apply(frame, out_display)) {
        frame.copyTo(*out_display);
    }
    cv::Mat& display = *out_display;
    // The negative is made before any overlay, so the guidance lines keep their own colours on the
    // flashed picture.
    if (guidance.flash) {
        cv::bitwise_not(display, display);
    }
    if (guidance.overlay == Overlay::kExtraView) {
        DrawCoverage(calibration, out_display);
    }
    // In guide mode the coverage is drawn by DrawGuide itself, which draws nothing once
    // SampleIndex has passed the last rectangle.
    if (guidance.overlay == Overlay::kGuide || guidance.overlay == Overlay::kExtraView) {
        DrawSkipped(calibration, out_display);
    }
    if (guidance.corners) {
        cv::drawChessboardCorners(display, cv::Size(settings.boardWidth, settings.boardHeight), calibration.Corners(),
                                  guidance.cornersAccepted);
    }
    switch (guidance.overlay) {
        case Overlay::kGuide:
            DrawGuide(calibration, out_display);
            break;
        case Overlay::kExtraView:
            DrawExtraViewOutline(calibration, guidance.mirrored, out_display);
            break;
        case Overlay::kNone:
        case Overlay::kUndistorted:
            break;
    }
    return true;
}

void DrawSkipped(const IntrinsicCalibration& calibration, cv::Mat* io_display) {
    // A skipped rectangle not yet made up, crossed out.
    for (int32_t rectangle : calibration.UncoveredRectangles()) {
        const cv::Point a = RoundPoint(calibration.GuideTopLeft(rectangle));
        const cv::Point b = RoundPoint(calibration.GuideBottomRight(rectangle));
        cv::rectangle(*io_display, a, b, kGuideOuterColor, 1, cv::LINE_8);
        cv::line(*io_display, a, b, kGuideOuterColor, 1, cv::LINE_8);
        cv::line(*io_display, {a.x, b.y}, {b.x, a.y}, kGuideOuterColor, 1, cv::LINE_8);
    }
}

void DrawExtraViewOutline(const IntrinsicCalibration& calibration, bool mirrored, cv::Mat* io_display) {
    const ExtraViewRequest& request = calibration.ExtraRequest();
    if (request.outline.empty()) {
        return;
    }
    std::vector<cv::Point> outline;
    for (const cv::Point2f& p : request.outline) {
        outline.push_back(RoundPoint(p));
    }
    // The wide outer stroke and the narrower stroke on top give a two-colour border that stays
    // visible on any background.
    cv::polylines(*io_display, outline, true, kGuideOuterColor, 8, cv::LINE_8);
    cv::polylines(*io_display, outline, true, kExtraViewColor, 3, cv::LINE_8);
    // The first board point's corner, so the board is not held upside down.
    cv::circle(*io_display, outline[0], 14, kExtraViewColor, cv::FILLED, cv::LINE_8);
    DrawHintText(request.hint, mirrored, io_display);
}

void DrawHintText(const char* text, bool mirrored, cv::Mat* io_display) {
    cv::Mat& frame = *io_display;
    // Text size follows the picture height. For 1080 rows, scale is 1.2 and the strip is 108 rows
    // with the baseline at row 75. The black stroke is 8 pixels thick and the coloured one is 3.
    const double scale = frame.rows / 900.0;
    const int height = frame.rows / 10;
    // The strip is a header into the display's top rows, so flipping or drawing into it changes
    // the display itself.
    cv::Mat strip = frame.rowRange(0, height);
    // Drawn into the strip as the user will see it, then turned back.
    if (mirrored) {
        cv::flip(strip, strip, 1);
    }
    const cv::Point at(frame.cols / 40, height * 7 / 10);
    cv::putText(strip, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(0, 0, 0), static_cast<int>(6 * scale) + 1,
                cv::LINE_AA);
    cv::putText(strip, text, at, cv::FONT_HERSHEY_SIMPLEX, scale, kExtraViewColor, static_cast<int>(2 * scale) + 1,
                cv::LINE_AA);
    if (mirrored) {
        cv::flip(strip, strip, 1);
    }
}

void DrawGuide(const IntrinsicCalibration& calibration, cv::Mat* io_display) {
    const int32_t index = calibration.SampleIndex();
    if (index < 0 || static_cast<size_t>(index) >= calibration.GuideCount()) {
        return;
    }
    DrawCoverage(calibration, io_display);
    const cv::Point a = RoundPoint(calibration.GuideTopLeft(index));
    const cv::Point b = RoundPoint(calibration.GuideBottomRight(index));
    cv::rectangle(*io_display, a, b, kGuideOuterColor, 8, cv::LINE_8);
    cv::rectangle(*io_display, a, b, kGuideInnerColor, 2, cv::LINE_8);
}

void DrawCoverage(const IntrinsicCalibration& calibration, cv::Mat* io_display) {
    // The outline of every sample taken so far: the parts of the image no
    // outline reaches are what the calibration knows least about.
    const int w = calibration.Settings().boardWidth;
    const int h = calibration.Settings().boardHeight;
    for (const std::vector<cv::Point2f>& view : calibration.Views()) {
        // A view whose point count is not boardWidth × boardHeight cannot be indexed by row and is
        // skipped.
        if (w <= 0 || h <= 0 || view.size() != static_cast<size_t>(w * h)) {
            continue;
        }
        // The four corners are the first point, the end of the first row, the last point and the
        // start of the last row, giving a closed quadrilateral. For a 9×6 board these are indices
        // 0, 8, 53 and 45.
        const cv::Point outline[4] = {RoundPoint(view[0]), RoundPoint(view[static_cast<size_t>(w - 1)]),
                                      RoundPoint(view[static_cast<size_t>(w * h - 1)]),
                                      RoundPoint(view[static_cast<size_t>(w * (h - 1))])};
        const cv::Point* polygon = outline;
        const int count = 4;
        cv::polylines(*io_display, &polygon, &count, 1, true, kCoverageColor, 1, cv::LINE_8);
    }
}

}  // namespace KST::Calibration
