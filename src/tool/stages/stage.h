#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "calibration/intrinsic_calibration.h"
#include "common/camera_frame.h"
#include "render/render_device.h"
#include "render/scene.h"
#include "tool/calibration_engines.h"
#include "tool/camera_source.h"
#include "tool/panel_actions.h"
#include "tool/panel_ui.h"
#include "tool/tool_backends.h"
#include "tool/tool_data.h"
#include "tool/tracking_reader.h"

namespace KST {

// What the step of one pass reported.
struct StepReports {
    Calibration::IntrinsicsStepReport intrinsics;
    // The tracked-device messages and a quit request (the device checks', or
    // the runtime's).
    Calibration::TrackedDevicesStatus devices;
};

// Where the 3-D overlays are drawn: the device, the controller models and the
// view's geometry.
struct OverlayCanvas {
    Render::RenderDevice& device;
    Render::Scene& leftScene;
    Render::Scene& rightScene;
    ViewState& view;
    const CameraState& camera;
};

// Moves the panel between pages, and so between stages: the one place the
// page changes.
class PageFlow {
  public:
    virtual ~PageFlow() = default;
    // Shows `page` (of any stage) from the next panel on.
    virtual void Show(int32_t page) = 0;
    // Sets up the stage of `page` afresh (its Enter) and shows the page;
    // false, with the panel left where it was, when the set-up fails.
    virtual bool Begin(int32_t page) = 0;
};

// The parts every stage works with; each is owned elsewhere.
struct StageContext {
    ToolData& data;
    PanelUi& ui;
    PanelActions& actions;
    CameraSource& capture;
    CalibrationEngines engines;
    HeadsetBackend* headset;
    TrackingReader& tracking;
    PageFlow& flow;
};

// One step of the calibration: its set-up, its work on each pass, what it
// makes of the picture and draws over it, and its own pages of the panel.
class Stage {
  public:
    virtual ~Stage() = default;
    virtual CameraMode Mode() const = 0;
    // Its name, as the widget map publishes it.
    virtual const char* Name() const = 0;
    // The panel pages the stage shows; every page has one stage.
    virtual const std::vector<int32_t>& Pages() const = 0;
    // Sets up the stage's engine afresh; false when it cannot (the reason is
    // the engine's to give).
    virtual bool Enter() { return true; }
    // The stage's work on a pass: `frame` is the newly read frame, or null on
    // a pass without one.
    virtual StepReports Step(const CameraFrame* frame, TrackingReader& tracking) { return {}; }
    // Makes the picture of `frame` into `out` (for an area of `shown` pixels),
    // from the frame's whole picture where it draws in the camera's pixels, or
    // from its picture for the screen; false when the frame is shown as it came.
    virtual bool Picture(const CameraFrame& frame, cv::Mat* out, cv::Size shown) { return false; }
    // The stage draws 3-D models over the picture on this pass (they need depth).
    virtual bool DrawsOverlay(int32_t page) const { return false; }
    virtual void Overlay(OverlayCanvas& canvas) {}
    // Builds `page` of the panel.
    virtual void Page(int32_t page) = 0;
    // `page` offers Back, and what Back does there: the stage's own way back,
    // through its engines' operations.
    virtual bool HasBack(int32_t page) const { return false; }
    virtual void Back(int32_t page) {}
};

}  // namespace KST
