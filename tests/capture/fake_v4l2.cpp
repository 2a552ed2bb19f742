/*
 * Emulates in memory a V4L2 capture driver and the sysfs tree that describes it, so capture code
 * can be run without hardware. FakeV4l2Io keeps one mutex over a map from node path to Camera
 * state and a map from handle to node path. Open, Close, Ioctl, Map and WaitReadable answer the
 * system calls the capture code makes, while AddCamera, PushFrame and the query methods let tests
 * set up and inspect state. A frame takes this path: the client asks for buffers and queues them,
 * PushFrame moves the front queued index to the filled list and wakes WaitReadable, then a dequeue
 * hands it back. FakeSysfs writes the matching class and device files under its root.
 */
#include "fake_v4l2.h"

#include <linux/videodev2.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace KST {

namespace fs = std::filesystem;

namespace {

// The buffer index is carried in the mmap offset as index × 1 MiB, and Map divides it back out.
// For example, QUERYBUF reports buffer 2 at offset 2097152, and Map turns that into index 2.
constexpr int64_t kOffsetStep = 1 << 20;

// Follows the system-call convention of setting errno and returning -1.
int Fail(int error) {
    errno = error;
    return -1;
}

}  // namespace

void FakeV4l2Io::AddCamera(const FakeCameraSetup& setup) {
    std::lock_guard<std::mutex> guard(lock_);
    Camera camera;
    camera.setup = setup;
    // Every camera gets these five controls. Hue is disabled, so clients should hide it, and the
    // temperature is inactive because automatic white balance starts on.
    camera.controls = {
        {V4L2_CID_BRIGHTNESS, "Brightness", V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0, 0},
        {V4L2_CID_AUTO_WHITE_BALANCE, "White Balance, Automatic", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, 1},
        {V4L2_CID_POWER_LINE_FREQUENCY, "Power Line Frequency", V4L2_CTRL_TYPE_MENU, 0, 2, 1, 1, 0, 1},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, "White Balance Temperature", V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10, 4600,
         V4L2_CTRL_FLAG_INACTIVE, 4600},
        {V4L2_CID_HUE, "Hue", V4L2_CTRL_TYPE_INTEGER, 0, 10, 1, 0, V4L2_CTRL_FLAG_DISABLED, 0},
    };
    // The manual exposure and focus controls start inactive because their automatic partners start
    // on. S_CTRL changes those flags later.
    if (setup.focusAndExposure) {
        camera.controls.push_back({V4L2_CID_EXPOSURE_AUTO, "Auto Exposure", V4L2_CTRL_TYPE_MENU, 0, 3, 1,
                                   V4L2_EXPOSURE_APERTURE_PRIORITY, 0, V4L2_EXPOSURE_APERTURE_PRIORITY});
        camera.controls.push_back({V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", V4L2_CTRL_TYPE_INTEGER, 3,
                                   2047, 1, 250, V4L2_CTRL_FLAG_INACTIVE, 166});
        camera.controls.push_back({V4L2_CID_FOCUS_ABSOLUTE, "Focus, Absolute", V4L2_CTRL_TYPE_INTEGER, 0, 250, 5, 0,
                                   V4L2_CTRL_FLAG_INACTIVE, 35});
        camera.controls.push_back(
            {V4L2_CID_FOCUS_AUTO, "Focus, Automatic Continuous", V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, 1});
    }
    // Adding a camera at a path already present replaces it, which discards its buffers, ownership
    // and control values.
    cameras_[setup.nodePath] = camera;
}

