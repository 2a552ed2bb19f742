/*
 * Drives one video4linux capture node through the injected V4l2Io, and lists the nodes that can
 * capture. Setup opens the node, lists its modes, picks one for the wanted size, sets the format
 * and frame rate, then maps and queues the streaming buffers. Start switches streaming on and runs
 * StreamLoop on its own thread, which dequeues each filled buffer, hands it to the sink with its
 * landing time and queues it again. Stop, which Setup and the destructor also run, joins that
 * thread before streaming goes off and the buffers and descriptor are released.
 */
#include "capture/v4l2_device.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "capture/sysfs_video_node.h"
#include "kernel/thread_start.h"

namespace KST {

namespace {

// Bounds on what a driver may answer, so that a faulty one cannot keep a listing
// loop running for ever or ask for absurd buffers.
constexpr uint32_t kMaxFormats = 64;
constexpr uint32_t kMaxFrameSizes = 256;
constexpr uint32_t kMaxFrameIntervals = 64;
constexpr size_t kMaxModes = 4096;
constexpr double kMaxFramesPerSecond = 10000.0;
constexpr uint32_t kMaxControls = 512;
constexpr int32_t kMaxMenuItems = 64;
constexpr int32_t kMaxDimension = 16384;
// Four buffers are asked for. The driver may grant a different count, of which at most sixteen are
// mapped.
constexpr uint32_t kBufferCount = 4;
// This bounds the stream thread's wait, so a Stop is noticed within about this time even when no
// frames come.
constexpr int32_t kStreamPollMs = 100;

// V4L2 text fields are fixed-size arrays that need not end in a zero.
template <size_t N>
std::string FixedText(const uint8_t (&field)[N]) {
    // strnlen stops at N when the field has no zero byte, so a full field gives all N characters.
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, N));
}

// When the frame landed: the driver's own stamp where it is on the monotonic
// clock (taken as the frame came in, however late this thread dequeues it),
// else now.
std::chrono::steady_clock::time_point LandedAt(const v4l2_buffer& buffer) {
    // A stamp from another clock, or an all-zero stamp, falls back to now. Otherwise the kernel
    // stamp is read as time since steady_clock's origin: 12 s and 500000 µs becomes 12.5 s on that
    // clock.
    if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) != V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC ||
        (buffer.timestamp.tv_sec == 0 && buffer.timestamp.tv_usec == 0)) {
        return std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::time_point(std::chrono::seconds(buffer.timestamp.tv_sec) +
                                                 std::chrono::microseconds(buffer.timestamp.tv_usec));
}

}  // namespace

V4l2Device::V4l2Device(std::shared_ptr<V4l2Io> io, std::string nodePath)
    : io_(std::move(io)), nodePath_(std::move(nodePath)) {}

// Stopping here joins the stream thread while the object is still whole, and closes the node.
V4l2Device::~V4l2Device() { Stop(); }

