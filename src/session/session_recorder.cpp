#include "session/session_recorder.h"

#include <cstdio>

namespace KST::Session {

SessionRecorder::SessionRecorder(std::string sessionsFolder, size_t keep)
    : folder_(sessionsFolder.empty() ? SessionsFolder() : std::move(sessionsFolder)),
      keep_(keep),
      worker_([this] { Work(); }) {}

SessionRecorder::~SessionRecorder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void SessionRecorder::Notice(const Calibration::IntrinsicCalibration& engine,
                             const Calibration::CameraIntrinsics& camera) {
    if (engine.FinishedCalibrations() == seenCalibrations_) {
        return;
    }
    seenCalibrations_ = engine.FinishedCalibrations();
    SessionRecord record;
    record.finished = std::chrono::system_clock::now();
    record.settings = engine.Settings();
    record.points.imageSize = cv::Size(camera.imageWidth, camera.imageHeight);
    record.points.views = engine.Views();
    // Headers only: the engine copied each frame when it took the view and
    // never writes into it again.
    record.frames = engine.ViewFrames();
    record.profile.camera = camera;
    SetIntrinsicQuality(engine.Quality(), &record.profile);
    Record(std::move(record));
}

void SessionRecorder::Record(SessionRecord record) {
    if (folder_.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(record));
    }
    changed_.notify_all();
}

void SessionRecorder::WaitUntilWritten() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

std::string SessionRecorder::LastSession() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastSession_;
}

std::string SessionRecorder::LastFailure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFailure_;
}

void SessionRecorder::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and everything queued is written
        }
        SessionRecord record = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        std::string path;
        std::string error;
        const bool written = WriteSessionFolder(folder_, record, keep_, &path, &error);
        if (!written) {
            std::fprintf(stderr, "The calibration session could not be kept: %s\n", error.c_str());
        }
        lock.lock();
        writing_ = false;
        (written ? lastSession_ : lastFailure_) = written ? path : error;
        changed_.notify_all();
    }
}

}  // namespace KST::Session