bool FakeV4l2Io::PushFrame(const std::string& nodePath, const std::vector<uint8_t>& bytes, uint32_t bytesUsed,
                           int64_t monotonicMicros) {
    std::lock_guard<std::mutex> guard(lock_);
    Camera& camera = cameras_.at(nodePath);
    // Returns false instead of blocking, so callers retry until the client has streamed on and
    // queued a buffer.
    if (!camera.streaming || camera.queued.empty()) {
        return false;
    }
    const uint32_t index = camera.queued.front();
    camera.queued.pop_front();
    std::vector<uint8_t>& buffer = camera.buffers[index];
    // Input longer than the buffer is cut to the buffer's size. A bytesUsed of 0 reports the whole
    // vector's size as used.
    std::memcpy(buffer.data(), bytes.data(), std::min(buffer.size(), bytes.size()));
    camera.filled.push_back({index, bytesUsed != 0 ? bytesUsed : static_cast<uint32_t>(bytes.size()), monotonicMicros});
    frameReady_.notify_all();
    return true;
}

bool FakeV4l2Io::IsStreaming(const std::string& nodePath) {
    std::lock_guard<std::mutex> guard(lock_);
    return cameras_.at(nodePath).streaming;
}

bool FakeV4l2Io::AllBuffersQueued(const std::string& nodePath) {
    std::lock_guard<std::mutex> guard(lock_);
    const Camera& camera = cameras_.at(nodePath);
    // True only when the client holds no buffer and none sits filled, meaning every pushed frame
    // has been dequeued and requeued.
    return camera.streaming && camera.queued.size() == camera.buffers.size();
}

int32_t FakeV4l2Io::OpenHandles() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int32_t>(handles_.size());
}

int32_t FakeV4l2Io::ControlValue(const std::string& nodePath, uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Control& control : cameras_.at(nodePath).controls) {
        if (control.id == id) {
            return control.value;
        }
    }
    // Returns -1 when the camera has no control with this id.
    return -1;
}

// Sets the value directly, without the range check or the flag updates that S_CTRL applies.
void FakeV4l2Io::SetControlValue(const std::string& nodePath, uint32_t id, int32_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    for (Control& control : cameras_.at(nodePath).controls) {
        if (control.id == id) {
            control.value = value;
        }
    }
}

uint32_t FakeV4l2Io::StreamingFourcc(const std::string& nodePath) {
    std::lock_guard<std::mutex> guard(lock_);
    return cameras_.at(nodePath).fourcc;
}

VideoMode FakeV4l2Io::StreamingMode(const std::string& nodePath) {
    std::lock_guard<std::mutex> guard(lock_);
    const Camera& camera = cameras_.at(nodePath);
    VideoMode mode;
    mode.size = camera.format;
    mode.fourcc = camera.fourcc;
    mode.intervalNumerator = camera.intervalNumerator;
    mode.intervalDenominator = camera.intervalDenominator;
    return mode;
}

int32_t FakeV4l2Io::OpenCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return openCount_;
}

int FakeV4l2Io::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    // Every attempt is counted, including those for unknown paths, so OpenCount also reflects
    // failed reopen attempts.
    ++openCount_;
    if (cameras_.count(path) == 0) {
        return Fail(ENOENT);
    }
    // Handles come from a private counter and are not real file descriptors.
    const int fd = nextHandle_++;
    handles_[fd] = path;
    return fd;
}

void FakeV4l2Io::Close(int fd) {
    std::lock_guard<std::mutex> guard(lock_);
    auto handle = handles_.find(fd);
    if (handle == handles_.end()) {
        return;
    }
    Camera& camera = cameras_.at(handle->second);
    // Only the owning handle's close stops streaming and frees the buffers. A non-owning handle's
    // close just forgets that handle, and an unknown handle is ignored.
    if (camera.owner == fd) {
        camera.owner = -1;
        camera.streaming = false;
        camera.buffers.clear();
        camera.queued.clear();
        camera.filled.clear();
    }
    handles_.erase(handle);
}

int FakeV4l2Io::Ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> guard(lock_);
    auto handle = handles_.find(fd);
    if (handle == handles_.end()) {
        return Fail(EBADF);
    }
    return HandleIoctl(cameras_.at(handle->second), fd, request, arg);
}

