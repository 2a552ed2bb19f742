#pragma once

// Keeps every intrinsic calibration the window finishes as a session (see
// session_folder.h). Taking a session copies what it needs and returns; the
// PNG encoding and the file writing run on the recorder's own thread, one
// session after another, so the tool's pass never waits for them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "calibration/camera_intrinsics.h"
#include "calibration/extrinsic_calibration.h"
#include "calibration/intrinsic_calibration.h"
#include "session/session_alignment.h"
#include "session/session_folder.h"

namespace KST::Session {

class SessionRecorder {
  public:
    // Sessions go to `sessionsFolder` (SessionsFolder() when empty; none are
    // kept when that is empty too), the newest `keep` of them kept.
    explicit SessionRecorder(std::string sessionsFolder = {}, size_t keep = kKeptSessions);
    // Finishes the sessions still queued.
    ~SessionRecorder();
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    // The tool's hook, once a pass: when the engine finished a calibration
    // since the last call, its session is queued for writing.
    void Notice(const Calibration::IntrinsicCalibration& engine, const Calibration::CameraIntrinsics& camera);
    // Queues one session for writing.
    void Record(SessionRecord record);
    // The tool's hook for the alignment, once a pass: when the engine solved
    // the camera's pose since the last call, its points are queued for the
    // newest session (written after the sessions queued before them); none
    // are kept when no session is.
    void NoticeAlignment(const Calibration::ExtrinsicCalibration& engine, cv::Size imageSize);
    void RecordAlignment(SessionAlignment alignment);

    // Copies the newest session, once the ones queued before are written, to
    // the new folder `destination`; the outcome comes with LastCopy().
    void CopyLastSession(std::string destination);
    struct CopyOutcome {
        bool running = false;  // a copy is queued or under way
        bool ok = false;
        std::string message;   // where it went, or why not
    };
    CopyOutcome LastCopy() const;

    // Blocks until every queued session and copy is done (tests, and the end).
    void WaitUntilWritten();
    // The newest session written, empty when none; and the last failure.
    std::string LastSession() const;
    std::string LastFailure() const;

  private:
    void Work();
    void Copy(const std::string& destination);
    void AddAlignment(const SessionAlignment& alignment);

    const std::string folder_;
    const size_t keep_;
    uint64_t seenCalibrations_ = 0;
    uint64_t seenSolves_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<SessionRecord> queue_;
    std::deque<SessionAlignment> alignments_;
    std::deque<std::string> copies_;
    CopyOutcome copy_;
    bool writing_ = false;
    bool stopping_ = false;
    std::string lastSession_;
    std::string lastFailure_;
    std::thread worker_;  // last: starts once everything above is there
};

}  // namespace KST::Session