std::vector<VideoMode> V4l2Device::OfferedModes(int32_t wantedWidth, int32_t wantedHeight) {
    std::vector<VideoMode> modes;
    // Driver sizes are clamped to 16384 before the signed conversion, so a huge unsigned value
    // cannot turn negative.
    auto dim = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, kMaxDimension)); };
    for (uint32_t f = 0; f < kMaxFormats && modes.size() < kMaxModes; ++f) {
        v4l2_fmtdesc format{};
        format.index = f;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The driver fails the first index past its last format, which ends the listing.
        if (io_->Ioctl(fd_, VIDIOC_ENUM_FMT, &format) != 0) {
            break;
        }
        if ((format.flags & V4L2_FMT_FLAG_EMULATED) != 0) {
            continue;  // the system library's conversion of another format
        }
        for (uint32_t s = 0; s < kMaxFrameSizes && modes.size() < kMaxModes; ++s) {
            v4l2_frmsizeenum frameSize{};
            frameSize.index = s;
            frameSize.pixel_format = format.pixelformat;
            if (io_->Ioctl(fd_, VIDIOC_ENUM_FRAMESIZES, &frameSize) != 0) {
                break;
            }
            // Each discrete size adds one mode per frame interval the driver lists for it.
            if (frameSize.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                AddModesOfSize(format.pixelformat,
                               FrameSize{dim(frameSize.discrete.width), dim(frameSize.discrete.height)}, &modes);
                continue;
            }
            // A stepwise or continuous range is reduced to the single size that NearestInRange
            // picks for the wanted size within the range's bounds and steps.
            const v4l2_frmsize_stepwise& range = frameSize.stepwise;
            AddModesOfSize(format.pixelformat,
                           NearestInRange(FrameSize{dim(range.min_width), dim(range.min_height)},
                                          FrameSize{dim(range.max_width), dim(range.max_height)},
                                          FrameSize{dim(range.step_width), dim(range.step_height)},
                                          FrameSize{wantedWidth, wantedHeight}),
                           &modes);
            break;  // a range is one entry
        }
    }
    // Modes with a zero width or height are dropped, so no mode has an empty picture.
    modes.erase(std::remove_if(modes.begin(), modes.end(),
                               [](const VideoMode& m) { return m.size.width <= 0 || m.size.height <= 0; }),
                modes.end());
    return modes;
}

void V4l2Device::AddModesOfSize(uint32_t fourcc, FrameSize size, std::vector<VideoMode>* out_modes) {
    VideoMode mode;
    mode.size = size;
    mode.fourcc = fourcc;
    bool any = false;
    // Intervals are asked for at the exact size, so sizes of one format may offer different rates.
    for (uint32_t i = 0; i < kMaxFrameIntervals && out_modes->size() < kMaxModes; ++i) {
        v4l2_frmivalenum interval{};
        interval.index = i;
        interval.pixel_format = fourcc;
        interval.width = static_cast<uint32_t>(size.width);
        interval.height = static_cast<uint32_t>(size.height);
        if (io_->Ioctl(fd_, VIDIOC_ENUM_FRAMEINTERVALS, &interval) != 0) {
            break;
        }
        // A range is offered at its shortest interval: the most frames a second.
        const v4l2_fract& fraction =
            interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        mode.intervalNumerator = fraction.numerator;
        mode.intervalDenominator = fraction.denominator;
        // A rate outside zero to 10000 frames a second is stored as 0/0, the driver's own rate, so
        // one bad answer does not hide the size.
        if (mode.FramesPerSecond() <= 0.0 || mode.FramesPerSecond() > kMaxFramesPerSecond) {
            mode.intervalNumerator = mode.intervalDenominator = 0;
        }
        out_modes->push_back(mode);
        any = true;
        // Only a discrete list has further indexes worth reading.
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            break;
        }
    }
    if (!any && out_modes->size() < kMaxModes) {
        mode.intervalNumerator = mode.intervalDenominator = 0;
        out_modes->push_back(mode);  // a size without intervals: the rate is the driver's
    }
}

