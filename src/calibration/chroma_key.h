#pragma once

// Chroma keying of the live frame for the keyed preview: pixels near the key
// colour (in U/V chroma, averaged over a 3x3 neighbourhood) turn transparent,
// with a smooth edge and spill suppression.

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

namespace KST::Calibration {

struct ChromaKeySettings {
    int32_t chromaKeyColorRed = 0;
    int32_t chromaKeyColorGreen = 255;
    int32_t chromaKeyColorBlue = 0;
    float chromaKeySimilarity = 0.6f;
    float chromaKeySmoothRange = 0.03f;
    float chromaKeySpillRange = 0.06f;
};

class ChromaKey {
  public:
    // The key colour and ranges.
    const ChromaKeySettings& Settings() const { return settings_; }
    void SetSettings(const ChromaKeySettings& settings) { settings_ = settings; }
    // Eight pixels a step where the processor has AVX2 (the same picture);
    // false keeps to four, for comparing the two.
    bool allowAvx2 = true;

    // Keys a BGR or BGRA 8-bit frame into out_chromaPreview (BGRA, frame size),
    // in bands of rows on OpenCV's threads. Buffers are kept between frames,
    // so a steady camera allocates nothing.
    void ChromaKeyPreview(const cv::Mat& frameImage, cv::Mat* out_chromaPreview);

  private:
    ChromaKeySettings settings_;
    // Three rows of colour planes and horizontal term sums, and one row each of
    // terms, alpha and spill.
    static constexpr size_t kRowBufferCount = 15;
    std::vector<float> rowBuffers_;
};

// The same keying done the plain way, neighbour by neighbour; the reference
// the fast form is checked and measured against.
void ChromaKeyPreviewReference(const ChromaKeySettings& settings, const cv::Mat& frameImage,
                               cv::Mat* out_chromaPreview);

}  // namespace KST::Calibration
