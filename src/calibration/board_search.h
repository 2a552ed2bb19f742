#pragma once

// Calibration board search, off the tool's thread.
//
// The detectors take about 12 ms on a 1080p frame that shows a board, but
// seconds on a cluttered frame without one. The tool thread therefore only
// hands the newest view to a search and picks up the newest finished result;
// a view that arrives while the search is busy replaces the one waiting, so
// the search never falls behind the camera.
//
// The threaded search copies each view into one of two buffers it owns (the
// one waiting and the one being searched swap places), sized once by Warm():
// the tool thread neither allocates nor first-touches memory per frame.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

namespace KST::Calibration {

struct BoardSearchRequest {
    cv::Mat image;           // BGR pixels; a view the search copies before Submit returns
    int32_t pattern = 0;     // CalibrationPattern
    cv::Size boardSize;      // points per row, rows
    uint64_t key = 0;        // identifies what the caller searched for (which guide rectangle)
    double frameTime = 0.0;  // when the searched frame arrived, in seconds; handed back with the result
};

struct BoardSearchResult {
    bool found = false;
    std::vector<cv::Point2f> corners;  // in the request image's pixels, refined for chessboards
    uint64_t key = 0;
    double frameTime = 0.0;
    // The detector failed (OpenCV refused the request): why; empty otherwise.
    std::string failure;
};

// A key no caller uses: the result of a warm-up search.
inline constexpr uint64_t kWarmUpSearchKey = ~0ull;

// Half the side of the sub-pixel refinement's window for a chessboard's
// corners: within the smallest square the corners show, at most 11 pixels.
int SubPixelHalfWindow(const std::vector<cv::Point2f>& corners, cv::Size boardSize);

// Finds the board in an image: chessboard corners (refined to sub-pixel) or
// circle-grid centres. Returns whether the whole board was found.
bool DetectBoard(const cv::Mat& image, int32_t pattern, cv::Size boardSize, std::vector<cv::Point2f>* out_corners);

using BoardDetector = std::function<bool(const cv::Mat& image, int32_t pattern, cv::Size boardSize,
                                         std::vector<cv::Point2f>* out_corners)>;

// Runs a detector on a request into out_result. An exception the detector
// throws (OpenCV throws on arguments it refuses) is the search's failure,
// reported in the result, never the end of the searching thread.
void RunDetector(const BoardDetector& detector, const BoardSearchRequest& request, BoardSearchResult* out_result);

class BoardSearch {
  public:
    virtual ~BoardSearch() = default;
    // Hands over the newest view; a view still waiting is dropped.
    virtual void Submit(const BoardSearchRequest& request) = 0;
    // Takes the newest finished result, once. False when none is new.
    virtual bool TakeResult(BoardSearchResult* out_result) = 0;
    // Readies the search for views up to largestView (buffers, the detector's
    // first run), so that the first frames cost what later ones do.
    virtual void Warm(cv::Size /*largestView*/, int32_t /*pattern*/, cv::Size /*boardSize*/) {}
};

// Searches on the caller's thread inside Submit: for tests and offline runs,
// where every frame must be searched.
class InlineBoardSearch : public BoardSearch {
  public:
    explicit InlineBoardSearch(BoardDetector detector = DetectBoard);
    void Submit(const BoardSearchRequest& request) override;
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

    void Submit(const BoardSearchRequest& request) override;
    bool TakeResult(BoardSearchResult* out_result) override;
    void Warm(cv::Size largestView, int32_t pattern, cv::Size boardSize) override;

    // Blocks until no view is waiting or being searched (tests and shut-down).
    void WaitUntilIdle();

  private:
    void Run();
    // Copies request's pixels into the waiting buffer (under the lock).
    void StorePending(const BoardSearchRequest& request);

    BoardDetector detector_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // The waiting view's buffer and the searched view's buffer; pending_.image
    // is a view into pendingStore_, and the worker swaps both pairs.
    cv::Mat pendingStore_;
    cv::Mat searchStore_;
    BoardSearchRequest pending_;
    BoardSearchRequest searching_;
    bool hasPending_ = false;
    bool busy_ = false;
    BoardSearchResult result_;
    bool hasResult_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace KST::Calibration
