/*
 * Makes a device that delivers BGR frames present itself as a motion-JPEG device. Setup, start,
 * stop and the controls pass straight through to the wrapped device. The wrapper registers itself
 * as that device's sink and compresses each frame before handing the bytes on to the real sink.
 * The provider keeps the inner provider's entries and replaces the factory of those whose path
 * ordinal names a request that asks for motion JPEG.
 */
#include "capture/mjpeg_virtual_device.h"

namespace KST {

namespace {

// Fine enough that the board's corners land where they do in the BGR frame.
constexpr int kJpegQuality = 92;

}  // namespace

MjpegVirtualDevice::MjpegVirtualDevice(std::unique_ptr<VideoDevice> inner) : inner_(std::move(inner)) {}

// Stopping first keeps the inner device from calling OnSample while encoder_ and jpeg_ are being
// destroyed; inner_ is declared first, so it is destroyed last.
MjpegVirtualDevice::~MjpegVirtualDevice() { Stop(); }

bool MjpegVirtualDevice::Setup(int32_t wantedWidth, int32_t wantedHeight) {
    return inner_->Setup(wantedWidth, wantedHeight);
}

// `sink_` is set before the inner device starts, so the first sample already finds it.
bool MjpegVirtualDevice::Start(FrameSink* sink) {
    sink_ = sink;
    return inner_->Start(this);
}

void MjpegVirtualDevice::Stop() { inner_->Stop(); }

bool MjpegVirtualDevice::ListControls(std::vector<CameraControl>* out_controls) {
    return inner_->ListControls(out_controls);
}

bool MjpegVirtualDevice::SetControl(uint32_t id, int32_t value) { return inner_->SetControl(id, value); }

void MjpegVirtualDevice::OnSample(const uint8_t* data, size_t bytes, size_t stride,
                                  std::chrono::steady_clock::time_point landed) {
    const int32_t rows = inner_->height();
    // A sample too short for `rows` rows of `stride` bytes is dropped silently.
    if (stride == 0 || bytes < stride * static_cast<size_t>(rows)) {
        return;
    }
    // Wraps the sample without copying it; the encoder reads the rows in place.
    const cv::Mat frame(rows, inner_->width(), CV_8UC3, const_cast<uint8_t*>(data), stride);
    if (encoder_.Encode(frame, kJpegQuality, &jpeg_)) {
        // `jpeg_` is reused for every frame. A stride of 0 is passed on because the frame is now
        // compressed bytes, and a frame that fails to encode is dropped.
        sink_->OnSample(jpeg_.data(), jpeg_.size(), 0, landed);
    }
}

MjpegVirtualProvider::MjpegVirtualProvider(std::unique_ptr<DeviceProvider> inner,
                                           std::vector<VirtualCameraRequest> requests)
    : inner_(std::move(inner)), requests_(std::move(requests)) {}

void MjpegVirtualProvider::Enumerate(std::vector<DeviceEntry>* out_entries) {
    // Only the entries added by this call are examined.
    const size_t first = out_entries->size();
    inner_->Enumerate(out_entries);
    for (size_t i = first; i < out_entries->size(); ++i) {
        DeviceEntry& entry = (*out_entries)[i];
        size_t ordinal = 0;
        if (!entry.create || !VirtualDeviceOrdinal(entry.path, &ordinal) || ordinal >= requests_.size() ||
            !requests_[ordinal].mjpeg) {
            continue;
        }
        // The original factory is captured by value, so the replacement does not depend on `entry`
        // staying alive.
        auto create = entry.create;
        entry.create = [create]() -> std::unique_ptr<VideoDevice> {
            std::unique_ptr<VideoDevice> inner = create();
            // A failed inner creation stays a failure rather than producing a wrapper around
            // nothing.
            if (!inner) {
                return nullptr;
            }
            return std::make_unique<MjpegVirtualDevice>(std::move(inner));
        };
    }
}

}  // namespace KST
