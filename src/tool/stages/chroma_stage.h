#pragma once

#include <vector>

#include "tool/stages/page_parts.h"
#include "tool/stages/stage.h"

namespace KST {

// The chroma key: its colour and ranges, with the keyed picture as preview.
class ChromaStage : public Stage {
  public:
    explicit ChromaStage(const StageContext& context) : c_(context), parts_(context) {}

    CameraMode Mode() const override { return kModeChromaKey; }
    const char* Name() const override { return "chroma_key"; }
    const std::vector<int32_t>& Pages() const override;
    bool Picture(const CameraFrame& frame, cv::Mat* out, cv::Size shown) override;
    void Page(int32_t page) override;
    bool HasBack(int32_t page) const override { return page == kPageChromaKey; }
    void Back(int32_t page) override;

  private:
    const StageContext& c_;
    PageParts parts_;
};

}  // namespace KST
