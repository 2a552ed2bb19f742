#include "calibration/chroma_key.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

namespace KST::Calibration {
namespace {

TEST(ChromaKey, PureKeyColourIsFullyTransparentBlack) {
    ChromaKey key;
    const cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(0, 255, 0));  // (b, g, r): the default green
    cv::Mat preview;
    key.ChromaKeyPreview(frame, &preview);
    ASSERT_EQ(preview.type(), CV_8UC4);
    EXPECT_EQ(cv::countNonZero(preview.reshape(1)), 0);
}

// avg = similarity + smooth range is fully opaque; exactly at the similarity it
// is transparent. A flat frame has avg = its own term everywhere.
TEST(ChromaKey, OpacityFollowsTheNeighbourhoodAverage) {
    const cv::Mat frame(16, 16, CV_8UC3, cv::Scalar(40, 60, 200));
    cv::Mat preview;
    ChromaKey probe;
    ChromaKeySettings probing;
    probing.chromaKeySimilarity = 0.0f;
    probing.chromaKeySmoothRange = 1e-6f;
    probing.chromaKeySpillRange = 1e-6f;
    probe.SetSettings(probing);
    probe.ChromaKeyPreview(frame, &preview);
    ASSERT_EQ(preview.at<cv::Vec4b>(8, 8)[3], 255);

    // Find this colour's distance to the key through the similarity threshold.
    float lo = 0.0f, hi = 2.0f;
    for (int i = 0; i < 40; ++i) {
        probing.chromaKeySimilarity = (lo + hi) / 2;
        probe.SetSettings(probing);
        probe.ChromaKeyPreview(frame, &preview);
        (preview.at<cv::Vec4b>(8, 8)[3] == 255 ? lo : hi) = probe.Settings().chromaKeySimilarity;
    }
    const float avg = hi;
    ChromaKey key;
    ChromaKeySettings settings;
    settings.chromaKeySimilarity = avg - 0.03f - 1e-4f;  // avg just above similarity + smooth range
    key.SetSettings(settings);
    key.ChromaKeyPreview(frame, &preview);
    EXPECT_EQ(preview.at<cv::Vec4b>(0, 0)[3], 255);
    EXPECT_EQ(preview.at<cv::Vec4b>(8, 8)[3], 255);
    settings.chromaKeySimilarity = avg + 1e-4f;  // avg at (just under) the similarity
    key.SetSettings(settings);
    key.ChromaKeyPreview(frame, &preview);
    EXPECT_EQ(preview.at<cv::Vec4b>(8, 8)[3], 0);
}

TEST(ChromaKey, BrightPixelsLiftTheAverage) {
    // White has no chroma: its distance to a grey key is 0, its brightness term
    // is min(1, 1 - 0.9) = 0.1.
    ChromaKey key;
    ChromaKeySettings settings;
    settings.chromaKeyColorRed = settings.chromaKeyColorGreen = settings.chromaKeyColorBlue = 128;
    settings.chromaKeySmoothRange = 0.01f;
    settings.chromaKeySpillRange = 0.01f;
    const cv::Mat white(8, 8, CV_8UC3, cv::Scalar(255, 255, 255));
    cv::Mat preview;
    settings.chromaKeySimilarity = 0.085f;  // 0.1 >= 0.085 + 0.01: opaque
    key.SetSettings(settings);
    key.ChromaKeyPreview(white, &preview);
    EXPECT_EQ(preview.at<cv::Vec4b>(4, 4)[3], 255);
    settings.chromaKeySimilarity = 0.1f + 1e-4f;
    key.SetSettings(settings);
    key.ChromaKeyPreview(white, &preview);
    EXPECT_EQ(preview.at<cv::Vec4b>(4, 4)[3], 0);
}

// A range of 0 would divide by zero: it becomes a hard step instead of NaN.
TEST(ChromaKey, ZeroRangesGiveAHardStep) {
    ChromaKey key;
    ChromaKeySettings settings;
    settings.chromaKeySmoothRange = 0.0f;
    settings.chromaKeySpillRange = 0.0f;
    key.SetSettings(settings);
    cv::Mat frame(4, 8, CV_8UC3, cv::Scalar(0, 255, 0));
    frame.colRange(4, 8).setTo(cv::Scalar(200, 30, 180));
    cv::Mat preview;
    key.ChromaKeyPreview(frame, &preview);
    EXPECT_EQ(preview.at<cv::Vec4b>(1, 0), cv::Vec4b(0, 0, 0, 0));
    EXPECT_EQ(preview.at<cv::Vec4b>(1, 7), cv::Vec4b(200, 30, 180, 255));
    cv::Mat reference;
    ChromaKeyPreviewReference(key.Settings(), frame, &reference);
    EXPECT_EQ(cv::norm(preview, reference, cv::NORM_INF), 0.0);
}

// The fast form must match the plain neighbour-by-neighbour form to within one
// level, on noise that crosses every part of the curves, for 3 and 4 channels.
TEST(ChromaKey, MatchesThePlainFormWithinOneLevel) {
    for (int channels : {3, 4}) {
        cv::Mat frame(67, 101, CV_8UC(channels));
        cv::RNG rng(7);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        frame.rowRange(10, 40).colRange(20, 60).setTo(cv::Scalar(10, 240, 20, 255));
        ChromaKey key;
        ChromaKeySettings settings;
        settings.chromaKeySimilarity = 0.35f;
        settings.chromaKeySmoothRange = 0.2f;
        settings.chromaKeySpillRange = 0.3f;
        key.SetSettings(settings);
        cv::Mat fast, plain;
        key.ChromaKeyPreview(frame, &fast);
        ChromaKeyPreviewReference(key.Settings(), frame, &plain);
        EXPECT_LE(cv::norm(fast, plain, cv::NORM_INF), 1.0) << channels;
        EXPECT_GT(cv::countNonZero(fast.reshape(1)), 0);
    }
}

// The eight-pixel steps give the same picture as the four-pixel ones, byte for
// byte: widths around every step and tail boundary, 3 and 4 channels, and
// settings covering soft, hard and wide ramps with other key colours.
TEST(ChromaKey, WideStepsMatchTheNarrowOnesExactly) {
    struct Case {
        ChromaKeySettings settings;
        int cols;
    };
    const Case cases[] = {
        {{0, 255, 0, 0.6f, 0.03f, 0.06f}, 1},   {{0, 255, 0, 0.35f, 0.2f, 0.3f}, 7},
        {{0, 0, 255, 0.3f, 0.0f, 0.0f}, 9},     {{255, 0, 255, 0.1f, 0.5f, 1.0f}, 10},
        {{20, 230, 30, 0.45f, 0.1f, 0.0f}, 17}, {{128, 128, 128, 0.05f, 0.0f, 0.2f}, 33},
        {{0, 255, 0, 0.35f, 0.2f, 0.3f}, 1920},
    };
    for (const Case& c : cases) {
        for (int channels : {3, 4}) {
            cv::Mat frame(5, c.cols, CV_8UC(channels));
            cv::RNG rng(c.cols * 10 + channels);
            rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
            // Runs of the key colour and of near-white so every part of the curves is met.
            frame.col(0).setTo(cv::Scalar(c.settings.chromaKeyColorBlue, c.settings.chromaKeyColorGreen,
                                          c.settings.chromaKeyColorRed, 255));
            frame.row(2).colRange(0, (c.cols + 1) / 2).setTo(cv::Scalar(250, 252, 251, 255));
            ChromaKey wide, narrow;
            wide.SetSettings(c.settings);
            narrow.SetSettings(c.settings);
            narrow.allowAvx2 = false;
            cv::Mat fromWide, fromNarrow;
            wide.ChromaKeyPreview(frame, &fromWide);
            narrow.ChromaKeyPreview(frame, &fromNarrow);
            EXPECT_EQ(cv::norm(fromWide, fromNarrow, cv::NORM_INF), 0.0) << c.cols << " columns, " << channels;
        }
    }
}

// Keyed in bands on several threads, the picture is the one keyed in a single
// pass, including the rows on either side of each cut; a frame too short to
// cut stays whole.
TEST(ChromaKey, BandsOnThreadsGiveTheSinglePassPicture) {
    const int threadsBefore = cv::getNumThreads();
    for (int rows : {5, 67, 1080}) {
        cv::Mat frame(rows, 97, CV_8UC3);
        cv::RNG rng(rows);
        rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
        frame.colRange(10, 50).setTo(cv::Scalar(10, 240, 20));
        ChromaKeySettings settings;
        settings.chromaKeySimilarity = 0.35f;
        settings.chromaKeySmoothRange = 0.2f;
        settings.chromaKeySpillRange = 0.3f;
        ChromaKey key;
        key.SetSettings(settings);
        cv::Mat whole, banded;
        cv::setNumThreads(1);
        key.ChromaKeyPreview(frame, &whole);
        for (int threads : {2, 3, 4}) {
            cv::setNumThreads(threads);
            key.ChromaKeyPreview(frame, &banded);
            EXPECT_EQ(cv::norm(whole, banded, cv::NORM_INF), 0.0) << rows << " rows, " << threads << " threads";
        }
    }
    cv::setNumThreads(threadsBefore);
}

}  // namespace
}  // namespace KST::Calibration
