#include "calibration/chroma_key.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace KST::Calibration {
namespace {

struct KeyChroma {
    float u;
    float v;
};

KeyChroma KeyOf(const ChromaKeySettings& s) {
    const float r = static_cast<float>(s.chromaKeyColorRed);
    const float g = static_cast<float>(s.chromaKeyColorGreen);
    const float b = static_cast<float>(s.chromaKeyColorBlue);
    return {(0.436f * b - 0.09991f * r - 0.33609f * g) / 255.0f, (0.615f * r - 0.55861f * g - 0.05639f * b) / 255.0f};
}

// One pixel's contribution to its neighbours' average: chroma distance to the
// key, plus up to 0.1 for very bright pixels.
inline float Term(float b, float g, float r, KeyChroma key) {
    const float y = (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f;
    const float u = (0.436f * b - 0.09991f * r - 0.33609f * g) / 255.0f;
    const float v = (0.615f * r - 0.55861f * g - 0.05639f * b) / 255.0f;
    const float du = u - key.u;
    const float dv = v - key.v;
    return std::sqrt(du * du + dv * dv) + std::min(1.0f, std::max(0.0f, y - 0.9f));
}

// clamp(x / range, 0, 1); a range of 0 is the limit of that ramp, a hard step
// at 0 (x exactly 0 stays transparent).
inline float Ramp(float x, float range, float inverseRange) {
    if (range == 0.0f) {
        return x > 0.0f ? 1.0f : 0.0f;
    }
    return std::min(1.0f, std::max(0.0f, x * inverseRange));
}

inline void WritePixel(const uint8_t* in, uint8_t* out, float avg, const ChromaKeySettings& s, float invSmooth,
                       float invSpill) {
    const float d = avg - s.chromaKeySimilarity;
    const float t = Ramp(d, s.chromaKeySmoothRange, invSmooth);
    const float smooth = t * t * (3.0f - 2.0f * t);
    const float alpha = smooth * smooth;
    const float u = Ramp(d, s.chromaKeySpillRange, invSpill);
    const float spillStep = u * u * (3.0f - 2.0f * u);
    const float spill = spillStep * spillStep * spillStep;
    const float b = in[0], g = in[1], r = in[2];
    const float lum = alpha * (0.2126f * r + 0.7152f * g + 0.0722f * b);
    out[0] = static_cast<uint8_t>(static_cast<int>((b - lum) * spill + lum));
    out[1] = static_cast<uint8_t>(static_cast<int>((g - lum) * spill + lum));
    out[2] = static_cast<uint8_t>(static_cast<int>((r - lum) * spill + lum));
    out[3] = static_cast<uint8_t>(static_cast<int>(alpha * 255.0f));
}

float Inverse(float range) { return range != 0.0f ? 1.0f / range : 0.0f; }

}  // namespace

void ChromaKey::ChromaKeyPreview(const cv::Mat& frameImage, cv::Mat* out_chromaPreview) {
    CV_Assert(frameImage.depth() == CV_8U && (frameImage.channels() == 3 || frameImage.channels() == 4));
    const int rows = frameImage.rows;
    const int cols = frameImage.cols;
    const int channels = frameImage.channels();
    const KeyChroma key = KeyOf(settings);
    chromaTerm_.create(rows, cols, CV_32F);
    out_chromaPreview->create(rows, cols, CV_8UC4);

    // Each pixel's term is computed once, then summed over 3x3 with the edge
    // pixels repeated, instead of recomputing nine terms per pixel.
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = frameImage.ptr<uint8_t>(y);
        float* term = chromaTerm_.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const uint8_t* p = in + x * channels;
            term[x] = Term(p[0], p[1], p[2], key);
        }
    }
    cv::boxFilter(chromaTerm_, chromaSum_, CV_32F, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_REPLICATE);

    const float invSmooth = Inverse(settings.chromaKeySmoothRange);
    const float invSpill = Inverse(settings.chromaKeySpillRange);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = frameImage.ptr<uint8_t>(y);
        const float* sum = chromaSum_.ptr<float>(y);
        uint8_t* out = out_chromaPreview->ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            WritePixel(in + x * channels, out + x * 4, sum[x] / 9.0f, settings, invSmooth, invSpill);
        }
    }
}

void ChromaKeyPreviewReference(const ChromaKeySettings& settings, const cv::Mat& frameImage,
                               cv::Mat* out_chromaPreview) {
    const int rows = frameImage.rows;
    const int cols = frameImage.cols;
    const int channels = frameImage.channels();
    const KeyChroma key = KeyOf(settings);
    // Y, U, V per pixel, then nine neighbour lookups per pixel.
    std::vector<float> yuv(static_cast<size_t>(rows) * static_cast<size_t>(cols) * 3);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = frameImage.ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            const float b = in[x * channels], g = in[x * channels + 1], r = in[x * channels + 2];
            float* p = &yuv[(static_cast<size_t>(y) * cols + x) * 3];
            p[0] = (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f;
            p[1] = (0.436f * b - 0.09991f * r - 0.33609f * g) / 255.0f;
            p[2] = (0.615f * r - 0.55861f * g - 0.05639f * b) / 255.0f;
        }
    }
    out_chromaPreview->create(rows, cols, CV_8UC4);
    const float invSmooth = Inverse(settings.chromaKeySmoothRange);
    const float invSpill = Inverse(settings.chromaKeySpillRange);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = frameImage.ptr<uint8_t>(y);
        uint8_t* out = out_chromaPreview->ptr<uint8_t>(y);
        for (int x = 0; x < cols; ++x) {
            float sum = 0.0f;
            for (int i = y - 1; i <= y + 1; ++i) {
                for (int j = x - 1; j <= x + 1; ++j) {
                    const int ci = std::clamp(i, 0, rows - 1);
                    const int cj = std::clamp(j, 0, cols - 1);
                    const float* p = &yuv[(static_cast<size_t>(ci) * cols + cj) * 3];
                    const float du = p[1] - key.u;
                    const float dv = p[2] - key.v;
                    sum += std::sqrt(du * du + dv * dv) + std::min(1.0f, std::max(0.0f, p[0] - 0.9f));
                }
            }
            WritePixel(in + x * channels, out + x * 4, sum / 9.0f, settings, invSmooth, invSpill);
        }
    }
}

}  // namespace KST::Calibration
