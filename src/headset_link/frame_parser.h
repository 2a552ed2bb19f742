#pragma once

// Cuts the headset link's byte stream into frames. Bytes arrive in chunks of
// any size; every frame whose last byte has arrived is queued, oldest first.
// A header with the wrong identifier (or a negative length) stops parsing for
// good: the owner resets the parser and closes the link.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace KST {

struct Frame {
    int32_t type = 0;
    std::vector<uint8_t> payload;
};

class FrameParser {
  public:
    // Adds received bytes and queues every frame they complete. Failures show
    // in HasError; while it is set, new bytes are dropped.
    void Append(const uint8_t* data, size_t size);

    bool HasFrames() const { return !queue_.empty(); }

    // The oldest queued frame, or an empty pointer when none is queued.
    std::shared_ptr<Frame> PopFrame();

    bool HasError() const { return error_; }

    // Drops buffered bytes and queued frames and clears the error flag.
    void Reset();

    // Bytes received but not yet cut into frames.
    size_t BufferedBytes() const { return buffer_.size() - readOffset_; }

  private:
    void CutFrames();
    void DropConsumedBytes();

    // Unparsed bytes live in buffer_[readOffset_, size). Frames are cut by
    // moving the offset; consumed bytes are dropped once per Append, so cutting
    // costs time in proportion to the bytes received, not bytes times frames.
    std::vector<uint8_t> buffer_;
    size_t readOffset_ = 0;
    std::deque<std::shared_ptr<Frame>> queue_;
    bool error_ = false;
};

}  // namespace KST