bool V4l2Device::SetFormat(FrameSize size, uint32_t fourcc) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(size.width);
    format.fmt.pix.height = static_cast<uint32_t>(size.height);
    format.fmt.pix.pixelformat = fourcc;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // S_FMT writes the format the driver really chose back into `format`, and the checks below
    // read that answer.
    if (io_->Ioctl(fd_, VIDIOC_S_FMT, &format) != 0) {
        std::printf("SETUP: could not set the format %s of %s (%s)\n", FourccText(fourcc).c_str(), nodePath_.c_str(),
                    std::strerror(errno));
        return false;
    }
    const v4l2_pix_format& pix = format.fmt.pix;
    SampleFormat sampleFormat;
    // The driver may substitute another format or size. A different pixel format, one
    // SampleFormatOfFourcc does not know, or a size of 0 or above 16384 is refused. A different
    // size within bounds is kept and becomes width_ and height_.
    if (pix.pixelformat != fourcc || !SampleFormatOfFourcc(pix.pixelformat, &sampleFormat) || pix.width == 0 ||
        pix.height == 0 || pix.width > kMaxDimension || pix.height > kMaxDimension) {
        std::printf("SETUP: %s offers no %s frames\n", nodePath_.c_str(), FourccText(fourcc).c_str());
        return false;
    }
    width_ = static_cast<int32_t>(pix.width);
    height_ = static_cast<int32_t>(pix.height);
    format_ = sampleFormat;
    // Bytes per pixel of the (first) plane, and the rows of all planes.
    size_t pixelBytes = 3;
    size_t rows = static_cast<size_t>(height_);
    if (format_ == SampleFormat::Yuyv) {
        pixelBytes = 2;
    } else if (format_ == SampleFormat::Nv12) {
        pixelBytes = 1;
        // NV12 has a full-height luma plane plus a chroma plane of half the rows. So 640 × 480
        // gives 720 rows of 640 bytes, or 460800 bytes.
        rows += static_cast<size_t>(height_) / 2;
    }
    const size_t rowBytes = static_cast<size_t>(width_) * pixelBytes;
    // Compressed frames vary in size, so no stride applies and any non-empty buffer is enough.
    if (format_ == SampleFormat::Mjpeg) {
        stride_ = 0;
        minimumBufferBytes_ = 1;
        return true;
    }
    // A bytesperline of 0 means packed rows. YUYV at 640 × 480 then gives a stride of 1280 and at
    // least 614400 bytes per buffer.
    stride_ = pix.bytesperline == 0 ? rowBytes : pix.bytesperline;
    // Padded rows are allowed, but a stride shorter than one pixel row is refused.
    if (stride_ < rowBytes) {
        std::printf("SETUP: %s reports rows shorter than its width\n", nodePath_.c_str());
        return false;
    }
    minimumBufferBytes_ = stride_ * rows;
    return true;
}

void V4l2Device::SetFrameInterval(const VideoMode& wanted) {
    // The interval is cleared first, so every early return leaves mode_ at the driver's own rate.
    mode_.intervalNumerator = mode_.intervalDenominator = 0;
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (wanted.FramesPerSecond() > 0.0) {
        parameters.parm.capture.timeperframe.numerator = wanted.intervalNumerator;
        parameters.parm.capture.timeperframe.denominator = wanted.intervalDenominator;
        // S_PARM writes the interval the driver settled on back into `parameters`. When it fails,
        // the current setting is read instead.
        if (io_->Ioctl(fd_, VIDIOC_S_PARM, &parameters) != 0) {
            std::printf("SETUP: %s keeps its own frame rate (%s)\n", nodePath_.c_str(), std::strerror(errno));
            parameters = v4l2_streamparm{};
            parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (io_->Ioctl(fd_, VIDIOC_G_PARM, &parameters) != 0) {
                return;
            }
        }
    } else if (io_->Ioctl(fd_, VIDIOC_G_PARM, &parameters) != 0) {
        return;
    }
    // The rate the driver settled on, as it answered.
    VideoMode answered;
    answered.intervalNumerator = parameters.parm.capture.timeperframe.numerator;
    answered.intervalDenominator = parameters.parm.capture.timeperframe.denominator;
    // Only a rate within bounds is recorded. An answer of 1/30 s is kept, while 0/0 leaves the
    // driver's own rate.
    if (answered.FramesPerSecond() > 0.0 && answered.FramesPerSecond() <= kMaxFramesPerSecond) {
        mode_.intervalNumerator = answered.intervalNumerator;
        mode_.intervalDenominator = answered.intervalDenominator;
    }
}

bool V4l2Device::MapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant fewer or more buffers than asked; granting none counts as failure.
    if (io_->Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
        std::printf("SETUP: %s gives no streaming buffers\n", nodePath_.c_str());
        return false;
    }
    const uint32_t count = std::min<uint32_t>(request.count, kBufferCount * 4);
    const size_t frameBytes = minimumBufferBytes_;
    for (uint32_t i = 0; i < count; ++i) {
        v4l2_buffer buffer{};
        buffer.index = i;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        // Every buffer must hold a whole frame of the chosen format, or a sample could be cut
        // short.
        if (io_->Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0 || buffer.length < frameBytes) {
            return false;
        }
        void* address = io_->Map(fd_, buffer.length, buffer.m.offset);
        if (address == nullptr) {
            return false;
        }
        // The buffer is recorded before it is queued, so if a later step fails it is still in
        // buffers_ and Stop unmaps it.
        buffers_.push_back(MappedBuffer{address, buffer.length});
        // Buffers are queued at once, so the driver has empty ones to fill as soon as streaming
        // starts.
        if (io_->Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) {
            return false;
        }
    }
    return true;
}

