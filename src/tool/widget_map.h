#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "tool/calibration_engines.h"
#include "tool/panel_ui.h"
#include "tool/stages/stage.h"
#include "tool/tool_data.h"

namespace KST {

// Publishes where the last pass drew each labelled widget and text, so that
// whole-program tests can find and click widgets by their labels, at any
// display scale. Off unless the environment variable CT_WIDGET_MAP names a file.
//
// The file is plain text, replaced whole (written beside it, then renamed) so
// a reader never sees half of it. Lines of "key value" give the tool's state;
// lines of tab-separated "kind x y width height label" give the items, in
// window pixels:
//
//   page 6
//   stage intrinsics                 (the name of the page's stage)
//   mode 1
//   sample 4
//   image 1920 1080
//   panel 640 360
//   area 640 0 1280 720
//   latency 40 1 40.2 0.3            (ms in use, measured or not, measured ms, +/- ms)
//   right_overlay 5123.456789 812.4 377.9   (manual page: frame arrival, picture x y)
//   extra_view 400.0 300.5 900.2 310.0 880.7 640.3 420.1 610.9
//                                   (the outline a view beyond the guides asks the board to fill:
//                                    its four outer points in frame pixels, in board order)
//   button	8	40	120	19	Next
class WidgetMapPublisher {
  public:
    explicit WidgetMapPublisher(std::string path) : path_(std::move(path)) {}
    static WidgetMapPublisher FromEnvironment();

    bool Enabled() const { return !path_.empty(); }
    // Writes the map when it differs from the one written last.
    void Publish(const PanelUi& ui, const ToolData& data, const CalibrationEngines& engines, Size2i image,
                 const Stage& stage);

  private:
    std::string path_;
    std::string lastText_;
};

std::string FormatWidgetMap(const PanelUi& ui, const ToolData& data, const CalibrationEngines& engines, Size2i image,
                            const Stage& stage);

// Writes `text` to a file beside `path` and renames it over `path`.
bool ReplaceFileContents(const std::string& path, const std::string& text);

}  // namespace KST
