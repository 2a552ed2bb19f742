/*
 * A single chroma key page: sliders for the key colour and its ranges, with the preview keyed by
 * the chroma engine at the size shown. Back returns to the loaded-profile page or to manual
 * adjustment, depending on how the key was reached.
 */
#include "tool/stages/chroma_stage.h"

namespace KST {

const std::vector<int32_t>& ChromaStage::Pages() const {
    static const std::vector<int32_t> pages = {kPageChromaKey};
    return pages;
}

bool ChromaStage::Picture(const CameraFrame& frame, cv::Mat* out, cv::Size) {
    // The preview is keyed at the size it is shown, not the camera's.
    const cv::Mat& shown = frame.Shown();
    if (shown.empty()) {
        // An empty shown frame returns false and leaves `out` untouched.
        return false;
    }
    c_.engines.chroma.ChromaKeyPreview(shown, out);
    return true;
}

void ChromaStage::Back(int32_t) {
    c_.flow.Show(c_.data.panel.chromaKeyFromProfile ? kPageLoadedProfile : kPageManualAdjust);
}

void ChromaStage::Page(int32_t) {
    PanelUi& ui = c_.ui;
    Calibration::ChromaKeySettings key = c_.engines.chroma.Settings();
    // Each slider is called before the `|| changed`, so short-circuiting never skips drawing one.
    // SetSettings runs only on a pass in which a slider moved.
    bool changed = ui.SliderInt("chromaKeyColorRed", &key.chromaKeyColorRed, 0, 255, "%.0f");
    changed = ui.SliderInt("chromaKeyColorGreen", &key.chromaKeyColorGreen, 0, 255, "%.0f") || changed;
    changed = ui.SliderInt("chromaKeyColorBlue", &key.chromaKeyColorBlue, 0, 255, "%.0f") || changed;
    ui.Separator();
    changed = ui.SliderFloat("chromaKeySimilarity", &key.chromaKeySimilarity, 0.0f, 1.0f, "%.3f") || changed;
    changed = ui.SliderFloat("chromaKeySmoothRange", &key.chromaKeySmoothRange, 0.0f, 1.0f, "%.3f") || changed;
    changed = ui.SliderFloat("chromaKeySpillRange", &key.chromaKeySpillRange, 0.0f, 1.0f, "%.3f") || changed;
    if (changed) {
        c_.engines.chroma.SetSettings(key);
    }
    ui.Separator();
    parts_.RuntimeSaveButton("Another Window", 600.0f);
    ui.Separator();
    parts_.FileSaveButton();
}

}  // namespace KST