void V4l2Device::ReleaseBuffers() {
    // Unmapping comes before the REQBUFS with count 0, which frees the driver's buffers.
    for (const MappedBuffer& buffer : buffers_) {
        io_->Unmap(buffer.address, buffer.length);
    }
    if (!buffers_.empty()) {
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        io_->Ioctl(fd_, VIDIOC_REQBUFS, &request);
    }
    buffers_.clear();
}

bool V4l2Device::Setup(int32_t wantedWidth, int32_t wantedHeight) {
    // Any earlier stream and descriptor are torn down first, so Setup can be called again with
    // another size.
    Stop();
    fd_ = io_->Open(nodePath_);
    if (fd_ < 0) {
        std::printf("SETUP: could not open %s (%s)\n", nodePath_.c_str(), std::strerror(errno));
        return false;
    }
    const FrameSize wanted{wantedWidth, wantedHeight};
    modes_ = OfferedModes(wantedWidth, wantedHeight);
    const VideoMode chosen = ChooseVideoMode(modes_, wanted);
    if (!(chosen.size == wanted)) {
        std::printf("SETUP: %ix%i is not offered, using %ix%i\n", wantedWidth, wantedHeight, chosen.size.width,
                    chosen.size.height);
    }
    // A native format the driver turns down after all is asked for again as
    // BGR, converted by the system library.
    bool formatSet = SetFormat(chosen.size, chosen.fourcc);
    // A driver that refuses the chosen format is asked once more for BGR24; a BGR24 choice is not
    // retried.
    if (!formatSet && chosen.fourcc != V4L2_PIX_FMT_BGR24) {
        formatSet = SetFormat(chosen.size, V4L2_PIX_FMT_BGR24);
    }
    if (!formatSet) {
        Stop();
        return false;
    }
    // mode_ records the size and format the driver granted, not those of the chosen mode.
    mode_.size = FrameSize{width_, height_};
    mode_.fourcc = FourccOf(format_);
    SetFrameInterval(chosen);
    std::printf("SETUP: streaming %s\n", DescribeVideoMode(mode_).c_str());
    // Buffer sizes come from the format set above, so mapping must come after SetFormat.
    if (!MapBuffers()) {
        Stop();
        return false;
    }
    return true;
}

bool V4l2Device::Start(FrameSink* sink) {
    // Start needs a successful Setup and no stream already running.
    if (fd_ < 0 || streaming_) {
        return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) {
        std::printf("SETUP: could not start streaming from %s (%s)\n", nodePath_.c_str(), std::strerror(errno));
        return false;
    }
    // sink_ is used on the stream thread, so it must stay valid until Stop has joined that thread.
    sink_ = sink;
    streaming_ = true;
    // The flag is reset before the thread starts, so a stop from an earlier run does not end the
    // new loop at once.
    stopRequested_ = false;
    thread_ = KST::StartThread([this] { StreamLoop(); });
    return true;
}

