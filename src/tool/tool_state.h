#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "calibration/chroma_key.h"
#include "common/camera_frame.h"
#include "common/pose.h"
#include "tool/runtime_api.h"
#include "tool/tool_options.h"
#include "tool/view_math.h"

namespace KST {

enum CameraMode : int32_t {
    kModeStart = 0,
    kModeIntrinsics = 1,
    kModeExtrinsics = 2,
    kModeManualExtrinsics = 3,
    kModeChromaKey = 4,
};

// Pages of the tool panel.
enum PanelPage : int32_t {
    kPageStart = 0,
    kPageChooseCamera = 1,
    kPageCameraIdentity = 2,
    kPageImageSize = 3,
    kPageCameraSettings = 4,
    kPageIntrinsicIntro = 5,
    kPageIntrinsicSampling = 6,
    kPageDeviceChoice = 7,
    kPageExtrinsicSampling = 8,
    kPageManualAdjust = 9,
    kPageLoadedProfile = 100,
    kPageCameraError = 101,
    // The board and lens set up before the intrinsic calibration.
    kPageBoardSetup = 102,
    kPageChromaKey = 200,
};

constexpr int32_t kIntrinsicSampleCount = 20;
constexpr int32_t kExtrinsicSampleCount = 10;
constexpr int32_t kDefaultPanelWindowFlags = 37;

// Tracked-device codes of the runtime.
enum AttachedDevice : int32_t {
    kAttachedNone = 0,
    kAttachedHeadset = 1,
    kAttachedLeftController = 2,
    kAttachedRightController = 4,
    kAttachedTrackedObject = 16,
};

// The runtime's device code for the panel's device choice; false for a choice
// outside 0..3.
bool AttachedDeviceForChoice(int32_t deviceChoice, int32_t* out_attachedDeviceType);

// Runtime session of PC mode.
struct RuntimeSession {
    void* session = nullptr;
    const void* adapter = nullptr;
    std::string hmdProductName;
    int32_t trackingOriginType = 1;
};

// Window, panel and image geometry, and the overlay projection.
struct ViewState {
    int32_t windowWidth = 640;
    int32_t windowHeight = 360;
    // The panel's width as wanted (the DPI's default, or as dragged), and as
    // laid out; it takes the window's whole height.
    int32_t panelWidthWanted = 640;
    int32_t panelWidth = 640;
    int32_t panelHeight = 360;
    // The window is never made lower than this (the panel's first height).
    int32_t minimumWindowHeight = 360;
    int32_t imageAreaWidth = 0;
    int32_t imageAreaHeight = 0;
    Rect2i imageArea{0, 0, 0, 0};
    float dpiScale = 1.0f;
    Matrix4f projection;
    Matrix4f view;
    float nearClip = 0.01f;
    float farClip = 10000.0f;
    // The right controller as the manual page last drew it over a frame: its
    // centre in camera space (looking along -z) and that frame's arrival.
    bool rightOverlayDrawn = false;
    Vector3f rightOverlayInCamera;
    double rightOverlayFrameArrival = 0.0;
};

// How the camera's frames flow, for the readout over the camera view: rates
// over the last second, counted on the monotonic clock.
struct FrameFlow {
    uint64_t framesArrived = 0;  // delivered by the camera since it was opened
    uint64_t framesDropped = 0;  // replaced by a newer one before the tool read them
    uint64_t framesShown = 0;    // read and shown by the tool
    float receivedPerSecond = 0.0f;
    float shownPerSecond = 0.0f;
    // The last measured latency, when one succeeded.
    bool latencyMeasured = false;
    float measuredLatencyMs = 0.0f;
    float measuredUncertaintyMs = 0.0f;

    // Takes this pass's counts at `now` (seconds); the rates move once a second.
    void Update(double now, uint64_t arrived, uint64_t dropped, bool frameShown);

  private:
    double windowStart_ = -1.0;
    uint64_t arrivedAtStart_ = 0;
    uint64_t shownAtStart_ = 0;
};

// How the tool shows the camera's frames. The camera source owns the camera
// itself (devices, selection, size, source, newest frame).
struct CameraState {
    // The picture is shown mirrored: the user's one setting for every page
    // (ViewPreferences), overlays included.
    bool flipImage = true;
    // The newest shown frame's arrival on the tracking clock (seconds), and
    // that moment moved back to the one its poses belong to by the pose history.
    double frameArrival = 0.0;
    double frameTime = 0.0;
    FrameFlow flow;
};

enum class IntrinsicState { kIdle, kCapturing, kCalibrated };

// Where the calibration modes stand. The engines own it; the panel and the
// overlays read it.
struct SamplingProgress {
    IntrinsicState intrinsicState = IntrinsicState::kIdle;
    // The last intrinsic calibration succeeded, or the intrinsics are known.
    bool intrinsicsCalibrated = false;
    double reprojectionError = 0.0;
    // The guide rectangle being sampled; kIntrinsicSampleCount when done.
    int32_t intrinsicSample = 0;
    // The alignment point being taken; kExtrinsicSampleCount and above once solved.
    int32_t alignmentPoint = 0;
    // The outline the board is asked to fill beyond the guides (its four outer
    // points in the frame, in board order); empty when no such view is wanted.
    std::vector<cv::Point2f> extraViewOutline;
};

// How well a loaded profile's calibration was known when it was saved: the
// profile's own record, shown on its page.
struct StoredQuality {
    bool hasIntrinsic = false;
    double rmsPx = 0.0;
    std::vector<double> intervals95;  // fx fy cx cy D0..D4, 95 % half-widths
    size_t views = 0;
    bool hasPose = false;
    double positionMm95 = 0.0;
    double orientationDeg95 = 0.0;
};

// The export window's state between frames.
struct ExportPanelState {
    bool open = false;
    int32_t format = 0;  // index into Export::ExportFormats()
    bool tried = false;
    bool ok = false;
    std::string message;
};

// State of the tool panel kept between frames.
struct PanelState {
    int32_t panelPage = kPageStart;
    int32_t panelWindowFlags = kDefaultPanelWindowFlags;
    int32_t deviceChoice = 0;
    bool runtimeSaveWindowOpen = false;
    bool fileSaveWindowOpen = false;
    bool fileSaveWindowJustOpened = false;
    bool lastRuntimeSaveOk = true;
    bool lastFileSaveOk = true;
    // Why the last save to a file failed (the file and the failed step), shown
    // in its result window; empty after a success.
    std::string fileSaveError;
    // The profile chosen on the start page could not be read (rather than its
    // camera not opened): the error page says so, with the reader's reason.
    std::string unreadableProfile;
    // Why it could not be read: the key and the reason.
    std::string unreadableProfileReason;
    // Why the last file chooser gave no file although not cancelled.
    std::string chooserFailure;
    // The last camera open was the loaded profile's (for Retry on the error page).
    bool lastOpenFromProfile = false;
    // The chroma-key page was reached from the loaded profile's page (for Back).
    bool chromaKeyFromProfile = false;
    // The loaded profile's quality record.
    StoredQuality loadedQuality;
    // The view whose error bar was clicked on the intrinsic results, or -1.
    int32_t chosenView = -1;
    // The key help overlay (F1) is shown.
    bool keyHelpShown = false;
    // "Export..." and its window, on the pages that offer it.
    ExportPanelState exportPanel;
    // Why the user's settings could not be read or saved; empty when they could.
    std::string userSettingsProblem;
};

}  // namespace KST
