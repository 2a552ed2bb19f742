#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "tool/tool_backends.h"
#include "tool/tool_data.h"

namespace KST {

// Opening a camera can take seconds (a device that answers slowly, the first
// frame awaited): it runs on a worker thread so the window keeps drawing.
//
// The worker opens on its own copy of the tool's data. While it runs, the
// capture backend is the worker's: the tool thread must not call it until
// the open has been finished here. Finishing, on the tool thread, takes over
// what an open sets (the delivered size, the source kind, the first images)
// and reports the outcome.
class CameraOpening {
  public:
    using WhenDone = std::function<void(bool opened)>;

    CameraOpening() = default;
    CameraOpening(const CameraOpening&) = delete;
    CameraOpening& operator=(const CameraOpening&) = delete;
    ~CameraOpening() { Abandon(); }

    // Starts opening the camera `data` selects. False (and nothing started)
    // while another open runs.
    bool Start(CaptureBackend& capture, bool fromProfile, const ToolData& data, WhenDone whenDone_);
    // An open was started and is not finished yet.
    bool Running() const { return worker_.joinable(); }
    // When the worker is done, takes its result into `io_data` and calls the
    // caller's `whenDone`; `wait` blocks until then. True when an open was
    // finished by this call.
    bool Finish(ToolData& io_data, bool wait);
    // Waits for a running open and drops its outcome (the tool is closing).
    void Abandon();

  private:
    std::thread worker_;
    std::atomic<bool> done_{false};
    ToolData staged_;
    bool opened_ = false;
    WhenDone whenDone_;
};

}  // namespace KST
