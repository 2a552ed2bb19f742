#include "sim/camera/scene_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "capture/virtual_camera_options.h"
#include "sim/camera/scene_view.h"

bool VirtualSceneDevice::Setup(int32_t wantedWidth, int32_t wantedHeight) {
    Stop();
    const FrameSize size = VirtualFrameSize(wantedWidth, wantedHeight);
    SceneView probe(cv::Size(size.width, size.height));
    std::string error;
    if (!probe.Connect(&error)) {
        std::printf("SETUP: the virtual camera has no world: %s\n", error.c_str());
        return false;
    }
    width_ = size.width;
    height_ = size.height;
    framesPerSecond_ = probe.FramesPerSecond();
    return true;
}

bool VirtualSceneDevice::Start(FrameSink* sink) {
    if (width_ == 0) {
        return false;
    }
    auto view = std::make_shared<SceneView>(cv::Size(width_, height_));
    std::string error;
    if (!view->Connect(&error)) {
        return false;
    }
    // Each frame shows the world as it was one camera latency ago.
    auto history = std::make_shared<WorldHistory>();
    const auto start = std::chrono::steady_clock::now();
    pump_.Start(
        framesPerSecond_,
        [view, history, start](cv::Mat* out_frame) {
            const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            history->Add(now, view->Snapshot());
            const double latency = std::max(0.0, history->AsOf(now).camera.latencyMs) / 1000.0;
            view->Render(history->AsOf(now - latency), out_frame);
            return true;
        },
        sink);
    return true;
}

void VirtualSceneDevice::Stop() { pump_.Stop(); }
