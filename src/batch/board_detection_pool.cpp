/*
 * Searches every frame of a recording for the board, using a pool of worker threads fed by the
 * caller's thread. The caller decodes frames into a bounded queue, shared under one mutex and one
 * condition variable. Workers pop frames, run the detector, and append results and counts. The
 * caller reports progress, waits after reading ends until every read frame is searched, joins the
 * workers and sorts the results by frame index. OpenCV's own threading is pinned to one for the
 * whole call.
 */
#include "batch/board_detection_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "batch/view_selection.h"
#include "kernel/thread_start.h"

namespace KST::Batch {
namespace {

// What the workers share with the reading thread.
struct DetectionQueue {
    // Guards every field below. The single condition variable signals room in the queue, new
    // results and the end of reading alike.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<RecordedFrame> waiting;
    size_t capacity = 1;
    bool readingDone = false;
    std::vector<FrameDetection> results;
    DetectionProgress progress;
};

void Work(DetectionQueue* queue, int32_t pattern, cv::Size boardSize, const Calibration::BoardDetector& detector) {
    for (;;) {
        RecordedFrame frame;
        {
            std::unique_lock<std::mutex> lock(queue->mutex);
            // Wakes for a frame or for the end of reading. A worker returns only once reading is
            // done and the queue is empty, so every frame queued before the end is still searched.
            queue->changed.wait(lock, [&] { return !queue->waiting.empty() || queue->readingDone; });
            if (queue->waiting.empty()) {
                return;
            }
            frame = std::move(queue->waiting.front());
            queue->waiting.pop_front();
        }
        // Wakes the reading thread if it is waiting for room below capacity.
        queue->changed.notify_all();  // room for the next frame
        FrameDetection detection;
        detection.index = frame.index;
        detection.time = frame.time;
        detection.name = frame.name;
        detection.imageSize = frame.image.size();
        detection.found = detector(frame.image, pattern, boardSize, &detection.points);
        if (detection.found) {
            detection.sharpness = BoardSharpness(frame.image, detection.points, boardSize);
        } else {
            // A failed search keeps no partial points.
            detection.points.clear();
        }
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            ++queue->progress.searched;
            queue->progress.found += detection.found ? 1 : 0;
            queue->results.push_back(std::move(detection));
        }
        // Also wakes the caller's final wait for searched to reach read.
        queue->changed.notify_all();
    }
}

// Holds OpenCV's thread count at one for a scope.
class SingleThreadedOpenCv {
  public:
    // The destructor restores the saved count, including when the search leaves by an exception.
    SingleThreadedOpenCv() : saved_(cv::getNumThreads()) { cv::setNumThreads(1); }
    ~SingleThreadedOpenCv() { cv::setNumThreads(saved_); }
    SingleThreadedOpenCv(const SingleThreadedOpenCv&) = delete;
    SingleThreadedOpenCv& operator=(const SingleThreadedOpenCv&) = delete;

  private:
    int saved_;
};

}  // namespace

// hardware_concurrency may report 0 when the core count is unknown; that becomes one worker.
int32_t DefaultWorkerCount() { return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency())); }

std::vector<FrameDetection> DetectInAllFrames(FrameReader& reader, int32_t pattern, cv::Size boardSize, int32_t workers,
                                              const DetectionProgressReport& progress,
                                              const Calibration::BoardDetector& detector) {
    const SingleThreadedOpenCv singleThreaded;
    DetectionQueue queue;
    // A zero or negative worker count becomes one thread. With 4 workers, at most 8 decoded frames
    // wait in the queue.
    const int32_t threads = std::max(1, workers);
    // Two frames waiting per worker keep each busy without holding many
    // decoded frames (6 MB each at 1080p).
    queue.capacity = static_cast<size_t>(2 * threads);
    queue.progress.expected = reader.ExpectedCount();
    std::vector<std::thread> pool;
    for (int32_t i = 0; i < threads; ++i) {
        pool.push_back(
            StartThread([&queue, pattern, boardSize, &detector] { Work(&queue, pattern, boardSize, detector); }));
    }
    auto report = [&](std::unique_lock<std::mutex>& lock) {
        if (progress) {
            const DetectionProgress now = queue.progress;
            // Runs the callback unlocked, so a slow printer does not stall workers that need the
            // mutex. The copy taken under the lock keeps the figures consistent.
            lock.unlock();
            progress(now);
            lock.lock();
        }
    };

    RecordedFrame frame;
    while (reader.Next(&frame)) {
        std::unique_lock<std::mutex> lock(queue.mutex);
        queue.changed.wait(lock, [&] { return queue.waiting.size() < queue.capacity; });
        queue.waiting.push_back(std::move(frame));
        ++queue.progress.read;
        queue.changed.notify_all();
        report(lock);
        // Resets the moved-from frame before the reader fills it again.
        frame = RecordedFrame();
    }
    {
        std::unique_lock<std::mutex> lock(queue.mutex);
        queue.readingDone = true;
        queue.changed.notify_all();
        // The last searches, still reported as they finish.
        while (queue.progress.searched < queue.progress.read) {
            // The timed wait reports progress at least every 200 ms, even when no search finishes
            // in that time.
            queue.changed.wait_for(lock, std::chrono::milliseconds(200));
            report(lock);
        }
    }
    for (std::thread& t : pool) {
        t.join();
    }
    // Workers finish in any order, so the results are sorted back into frame order.
    std::sort(queue.results.begin(), queue.results.end(),
              [](const FrameDetection& a, const FrameDetection& b) { return a.index < b.index; });
    return std::move(queue.results);
}

}  // namespace KST::Batch
