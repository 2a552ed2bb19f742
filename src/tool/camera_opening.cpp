/*
 * Runs a camera open on a worker thread. Start resets the outcome and launches the worker. The
 * tool thread then polls Finish until done_ is set, joins the worker, and calls the completion
 * callback with whether the open succeeded.
 */
#include "tool/camera_opening.h"

#include <pthread.h>

#include <exception>

#include "kernel/debug_print.h"

namespace KST {

void CameraOpening::Abandon() {
    // Blocks until a running open returns; its outcome is dropped without calling the callback.
    if (worker_.joinable()) {
        worker_.join();
    }
    whenDone_ = nullptr;
}

bool CameraOpening::Start(CameraSource& capture, bool fromProfile, WhenDone then) {
    // Only one open at a time: a worker that is done but not yet joined still blocks a new start
    // until Finish joins it.
    if (worker_.joinable()) {
        return false;
    }
    whenDone_ = std::move(then);
    opened_ = false;
    pictureBlock_ = {};
    done_ = false;
    // The source is captured by reference and must outlive the worker.
    worker_ = std::thread([this, &capture, fromProfile] {
        pthread_setname_np(pthread_self(), "camera open");
        // An exception (OpenCV refusing a size, memory running out for one)
        // fails the opening; it must not end the program from this thread.
        try {
            opened_ = capture.OpenCamera(fromProfile);
            if (opened_) {
                pictureBlock_ = Calibration::TouchedBlock::Make(
                    Calibration::TouchedBlock::ForFrames(capture.ImageWidth(), capture.ImageHeight()));
            }
        } catch (const std::exception& error) {
            DebugPrint("CameraOpening: the camera could not be opened: %s", error.what());
            opened_ = false;
            pictureBlock_ = {};
        }
        // done_ is set last, so Finish(false) joins only after opened_ and pictureBlock_ are
        // written.
        done_ = true;
    });
    return true;
}

bool CameraOpening::Finish(bool wait) {
    if (!worker_.joinable() || (!wait && !done_)) {
        return false;
    }
    worker_.join();
    // The callback is moved out before the call, so it may start another open from inside.
    WhenDone then = std::move(whenDone_);
    whenDone_ = nullptr;
    if (then) {
        then(opened_);
    }
    return true;
}

}  // namespace KST