void V4l2Device::StreamLoop() {
    while (!stopRequested_) {
        // A negative result is an error and ends the loop; zero is a timeout that only rechecks
        // stopRequested_.
        const int ready = io_->WaitReadable(fd_, kStreamPollMs);
        if (ready < 0) {
            break;  // the device went away: it simply stops delivering
        }
        if (ready == 0) {
            continue;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (io_->Ioctl(fd_, VIDIOC_DQBUF, &buffer) != 0) {
            // EAGAIN means nothing was ready after all; any other error ends the loop.
            if (errno == EAGAIN) {
                continue;
            }
            break;
        }
        // The index and the used byte count are checked against the mapped buffers before any
        // bytes are read.
        if (buffer.index < buffers_.size() && buffer.bytesused <= buffers_[buffer.index].length) {
            sink_->OnSample(static_cast<const uint8_t*>(buffers_[buffer.index].address), buffer.bytesused, stride_,
                            LandedAt(buffer));
        }
        // Every dequeued buffer is queued again, including a skipped one, so the driver never runs
        // out. The sink must be done with the bytes before it returns.
        io_->Ioctl(fd_, VIDIOC_QBUF, &buffer);
    }
}

void V4l2Device::Stop() {
    if (streaming_) {
        // The thread is joined before STREAMOFF, so the loop is no longer touching the buffers
        // when they go.
        stopRequested_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        io_->Ioctl(fd_, VIDIOC_STREAMOFF, &type);
        streaming_ = false;
    }
    // This part also runs after a failed Setup that never streamed. A second Stop finds fd_ at -1
    // and does nothing.
    if (fd_ >= 0) {
        ReleaseBuffers();
        io_->Close(fd_);
        fd_ = -1;
    }
}

bool V4l2Device::ReadControl(uint32_t id, CameraControl* out_control) {
    v4l2_queryctrl query{};
    query.id = id;
    if (io_->Ioctl(fd_, VIDIOC_QUERYCTRL, &query) != 0) {
        return false;
    }
    CameraControl control;
    control.id = query.id;
    control.name = FixedText(query.name);
    control.minimum = query.minimum;
    control.maximum = query.maximum;
    // A zero step becomes 1, and a step beyond the int32 range is capped.
    control.step = query.step == 0 ? 1 : static_cast<int32_t>(std::min<uint32_t>(query.step, INT32_MAX));
    control.defaultValue = query.default_value;
    // A grabbed control counts as read-only, because the driver refuses changes to it in its
    // current state.
    control.readOnly = (query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0;
    control.inactive = (query.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
    switch (query.type) {
        case V4L2_CTRL_TYPE_INTEGER:
            control.type = CameraControlType::Integer;
            break;
        case V4L2_CTRL_TYPE_BOOLEAN:
            control.type = CameraControlType::Boolean;
            break;
        case V4L2_CTRL_TYPE_BUTTON:
            control.type = CameraControlType::Button;
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            control.type = CameraControlType::Menu;
            // Walks from minimum to maximum, at most 64 entries. With minimum 0, maximum 3 and
            // index 2 missing, the items are 0, 1 and 3.
            for (int64_t i = query.minimum; i <= query.maximum && i - query.minimum < kMaxMenuItems; ++i) {
                v4l2_querymenu item{};
                item.id = query.id;
                item.index = static_cast<uint32_t>(i);
                if (io_->Ioctl(fd_, VIDIOC_QUERYMENU, &item) != 0) {
                    continue;  // drivers leave gaps in their menus
                }
                char label[32];
                if (query.type == V4L2_CTRL_TYPE_MENU) {
                    control.menuItems.emplace_back(static_cast<int32_t>(i), FixedText(item.name));
                } else {
                    // An integer menu item is labelled with its value as text.
                    std::snprintf(label, sizeof(label), "%" PRId64, static_cast<int64_t>(item.value));
                    control.menuItems.emplace_back(static_cast<int32_t>(i), label);
                }
            }
            break;
        default:
            return false;  // control classes and compound controls are not settings
    }
    // Buttons hold no value. When reading the value fails, the default is used instead.
    if (control.type != CameraControlType::Button) {
        v4l2_control value{};
        value.id = control.id;
        if (io_->Ioctl(fd_, VIDIOC_G_CTRL, &value) == 0) {
            control.value = value.value;
        } else {
            control.value = control.defaultValue;
        }
    }
    *out_control = std::move(control);
    return true;
}

bool V4l2Device::ListControls(std::vector<CameraControl>* out_controls) {
    if (fd_ < 0) {
        return false;
    }
    out_controls->clear();
    uint32_t lastId = 0;
    for (uint32_t n = 0; n < kMaxControls; ++n) {
        v4l2_queryctrl query{};
        // NEXT_CTRL asks for the first control with an id above lastId, so starting at 0 gives the
        // first control.
        query.id = lastId | V4L2_CTRL_FLAG_NEXT_CTRL;
        if (io_->Ioctl(fd_, VIDIOC_QUERYCTRL, &query) != 0) {
            break;
        }
        // The flag bits are masked off before comparing ids.
        const uint32_t id = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
        if (id <= lastId) {
            break;  // a driver that does not move on would loop for ever
        }
        lastId = id;
        // A disabled control is skipped, but lastId has already moved past it.
        if ((query.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
            continue;
        }
        CameraControl control;
        if (ReadControl(id, &control)) {
            out_controls->push_back(std::move(control));
        }
    }
    // Returns true even when the driver lists no controls.
    return true;
}

bool V4l2Device::SetControl(uint32_t id, int32_t value) {
    if (fd_ < 0) {
        return false;
    }
    v4l2_control control{};
    control.id = id;
    control.value = value;
    // The value is passed on as given; the driver checks it against its own range and step.
    return io_->Ioctl(fd_, VIDIOC_S_CTRL, &control) == 0;
}

V4l2DeviceProvider::V4l2DeviceProvider(std::string sysfsRoot, std::string deviceRoot, std::shared_ptr<V4l2Io> io)
    : sysfsRoot_(std::move(sysfsRoot)), deviceRoot_(std::move(deviceRoot)), io_(std::move(io)) {}

namespace {

// The node numbers under class/video4linux, in ascending order.
std::vector<int32_t> VideoNodeNumbers(const std::string& sysfsRoot) {
    std::vector<int32_t> numbers;
    std::error_code error;
    const std::filesystem::path classDir = std::filesystem::path(sysfsRoot) / "class" / "video4linux";
    for (std::filesystem::directory_iterator it(classDir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Only "video" followed by one to four digits is kept: "video12" gives 12, while "video",
        // "videoX" and "video12345" are skipped. The digit limit also keeps stoi in range.
        if (name.size() <= 5 || name.size() > 9 || name.compare(0, 5, "video") != 0 ||
            name.find_first_not_of("0123456789", 5) != std::string::npos) {
            continue;
        }
        numbers.push_back(std::stoi(name.substr(5)));
    }
    // Numbers are sorted numerically, so video10 comes after video2.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace

void V4l2DeviceProvider::Enumerate(std::vector<DeviceEntry>* out_entries) {
    for (int32_t number : VideoNodeNumbers(sysfsRoot_)) {
        SysfsVideoNode node;
        const std::string nodeName = "video" + std::to_string(number);
        if (!ReadSysfsVideoNode(sysfsRoot_, nodeName, &node)) {
            continue;
        }
        const std::string nodePath = deviceRoot_ + "/" + nodeName;
        const int fd = io_->Open(nodePath);
        if (fd < 0) {
            continue;
        }
        v4l2_capability capability{};
        // The node is opened only to ask its capabilities, and is closed again whatever the
        // answer.
        const bool queried = io_->Ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
        io_->Close(fd);
        if (!queried) {
            continue;
        }
        // With DEVICE_CAPS set, device_caps describe this node alone, while capabilities describe
        // the whole device.
        const uint32_t caps =
            (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps : capability.capabilities;
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0) {
            continue;  // metadata and output nodes of the same camera
        }
        DeviceEntry entry;
        // The sysfs name is used when present, and the driver's card name otherwise.
        entry.name = node.name.empty() ? FixedText(capability.card) : node.name;
        entry.path = SynthesizeDevicePath(node, nodePath);
        // create captures io and the path by value, so an entry can still make a device after the
        // provider is gone.
        std::shared_ptr<V4l2Io> io = io_;
        entry.create = [io, nodePath]() -> std::unique_ptr<VideoDevice> {
            return std::make_unique<V4l2Device>(io, nodePath);
        };
        out_entries->push_back(std::move(entry));
    }
}

}  // namespace KST
