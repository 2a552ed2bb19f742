#include "headset_link/frame_parser.h"

#include <cstring>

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
    buffer_.insert(buffer_.end(), data, data + size);
    CutFrames();
    DropConsumedBytes();
}

void FrameParser::CutFrames() {
    while (buffer_.size() - readOffset_ >= kFrameHeaderSize) {
        const uint8_t* header = buffer_.data() + readOffset_;
        if (ReadLittleEndianU32(header) != kFrameProtocolIdentifier) {
            DebugPrint("Data error: protocolIdentifier mismatch");
            error_ = true;
            return;
        }
        const int32_t length = ReadLittleEndianI32(header + kFrameLengthOffset);
        if (length < 0) {
            // A negative length cannot be honoured and leaves no way to find the
            // next frame boundary, so it ends the stream like a bad identifier.
            DebugPrint("Data error: negative frame length %d", length);
            error_ = true;
            return;
        }
        const size_t frameSize = kFrameHeaderSize + static_cast<size_t>(length);
        if (buffer_.size() - readOffset_ < frameSize) {
            return;
        }
        auto frame = std::make_shared<Frame>();
        frame->type = ReadLittleEndianI32(header + kFrameTypeOffset);
        frame->payload.assign(header + kFrameHeaderSize, header + frameSize);
        queue_.push_back(std::move(frame));
        readOffset_ += frameSize;
    }
}

void FrameParser::DropConsumedBytes() {
    if (readOffset_ == 0) {
        return;
    }
    const size_t remaining = buffer_.size() - readOffset_;
    if (remaining > 0) {
        std::memmove(buffer_.data(), buffer_.data() + readOffset_, remaining);
    }
    buffer_.resize(remaining);
    readOffset_ = 0;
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
    readOffset_ = 0;
    queue_.clear();
    error_ = false;
}

}  // namespace KST
