#include "capture/virtual_devices.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <thread>

#include "capture/scene_view.h"
#include "capture/v4l2_device.h"
#include "common/monotonic_clock.h"
#include "kernel/debug_print.h"

namespace fs = std::filesystem;

namespace {

constexpr double kDefaultFps = 30.0;
// Time allowed for drawing one frame of the simulated world: twice the slowest
// recent drawing, within these bounds (a 1080p frame takes a few milliseconds
// on an idle machine, several times that on a busy one).
constexpr std::chrono::milliseconds kMinRenderBudget(8);
constexpr std::chrono::milliseconds kMaxRenderBudget(80);
// Wake-up delays (seconds) count up to this much towards the usual delay the
// scene camera allows for: a rare long stall must not shift every later frame.
constexpr double kMaxLateness = 0.005;

FrameSize VirtualSize(int32_t wantedWidth, int32_t wantedHeight) {
    return FrameSize{std::clamp(wantedWidth, kVirtualMinSize, kVirtualMaxWidth),
                     std::clamp(wantedHeight, kVirtualMinSize, kVirtualMaxHeight)};
}

// Any decoded picture as 8-bit BGR of the given size.
bool ToBgrOfSize(const cv::Mat& decoded, cv::Size size, cv::Mat* out_frame) {
    if (decoded.empty()) {
        return false;
    }
    cv::Mat bgr;
    if (decoded.channels() == 1) {
        cv::cvtColor(decoded, bgr, cv::COLOR_GRAY2BGR);
    } else if (decoded.channels() == 4) {
        cv::cvtColor(decoded, bgr, cv::COLOR_BGRA2BGR);
    } else if (decoded.channels() == 3) {
        bgr = decoded;
    } else {
        return false;
    }
    if (bgr.depth() != CV_8U) {
        cv::Mat scaled;
        bgr.convertTo(scaled, CV_8U, bgr.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
        bgr = scaled;
    }
    if (bgr.size() == size) {
        bgr.copyTo(*out_frame);
    } else {
        cv::resize(bgr, *out_frame, size, 0, 0, cv::INTER_AREA);
    }
    return true;
}

std::string ToLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

bool VirtualSceneDevice::Setup(int32_t wantedWidth, int32_t wantedHeight) {
    Stop();
    const FrameSize size = VirtualSize(wantedWidth, wantedHeight);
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
    // It is drawn a little ahead of its landing time and handed over at that
    // time, so that the drawing's own cost does not add to the latency.
    pump_.Start(
        framesPerSecond_,
        [view, budget = std::chrono::steady_clock::duration(kMinRenderBudget),
         lateness = 0.0](cv::Mat* out_frame) mutable {
            const auto start = std::chrono::steady_clock::now();
            const auto landing = start + budget;
            // On a busy machine this thread wakes a little after the landing
            // time; the frame shows the world as of the expected hand-over.
            const double handOver = KST::MonotonicSeconds(landing) + lateness;
            const double latency = std::max(0.0, view->StateAt(handOver).camera.latencyMs) / 1000.0;
            view->Render(view->StateAt(handOver - latency), out_frame);
            // A frame drawn too slowly for its landing time would arrive late;
            // the budget follows the drawing's cost, rising at once and
            // falling slowly.
            const auto took = std::chrono::steady_clock::now() - start;
            budget = std::clamp<std::chrono::steady_clock::duration>(std::max(2 * took, budget - budget / 16),
                                                                     kMinRenderBudget, kMaxRenderBudget);
            std::this_thread::sleep_until(landing);
            const double late = KST::MonotonicSeconds() - KST::MonotonicSeconds(landing);
            lateness += 0.1 * (std::clamp(late, 0.0, kMaxLateness) - lateness);
            return true;
        },
        sink);
    return true;
}

void VirtualSceneDevice::Stop() { pump_.Stop(); }

struct VirtualPlaybackDevice::Reader {
    VirtualCameraRequest::Kind kind;
    std::string source;
    cv::Size size;
    cv::VideoCapture video;
    std::vector<std::string> images;
    size_t nextImage = 0;
    double framesPerSecond = kDefaultFps;

    bool Open() {
        if (kind == VirtualCameraRequest::Kind::Images) {
            images = ImageFilesInFolder(source);
            return !images.empty();
        }
        if (!OpenVideoFile()) {
            return false;
        }
        const double fps = video.get(cv::CAP_PROP_FPS);
        framesPerSecond = std::isfinite(fps) && fps >= kMinPumpFps && fps <= kMaxPumpFps ? fps : kDefaultFps;
        return true;
    }

    // A file, through the file back-ends only: never a capture device or an
    // image-sequence pattern that the path happens to look like.
    bool OpenVideoFile() {
        for (int backend : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
            if (video.open(source, backend)) {
                return true;
            }
        }
        return false;
    }

    bool Next(cv::Mat* out_frame) {
        cv::Mat decoded;
        if (kind == VirtualCameraRequest::Kind::Images) {
            // Skips pictures that do not decode; gives up after one round.
            for (size_t tries = 0; tries < images.size() && decoded.empty(); ++tries) {
                decoded = cv::imread(images[nextImage], cv::IMREAD_COLOR);
                nextImage = (nextImage + 1) % images.size();
            }
        } else if (!video.read(decoded)) {
            // At the end: start over. Reopening works for files that cannot seek.
            video.release();
            if (OpenVideoFile()) {
                video.read(decoded);
            }
        }
        return ToBgrOfSize(decoded, size, out_frame);
    }
};

VirtualPlaybackDevice::VirtualPlaybackDevice(VirtualCameraRequest::Kind kind, std::string source)
    : kind_(kind), source_(std::move(source)) {}

VirtualPlaybackDevice::~VirtualPlaybackDevice() { Stop(); }

bool VirtualPlaybackDevice::Setup(int32_t wantedWidth, int32_t wantedHeight) {
    Stop();
    const FrameSize size = VirtualSize(wantedWidth, wantedHeight);
    auto reader = std::make_unique<Reader>();
    reader->kind = kind_;
    reader->source = source_;
    reader->size = cv::Size(size.width, size.height);
    if (!reader->Open()) {
        std::printf("SETUP: can not play %s\n", source_.c_str());
        return false;
    }
    reader_ = std::move(reader);
    width_ = size.width;
    height_ = size.height;
    return true;
}

bool VirtualPlaybackDevice::Start(FrameSink* sink) {
    if (!reader_) {
        return false;
    }
    Reader* reader = reader_.get();
    pump_.Start(
        reader->framesPerSecond, [reader](cv::Mat* out_frame) { return reader->Next(out_frame); }, sink);
    return true;
}

void VirtualPlaybackDevice::Stop() { pump_.Stop(); }

std::vector<std::string> ImageFilesInFolder(const std::string& folder) {
    static const char* const kExtensions[] = {".png",  ".jpg",  ".jpeg", ".bmp", ".tif",
                                              ".tiff", ".webp", ".ppm",  ".pgm", ".pnm"};
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        const std::string extension = ToLower(it->path().extension().string());
        if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions)) {
            files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

VirtualDeviceProvider::VirtualDeviceProvider(std::vector<VirtualCameraRequest> requests)
    : requests_(std::move(requests)) {}

void VirtualDeviceProvider::Enumerate(std::vector<DeviceEntry>* out_entries) {
    for (size_t i = 0; i < requests_.size(); ++i) {
        const VirtualCameraRequest request = requests_[i];
        DeviceEntry entry;
        const char* productId = "0001";
        switch (request.kind) {
            case VirtualCameraRequest::Kind::Scenario:
                entry.name = "Virtual Camera";
                entry.create = [] { return std::unique_ptr<VideoDevice>(new VirtualSceneDevice()); };
                break;
            case VirtualCameraRequest::Kind::Video:
            case VirtualCameraRequest::Kind::Images:
                productId = request.kind == VirtualCameraRequest::Kind::Video ? "0002" : "0003";
                entry.name = std::string(request.kind == VirtualCameraRequest::Kind::Video ? "Virtual Video ("
                                                                                           : "Virtual Images (") +
                             fs::path(request.source).filename().string() + ")";
                entry.create = [request] {
                    return std::unique_ptr<VideoDevice>(new VirtualPlaybackDevice(request.kind, request.source));
                };
                break;
            case VirtualCameraRequest::Kind::Stereo:
                // Opened through the stereo SDK, never by the kit.
                productId = "0004";
                entry.name = "ZED";
                break;
        }
        entry.path = std::string("virtual#vid_ffff&pid_") + productId + "&mi_00#" + std::to_string(i) + "#{virtual}" +
                     request.source;
        out_entries->push_back(std::move(entry));
    }
}

std::shared_ptr<DeviceCatalog> CreateCaptureDeviceCatalog(const std::vector<std::string>& args) {
    auto catalog = std::make_shared<DeviceCatalog>();
    catalog->AddProvider(std::make_unique<V4l2DeviceProvider>("/sys", "/dev", CreateSystemV4l2Io()));
    std::vector<std::string> errors;
    std::vector<VirtualCameraRequest> requests = ParseVirtualCameraArguments(args, &errors);
    for (const std::string& error : errors) {
        DebugPrint("Ignoring %s.", error.c_str());
    }
    if (!requests.empty()) {
        catalog->AddProvider(std::make_unique<VirtualDeviceProvider>(std::move(requests)));
    }
    return catalog;
}
