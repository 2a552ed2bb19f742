#include "headset_link/frame_parser.h"

#include <algorithm>
#include <cstring>

#include "headset_link/frame_format.h"
#include "kernel/debug_print.h"

namespace KST {

uint8_t* FrameParser::ReceiveSpace(size_t wanted) {
    if (next_ == queue_.size()) {
        // Nobody can hold a view any more: the buffer may move.
        queue_.clear();
        next_ = 0;
        Compact(wanted);
    }
    if (buffer_.size() - end_ < wanted) {
        buffer_.resize(std::max({end_ + wanted, buffer_.size() * 2, kInitialCapacity}));
    }
    return buffer_.data() + end_;
}

void FrameParser::Compact(size_t wanted) {
    if (cut_ == end_) {
        cut_ = end_ = 0;  // nothing unfinished: start over at the front
        return;
    }
    if (cut_ == 0 || buffer_.size() - end_ >= wanted) {
        return;
    }
    std::memmove(buffer_.data(), buffer_.data() + cut_, end_ - cut_);
    end_ -= cut_;
    cut_ = 0;
}

void FrameParser::Commit(size_t count) {
    if (error_) {
        DebugPrint("Error detected. New data ignored");
        return;
    }
    if (count == 0) {
        return;
    }
    end_ = std::min(end_ + count, buffer_.size());
    CutFrames();
}

void FrameParser::Append(const uint8_t* data, size_t size) {
    if (error_) {
        DebugPrint("Error detected. New data ignored");
        return;
    }
    if (data == nullptr || size == 0) {
        return;
    }
    std::memcpy(ReceiveSpace(size), data, size);
    Commit(size);
}

void FrameParser::CutFrames() {
    size_t frameSize = 0;
    while (end_ - cut_ >= kFrameHeaderSize && ReadHeader(buffer_.data() + cut_, &frameSize) &&
           end_ - cut_ >= frameSize) {
        const uint8_t* frame = buffer_.data() + cut_;
        queue_.push_back({ReadLittleEndianI32(frame + kFrameTypeOffset), cut_ + kFrameHeaderSize,
                          frameSize - kFrameHeaderSize});
        cut_ += frameSize;
    }
}

bool FrameParser::ReadHeader(const uint8_t* header, size_t* out_frameSize) {
    if (ReadLittleEndianU32(header) != kFrameProtocolIdentifier) {
        DebugPrint("Data error: protocolIdentifier mismatch");
        error_ = true;
        return false;
    }
    const int32_t length = ReadLittleEndianI32(header + kFrameLengthOffset);
    // Neither a negative length nor one above the limit can be honoured, and
    // neither leaves a way to find the next frame boundary, so both end the
    // stream like a bad identifier.
    if (length < 0) {
        DebugPrint("Data error: negative frame length %d", length);
        error_ = true;
        return false;
    }
    if (static_cast<size_t>(length) > kMaxFramePayload) {
        DebugPrint("Data error: frame length %d above the limit of %zu", length, kMaxFramePayload);
        error_ = true;
        return false;
    }
    *out_frameSize = kFrameHeaderSize + static_cast<size_t>(length);
    return true;
}

bool FrameParser::PopFrame(FrameView* out_frame) {
    if (next_ == queue_.size()) {
        return false;
    }
    const QueuedFrame& queued = queue_[next_++];
    out_frame->type = queued.type;
    out_frame->payload = buffer_.data() + queued.offset;
    out_frame->size = queued.size;
    return true;
}

void FrameParser::Reset() {
    cut_ = end_ = 0;
    queue_.clear();
    next_ = 0;
    error_ = false;
}

}  // namespace KST
