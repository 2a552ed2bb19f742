#pragma once

#include <string>
#include <vector>

#include "capture/video_mode.h"
#include "tool/stages/board_page.h"
#include "tool/stages/stage.h"

namespace KST {

// A size the camera offers, with its formats and frame rates as a line of the
// image-size page: "1920 x 1080: MJPG 60 fps, YUYV 5 fps".
struct OfferedSize {
    FrameSize size;
    std::string text;
};
// The modes grouped by size, the largest size first.
std::vector<OfferedSize> OfferedSizes(const std::vector<VideoMode>& modes);

// The start: calibrate a camera or load a profile, the camera's choice, its
// name, its image size and its settings, the board it will be calibrated
// with, and the page that says why a camera
// or a profile could not be opened. Nothing runs on the frames.
class StartStage : public Stage {
  public:
    explicit StartStage(const StageContext& context) : c_(context) {}

    CameraMode Mode() const override { return kModeStart; }
    const char* Name() const override { return "start"; }
    const std::vector<int32_t>& Pages() const override;
    void Page(int32_t page) override;
    bool HasBack(int32_t page) const override;
    void Back(int32_t page) override;

  private:
    void PageStart();
    void PageChooseCamera();
    void PageCameraIdentity();
    void PageImageSize();
    void PageCameraSettings();
    void PageCameraError();
    // The board and lens the intrinsic calibration looks for.
    void PageBoardSetup();
    // The error page's ways on: Retry, another file, the start.
    void ErrorPageChoices();
    // Asks for a profile to load, then reads it and opens its camera.
    void AskForProfile();
    void LoadProfileFrom(const std::string& path);
    // Where the pages go once the chosen camera is open.
    int32_t NextPageAfterOpen() const;

    const StageContext& c_;
    BoardPage board_;
};

}  // namespace KST
