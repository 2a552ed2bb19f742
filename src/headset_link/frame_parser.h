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
    size_t BufferedBytes() const { return buffer_.size(); }

  private:
    // Moves bytes from the chunk into the buffer until the frame begun there
    // is complete (and queued) or the chunk runs out. Returns the bytes used.
    size_t CompleteBufferedFrame(const uint8_t* data, size_t size);

    // Queues every whole frame at the start of `data`; returns the bytes they
    // took. Stops at an incomplete frame or a corrupt header.
    size_t CutFrames(const uint8_t* data, size_t size);

    // Checks a header; false (with the error flag set) when it is corrupt.
    bool ReadHeader(const uint8_t* header, size_t* out_frameSize);

    void QueueFrame(const uint8_t* frameStart, size_t frameSize);
    std::shared_ptr<Frame> TakeFrameRecord();

    static constexpr size_t kMaxRecycledFrames = 64;
    static constexpr size_t kMaxRecycledPayload = 64 * 1024;

    // The start of a frame whose end has not arrived yet; empty at a frame
    // boundary. Each received byte is copied into it at most once, so cutting
    // costs time in proportion to the bytes received, however many frames
    // they hold.
    std::vector<uint8_t> buffer_;
    std::deque<std::shared_ptr<Frame>> queue_;
    // Records handed out recently, oldest first, for reuse.
    std::deque<std::shared_ptr<Frame>> handedOut_;
    bool error_ = false;
};

}  // namespace KST
