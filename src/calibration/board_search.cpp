/*
 * Finds a calibration board in a picture, and runs that search either on the caller's thread or on
 * a worker thread that is fed one view at a time. DetectBoard picks the OpenCV detector for the
 * pattern and refines chessboard corners with a window from SubPixelHalfWindow. RunDetector wraps
 * any detector: it copies the request's key and frame time into the result and turns exceptions
 * into a failure text. ThreadedBoardSearch keeps one waiting request and one result under a single
 * mutex. Submit overwrites the waiting view, the worker swaps it into the searched buffer,
 * searches without the lock and publishes the result, and the destructor stops and joins the
 * worker.
 */
#include "calibration/board_search.h"

#include <pthread.h>

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/calibration_settings.h"
#include "kernel/thread_start.h"

namespace KST::Calibration {

// The shortest distance between row or column neighbours stands for the smallest square's side,
// and the half window is 0.45 of it, clamped to 2..11. For example, neighbours 20 px apart give 9,
// 40 px apart give 18 clamped to 11, and 4 px apart give 1 raised to 2. With no pair in range,
// nearest stays 1e9 and the result is 11.
int SubPixelHalfWindow(const std::vector<cv::Point2f>& corners, cv::Size boardSize) {
    // The refinement's window must stay inside the squares around a corner:
    // one that reaches the next corner's edges pulls the corner towards them
    // (a small or steeply tilted board). 11 pixels each way for large squares.
    float nearest = 1e9f;
    const auto consider = [&](size_t a, size_t b) {
        if (a < corners.size() && b < corners.size()) {
            nearest = std::min(nearest, static_cast<float>(cv::norm(corners[a] - corners[b])));
        }
    };
    for (int r = 0; r < boardSize.height; ++r) {
        for (int c = 0; c < boardSize.width; ++c) {
            // Corners are row-major, so i + 1 is the right neighbour and i + width is the one
            // below.
            const size_t i = static_cast<size_t>(r * boardSize.width + c);
            if (c + 1 < boardSize.width) consider(i, i + 1);
            if (r + 1 < boardSize.height) consider(i, i + static_cast<size_t>(boardSize.width));
        }
    }
    return std::clamp(static_cast<int>(nearest * 0.45f), 2, 11);
}

bool DetectBoard(const cv::Mat& image, int32_t pattern, cv::Size boardSize, std::vector<cv::Point2f>* out_corners) {
    // Cleared first, so a miss or an unknown pattern never leaves corners from an earlier call.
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
                // COLOR_BGR2GRAY takes three-channel input only, as requests carry; OpenCV throws
                // on other channel counts, and RunDetector reports that as the failure.
                cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
                const int half = SubPixelHalfWindow(*out_corners, boardSize);
                // A zero zone of (-1, -1) means no dead zone; refinement stops after 30 iterations
                // or once a corner moves less than 0.1 px.
                cv::cornerSubPix(grey, *out_corners, cv::Size(half, half), cv::Size(-1, -1),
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

void RunDetector(const BoardDetector& detector, const BoardSearchRequest& request, BoardSearchResult* out_result) {
    // Key and frame time are set before the detector runs, so even a failed search is matched to
    // its request.
    out_result->key = request.key;
    out_result->frameTime = request.frameTime;
    out_result->failure.clear();
    try {
        out_result->found = detector(request.image, request.pattern, request.boardSize, &out_result->corners);
    } catch (const cv::Exception& error) {
        out_result->found = false;
        out_result->corners.clear();
        // err is OpenCV's bare message; what() is the full formatted text, used when err is empty.
        out_result->failure = error.err.empty() ? error.what() : error.err;
    } catch (const std::exception& error) {
        out_result->found = false;
        out_result->corners.clear();
        out_result->failure = error.what();
    }
}

InlineBoardSearch::InlineBoardSearch(BoardDetector detector) : detector_(std::move(detector)) {}

void InlineBoardSearch::Submit(const BoardSearchRequest& request) {
    // Runs synchronously; a second Submit before TakeResult replaces the first result.
    RunDetector(detector_, request, &result_);
    hasResult_ = true;
}

bool InlineBoardSearch::TakeResult(BoardSearchResult* out_result) {
    if (!hasResult_) {
        return false;
    }
    *out_result = std::move(result_);
    // Reset after the move, so the kept result holds no stale corners or failure text.
    result_ = BoardSearchResult();
    hasResult_ = false;
    return true;
}

// worker_ is the last member declared, so the thread starts only after every other member is
// built.
ThreadedBoardSearch::ThreadedBoardSearch(BoardDetector detector)
    : detector_(std::move(detector)), worker_(KST::StartThread([this] { Run(); })) {}

ThreadedBoardSearch::~ThreadedBoardSearch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // A view still waiting is never searched; a search already running finishes before join
        // returns.
        hasPending_ = false;
    }
    wake_.notify_all();
    worker_.join();
}

void ThreadedBoardSearch::StorePending(const BoardSearchRequest& request) {
    const cv::Size size = request.image.size();
    // Reallocates only on a type change or when a side outgrows the store; each side becomes the
    // larger of old and new, so the store never shrinks. For example, a 1920x1080 store and a
    // 1280x1440 view give 1920x1440.
    if (pendingStore_.type() != request.image.type() || pendingStore_.cols < size.width ||
        pendingStore_.rows < size.height) {
        // Only a view larger than the warmed size lands here, once.
        pendingStore_.create(std::max(size.height, pendingStore_.rows), std::max(size.width, pendingStore_.cols),
                             request.image.type());
    }
    // A header into the store of exactly the view's size and type, so copyTo writes into it
    // without allocating.
    pending_.image = pendingStore_(cv::Rect(0, 0, size.width, size.height));
    request.image.copyTo(pending_.image);
    pending_.pattern = request.pattern;
    pending_.boardSize = request.boardSize;
    pending_.key = request.key;
    pending_.frameTime = request.frameTime;
}

void ThreadedBoardSearch::Submit(const BoardSearchRequest& request) {
    {
        // The copy runs under the lock: the worker holds it only to swap
        // buffers, so this never waits for a search.
        std::lock_guard<std::mutex> lock(mutex_);
        StorePending(request);
        hasPending_ = true;
    }
    wake_.notify_one();
}

void ThreadedBoardSearch::Warm(cv::Size largestView, int32_t pattern, cv::Size boardSize) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both buffers are sized because the worker swaps them, and either one may receive the
        // next view.
        for (cv::Mat* store : {&pendingStore_, &searchStore_}) {
            if (store->type() != CV_8UC3 || store->cols < largestView.width || store->rows < largestView.height) {
                store->create(largestView, CV_8UC3);
            }
            store->setTo(cv::Scalar::all(0));  // first touch here, not on a frame
        }
        // A blank view: the detector's first run pays its one-off costs now.
        pending_.image = pendingStore_(cv::Rect(cv::Point(0, 0), largestView));
        pending_.pattern = pattern;
        pending_.boardSize = boardSize;
        // The warm-up result comes back under this key, so callers can tell it from real searches.
        pending_.key = kWarmUpSearchKey;
        pending_.frameTime = 0.0;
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
    // Woken by the worker after it publishes a result while no new view is waiting.
    idle_.wait(lock, [this] { return !hasPending_ && !busy_; });
}

void ThreadedBoardSearch::Run() {
    pthread_setname_np(pthread_self(), "BoardSearch");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The predicate covers spurious wakeups and a notify sent before the worker began waiting.
        wake_.wait(lock, [this] { return stopping_ || hasPending_; });
        if (stopping_) {
            return;
        }
        // The waiting buffer becomes the searched one; the old searched one
        // takes the next view.
        std::swap(pending_, searching_);
        // The stores swap along with the requests, so searching_.image points into searchStore_
        // and the next StorePending writes into the buffer that is not being searched.
        std::swap(pendingStore_, searchStore_);
        hasPending_ = false;
        busy_ = true;
        // Unlocked during the detector, so Submit and TakeResult never wait on a search that can
        // take seconds.
        lock.unlock();

        BoardSearchResult result;
        RunDetector(detector_, searching_, &result);

        lock.lock();
        // A result not yet taken is replaced, so only the newest is kept.
        result_ = std::move(result);
        hasResult_ = true;
        busy_ = false;
        // If a view arrived during the search, the loop takes it at once and idle is not
        // signalled.
        if (!hasPending_) {
            idle_.notify_all();
        }
    }
}

}  // namespace KST::Calibration
