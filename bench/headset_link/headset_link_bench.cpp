// Throughput of the headset link's receive path, each against a baseline
// measured in the same run:
//  - a stream of frames with 200-byte payloads cut by FrameParser in 4096-byte
//    chunks (the link's receive size), against memcpy of the same bytes in the
//    same chunks: with the bytes already received into the parser's buffer
//    (the parser's own work), and with each chunk copied in first (the whole
//    path, the copy standing in for recv); and against a parser that copies
//    each frame out and erases it from the front of its buffer;
//  - pose text records read per second, against converting the same numbers
//    with strtof.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "headset_link/frame_format.h"
#include "headset_link/frame_parser.h"
#include "headset_link/pose_record.h"

namespace {

constexpr size_t kPayloadSize = 200;
constexpr size_t kChunkSize = 4096;
constexpr size_t kStreamBytes = 1 << 20;

std::vector<uint8_t> MakeStream() {
    std::vector<uint8_t> stream;
    // One 13-byte frame first: every later frame boundary then falls on an odd
    // offset and never on a chunk boundary, so the parser never finds its
    // buffer empty mid-stream (BM_FrameParserCut relies on that).
    const uint8_t one = 1;
    KST::AppendFrame(stream, 34, &one, 1);
    const std::vector<uint8_t> payload(kPayloadSize, 'p');
    while (stream.size() < kStreamBytes) {
        KST::AppendFrame(stream, 33, payload.data(), payload.size());
    }
    return stream;
}

void BM_MemcpyChunks(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream();
    std::vector<uint8_t> destination(stream.size());
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kChunkSize) {
            std::memcpy(destination.data() + at, stream.data() + at, std::min(kChunkSize, stream.size() - at));
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_MemcpyChunks);

// The link's receive path: each chunk written into the parser's buffer (by
// memcpy here, by recv in the link) and cut into frames, every frame taken.
void BM_FrameParserReceiveAndCut(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream();
    KST::FrameParser parser;
    size_t frames = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kChunkSize) {
            const size_t count = std::min(kChunkSize, stream.size() - at);
            std::memcpy(parser.ReceiveSpace(count), stream.data() + at, count);
            parser.Commit(count);
            KST::FrameView frame;
            while (parser.PopFrame(&frame)) {
                benchmark::DoNotOptimize(frame.payload[0]);
                ++frames;
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_FrameParserReceiveAndCut);

// The parser's own work: cutting frames from bytes the receive has already
// put in its buffer. The stream is written once before timing; since every
// frame is taken before the next pass, each pass finds the buffer empty and
// receives at the same place, where the bytes still lie.
void BM_FrameParserCut(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream();
    KST::FrameParser parser(stream.size());  // room for the whole stream at once
    uint8_t* const start = parser.ReceiveSpace(stream.size());
    std::memcpy(start, stream.data(), stream.size());
    size_t frames = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kChunkSize) {
            const size_t count = std::min(kChunkSize, stream.size() - at);
            if (parser.ReceiveSpace(count) != start + at) {
                state.SkipWithError("the parser did not receive in place");
                return;
            }
            parser.Commit(count);
            KST::FrameView frame;
            while (parser.PopFrame(&frame)) {
                benchmark::DoNotOptimize(frame.payload[0]);
                ++frames;
            }
        }
        if (parser.BufferedBytes() != 0 || parser.HasError()) {
            state.SkipWithError("the stream was not cut into whole frames");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_FrameParserCut);

// The straightforward alternative: every frame cut is copied into a record of
// its own and erased from the front of the buffer, moving the rest each time.
struct Frame {
    int32_t type = 0;
    std::vector<uint8_t> payload;
};

class EraseFrontParser {
  public:
    void Append(const uint8_t* data, size_t size) {
        buffer_.insert(buffer_.end(), data, data + size);
        while (buffer_.size() >= KST::kFrameHeaderSize) {
            const size_t length = KST::ReadLittleEndianU32(buffer_.data() + KST::kFrameLengthOffset);
            if (buffer_.size() < KST::kFrameHeaderSize + length) {
                return;
            }
            auto frame = std::make_shared<Frame>();
            frame->type = KST::ReadLittleEndianI32(buffer_.data() + KST::kFrameTypeOffset);
            frame->payload.assign(buffer_.begin() + KST::kFrameHeaderSize,
                                  buffer_.begin() + static_cast<long>(KST::kFrameHeaderSize + length));
            queue_.push_back(std::move(frame));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(KST::kFrameHeaderSize + length));
        }
    }
    std::deque<std::shared_ptr<Frame>>& Queue() { return queue_; }

  private:
    std::vector<uint8_t> buffer_;
    std::deque<std::shared_ptr<Frame>> queue_;
};

void BM_EraseFrontParserChunks(benchmark::State& state) {
    const std::vector<uint8_t> stream = MakeStream();
    EraseFrontParser parser;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kChunkSize) {
            parser.Append(stream.data() + at, std::min(kChunkSize, stream.size() - at));
            while (!parser.Queue().empty()) {
                benchmark::DoNotOptimize(parser.Queue().front());
                parser.Queue().pop_front();
            }
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_EraseFrontParserChunks);

KST::PoseRecordValues SampleValues() {
    KST::PoseRecordValues values;
    values.frame = 48213;
    values.time = 6021.4531f;
    values.head = {{0.0123f, 0.7071f, -0.0456f, 0.7054f}, {0.1523f, 1.6234f, -0.2871f}};
    values.leftHand = {{0.1123f, 0.2234f, 0.3345f, 0.9091f}, {-0.3012f, 1.1198f, -0.4421f}};
    values.rightHand = {{-0.0712f, 0.0312f, 0.9812f, 0.1734f}, {0.3121f, 1.2075f, -0.5238f}};
    values.raw = {{0.0f, 0.9998f, 0.0f, 0.0199f}, {0.0523f, 1.5981f, -0.0312f}};
    values.leftHandTracked = true;
    values.rightHandTracked = true;
    return values;
}

void BM_ReadPoseRecord(benchmark::State& state) {
    const std::string record = KST::WritePoseRecord(SampleValues());
    KST::HeadsetPoses poses;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KST::ReadPoseRecord(record.c_str(), poses));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ReadPoseRecord);

// The same 34 numbers as a bare list, converted one by one with strtof: the
// cost of the number conversions alone.
void BM_StrtofSameNumbers(benchmark::State& state) {
    const KST::PoseRecordValues v = SampleValues();
    std::string numbers = std::to_string(v.frame);
    for (const KST::Pose* pose : {&v.head, &v.leftHand, &v.rightHand, &v.raw}) {
        for (float value : {pose->position.x, pose->position.y, pose->position.z, pose->orientation.x,
                            pose->orientation.y, pose->orientation.z, pose->orientation.w}) {
            char text[32];
            std::snprintf(text, sizeof text, " %.9g", static_cast<double>(value));
            numbers += text;
        }
    }
    numbers += " 1 0 1 0";
    float values[40];
    for (auto _ : state) {
        const char* at = numbers.c_str();
        int count = 0;
        while (count < 40) {
            char* end = nullptr;
            const float value = std::strtof(at, &end);
            if (end == at) {
                break;
            }
            values[count++] = value;
            at = end;
        }
        if (count != 33) {
            state.SkipWithError("the number list did not convert");
            break;
        }
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StrtofSameNumbers);

}  // namespace

BENCHMARK_MAIN();
