#include "sim/camera/scene_device.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "capture/virtual_camera_options.h"
#include "common/monotonic_clock.h"
#include "sim/camera/scene_view.h"

namespace KST {

namespace {

// Time allowed for drawing one frame of the simulated world: twice the slowest
// recent drawing, within these bounds (a 1080p frame takes a few milliseconds
// on an idle machine, several times that on a busy one).
constexpr std::chrono::milliseconds kMinRenderBudget(8);
constexpr std::chrono::milliseconds kMaxRenderBudget(80);

}  // namespace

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
    // Each frame shows the world as it was one camera latency before it lands.
    // It is drawn a little ahead of its landing time, handed over at that time,
    // and stamped with it, as a driver stamps a frame when it comes in: neither
    // the drawing's cost nor a late wake-up of this thread moves the stamp off
    // what the picture shows.
    pump_.Start(
        framesPerSecond_,
        [view, budget = std::chrono::steady_clock::duration(kMinRenderBudget)](
            cv::Mat* out_frame, std::chrono::steady_clock::time_point* out_landed) mutable {
            const auto start = std::chrono::steady_clock::now();
            const auto landing = start + budget;
            const double landingTime = KST::MonotonicSeconds(landing);
            const double latency = std::max(0.0, view->StateAt(landingTime).camera.latencyMs) / 1000.0;
            view->Render(view->StateAt(landingTime - latency), out_frame);
            // A frame drawn too slowly for its landing time would be handed over
            // late; the budget follows the drawing's cost, rising at once and
            // falling slowly.
            const auto took = std::chrono::steady_clock::now() - start;
            budget = std::clamp<std::chrono::steady_clock::duration>(std::max(2 * took, budget - budget / 16),
                                                                     kMinRenderBudget, kMaxRenderBudget);
            std::this_thread::sleep_until(landing);
            *out_landed = landing;
            view->RecordFrame(landingTime - latency, landingTime);
            return true;
        },
        sink);
    return true;
}

void VirtualSceneDevice::Stop() { pump_.Stop(); }

}  // namespace KST
