#pragma once

// The quality section of the intrinsic results page: each parameter with its
// 95 % interval, the per-view errors as bars (numbered from 1, with their
// scale) with the views that stand out flagged, the verdict, and re-take /
// drop for a flagged view or the one whose bar was clicked.

#include <cstdint>

#include "calibration/extrinsic_calibration.h"
#include "calibration/intrinsic_quality.h"
#include "tool/panel_ui.h"

namespace KST {

struct QualityPanelChoice {
    int32_t retakeView = -1;  // the view whose Re-take was pressed, or -1
    int32_t dropView = -1;    // the view whose Drop was pressed, or -1
};

// io_chosenView: the view whose bar was clicked (its buttons show), or -1.
QualityPanelChoice DrawIntrinsicQuality(PanelUi& ui, const Calibration::IntrinsicQuality& quality,
                                        int32_t* io_chosenView);

// The pose step's quality: each alignment point's error in pixels and
// millimetres, outliers in red with a re-take button, and the pose's 95 %
// uncertainty. Returns the point whose Re-take was pressed, or -1.
int32_t DrawPoseQuality(PanelUi& ui, const Calibration::PoseQuality& quality);

}  // namespace KST
