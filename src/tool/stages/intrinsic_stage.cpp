#include "tool/stages/intrinsic_stage.h"

#include <chrono>
#include <cmath>
#include <sstream>

#include "calibration/board_miss.h"
#include "tool/board_settings.h"
#include "tool/quality_panel.h"
#include "tool/user_settings.h"

namespace KST {

namespace {

// A board unseen this long in a guide rectangle gets a hint on the page.
constexpr double kBoardMissingHintSeconds = 3.0;
constexpr const char* kIntrinsicInitError = "Error: Can not initialize the camera intrinsic calibration mode.";
constexpr const char* kDistortionLabels[5] = {"Camera Distortion D0", "D1", "D2", "D3", "D4"};

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void ShowIntrinsicProblem(PanelUi& ui, const Calibration::IntrinsicCalibration& intrinsic, bool entering) {
    // Stays until the user tries again: a refused settings file is named with
    // the key and the reason.
    const std::string& problem = intrinsic.Problem();
    if (!problem.empty()) {
        if (entering) {
            ui.TextColored(PanelUi::kRed, kIntrinsicInitError);
        }
        ui.TextColored(PanelUi::kRed, problem.c_str());
    }
}

const std::vector<int32_t>& IntrinsicStage::Pages() const {
    static const std::vector<int32_t> pages = {kPageIntrinsicIntro, kPageIntrinsicSampling};
    return pages;
}

bool IntrinsicStage::Enter() {
    // The user's board when they set one up, else the shipped settings.
    const LoadedBoardSettings loaded = LoadBoardSettings(c_.data.sceneFilePath, UserSettingsFolder());
    if (!loaded.read) {
        // No file to calibrate by: the engine says why and stays as it was.
        return c_.engines.intrinsic.EnterIntrinsics(c_.data.sceneFilePath, c_.capture.SelectedCamera(),
                                                    c_.engines.camera);
    }
    return c_.engines.intrinsic.EnterIntrinsics(loaded.settings, c_.capture.SelectedCamera(), c_.engines.camera);
}

StepReports IntrinsicStage::Step(const CameraFrame* frame, TrackingReader& tracking) {
    StepReports reports;
    // A frame whose whole picture does not decode counts as none.
    if (frame == nullptr || frame->Full().empty()) {
        return reports;
    }
    Calibration::IntrinsicsFrameContext context;
    context.deviceSetUp = c_.capture.WebcamReady();
    context.buttons = tracking.ReadButtons();
    // Stillness is judged on the tool's own steady clock: the runtime's
    // clock is not there in every mode.
    context.frameTime = SteadySeconds();
    context.mirroredDisplay = c_.data.camera.flipImage;
    reports.intrinsics = c_.engines.intrinsic.IntrinsicsStep(frame->Full(), context, &c_.engines.camera);
    return reports;
}

bool IntrinsicStage::Picture(const CameraFrame& frame, cv::Mat* out, cv::Size shown) {
    // The guidance is in the camera's pixels: drawn on the whole picture,
    // which the sampling step has read anyway.
    return painter_.Paint(c_.engines.intrinsic, frame.Full(), out, shown);
}

void IntrinsicStage::Page(int32_t page) {
    if (page == kPageIntrinsicIntro) {
        PageIntro();
    } else if (page == kPageIntrinsicSampling) {
        PageSampling();
    }
}

bool IntrinsicStage::HasBack(int32_t page) const {
    // Back from guide sampling; the results page has "Run the calibration again".
    return page == kPageIntrinsicIntro ||
           (page == kPageIntrinsicSampling &&
            ProgressOf(c_.engines.intrinsic, c_.engines.extrinsic).intrinsicState == IntrinsicState::kCapturing);
}

void IntrinsicStage::Back(int32_t page) {
    if (page == kPageIntrinsicIntro) {
        c_.flow.Show(kPageBoardSetup);
    } else if (page == kPageIntrinsicSampling) {
        // The intrinsic set-up starts the guides afresh.
        c_.flow.Begin(kPageIntrinsicIntro);
    }
}

void IntrinsicStage::PageIntro() {
    c_.ui.Text("Please move the checker board to align with the outlined rectangle in the next step.");
    if (c_.ui.Button("Start Intrinsic Calibration") && c_.capture.WebcamReady()) {
        c_.capture.HoldLens();
        c_.engines.intrinsic.StartSampling(true);
        c_.flow.Show(kPageIntrinsicSampling);
    }
}

void IntrinsicStage::Results(bool stereo) {
    PanelUi& ui = c_.ui;
    if (stereo) {
        ui.Value("Camera Image Width", c_.capture.ImageWidth());
        ui.Value("Camera Image Height", c_.capture.ImageHeight());
        ui.Separator();
    }
    parts_.TangentValues();
    ui.Separator();
    parts_.DistortionValues(kDistortionLabels);
    ui.Separator();
    if (stereo) {
        return;
    }
    ui.Text("Reprojection error reported (in pixels)");
    ui.SameLine();
    ui.Value("", static_cast<float>(ProgressOf(c_.engines.intrinsic, c_.engines.extrinsic).reprojectionError));
    // The uncertainties say how well the camera is known; the mean error
    // alone only says how well the model fits the samples.
    Calibration::IntrinsicCalibration& intrinsic = c_.engines.intrinsic;
    const Calibration::IntrinsicQuality& quality = intrinsic.Quality();
    if (!quality.valid) {
        ui.Text("Usually an error smaller than 1.0 is good enough.");
        return;
    }
    ui.Separator();
    parts_.ExportButton();
    parts_.SaveSessionButton();
    compare_.Draw(c_, quality);
    const QualityPanelChoice choice = DrawIntrinsicQuality(ui, quality, &c_.data.panel.chosenView);
    if (choice.retakeView >= 0) {
        intrinsic.RetakeView(static_cast<size_t>(choice.retakeView));
    } else if (choice.dropView >= 0 && !intrinsic.DropView(static_cast<size_t>(choice.dropView), &c_.engines.camera)) {
        c_.actions.ShowStatusLine("The calibration without that view failed.");
    }
}

void IntrinsicStage::SolvingNotice() {
    const Calibration::IntrinsicCalibration& intrinsic = c_.engines.intrinsic;
    c_.ui.TextF("Calibrating... %d views", static_cast<int>(intrinsic.SolvingViews()));
    // The solver does not say how far it is: the bar runs round once a second
    // to show that the tool works, beside the seconds it has taken so far.
    const double seconds = intrinsic.SolvingFor();
    std::ostringstream overlay;
    overlay << static_cast<int>(seconds) << " s";
    c_.ui.ProgressBar(static_cast<float>(seconds - std::floor(seconds)), overlay.str().c_str());
    c_.ui.Text("The camera's picture stays live meanwhile; this takes a few seconds.");
}

void IntrinsicStage::PageSampling() {
    PanelUi& ui = c_.ui;
    Calibration::IntrinsicCalibration& intrinsic = c_.engines.intrinsic;
    const bool stereo = c_.capture.FourChannelSource();
    const SamplingProgress progress = ProgressOf(intrinsic, c_.engines.extrinsic);
    if (intrinsic.Solving()) {
        SolvingNotice();
        return;
    }
    if (progress.intrinsicState == IntrinsicState::kCapturing) {
        ui.Text("Please align the checkerboard to the rectangles drawn on the image.");
        ui.Text("Hold the board still when the pattern is detected.");
        ui.TextF("We will sample %d points.", kIntrinsicSampleCount);
        if (!stereo && c_.capture.WebcamReady()) {
            ui.Text(c_.capture.LensHeld().Summary().c_str());
        }
        if (intrinsic.SkipOffered()) {
            const std::string missing = std::string("The board has not been found here for 10 s: ") +
                                        Calibration::BoardMissText(intrinsic.MissReason()) + ".";
            ui.TextColored(PanelUi::kRed, missing.c_str());
            if (ui.Button("Skip this rectangle")) {
                intrinsic.SkipRectangle();
            }
        } else if (intrinsic.BoardMissingFor() >= kBoardMissingHintSeconds) {
            ui.TextColored(PanelUi::kRed,
                           "Board not found: keep the whole board in view, facing the camera, inside the "
                           "rectangle, and let the light fall on it evenly.");
        }
        const bool ready = c_.capture.WebcamReady();
        if (ui.Button("Previous Point")) {
            intrinsic.PreviousPoint(ready);
        }
        ui.SameLine();
        if (ui.Button("Next Point")) {
            intrinsic.NextPoint(ready);
        }
        parts_.ProgressLine(ProgressOf(intrinsic, c_.engines.extrinsic).intrinsicSample, kIntrinsicSampleCount);
        ShowIntrinsicProblem(ui, intrinsic, false);
    } else if (progress.intrinsicsCalibrated) {
        Results(stereo);
    } else {
        ui.Text("Reprojection error reported (in pixels) ");
        ui.SameLine();
        ui.Value("", static_cast<float>(progress.reprojectionError));
        ui.Separator();
        ui.Text("The intrinsic calibration failed.");
        ui.Text("Please close this program and run calibration again.");
    }
    if (ProgressOf(intrinsic, c_.engines.extrinsic).intrinsicSample != kIntrinsicSampleCount) {
        return;
    }
    if (ui.Button("Next")) {
        c_.flow.Show(kPageDeviceChoice);
    }
    if (stereo) {
        return;
    }
    ui.Separator();
    ui.Separator();
    ui.Separator();
    if (ui.Button("Run the calibration again") && c_.flow.Begin(kPageIntrinsicSampling)) {
        intrinsic.StartSampling(true);
    }
    ShowIntrinsicProblem(ui, intrinsic, true);
}

}  // namespace KST
