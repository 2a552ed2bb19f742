/*
 * Builds the tool's capture device catalog and plays video files and image folders as virtual
 * cameras. CreateCaptureDeviceCatalog adds the machine's V4L2 devices, then any simulated cameras
 * loaded from their module, then the playback cameras that VirtualDeviceProvider lists. Each
 * listed entry creates a VirtualPlaybackDevice. On that device, Setup clamps the size and opens a
 * Reader, Start hands Reader::Next to a FramePump at the reader's frame rate, and Stop halts the
 * pump. Setup must come before Start, and the pump must be stopped before the reader it calls is
 * replaced.
 */
#include "capture/virtual_devices.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "capture/device_module.h"
#include "capture/mjpeg_virtual_device.h"
#include "capture/v4l2_device.h"
#include "kernel/debug_print.h"

namespace KST {

namespace fs = std::filesystem;

namespace {

// Used for image folders, and for files whose reported rate is unknown or outside
// kMinPumpFps..kMaxPumpFps.
constexpr double kDefaultFps = 30.0;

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
        // 16-bit depth is divided by 257, so 65535 becomes 255. Other depths keep their values,
        // saturated to 0..255.
        bgr.convertTo(scaled, CV_8U, bgr.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
        bgr = scaled;
    }
    if (bgr.size() == size) {
        bgr.copyTo(*out_frame);
    } else {
        // Stretched to exactly `size`, so a picture of another aspect ratio is distorted, not
        // cropped.
        cv::resize(bgr, *out_frame, size, 0, 0, cv::INTER_AREA);
    }
    return true;
}

std::string ToLower(std::string text) {
    for (char& c : text) {
        // The cast to unsigned char matters: std::tolower of a negative char is undefined.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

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
            // The folder is read only here. Files added later appear only after the next Setup,
            // and an empty or unreadable folder fails Open.
            images = ImageFilesInFolder(source);
            return !images.empty();
        }
        if (!OpenVideoFile()) {
            return false;
        }
        const double fps = video.get(cv::CAP_PROP_FPS);
        // Example: a file reporting 0 or NaN fps plays at 30; one reporting 25 plays at 25.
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
    // The pump's callback holds a raw Reader pointer, so it must stop before `reader_` is
    // replaced.
    Stop();
    const FrameSize size = VirtualFrameSize(wantedWidth, wantedHeight);
    auto reader = std::make_unique<Reader>();
    reader->kind = kind_;
    reader->source = source_;
    reader->size = cv::Size(size.width, size.height);
    // On failure, the earlier reader and size are left as they were.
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
    // The lambda borrows the reader. This is sound only because Setup and the destructor stop the
    // pump before `reader_` changes or goes away.
    pump_.Start(
        reader->framesPerSecond, [reader](cv::Mat* out_frame, auto*) { return reader->Next(out_frame); }, sink);
    return true;
}

void VirtualPlaybackDevice::Stop() { pump_.Stop(); }

std::vector<std::string> ImageFilesInFolder(const std::string& folder) {
    static const char* const kExtensions[] = {".png",  ".jpg",  ".jpeg", ".bmp", ".tif",
                                              ".tiff", ".webp", ".ppm",  ".pgm", ".pnm"};
    std::vector<std::string> files;
    std::error_code error;
    // An iteration error ends the loop quietly, so the files found so far are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        const std::string extension = ToLower(it->path().extension().string());
        // The extension is compared lowercased, so ".JPG" matches. A name with no extension gives
        // "", which is in no list.
        if (std::find(std::begin(kExtensions), std::end(kExtensions), extension) != std::end(kExtensions)) {
            files.push_back(it->path().string());
        }
    }
    // Sorting is by full path in byte order, so "img10.png" comes before "img2.png".
    std::sort(files.begin(), files.end());
    return files;
}

VirtualDeviceProvider::VirtualDeviceProvider(std::vector<VirtualCameraRequest> requests)
    : requests_(std::move(requests)) {}

void VirtualDeviceProvider::Enumerate(std::vector<DeviceEntry>* out_entries) {
    for (size_t i = 0; i < requests_.size(); ++i) {
        // The request is copied because the create lambda keeps its own copy, independent of this
        // provider.
        const VirtualCameraRequest request = requests_[i];
        const bool video = request.kind == VirtualCameraRequest::Kind::Video;
        if (!video && request.kind != VirtualCameraRequest::Kind::Images) {
            continue;  // a simulated camera: listed by its module
        }
        DeviceEntry entry;
        entry.name = std::string(video ? "Virtual Video (" : "Virtual Images (") +
                     fs::path(request.source).filename().string() + ")";
        // `i` counts every request, simulated ones included. So for "scenario, video:a.mp4", the
        // video's ordinal is 1, its command-line position.
        entry.path = VirtualDevicePath(video ? "0002" : "0003", i, request.source);
        entry.create = [request] {
            return std::unique_ptr<VideoDevice>(new VirtualPlaybackDevice(request.kind, request.source));
        };
        out_entries->push_back(std::move(entry));
    }
}

std::shared_ptr<DeviceCatalog> CreateCaptureDeviceCatalog(const std::vector<std::string>& args,
                                                          const std::string& executableFolder) {
    auto catalog = std::make_shared<DeviceCatalog>();
    catalog->AddProvider(std::make_unique<V4l2DeviceProvider>("/sys", "/dev", CreateSystemV4l2Io()));
    std::vector<std::string> errors;
    std::vector<VirtualCameraRequest> requests = ParseVirtualCameraArguments(args, &errors);
    for (const std::string& error : errors) {
        DebugPrint("Ignoring %s.", error.c_str());
    }
    // Without virtual requests the catalog holds only the machine's devices.
    if (requests.empty()) {
        return catalog;
    }
    const bool wantsSimulated = std::any_of(requests.begin(), requests.end(), [](const VirtualCameraRequest& r) {
        return r.kind == VirtualCameraRequest::Kind::Scenario || r.kind == VirtualCameraRequest::Kind::Stereo;
    });
    if (wantsSimulated) {
        std::string note;
        auto simulated =
            LoadDeviceModule(DeviceModuleFolders(executableFolder), kSimulatedDeviceModule, requests, &note);
        if (simulated) {
            // The module gets the whole request list, not only the simulated entries.
            catalog->AddProvider(std::make_unique<MjpegVirtualProvider>(std::move(simulated), requests));
        } else if (!note.empty()) {
            DebugPrint("No simulated cameras: %s.", note.c_str());
        }
    }
    catalog->AddProvider(
        std::make_unique<MjpegVirtualProvider>(std::make_unique<VirtualDeviceProvider>(requests), requests));
    return catalog;
}

}  // namespace KST
