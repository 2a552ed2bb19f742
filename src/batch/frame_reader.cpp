/*
 * Implements three FrameReader kinds: one decodes a list of image files in order, one reads a
 * video through cv::VideoCapture, and one hands out frames held in memory, repeated. Each Next
 * call returns the next frame that ToBgr can turn into 8-bit BGR. A frame that cannot be turned is
 * named in the base class's unreadable list and skipped, so a caller loops on Next until it
 * returns false and then reads Unreadable. The Open functions check the path and return a reader
 * only when it can start, while MemoryFrames always returns one.
 */
#include "batch/frame_reader.h"

#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "capture/virtual_devices.h"

namespace KST::Batch {
namespace {

namespace fs = std::filesystem;

// Any decoded picture as 8-bit BGR; false for what is none.
bool ToBgr(const cv::Mat& decoded, cv::Mat* out_image) {
    // Only 8-bit pictures pass. A 16-bit or float decode counts as unreadable; it is not rescaled.
    if (decoded.empty() || decoded.depth() != CV_8U) {
        return false;
    }
    switch (decoded.channels()) {
        case 1:
            cv::cvtColor(decoded, *out_image, cv::COLOR_GRAY2BGR);
            return true;
        case 3:
            *out_image = decoded;
            return true;
        case 4:
            cv::cvtColor(decoded, *out_image, cv::COLOR_BGRA2BGR);
            return true;
        default:
            return false;
    }
}

class ImageFolderReader : public FrameReader {
  public:
    explicit ImageFolderReader(std::vector<std::string> files) : files_(std::move(files)) {}

    bool Next(RecordedFrame* out_frame) override {
        // Files that fail to decode are passed over, so one call returns the next good picture, or
        // false once the list is spent.
        while (next_ < files_.size()) {
            const std::string& file = files_[next_++];
            cv::Mat decoded;
            try {
                decoded = cv::imread(file, cv::IMREAD_COLOR);
            } catch (const cv::Exception&) {
                decoded.release();  // a decoder that throws on a damaged file: the file is unreadable
            }
            if (!ToBgr(decoded, &out_frame->image)) {
                unreadable_.push_back(file);
                continue;
            }
            // next_ has already been advanced, so the index is the file's position in the list,
            // skipped files included: if file 2 fails, the next frame has index 3 and time 3.0.
            out_frame->index = static_cast<int32_t>(next_ - 1);
            out_frame->time = static_cast<double>(out_frame->index);
            out_frame->name = file;
            return true;
        }
        return false;
    }
    bool Continuous() const override { return false; }
    int32_t ExpectedCount() const override { return static_cast<int32_t>(files_.size()); }

  private:
    std::vector<std::string> files_;
    size_t next_ = 0;
};

class VideoFileReader : public FrameReader {
  public:
    VideoFileReader(cv::VideoCapture video, std::string path) : video_(std::move(video)), path_(std::move(path)) {
        const double fps = video_.get(cv::CAP_PROP_FPS);
        // A rate that is not finite or lies outside (0, 1000] falls back to 30, which keeps frame
        // times finite. With the fallback, frame 60 gets time 2.0 s.
        framesPerSecond_ = std::isfinite(fps) && fps > 0.0 && fps <= 1000.0 ? fps : 30.0;
        const double count = video_.get(cv::CAP_PROP_FRAME_COUNT);
        // Zero means unknown. Counts of 1e9 or more are also treated as unknown, which keeps the
        // cast within int32_t.
        expected_ = std::isfinite(count) && count > 0.0 && count < 1e9 ? static_cast<int32_t>(count) : 0;
    }

    bool Next(RecordedFrame* out_frame) override {
        cv::Mat decoded;
        while (video_.read(decoded)) {
            // The index advances before the decode is checked, so skipped frames still count and
            // later frames keep their place in the video.
            const int32_t index = index_++;
            if (!ToBgr(decoded, &out_frame->image)) {
                unreadable_.push_back(path_ + " frame " + std::to_string(index));
                continue;
            }
            out_frame->index = index;
            out_frame->time = index / framesPerSecond_;
            out_frame->name = path_ + " frame " + std::to_string(index);
            return true;
        }
        return false;
    }
    bool Continuous() const override { return true; }
    int32_t ExpectedCount() const override { return expected_; }

  private:
    cv::VideoCapture video_;
    std::string path_;
    double framesPerSecond_ = 30.0;
    int32_t expected_ = 0;
    int32_t index_ = 0;
};

class MemoryFrameReader : public FrameReader {
  public:
    MemoryFrameReader(std::vector<cv::Mat> frames, int32_t repeat, double framesPerSecond)
        : frames_(std::move(frames)), total_(static_cast<int32_t>(frames_.size()) * repeat), fps_(framesPerSecond) {}

    bool Next(RecordedFrame* out_frame) override {
        if (next_ >= total_) {
            return false;
        }
        out_frame->index = next_;
        out_frame->time = next_ / fps_;
        // Cycles through the list: with 3 frames and repeat 2, indices 0..5 return frames 0, 1, 2,
        // 0, 1, 2. The returned Mat shares the stored pixels.
        out_frame->image = frames_[static_cast<size_t>(next_) % frames_.size()];
        out_frame->name = "frame " + std::to_string(next_);
        ++next_;
        return true;
    }
    bool Continuous() const override { return true; }
    int32_t ExpectedCount() const override { return total_; }

  private:
    std::vector<cv::Mat> frames_;
    int32_t total_;
    double fps_;
    int32_t next_ = 0;
};

}  // namespace

bool OpenImageFolder(const std::string& folder, std::unique_ptr<FrameReader>* out_reader, std::string* out_error) {
    std::error_code error;
    // The error_code overload means a missing or unreachable path does not throw; it just reads as
    // not a folder.
    if (!fs::is_directory(folder, error)) {
        *out_error = folder + " is not a folder";
        return false;
    }
    std::vector<std::string> files = ImageFilesInFolder(folder);
    if (files.empty()) {
        *out_error = folder + " holds no pictures (png, jpg, jpeg, bmp, tif, tiff, webp, ppm, pgm, pnm)";
        return false;
    }
    *out_reader = std::make_unique<ImageFolderReader>(std::move(files));
    return true;
}

bool OpenVideoFile(const std::string& path, std::unique_ptr<FrameReader>* out_reader, std::string* out_error) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) {
        *out_error = path + " is not a file";
        return false;
    }
    // The file back-ends only: never a capture device or an image-sequence
    // pattern that the path happens to look like.
    for (int backend : {cv::CAP_FFMPEG, cv::CAP_OPENCV_MJPEG}) {
        cv::VideoCapture video;
        try {
            // Each back-end is tried in turn on a fresh capture; an open that fails or throws
            // moves on to the next.
            if (video.open(path, backend)) {
                *out_reader = std::make_unique<VideoFileReader>(std::move(video), path);
                return true;
            }
        } catch (const cv::Exception&) {
            // tried with the next back-end
        }
    }
    *out_error = path + " cannot be read as a video";
    return false;
}

std::unique_ptr<FrameReader> MemoryFrames(std::vector<cv::Mat> frames, int32_t repeat, double framesPerSecond) {
    // An empty list gets zero rounds, so total_ is 0, Next returns false at once, and the modulo
    // in Next never divides by zero.
    const int32_t rounds = frames.empty() ? 0 : repeat;
    return std::make_unique<MemoryFrameReader>(std::move(frames), rounds, framesPerSecond);
}

}  // namespace KST::Batch
