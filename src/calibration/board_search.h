#pragma once

// Calibration board search, off the tool's thread.
//
// The detectors take about 12 ms on a 1080p frame that shows a board, but
// seconds on a cluttered frame without one. The tool thread therefore only
// hands the newest view to a search and picks up the newest finished result;
// a view that arrives while the search is busy replaces the one waiting, so
// the search never falls behind the camera.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <thread>
#include <vector>

namespace KST::Calibration {

struct BoardSearchRequest {
    cv::Mat image;        // BGR pixels owned by the request
    int32_t pattern = 0;  // CalibrationPattern
    cv::Size boardSize;   // points per row, rows
    uint64_t key = 0;     // identifies what the caller searched for (which guide rectangle)
};

struct BoardSearchResult {
    bool found = false;
    std::vector<cv::Point2f> corners;  // in the request image's pixels, refined for chessboards
    uint64_t key = 0;
};

// Finds the board in an image: chessboard corners (refined to sub-pixel) or
// circle-grid centres. Returns whether the whole board was found.
bool DetectBoard(const cv::Mat& image, int32_t pattern, cv::Size boardSize, std::vector<cv::Point2f>* out_corners);

using BoardDetector = std::function<bool(const cv::Mat& image, int32_t pattern, cv::Size boardSize,
                                         std::vector<cv::Point2f>* out_corners)>;

class BoardSearch {
  public:
    virtual ~BoardSearch() = default;
    // Hands over the newest view; a view still waiting is dropped.
    virtual void Submit(BoardSearchRequest request) = 0;
    // Takes the newest finished result, once. False when none is new.
    virtual bool TakeResult(BoardSearchResult* out_result) = 0;
};

// Searches on the caller's thread inside Submit: for tests and offline runs,
// where every frame must be searched.
class InlineBoardSearch : public BoardSearch {
  public:
    explicit InlineBoardSearch(BoardDetector detector = DetectBoard);
    void Submit(BoardSearchRequest request) override;
    bool TakeResult(BoardSearchResult* out_result) override;

  private:
    BoardDetector detector_;
    BoardSearchResult result_;
    bool hasResult_ = false;
};

// Searches on a worker thread of its own ("BoardSearch").
class ThreadedBoardSearch : public BoardSearch {
  public:
    explicit ThreadedBoardSearch(BoardDetector detector = DetectBoard);
    ~ThreadedBoardSearch() override;
    ThreadedBoardSearch(const ThreadedBoardSearch&) = delete;
    ThreadedBoardSearch& operator=(const ThreadedBoardSearch&) = delete;

    void Submit(BoardSearchRequest request) override;
    bool TakeResult(BoardSearchResult* out_result) override;

    // Blocks until no view is waiting or being searched (tests and shut-down).
    void WaitUntilIdle();

  private:
    void Run();

    BoardDetector detector_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    BoardSearchRequest pending_;
    bool hasPending_ = false;
    bool busy_ = false;
    BoardSearchResult result_;
    bool hasResult_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace KST::Calibration
