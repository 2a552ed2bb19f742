#include "tool/camera_opening.h"

#include <pthread.h>

namespace KST {

void CameraOpening::Abandon() {
    if (worker.joinable()) {
        worker.join();
    }
    staged = ToolData();
    whenDone = nullptr;
}

bool CameraOpening::Start(CaptureBackend& capture, bool fromProfile, const ToolData& data, WhenDone then) {
    if (worker.joinable()) {
        return false;
    }
    staged = data;
    whenDone = std::move(then);
    opened = false;
    done = false;
    worker = std::thread([this, &capture, fromProfile] {
        pthread_setname_np(pthread_self(), "camera open");
        opened = capture.OpenCamera(fromProfile, staged);
        done = true;
    });
    return true;
}

bool CameraOpening::Finish(ToolData& io_data, bool wait) {
    if (!worker.joinable() || (!wait && !done)) {
        return false;
    }
    worker.join();
    CameraState& camera = io_data.camera;
    const CameraState& delivered = staged.camera;
    camera.imageWidth = delivered.imageWidth;
    camera.imageHeight = delivered.imageHeight;
    camera.fourChannelSource = delivered.fourChannelSource;
    camera.zedSdkReady = delivered.zedSdkReady;
    camera.frame = delivered.frame;
    staged = ToolData();
    WhenDone then = std::move(whenDone);
    whenDone = nullptr;
    if (then) {
        then(opened);
    }
    return true;
}

}  // namespace KST
