#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "calibration/intrinsic_calibration.h"
#include "calibration/undistort_view.h"

namespace KST::Calibration {

// Draws what the intrinsic calibration's last step asks the frame to show:
// the guide rectangle, the board corners, the outlines of the views taken so
// far, the outline and hint of a view beyond the guides, a sample's negative
// flash, or the frame undistorted by the calibrated camera. It only reads the
// calibration; the undistortion tables are its own, built for the size the
// picture is shown at.
class IntrinsicPainter {
  public:
    // Fills out_display from `frame` (undistorted, when the calibrated camera
    // is to be shown so, at the size it is shown in an area of `shownSize`
    // pixels) and draws the guidance onto it. False, with out_display left
    // alone, when the frame is to be shown as it came.
    bool Paint(const IntrinsicCalibration& calibration, const cv::Mat& frame, cv::Mat* out_display,
               cv::Size shownSize = cv::Size());

  private:
    UndistortView undistortView_;
    // The undistortion camera's generation and the shown size the tables were built for.
    uint64_t tablesGeneration_ = ~uint64_t{0};
    cv::Size tablesFor_;
};

// The pieces of the guidance, each drawn onto a picture of the frame's size.
// The outline of every view taken so far.
void DrawCoverage(const IntrinsicCalibration& calibration, cv::Mat* io_display);
// The guide rectangle being sampled, over the coverage.
void DrawGuide(const IntrinsicCalibration& calibration, cv::Mat* io_display);
// The skipped guide rectangles not yet made up, crossed out.
void DrawSkipped(const IntrinsicCalibration& calibration, cv::Mat* io_display);
// The outline the board is asked to fill beyond the guides, with its hint.
void DrawExtraViewOutline(const IntrinsicCalibration& calibration, bool mirrored, cv::Mat* io_display);
// A line of text across the picture's top, readable when the picture is shown mirrored.
void DrawHintText(const char* text, bool mirrored, cv::Mat* io_display);

}  // namespace KST::Calibration
