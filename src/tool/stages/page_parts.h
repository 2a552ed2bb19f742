#pragma once

#include <cstdint>

#include "tool/stages/stage.h"

namespace KST {

// The labels of the attached-device choice, by choice (see AttachedDeviceForChoice).
extern const char* const kDeviceLabels[4];

// Places a result window beside the panel, in row `slot`.
void PlaceResultWindow(const ViewState& view, int32_t slot, float width, bool justOpened);

// Pieces more than one stage's pages show.
class PageParts {
  public:
    explicit PageParts(const StageContext& context) : c_(context) {}

    // "index/count" on a bar.
    void ProgressLine(int32_t index, int32_t count);
    // The field of view as tangents, two to a line when `paired`.
    void TangentValues(bool paired = false);
    void DistortionValues(const char* const labels[5]);
    // "Save Camera to KSTServer" and its result window; false when nothing was
    // shown (a tracking without a camera store and no reason to give).
    bool RuntimeSaveButton(const char* resultWindow, float width);
    // "Export..." and "Save Camera to a File": the chooser, then its result window.
    void FileSaveButton();
    // export_panel.cpp: "Export..." and its window (format list, file, outcome).
    void ExportButton();
    // session_panel.cpp: "Save session...", the newest kept session copied elsewhere.
    void SaveSessionButton();

  private:
    const StageContext& c_;
};

}  // namespace KST
