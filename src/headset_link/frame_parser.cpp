#include "headset_link/frame_parser.h"

#include <algorithm>

#include "headset_link/frame_format.h"
#include "kernel/debug_print.h"

namespace KST {

void FrameParser::Append(const uint8_t* data, size_t size) {
    if (error_) {
        DebugPrint("Error detected. New data ignored");
        return;
    }
    if (data == nullptr || size == 0) {
        return;
    }
    // Bytes go through the buffer only while they belong to a frame that
    // began in an earlier chunk; whole frames are cut straight from the chunk.
    const size_t used = CompleteBufferedFrame(data, size);
    if (error_ || used == size) {
        return;
    }
    const size_t consumed = CutFrames(data + used, size - used);
    if (!error_) {
        buffer_.assign(data + used + consumed, data + size);
    }
}

size_t FrameParser::CompleteBufferedFrame(const uint8_t* data, size_t size) {
    if (buffer_.empty()) {
        return 0;
    }
    size_t used = 0;
    // Tops the buffer up towards `wanted` bytes; true once it holds them.
    auto take = [&](size_t wanted) {
        if (buffer_.size() >= wanted) {
            return true;
        }
        const size_t count = std::min(wanted - buffer_.size(), size - used);
        buffer_.insert(buffer_.end(), data + used, data + used + count);
        used += count;
        return buffer_.size() == wanted;
    };
    if (!take(kFrameHeaderSize)) {
        return used;
    }
    size_t frameSize = 0;
    if (!ReadHeader(buffer_.data(), &frameSize) || !take(frameSize)) {
        return used;
    }
    QueueFrame(buffer_.data(), frameSize);
    buffer_.clear();
    return used;
}

size_t FrameParser::CutFrames(const uint8_t* data, size_t size) {
    size_t at = 0;
    size_t frameSize = 0;
    while (size - at >= kFrameHeaderSize && ReadHeader(data + at, &frameSize) && size - at >= frameSize) {
        QueueFrame(data + at, frameSize);
        at += frameSize;
    }
    return at;
}

bool FrameParser::ReadHeader(const uint8_t* header, size_t* out_frameSize) {
    if (ReadLittleEndianU32(header) != kFrameProtocolIdentifier) {
        DebugPrint("Data error: protocolIdentifier mismatch");
        error_ = true;
        return false;
    }
    const int32_t length = ReadLittleEndianI32(header + kFrameLengthOffset);
    if (length < 0) {
        // A negative length cannot be honoured and leaves no way to find the
        // next frame boundary, so it ends the stream like a bad identifier.
        DebugPrint("Data error: negative frame length %d", length);
        error_ = true;
        return false;
    }
    *out_frameSize = kFrameHeaderSize + static_cast<size_t>(length);
    return true;
}

std::shared_ptr<Frame> FrameParser::TakeFrameRecord() {
    // The oldest record handed out is reused once every other holder has let
    // go of it, so a steady stream allocates nothing per frame.
    if (!handedOut_.empty() && handedOut_.front().use_count() == 1) {
        std::shared_ptr<Frame> frame = std::move(handedOut_.front());
        handedOut_.pop_front();
        return frame;
    }
    if (handedOut_.size() >= kMaxRecycledFrames) {
        handedOut_.pop_front();  // its holder keeps it; it is simply not reused
    }
    return std::make_shared<Frame>();
}

void FrameParser::QueueFrame(const uint8_t* frameStart, size_t frameSize) {
    std::shared_ptr<Frame> frame = TakeFrameRecord();
    frame->type = ReadLittleEndianI32(frameStart + kFrameTypeOffset);
    frame->payload.assign(frameStart + kFrameHeaderSize, frameStart + frameSize);
    if (frame->payload.capacity() <= kMaxRecycledPayload) {
        handedOut_.push_back(frame);
    }
    queue_.push_back(std::move(frame));
}

std::shared_ptr<Frame> FrameParser::PopFrame() {
    if (queue_.empty()) {
        return nullptr;
    }
    std::shared_ptr<Frame> frame = std::move(queue_.front());
    queue_.pop_front();
    return frame;
}

void FrameParser::Reset() {
    buffer_.clear();
    queue_.clear();
    handedOut_.clear();
    error_ = false;
}

}  // namespace KST
