#include "headset_link/frame_parser.h"

#include <algorithm>
#include <cstring>

#include "headset_link/frame_format.h"
#include "kernel/debug_print.h"

namespace KST {

FrameParser::FrameParser(size_t receiveLimit) : buffer_(receiveLimit + kMaxFrameSize) {}

uint8_t* FrameParser::ReceiveSpace(size_t wanted) {
    if (taken_ == cut_) {
        // Every frame was taken, and views last only until now: the buffer may move.
        Compact(wanted);
    }
    if (buffer_.size() - end_ < wanted) {
        return nullptr;
    }
    return buffer_.data() + end_;
}

void FrameParser::Compact(size_t wanted) {
    if (cut_ == end_) {
        taken_ = cut_ = end_ = 0;  // nothing unfinished: start over at the front
        return;
    }
    if (cut_ == 0 || buffer_.size() - end_ >= wanted) {
        return;
    }
    // To the front: the whole receive limit is then free behind the
    // unfinished frame, which is shorter than one frame.
    std::memmove(buffer_.data(), buffer_.data() + cut_, end_ - cut_);
    end_ -= cut_;
    taken_ = cut_ = 0;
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
    uint8_t* const space = ReceiveSpace(size);
    if (space == nullptr) {
        error_ = true;
        DebugPrint("Data error: %zu bytes find no room; frames were not taken", size);
        return;
    }
    std::memcpy(space, data, size);
    Commit(size);
}

void FrameParser::CutFrames() {
    // Frames stay queued where they lie: cutting only checks each header and
    // steps over the frame.
    const uint8_t* const data = buffer_.data();
    const size_t end = end_;
    size_t at = cut_;
    while (end - at >= kFrameHeaderSize) {
        const uint8_t* const header = data + at;
        const uint32_t length = ReadLittleEndianU32(header + kFrameLengthOffset);
        // One test covers a negative length too: as unsigned it is above the limit.
        if (ReadLittleEndianU32(header) != kFrameProtocolIdentifier || length > kMaxFramePayload) {
            ReportCorruptHeader(header);
            break;
        }
        const size_t frameSize = kFrameHeaderSize + length;
        if (end - at < frameSize) {
            break;
        }
        at += frameSize;
    }
    cut_ = at;
}

void FrameParser::ReportCorruptHeader(const uint8_t* header) {
    // None of these can be honoured, and none leaves a way to find the next
    // frame boundary, so each ends the stream.
    error_ = true;
    if (ReadLittleEndianU32(header) != kFrameProtocolIdentifier) {
        DebugPrint("Data error: protocolIdentifier mismatch");
        return;
    }
    const int32_t length = ReadLittleEndianI32(header + kFrameLengthOffset);
    if (length < 0) {
        DebugPrint("Data error: negative frame length %d", length);
    } else {
        DebugPrint("Data error: frame length %d above the limit of %zu", length, kMaxFramePayload);
    }
}

void FrameParser::Reset() {
    taken_ = cut_ = end_ = 0;
    error_ = false;
}

}  // namespace KST
