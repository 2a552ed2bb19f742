#pragma once

// Recorded frames, one after another: the pictures of a folder or the frames
// of a video file. Frames that cannot be decoded are skipped and counted.

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace KST::Batch {

struct RecordedFrame {
    cv::Mat image;      // 8-bit BGR
    int32_t index = 0;  // position in the recording, from 0
    double time = 0.0;  // seconds from the first frame (a folder's pictures are a second apart)
    std::string name;   // the file, for messages
};

class FrameReader {
  public:
    virtual ~FrameReader() = default;
    // The next frame that decodes; false at the end.
    virtual bool Next(RecordedFrame* out_frame) = 0;
    // Whether consecutive frames are a moving camera's (a video) or separate pictures.
    virtual bool Continuous() const = 0;
    // Frames that would not decode, by name.
    const std::vector<std::string>& Unreadable() const { return unreadable_; }
    // How many frames there are, when known in advance (0 otherwise).
    virtual int32_t ExpectedCount() const { return 0; }

  protected:
    std::vector<std::string> unreadable_;
};

// The pictures of `folder`. False, with the reason, when it is no folder or holds no pictures.
bool OpenImageFolder(const std::string& folder, std::unique_ptr<FrameReader>* out_reader, std::string* out_error);

// The frames of a video file. False, with the reason, when it cannot be opened.
bool OpenVideoFile(const std::string& path, std::unique_ptr<FrameReader>* out_reader, std::string* out_error);

// Frames held in memory, handed out `repeat` times over (benchmarks and tests).
std::unique_ptr<FrameReader> MemoryFrames(std::vector<cv::Mat> frames, int32_t repeat, double framesPerSecond);

}  // namespace KST::Batch