// Dispatch happens in two stages. A camera with modes has its format, size, interval and parameter
// requests answered by HandleModes. Otherwise the second switch serves a fixed YUYV/BGR24 driver,
// where interval and parameter requests fall through to HandleControl and fail with ENOTTY.
int FakeV4l2Io::HandleIoctl(Camera& camera, int fd, unsigned long request, void* arg) {
    static const uint32_t kFormats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_BGR24};
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            std::memset(cap, 0, sizeof(*cap));
            // Fill the card name to the last byte, with no terminating zero.
            std::memset(cap->card, 'x', sizeof(cap->card));
            std::memcpy(cap->card, camera.setup.card.data(), std::min(camera.setup.card.size(), sizeof(cap->card)));
            // V4L2_CAP_DEVICE_CAPS tells clients that device_caps is filled in.
            cap->capabilities = camera.setup.deviceCaps | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = camera.setup.deviceCaps;
            return 0;
        }
        case VIDIOC_ENUM_FMT:
        case VIDIOC_ENUM_FRAMESIZES:
        case VIDIOC_ENUM_FRAMEINTERVALS:
        case VIDIOC_S_FMT:
        case VIDIOC_S_PARM:
        case VIDIOC_G_PARM:
            if (!camera.setup.modes.empty()) {
                // HandleModes never sees the handle, so the ownership check for setting a format
                // is made here.
                if (request == VIDIOC_S_FMT && camera.owner != -1 && camera.owner != fd) {
                    return Fail(EBUSY);
                }
                return HandleModes(camera, request, arg);
            }
            break;
        default:
            break;
    }
    switch (request) {
        case VIDIOC_ENUM_FMT: {
            auto* desc = static_cast<v4l2_fmtdesc*>(arg);
            // Two formats are offered, YUYV at index 0 and BGR24 at index 1.
            if (desc->index >= 2) {
                return Fail(EINVAL);
            }
            desc->pixelformat = kFormats[desc->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(arg);
            if (size->index >= camera.setup.sizes.size()) {
                return Fail(EINVAL);
            }
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete.width = static_cast<uint32_t>(camera.setup.sizes[size->index].width);
            size->discrete.height = static_cast<uint32_t>(camera.setup.sizes[size->index].height);
            return 0;
        }
        case VIDIOC_S_FMT: {
            if (camera.owner != -1 && camera.owner != fd) {
                return Fail(EBUSY);
            }
            auto* format = static_cast<v4l2_format*>(arg);
            // Like a driver: the offered size nearest to the one asked for.
            const FrameSize wanted{static_cast<int32_t>(format->fmt.pix.width),
                                   static_cast<int32_t>(format->fmt.pix.height)};
            camera.format = ChooseClosestSize(camera.setup.sizes, wanted);
            format->fmt.pix.width = static_cast<uint32_t>(camera.format.width);
            format->fmt.pix.height = static_cast<uint32_t>(camera.format.height);
            // Whatever format is asked for, this camera always settles on BGR24 with tightly
            // packed rows.
            format->fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
            camera.fourcc = V4L2_PIX_FMT_BGR24;
            format->fmt.pix.bytesperline = format->fmt.pix.width * 3;
            format->fmt.pix.sizeimage = format->fmt.pix.bytesperline * format->fmt.pix.height;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(arg);
            if (camera.owner != -1 && camera.owner != fd) {
                return Fail(EBUSY);
            }
            camera.buffers.clear();
            camera.queued.clear();
            camera.filled.clear();
            // A count of 0 gives up ownership, and any other count makes this handle the owner.
            // That is how a second client gets EBUSY.
            camera.owner = request->count == 0 ? -1 : fd;
            // Room for three bytes a pixel whatever the format; compressed
            // pictures fit too.
            const size_t bytes = static_cast<size_t>(camera.format.width) * camera.format.height * 3;
            camera.buffers.assign(request->count, std::vector<uint8_t>(bytes));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            if (buffer->index >= camera.buffers.size()) {
                return Fail(EINVAL);
            }
            buffer->length = static_cast<uint32_t>(camera.buffers[buffer->index].size());
            buffer->m.offset = static_cast<uint32_t>(buffer->index * kOffsetStep);
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            if (buffer->index >= camera.buffers.size()) {
                return Fail(EINVAL);
            }
            // Queuing is accepted before STREAMON, so a client can queue every buffer and then
            // start the stream.
            camera.queued.push_back(buffer->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            if (camera.filled.empty()) {
                // An empty filled list answers like a non-blocking driver with nothing ready.
                return Fail(EAGAIN);
            }
            auto* buffer = static_cast<v4l2_buffer*>(arg);
            const Camera::Filled& filled = camera.filled.front();
            buffer->index = filled.index;
            buffer->bytesused = filled.bytesUsed;
            // A zero stamp leaves the flags and timestamp as the caller passed them. For example,
            // 1500000 µs becomes tv_sec 1 and tv_usec 500000.
            if (filled.monotonicMicros != 0) {
                buffer->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
                buffer->timestamp.tv_sec = filled.monotonicMicros / 1000000;
                buffer->timestamp.tv_usec = filled.monotonicMicros % 1000000;
            }
            camera.filled.pop_front();
            return 0;
        }
        case VIDIOC_STREAMON:
            camera.streaming = true;
            return 0;
        case VIDIOC_STREAMOFF:
            camera.streaming = false;
            // Stopping returns the unread filled buffers to the queue, so no buffer is lost across
            // a stop and restart.
            for (const auto& filled : camera.filled) {
                camera.queued.push_back(filled.index);
            }
            camera.filled.clear();
            return 0;
        default:
            return HandleControl(camera, request, arg);
    }
}

// Answers from the camera's list of modes. Formats and sizes are gathered without duplicates, in
// the order the modes give them. BGR24 works as a wildcard in sizesOf and intervalsOf: it is
// offered at every mode's size and interval, as if a library converted from the native format.
int FakeV4l2Io::HandleModes(Camera& camera, unsigned long request, void* arg) {
    const std::vector<VideoMode>& modes = camera.setup.modes;
    // The formats in the order the modes name them, then the converted BGR24.
    std::vector<uint32_t> formats;
    std::vector<FrameSize> sizes;
    for (const VideoMode& mode : modes) {
        if (std::find(formats.begin(), formats.end(), mode.fourcc) == formats.end()) {
            formats.push_back(mode.fourcc);
        }
        if (std::find(sizes.begin(), sizes.end(), mode.size) == sizes.end()) {
            sizes.push_back(mode.size);
        }
    }
    auto sizesOf = [&](uint32_t fourcc) {
        std::vector<FrameSize> of;
        for (const VideoMode& mode : modes) {
            if ((fourcc == V4L2_PIX_FMT_BGR24 || mode.fourcc == fourcc) &&
                std::find(of.begin(), of.end(), mode.size) == of.end()) {
                of.push_back(mode.size);
            }
        }
        return of;
    };
    auto intervalsOf = [&](uint32_t fourcc, FrameSize size) {
        std::vector<const VideoMode*> of;
        for (const VideoMode& mode : modes) {
            if ((fourcc == V4L2_PIX_FMT_BGR24 || mode.fourcc == fourcc) && mode.size == size) {
                of.push_back(&mode);
            }
        }
        return of;
    };
    switch (request) {
        case VIDIOC_ENUM_FMT: {
            auto* desc = static_cast<v4l2_fmtdesc*>(arg);
            // The BGR24 entry is emulated only when no mode is natively BGR24. With YUYV and MJPEG
            // modes, indices 0 and 1 are native, index 2 is the emulated BGR24 and index 3 fails.
            // With a native BGR24 mode, no extra index exists.
            const bool converted = std::find(formats.begin(), formats.end(), V4L2_PIX_FMT_BGR24) == formats.end();
            if (desc->index > formats.size() || (desc->index == formats.size() && !converted)) {
                return Fail(EINVAL);
            }
            desc->flags = desc->index == formats.size() ? V4L2_FMT_FLAG_EMULATED : 0;
            desc->pixelformat = desc->index == formats.size() ? V4L2_PIX_FMT_BGR24 : formats[desc->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* size = static_cast<v4l2_frmsizeenum*>(arg);
            const std::vector<FrameSize> of = sizesOf(size->pixel_format);
            if (size->index >= of.size()) {
                return Fail(EINVAL);
            }
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete.width = static_cast<uint32_t>(of[size->index].width);
            size->discrete.height = static_cast<uint32_t>(of[size->index].height);
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* interval = static_cast<v4l2_frmivalenum*>(arg);
            const auto of = intervalsOf(interval->pixel_format, FrameSize{static_cast<int32_t>(interval->width),
                                                                          static_cast<int32_t>(interval->height)});
            // A mode whose denominator is 0 has no interval to report, so its entry fails instead
            // of listing a 0/0 interval.
            if (interval->index >= of.size() || of[interval->index]->intervalDenominator == 0) {
                return Fail(EINVAL);
            }
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            interval->discrete.numerator = of[interval->index]->intervalNumerator;
            interval->discrete.denominator = of[interval->index]->intervalDenominator;
            return 0;
        }
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(arg);
            const FrameSize wanted{static_cast<int32_t>(format->fmt.pix.width),
                                   static_cast<int32_t>(format->fmt.pix.height)};
            // The size is picked across all modes regardless of format. The asked format is then
            // kept only if some mode offers it at that size, otherwise BGR24 is used. The interval
            // is cleared, so S_PARM must follow to pick one.
            camera.format = ChooseClosestSize(sizes, wanted);
            // A format the driver has at that size, else the library's conversion.
            camera.fourcc = intervalsOf(format->fmt.pix.pixelformat, camera.format).empty()
                                ? V4L2_PIX_FMT_BGR24
                                : format->fmt.pix.pixelformat;
            camera.intervalNumerator = camera.intervalDenominator = 0;
            v4l2_pix_format& pix = format->fmt.pix;
            pix.width = static_cast<uint32_t>(camera.format.width);
            pix.height = static_cast<uint32_t>(camera.format.height);
            pix.pixelformat = camera.fourcc;
            // For example, YUYV at 640x480 gives bytesperline 1280. Compressed MJPEG reports no
            // row stride, and sizeimage is always width × height × 3, the size REQBUFS allocates.
            const uint32_t pixelBytes = camera.fourcc == V4L2_PIX_FMT_YUYV   ? 2
                                        : camera.fourcc == V4L2_PIX_FMT_NV12 ? 1
                                                                             : 3;
            pix.bytesperline = camera.fourcc == V4L2_PIX_FMT_MJPEG ? 0 : pix.width * pixelBytes;
            pix.sizeimage = pix.width * pix.height * 3;
            return 0;
        }
        case VIDIOC_S_PARM:
        case VIDIOC_G_PARM: {
            auto* parameters = static_cast<v4l2_streamparm*>(arg);
            const auto of = intervalsOf(camera.fourcc, camera.format);
            if (request == VIDIOC_S_PARM) {
                // Like a driver: an interval it offers, else its first one.
                const v4l2_fract asked = parameters->parm.capture.timeperframe;
                // The first interval offered is the fallback. A match on both numerator and
                // denominator overrides it, and if several modes match, the last one wins. With no
                // modes at this format and size, the interval stays 0/0.
                const VideoMode* taken = of.empty() ? nullptr : of.front();
                for (const VideoMode* mode : of) {
                    if (mode->intervalNumerator == asked.numerator && mode->intervalDenominator == asked.denominator) {
                        taken = mode;
                    }
                }
                camera.intervalNumerator = taken ? taken->intervalNumerator : 0;
                camera.intervalDenominator = taken ? taken->intervalDenominator : 0;
            }
            // Both requests clear the whole parameter block and then report the interval in force,
            // so G_PARM reads back what S_PARM chose.
            std::memset(&parameters->parm, 0, sizeof(parameters->parm));
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parameters->parm.capture.timeperframe.numerator = camera.intervalNumerator;
            parameters->parm.capture.timeperframe.denominator = camera.intervalDenominator;
            return 0;
        }
        default:
            return Fail(ENOTTY);
    }
}

int FakeV4l2Io::HandleControl(Camera& camera, unsigned long request, void* arg) {
    static const char* const kMenu[] = {"Disabled", "50 Hz", "60 Hz"};
    auto find = [&camera](uint32_t id) -> Control* {
        for (Control& control : camera.controls) {
            if (control.id == id) {
                return &control;
            }
        }
        return nullptr;
    };
    switch (request) {
        case VIDIOC_QUERYCTRL: {
            auto* query = static_cast<v4l2_queryctrl*>(arg);
            Control* control = nullptr;
            // Enumeration returns the control with the smallest id above the masked one, whatever
            // the order of the list. Starting from the flag alone walks every control in rising id
            // order, and disabled ones are included with their flag set.
            if ((query->id & V4L2_CTRL_FLAG_NEXT_CTRL) != 0) {
                const uint32_t after = query->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
                for (Control& candidate : camera.controls) {
                    if (candidate.id > after && (control == nullptr || candidate.id < control->id)) {
                        control = &candidate;
                    }
                }
            } else {
                control = find(query->id);
            }
            if (control == nullptr) {
                return Fail(EINVAL);
            }
            // The block is zeroed first, so a name shorter than the field ends with a zero byte.
            std::memset(query, 0, sizeof(*query));
            query->id = control->id;
            query->type = control->type;
            std::memcpy(query->name, control->name, std::min(std::strlen(control->name), sizeof(query->name)));
            query->minimum = control->minimum;
            query->maximum = control->maximum;
            query->step = static_cast<uint32_t>(control->step);
            query->default_value = control->defaultValue;
            query->flags = control->flags;
            return 0;
        }
        case VIDIOC_QUERYMENU: {
            auto* item = static_cast<v4l2_querymenu*>(arg);
            // The automatic exposure menu answers only its manual and aperture-priority entries.
            // Other indices fail, as do cameras without that control.
            if (item->id == V4L2_CID_EXPOSURE_AUTO && find(item->id) != nullptr &&
                (item->index == V4L2_EXPOSURE_MANUAL || item->index == V4L2_EXPOSURE_APERTURE_PRIORITY)) {
                const char* name = item->index == V4L2_EXPOSURE_MANUAL ? "Manual Mode" : "Aperture Priority Mode";
                std::memcpy(item->name, name, std::strlen(name));
                return 0;
            }
            // Power line frequency has entries 0 to 2, named in kMenu.
            if (item->id != V4L2_CID_POWER_LINE_FREQUENCY || item->index > 2) {
                return Fail(EINVAL);
            }
            std::memcpy(item->name, kMenu[item->index], std::strlen(kMenu[item->index]));
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* value = static_cast<v4l2_control*>(arg);
            Control* control = find(value->id);
            if (control == nullptr) {
                return Fail(EINVAL);
            }
            value->value = control->value;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto* value = static_cast<v4l2_control*>(arg);
            Control* control = find(value->id);
            // An unknown id fails with EINVAL, and a value outside the minimum-to-maximum range
            // fails with ERANGE.
            if (control == nullptr || value->value < control->minimum || value->value > control->maximum) {
                return Fail(control == nullptr ? EINVAL : ERANGE);
            }
            control->value = value->value;
            // Like a camera: the manual value is in use while the automatic is off.
            auto follow = [&find](uint32_t manualId, bool manual) {
                if (Control* manualControl = find(manualId)) {
                    manualControl->flags = manual ? 0u : static_cast<uint32_t>(V4L2_CTRL_FLAG_INACTIVE);
                }
            };
            if (value->id == V4L2_CID_FOCUS_AUTO) {
                follow(V4L2_CID_FOCUS_ABSOLUTE, value->value == 0);
            } else if (value->id == V4L2_CID_EXPOSURE_AUTO) {
                follow(V4L2_CID_EXPOSURE_ABSOLUTE, value->value == V4L2_EXPOSURE_MANUAL);
            }
            return 0;
        }
        default:
            return Fail(ENOTTY);
    }
}

void* FakeV4l2Io::Map(int fd, size_t length, int64_t offset) {
    std::lock_guard<std::mutex> guard(lock_);
    Camera& camera = cameras_.at(handles_.at(fd));
    // The offset decodes to a buffer index. The returned pointer points into that buffer's vector
    // and stays valid until a buffer request or the owner's close clears the buffers.
    const size_t index = static_cast<size_t>(offset / kOffsetStep);
    if (index >= camera.buffers.size() || length > camera.buffers[index].size()) {
        errno = EINVAL;
        return nullptr;
    }
    return camera.buffers[index].data();
}

// The memory belongs to the camera's buffers, so unmapping has nothing to release.
void FakeV4l2Io::Unmap(void*, size_t) {}

// Works like poll: it returns 1 once a filled buffer waits, 0 after the timeout and -1 for an
// unknown handle. The wait releases the mutex so PushFrame can run, and the predicate returns at
// once when a frame is already waiting.
int FakeV4l2Io::WaitReadable(int fd, int32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    auto handle = handles_.find(fd);
    if (handle == handles_.end()) {
        return -1;
    }
    Camera& camera = cameras_.at(handle->second);
    return frameReady_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&camera] { return !camera.filled.empty(); })
               ? 1
               : 0;
}

