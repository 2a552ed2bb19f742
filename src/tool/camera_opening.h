#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "calibration/picture_memory.h"
#include "tool/camera_source.h"

namespace KST {

// Opening a camera can take seconds (a device that answers slowly, the first
// frame awaited): it runs on a worker thread so the window keeps drawing.
//
// The worker opens on the camera source's own state. While it runs, the
// camera source is the worker's: the tool thread must neither read nor
// call it until the open has been finished here. Finishing, on the tool
// thread, joins the worker (after which what the open set is the tool's to
// read) and reports the outcome.
class CameraOpening {
  public:
    using WhenDone = std::function<void(bool opened)>;

    CameraOpening() = default;
    CameraOpening(const CameraOpening&) = delete;
    CameraOpening& operator=(const CameraOpening&) = delete;
    ~CameraOpening() { Abandon(); }

    // Starts opening the camera `capture` selects. False (and nothing started)
    // while another open runs.
    bool Start(CameraSource& capture, bool fromProfile, WhenDone whenDone);
    // An open was started and is not finished yet.
    bool Running() const { return worker_.joinable(); }
    // When the worker is done, joins it and calls the caller's `whenDone`;
    // `wait` blocks until then. True when an open was finished by this call.
    bool Finish(bool wait);
    // Waits for a running open and drops its outcome (the tool is closing).
    void Abandon();
    // The picture memory the last finished open made (empty when it failed).
    Calibration::TouchedBlock TakePictureBlock() { return std::move(pictureBlock_); }

  private:
    std::thread worker_;
    std::atomic<bool> done_{false};
    bool opened_ = false;
    Calibration::TouchedBlock pictureBlock_;
    WhenDone whenDone_;
};

}  // namespace KST
