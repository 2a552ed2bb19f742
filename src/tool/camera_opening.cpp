#include "tool/camera_opening.h"

#include <pthread.h>

namespace KST {

void CameraOpening::Abandon() {
    if (worker_.joinable()) {
        worker_.join();
    }
    staged_ = ToolData();
    whenDone_ = nullptr;
}

bool CameraOpening::Start(CaptureBackend& capture, bool fromProfile, const ToolData& data, WhenDone then) {
    if (worker_.joinable()) {
        return false;
    }
    staged_ = data;
    whenDone_ = std::move(then);
    opened_ = false;
    done_ = false;
    worker_ = std::thread([this, &capture, fromProfile] {
        pthread_setname_np(pthread_self(), "camera open");
        opened_ = capture.OpenCamera(fromProfile, staged_);
        done_ = true;
    });
    return true;
}

bool CameraOpening::Finish(ToolData& io_data, bool wait) {
    if (!worker_.joinable() || (!wait && !done_)) {
        return false;
    }
    worker_.join();
    CameraState& camera = io_data.camera;
    const CameraState& delivered = staged_.camera;
    camera.imageWidth = delivered.imageWidth;
    camera.imageHeight = delivered.imageHeight;
    camera.fourChannelSource = delivered.fourChannelSource;
    camera.zedSdkReady = delivered.zedSdkReady;
    camera.frame = delivered.frame;
    staged_ = ToolData();
    WhenDone then = std::move(whenDone_);
    whenDone_ = nullptr;
    if (then) {
        then(opened_);
    }
    return true;
}

}  // namespace KST