// Paths are relative to root(). Missing parent directories are created, and an existing file is
// overwritten.
void FakeSysfs::Write(const std::string& relative, const std::string& text) {
    const fs::path file = fs::path(root()) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Lays out a class/video4linux/videoN entry with its name and index files. Its device symlink
// leads to the given device directory, so walking up from the link reaches the device's identity
// files.
void FakeSysfs::LinkDevice(int number, const std::string& name, const std::string& deviceRelative) {
    const std::string node = "class/video4linux/video" + std::to_string(number);
    Write(node + "/name", name + "\n");
    Write(node + "/index", "0\n");
    fs::create_directory_symlink(fs::path(root()) / deviceRelative, fs::path(root()) / node / "device");
}

void FakeSysfs::AddUsbNode(int number, const std::string& name, const std::string& vendor, const std::string& product,
                           const std::string& interfaceNumber, const std::string& serial, const std::string& port) {
    // With port "1-1" and interface "00", the interface directory is
    // devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.00, which sits below the device holding
    // idVendor, idProduct and serial.
    const std::string device = "devices/pci0000:00/0000:00:14.0/usb1/" + port;
    Write(device + "/idVendor", vendor + "\n");
    Write(device + "/idProduct", product + "\n");
    // An empty serial leaves the serial file out, as for a device that reports none.
    if (!serial.empty()) {
        Write(device + "/serial", serial + "\n");
    }
    const std::string interface = device + "/" + port + ":1." + interfaceNumber;
    Write(interface + "/bInterfaceNumber", interfaceNumber + "\n");
    LinkDevice(number, name, interface);
}

// Writes fixed vendor, device, subsystem and revision files, identical for every PCI node. Only
// the slot directory differs between nodes.
void FakeSysfs::AddPciNode(int number, const std::string& name, const std::string& slot) {
    const std::string device = "devices/pci0000:00/" + slot;
    Write(device + "/vendor", "0x1131\n");
    Write(device + "/device", "0x7160\n");
    Write(device + "/subsystem_vendor", "0xe888\n");
    Write(device + "/subsystem_device", "0x12ab\n");
    Write(device + "/revision", "0x03\n");
    LinkDevice(number, name, device);
}

// The device directory holds nothing but an empty uevent file, so it carries no USB or PCI
// identity files.
void FakeSysfs::AddPlainNode(int number, const std::string& name) {
    const std::string device = "devices/virtual/platform/loop" + std::to_string(number);
    Write(device + "/uevent", "\n");
    LinkDevice(number, name, device);
}

}  // namespace KST
