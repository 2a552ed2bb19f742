#pragma once

#include <string>
#include <vector>

#include "tool/stages/stage.h"

namespace KST {

// The start: calibrate a camera or load a profile, the camera's choice, its
// name, its image size and its settings, and the page that says why a camera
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
    // The error page's ways on: Retry, another file, the start.
    void ErrorPageChoices();
    // Asks for a profile to load, then reads it and opens its camera.
    void AskForProfile();
    void LoadProfileFrom(const std::string& path);
    // Where the pages go once the chosen camera is open.
    int32_t NextPageAfterOpen() const;

    const StageContext& c_;
};

}  // namespace KST
