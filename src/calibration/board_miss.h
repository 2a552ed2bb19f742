#pragma once

// Why the board search finds no board in a guide rectangle, from the
// searched picture alone: nothing there, a pattern cut by the rectangle's
// edge, one too small for the detector, or one too blurred for it.

#include <cstdint>
#include <opencv2/core.hpp>

namespace KST::Calibration {

enum class BoardMiss : int32_t { kNotSeen, kPartlyOutside, kTooSmall, kBlurred };

// The likeliest reason for a searched picture (BGR or grey) without a found board.
BoardMiss ClassifyBoardMiss(const cv::Mat& searched);

// The reason in words for the user, with what to do about it.
const char* BoardMissText(BoardMiss miss);

}  // namespace KST::Calibration
