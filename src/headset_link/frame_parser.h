#pragma once

// Cuts the headset link's byte stream into frames. The link receives straight
// into the parser's buffer (ReceiveSpace, then Commit), and every frame whose
// last byte has arrived is queued, oldest first, as a view into that buffer:
// no frame is copied and nothing is allocated per frame.
//
// A header with the wrong identifier, a negative length or a length above
// kMaxFramePayload stops parsing for good: the owner resets the parser and
// closes the link.
//
// The buffer is allocated once and never grows: it holds the receive limit
// given at construction plus one frame. When it is full of queued frames the
// owner takes them before it receives more, so a peer, however fast or however
// it cuts its frames, cannot make the parser hold more.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "headset_link/frame_format.h"

namespace KST {

// A queued frame as it lies in the parser's buffer. Valid until bytes are next
// added (ReceiveSpace, Append) or the parser is reset.
struct FrameView {
    int32_t type = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

class FrameParser {
  public:
    // The largest payload a peer may announce. The biggest frame the service
    // sends is a pose record of under 1 KiB of text; 64 KiB leaves ample room
    // for growth of the record while a peer can make the link hold at most
    // this much of one frame (a length of up to 2 GiB would otherwise be
    // buffered byte by byte until the frame completes).
    static constexpr size_t kMaxFramePayload = 64 * 1024;
    static constexpr size_t kMaxFrameSize = kFrameHeaderSize + kMaxFramePayload;
    static constexpr size_t kDefaultReceiveLimit = 256 * 1024;

    // `receiveLimit`: the most bytes the owner receives at once. The buffer
    // holds that plus one frame.
    explicit FrameParser(size_t receiveLimit = kDefaultReceiveLimit);

    // Room for `wanted` bytes at the end of the buffer. The caller writes
    // received bytes there and passes their count to Commit. Views handed out
    // earlier are invalid afterwards. Null when the room is not there while
    // frames are queued: the caller takes them and asks again (with every
    // frame taken, there is room for up to the receive limit).
    uint8_t* ReceiveSpace(size_t wanted);

    // Takes in `count` bytes just written to ReceiveSpace and queues every
    // frame they complete. Failures show in HasError; while it is set, new
    // bytes are dropped.
    void Commit(size_t count);

    // ReceiveSpace, a copy of the bytes, and Commit: for callers whose bytes
    // are already somewhere else. Bytes that find no room set the error flag.
    void Append(const uint8_t* data, size_t size);

    bool HasFrames() const { return taken_ < cut_; }

    // Takes the oldest queued frame; false when none is queued.
    bool PopFrame(FrameView* out_frame) {
        if (taken_ == cut_) {
            return false;
        }
        // The header was checked when the frame was cut.
        const uint8_t* const header = buffer_.data() + taken_;
        out_frame->type = ReadLittleEndianI32(header + kFrameTypeOffset);
        out_frame->payload = header + kFrameHeaderSize;
        out_frame->size = ReadLittleEndianU32(header + kFrameLengthOffset);
        taken_ += kFrameHeaderSize + out_frame->size;
        return true;
    }

    bool HasError() const { return error_; }

    // Drops buffered bytes and queued frames and clears the error flag.
    void Reset();

    // Bytes received but not yet cut into frames.
    size_t BufferedBytes() const { return end_ - cut_; }

    // Bytes the buffer holds, queued frames included.
    size_t HeldBytes() const { return end_; }

    // The buffer's fixed size: the memory the link keeps for received data.
    size_t Capacity() const { return buffer_.size(); }

  private:
    // Moves cut_ past every whole frame; stops at an incomplete frame or a
    // corrupt header.
    void CutFrames();

    // Sets the error flag and says what is wrong with the header.
    __attribute__((cold, noinline)) void ReportCorruptHeader(const uint8_t* header);

    // Moves the bytes of an incomplete frame to the front of the buffer, once
    // every queued frame has been taken and `wanted` bytes find no room.
    void Compact(size_t wanted);

    // Received bytes: [0, taken_) are frames handed out, [taken_, cut_) whole
    // frames with checked headers, queued in place, [cut_, end_) the start of
    // a frame whose end has not arrived yet, and the rest room for the next
    // receive. Bytes are written once, by the receive; only the unfinished
    // frame at the end is ever moved, to the front, once the frames before it
    // have been taken and the room behind it runs out.
    std::vector<uint8_t> buffer_;
    size_t taken_ = 0;
    size_t cut_ = 0;
    size_t end_ = 0;
    bool error_ = false;
};

}  // namespace KST
