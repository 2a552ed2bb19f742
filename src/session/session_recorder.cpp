/*
 * Moves session writing onto one worker thread. Notice and NoticeAlignment run on the caller's
 * thread and take a snapshot only when the engine's finished counter has changed. Sessions,
 * alignments and copy requests are pushed onto deques under mutex_, and changed_ wakes the worker.
 * Work drains the deques in a fixed order and releases the lock around file work, setting writing_
 * so that WaitUntilWritten knows a popped job is still running. The destructor sets stopping_ and
 * joins, and the worker returns only when all three deques are empty.
 */
#include "session/session_recorder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "profile/atomic_file.h"

namespace KST::Session {

// If both the given folder and SessionsFolder() are empty, folder_ is empty, and Record and
// RecordAlignment then drop everything.
SessionRecorder::SessionRecorder(std::string sessionsFolder, size_t keep)
    : folder_(sessionsFolder.empty() ? SessionsFolder() : std::move(sessionsFolder)),
      keep_(keep),
      worker_([this] { Work(); }) {}

SessionRecorder::~SessionRecorder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is set under the lock so the worker's wait predicate cannot miss it between
        // its check and its sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    // The join returns once the worker has drained every queued session, alignment and copy.
    worker_.join();
}

void SessionRecorder::Notice(const Calibration::IntrinsicCalibration& engine,
                             const Calibration::CameraIntrinsics& camera) {
    // seenCalibrations_ is used only in this method, not by the worker. For example, a counter of
    // 3 against a seen value of 2 takes a snapshot and sets the seen value to 3, so later calls at
    // 3 return here.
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
    // With no folder the record is not queued, so lastSession_ stays empty.
    if (folder_.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(record));
    }
    changed_.notify_all();
}

void SessionRecorder::NoticeAlignment(const Calibration::ExtrinsicCalibration& engine, cv::Size imageSize) {
    if (engine.FinishedSolves() == seenSolves_) {
        return;
    }
    seenSolves_ = engine.FinishedSolves();
    SessionAlignment alignment;
    alignment.imageSize = imageSize;
    alignment.attachedDevice = engine.Placement().attachedDeviceType;
    alignment.headsetRelative = engine.HeadsetRelative();
    alignment.carrierPose = engine.attachedPose;
    const size_t count =
        std::min({engine.alignmentPoints.size(), engine.targetPoints.size(), engine.trackedPoses.size()});
    for (size_t i = 0; i < count; ++i) {
        alignment.points.push_back({engine.alignmentPoints[i], engine.targetPoints[i], engine.trackedPoses[i]});
    }
    RecordAlignment(std::move(alignment));
}

void SessionRecorder::RecordAlignment(SessionAlignment alignment) {
    if (folder_.empty() || alignment.points.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        alignments_.push_back(std::move(alignment));
    }
    changed_.notify_all();
}

// On the worker, without the lock: the newest session is the worker's own to write to.
void SessionRecorder::AddAlignment(const SessionAlignment& alignment) {
    std::string session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session = lastSession_;
    }
    if (session.empty()) {
        return;  // the intrinsics came from elsewhere: no session to add to
    }
    const std::string path = (std::filesystem::path(session) / kAlignmentFileName).string();
    std::string error;
    // A failure is printed and also kept in lastFailure_, under the lock, for LastFailure().
    if (!ReplaceFileAtomically(path, SessionAlignmentText(alignment), &error)) {
        std::fprintf(stderr, "The alignment points could not be kept: %s: %s\n", path.c_str(), error.c_str());
        std::lock_guard<std::mutex> lock(mutex_);
        lastFailure_ = path + ": " + error;
    }
}

void SessionRecorder::CopyLastSession(std::string destination) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        copies_.push_back(std::move(destination));
        // copy_ shows the copy as running at once, so LastCopy reports it before the worker picks
        // it up.
        copy_ = CopyOutcome{true, false, "Copying the session..."};
    }
    changed_.notify_all();
}

SessionRecorder::CopyOutcome SessionRecorder::LastCopy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return copy_;
}

void SessionRecorder::WaitUntilWritten() {
    std::unique_lock<std::mutex> lock(mutex_);
    // writing_ is part of the predicate because the worker pops an item before it finishes that
    // item.
    changed_.wait(lock, [this] { return queue_.empty() && alignments_.empty() && copies_.empty() && !writing_; });
}

// On the worker, with the lock held.
void SessionRecorder::Copy(const std::string& destination) {
    CopyOutcome outcome;
    if (lastSession_.empty()) {
        outcome.message = "No calibration session has been kept yet.";
    } else {
        const std::string from = lastSession_;
        std::string error;
        // The lock is released for the copy so callers of LastCopy, LastSession or the queueing
        // methods are not blocked. from was taken while the lock was held.
        mutex_.unlock();
        const bool ok = CopySessionFolder(from, destination, &error);
        mutex_.lock();
        outcome.ok = ok;
        outcome.message = ok ? "Session copied to " + destination + "." : error;
    }
    // running stays true when more copies are queued behind this one.
    outcome.running = !copies_.empty();
    copy_ = outcome;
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
        changed_.wait(lock,
                      [this] { return stopping_ || !queue_.empty() || !alignments_.empty() || !copies_.empty(); });
        // Sessions first, then the alignments that go into them, then copies.
        if (queue_.empty() && !alignments_.empty()) {
            const SessionAlignment alignment = std::move(alignments_.front());
            alignments_.pop_front();
            writing_ = true;
            lock.unlock();
            AddAlignment(alignment);
            lock.lock();
            writing_ = false;
            changed_.notify_all();
            continue;
        }
        if (queue_.empty() && !copies_.empty()) {
            const std::string destination = std::move(copies_.front());
            copies_.pop_front();
            writing_ = true;
            // Copy is entered with the lock held and unlocks it itself around the copy.
            Copy(destination);
            writing_ = false;
            changed_.notify_all();
            continue;
        }
        if (queue_.empty()) {
            // This is reached only when stopping_ is set, because otherwise the wait predicate
            // required one of the deques to be non-empty.
            return;  // stopping, and everything queued is done
        }
        SessionRecord record = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        std::string path;
        std::string error;
        // WriteSessionFolder also removes the oldest sessions beyond keep_.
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
