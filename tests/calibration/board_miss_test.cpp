/*
 * Checks that ClassifyBoardMiss names the right reason a board was not found, using drawn pictures
 * that are blank, grainy, cut by an edge, tiny or blurred, plus one that is whole and sharp. It
 * also checks that BoardMissText gives the reasons different wordings.
 */
#include "calibration/board_miss.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

namespace KST::Calibration {
namespace {

// A grey picture of a 640 x 480 guide rectangle with a 10 x 7 square
// chessboard whose top-left corner is at `at`, squares `square` px wide.
cv::Mat Picture(cv::Point at, int square) {
    cv::Mat picture(480, 640, CV_8UC3, cv::Scalar(96, 96, 96));
    // The white margin reaches half a square beyond the squares on every side: at (120, 100) with
    // 40 px squares it spans (100, 80) to (540, 400).
    cv::rectangle(picture, cv::Rect(at.x - square / 2, at.y - square / 2, 11 * square, 8 * square),
                  cv::Scalar(255, 255, 255), cv::FILLED);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 10; ++x) {
            // Squares whose column plus row is even are black, so the top-left square is black.
            if ((x + y) % 2 == 0) {
                cv::rectangle(picture, cv::Rect(at.x + x * square, at.y + y * square, square, square),
                              cv::Scalar(0, 0, 0), cv::FILLED);
            }
        }
    }
    return picture;
}

TEST(BoardMiss, ReasonFromTheSearchedPicture) {
    struct Case {
        const char* name;
        cv::Mat picture;
        BoardMiss expected;
    };
    cv::Mat blurred;
    cv::GaussianBlur(Picture({120, 100}, 40), blurred, cv::Size(), 5.0);
    cv::Mat noisyPlain(480, 640, CV_8UC3, cv::Scalar(96, 96, 96));
    // randn overwrites every pixel with values of mean 96 and deviation 4.
    cv::randn(noisyPlain, cv::Scalar::all(96), cv::Scalar::all(4));
    const Case cases[] = {
        {"plain backdrop", cv::Mat(480, 640, CV_8UC3, cv::Scalar(96, 96, 96)), BoardMiss::kNotSeen},
        {"plain backdrop with grain", noisyPlain, BoardMiss::kNotSeen},
        {"cut by the right edge", Picture({400, 100}, 40), BoardMiss::kPartlyOutside},
        {"cut by the top edge", Picture({120, -60}, 40), BoardMiss::kPartlyOutside},
        {"small in the middle", Picture({290, 215}, 6), BoardMiss::kTooSmall},
        {"blurred", blurred, BoardMiss::kBlurred},
        {"whole and sharp, yet not found", Picture({120, 100}, 40), BoardMiss::kNotSeen},
        {"empty", cv::Mat(), BoardMiss::kNotSeen},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyBoardMiss(c.picture), c.expected) << c.name;
    }
    // Each reason reads differently.
    EXPECT_STRNE(BoardMissText(BoardMiss::kNotSeen), BoardMissText(BoardMiss::kBlurred));
    EXPECT_NE(std::string(BoardMissText(BoardMiss::kPartlyOutside)).find("partly outside"), std::string::npos);
}

}  // namespace
}  // namespace KST::Calibration
