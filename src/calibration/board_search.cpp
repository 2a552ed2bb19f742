#include "calibration/board_search.h"

#include <pthread.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/calibration_settings.h"
#include "kernel/thread_start.h"

namespace KST::Calibration {

bool DetectBoard(const cv::Mat& image, int32_t pattern, cv::Size boardSize, std::vector<cv::Point2f>* out_corners) {
    out_corners->clear();
    if (image.empty() || boardSize.width <= 0 || boardSize.height <= 0) {
        return false;
    }
    bool found = false;
    switch (pattern) {
        case Chessboard:
            found = cv::findChessboardCorners(image, boardSize, *out_corners,
                                              cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_FAST_CHECK);
            if (found) {
                cv::Mat grey;
                cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
                cv::cornerSubPix(grey, *out_corners, cv::Size(11, 11), cv::Size(-1, -1),
                                 cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30, 0.1));
            }
            break;
        case CirclesGrid:
            found = cv::findCirclesGrid(image, boardSize, *out_corners, cv::CALIB_CB_SYMMETRIC_GRID,
                                        cv::SimpleBlobDetector::create());
            break;
        case AsymmetricCirclesGrid:
            found = cv::findCirclesGrid(image, boardSize, *out_corners, cv::CALIB_CB_ASYMMETRIC_GRID,
                                        cv::SimpleBlobDetector::create());
            break;
        default:
            break;
    }
    return found;
}

InlineBoardSearch::InlineBoardSearch(BoardDetector detector) : detector_(std::move(detector)) {}

void InlineBoardSearch::Submit(BoardSearchRequest request) {
    result_.key = request.key;
    result_.found = detector_(request.image, request.pattern, request.boardSize, &result_.corners);
    hasResult_ = true;
}

bool InlineBoardSearch::TakeResult(BoardSearchResult* out_result) {
    if (!hasResult_) {
        return false;
    }
    *out_result = std::move(result_);
    result_ = BoardSearchResult();
    hasResult_ = false;
    return true;
}

ThreadedBoardSearch::ThreadedBoardSearch(BoardDetector detector)
    : detector_(std::move(detector)), worker_(KST::StartThread([this] { Run(); })) {}

ThreadedBoardSearch::~ThreadedBoardSearch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        hasPending_ = false;
    }
    wake_.notify_all();
    worker_.join();
}

void ThreadedBoardSearch::Submit(BoardSearchRequest request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(request);
        hasPending_ = true;
    }
    wake_.notify_one();
}

bool ThreadedBoardSearch::TakeResult(BoardSearchResult* out_result) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hasResult_) {
        return false;
    }
    *out_result = std::move(result_);
    result_ = BoardSearchResult();
    hasResult_ = false;
    return true;
}

void ThreadedBoardSearch::WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !hasPending_ && !busy_; });
}

void ThreadedBoardSearch::Run() {
    pthread_setname_np(pthread_self(), "BoardSearch");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || hasPending_; });
        if (stopping_) {
            return;
        }
        BoardSearchRequest request = std::move(pending_);
        pending_ = BoardSearchRequest();
        hasPending_ = false;
        busy_ = true;
        lock.unlock();

        BoardSearchResult result;
        result.key = request.key;
        result.found = detector_(request.image, request.pattern, request.boardSize, &result.corners);

        lock.lock();
        result_ = std::move(result);
        hasResult_ = true;
        busy_ = false;
        if (!hasPending_) {
            idle_.notify_all();
        }
    }
}

}  // namespace KST::Calibration
