/*
 * Tests FrameParser, which cuts a byte stream arriving in arbitrary chunks into typed frames and
 * queues each as a FrameView (type, payload pointer, size) that PopFrame hands out in order. Bytes
 * come in either through Append or through ReceiveSpace followed by Commit, and a trailing
 * incomplete frame stays buffered until its last byte arrives. A bad header puts the parser into
 * an error state: frames already cut stay queued, and later data is reported and dropped until
 * Reset. Reset clears the queue, the partial bytes and the error.
 */
#include "headset_link/frame_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link_test_support.h"

namespace KST {
namespace {

using test::AppendBytes;
using test::CaptureDebugLines;
using test::CountOccurrences;
using test::MakeFrame;

// Holds its own copy of the payload, since a FrameView points into the parser's receive buffer,
// which later chunks reuse.
struct ExpectedFrame {
    int32_t type;
    std::string payload;
};

// Pops until PopFrame reports the queue empty, copying each frame in arrival order.
std::vector<ExpectedFrame> DrainFrames(FrameParser& parser) {
    std::vector<ExpectedFrame> frames;
    FrameView frame;
    while (parser.PopFrame(&frame)) {
        frames.push_back({frame.type, std::string(reinterpret_cast<const char*>(frame.payload), frame.size)});
    }
    return frames;
}

// The size is asserted first so that the loop never indexes past the end of the actual frames.
void ExpectFrames(const std::vector<ExpectedFrame>& actual, const std::vector<ExpectedFrame>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].type, expected[i].type) << "frame " << i;
        EXPECT_EQ(actual[i].payload, expected[i].payload) << "frame " << i;
    }
}

// Covers an empty payload, a one-byte payload, a 300-byte payload and a negative type; type is not
// validated, only the header's identifier and length are.
const std::vector<ExpectedFrame> kStreamFrames = {
    {33, "frame 1 time 0.5"}, {34, ""}, {35, "x"}, {77, std::string(300, 'p')}, {-5, "neg type"}};

std::vector<uint8_t> StreamBytes() {
    std::vector<uint8_t> bytes;
    for (const auto& f : kStreamFrames) {
        AppendFrame(bytes, f.type, f.payload.data(), f.payload.size());
    }
    return bytes;
}

// However the stream is cut into chunks, the same frames come out in order,
// and each frame is queued as soon as its last byte arrives.
TEST(FrameParser, AnyChunkingGivesTheSameFrames) {
    const std::vector<uint8_t> stream = StreamBytes();
    // Sizes 11, 12 and 13 split the stream just around the header, 1 splits it everywhere, and
    // stream.size() delivers it whole; the last chunk is cut short by the min.
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{11}, size_t{12}, size_t{13}, size_t{100}, stream.size()}) {
        FrameParser parser;
        std::vector<ExpectedFrame> frames;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            parser.Append(stream.data() + at, std::min(chunk, stream.size() - at));
            for (auto& f : DrainFrames(parser)) {
                frames.push_back(f);
            }
        }
        SCOPED_TRACE("chunk size " + std::to_string(chunk));
        ExpectFrames(frames, kStreamFrames);
        // Every byte belongs to a whole frame, so nothing may be left buffered at the end.
        EXPECT_EQ(parser.BufferedBytes(), 0u);
        EXPECT_FALSE(parser.HasError());
    }
}

TEST(FrameParser, TwoWholeFramesAndPartOfAThird) {
    const auto first = MakeFrame(FrameType::ConfirmPoint, "");
    const auto second = MakeFrame(FrameType::Pose, "abc");
    const auto third = MakeFrame(FrameType::PreviousPoint, "tail");
    std::vector<uint8_t> chunk;
    AppendBytes(chunk, first);
    AppendBytes(chunk, second);
    // Only five bytes of the third frame arrive, too few for a header, so they stay buffered
    // without producing a frame.
    chunk.insert(chunk.end(), third.begin(), third.begin() + 5);

    FrameParser parser;
    parser.Append(chunk.data(), chunk.size());
    ExpectFrames(DrainFrames(parser), {{34, ""}, {33, "abc"}});
    EXPECT_EQ(parser.BufferedBytes(), 5u);

    parser.Append(third.data() + 5, third.size() - 5);
    ExpectFrames(DrainFrames(parser), {{35, "tail"}});
    EXPECT_EQ(parser.BufferedBytes(), 0u);
}

TEST(FrameParser, FewerThanHeaderBytesNeverGiveFrameOrError) {
    // Eleven bytes that start with a wrong identifier: nothing is judged yet.
    const std::vector<uint8_t> bytes(11, 0xEE);
    FrameParser parser;
    // No debug line means no error was reported while the header was still incomplete.
    const std::string lines = CaptureDebugLines([&] { parser.Append(bytes.data(), bytes.size()); });
    EXPECT_EQ(lines, "");
    EXPECT_FALSE(parser.HasFrames());
    EXPECT_FALSE(parser.HasError());
}

// A corrupt header stops parsing: frames before it stay queued, nothing after
// it is read, and every later chunk is reported and dropped until Reset.
TEST(FrameParser, CorruptHeaderStopsParsing) {
    struct Case {
        const char* name;
        std::vector<uint8_t> badHeader;
        const char* message;
    };
    std::vector<uint8_t> wrongIdentifier;
    // Any identifier other than kFrameProtocolIdentifier makes the header corrupt.
    AppendFrameHeader(wrongIdentifier, 0x5283A76Cu, 33, 0);
    std::vector<uint8_t> negativeLength;
    AppendFrameHeader(negativeLength, kFrameProtocolIdentifier, 33, -1);
    std::vector<uint8_t> mostNegativeLength;
    // INT32_MIN must be reported as negative rather than wrap around to a large size.
    AppendFrameHeader(mostNegativeLength, kFrameProtocolIdentifier, 33, INT32_MIN);
    std::vector<uint8_t> justAboveLimit;
    // One byte over kMaxFramePayload, so 65537, the smallest rejected length.
    AppendFrameHeader(justAboveLimit, kFrameProtocolIdentifier, 33,
                      static_cast<int32_t>(FrameParser::kMaxFramePayload + 1));
    std::vector<uint8_t> largestLength;
    AppendFrameHeader(largestLength, kFrameProtocolIdentifier, 33, INT32_MAX);
    const Case cases[] = {
        {"wrong identifier", wrongIdentifier, "Data error: protocolIdentifier mismatch"},
        {"negative length", negativeLength, "Data error: negative frame length -1"},
        {"most negative length", mostNegativeLength, "Data error: negative frame length -2147483648"},
        {"length above the limit", justAboveLimit, "Data error: frame length 65537 above the limit of 65536"},
        {"largest length", largestLength, "Data error: frame length 2147483647 above the limit of 65536"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid frame, the bad header and another valid frame: only the first may come out,
        // since nothing past the bad header is read.
        std::vector<uint8_t> chunk = MakeFrame(FrameType::ConfirmPoint, "");
        AppendBytes(chunk, c.badHeader);
        AppendBytes(chunk, MakeFrame(FrameType::PreviousPoint, ""));

        FrameParser parser;
        std::string lines = CaptureDebugLines([&] { parser.Append(chunk.data(), chunk.size()); });
        EXPECT_EQ(CountOccurrences(lines, c.message), 1u) << lines;
        EXPECT_TRUE(parser.HasError());
        ExpectFrames(DrainFrames(parser), {{34, ""}});

        const auto later = MakeFrame(FrameType::ConfirmPoint, "");
        lines = CaptureDebugLines([&] {
            parser.Append(later.data(), later.size());
            parser.Append(later.data(), later.size());
        });
        // Each Append after the error logs once and discards its bytes, so two Appends give two
        // lines and no frames.
        EXPECT_EQ(CountOccurrences(lines, "Error detected. New data ignored"), 2u) << lines;
        EXPECT_FALSE(parser.HasFrames());

        // After Reset, the same frame that was dropped before parses normally again.
        parser.Reset();
        EXPECT_FALSE(parser.HasError());
        EXPECT_EQ(parser.BufferedBytes(), 0u);
        parser.Append(later.data(), later.size());
        ExpectFrames(DrainFrames(parser), {{34, ""}});
    }
}

TEST(FrameParser, ResetDropsQueuedFramesAndPartialBytes) {
    std::vector<uint8_t> chunk = MakeFrame(FrameType::ConfirmPoint, "");
    const auto partial = MakeFrame(FrameType::Pose, "0123456789");
    // Leaves a second frame unfinished, so Reset has to drop both a queued frame and buffered
    // partial bytes.
    chunk.insert(chunk.end(), partial.begin(), partial.begin() + 15);
    FrameParser parser;
    parser.Append(chunk.data(), chunk.size());
    ASSERT_TRUE(parser.HasFrames());
    parser.Reset();
    EXPECT_FALSE(parser.HasFrames());
    FrameView frame;
    EXPECT_FALSE(parser.PopFrame(&frame));
    EXPECT_EQ(parser.BufferedBytes(), 0u);
}

// Frames are read where the receive put them, and a stream longer than the
// buffer keeps reusing it rather than growing it.
TEST(FrameParser, FramesAreViewsIntoTheReceivedBytes) {
    std::vector<uint8_t> stream;
    // Twenty thousand frames add up to far more bytes than the capacity, so the parser has to
    // reuse its buffer to get through them.
    for (int i = 0; i < 20000; ++i) {
        AppendBytes(stream, MakeFrame(FrameType::Pose, "pose " + std::to_string(i)));
    }
    constexpr size_t kChunk = 100;
    FrameParser parser;
    int next = 0;
    size_t mostHeld = 0;
    for (size_t at = 0; at < stream.size(); at += kChunk) {
        const size_t count = std::min(kChunk, stream.size() - at);
        // ReceiveSpace gives room for count bytes inside the parser's own buffer; the bytes are
        // parsed only once Commit(count) is called.
        uint8_t* space = parser.ReceiveSpace(count);
        std::copy(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + count), space);
        parser.Commit(count);
        mostHeld = std::max(mostHeld, parser.HeldBytes());
        FrameView frame;
        while (parser.PopFrame(&frame)) {
            // A frame the chunk completed ends inside the space just written.
            EXPECT_GT(frame.payload + frame.size, space);
            EXPECT_LE(frame.payload + frame.size, space + count);
            ASSERT_EQ(std::string(reinterpret_cast<const char*>(frame.payload), frame.size),
                      "pose " + std::to_string(next));
            ++next;
        }
    }
    EXPECT_EQ(next, 20000);
    EXPECT_GT(stream.size(), parser.Capacity());
    // Capacity is the default receive limit plus room for one maximal frame, and HeldBytes never
    // exceeds it.
    EXPECT_EQ(parser.Capacity(), FrameParser::kDefaultReceiveLimit + FrameParser::kMaxFrameSize);
    EXPECT_LE(mostHeld, parser.Capacity());
}

// The length limit itself is accepted: a frame of exactly the largest
// payload arrives whole.
TEST(FrameParser, LargestAllowedFrameIsCut) {
    const std::string payload(FrameParser::kMaxFramePayload, 'q');
    const auto bytes = MakeFrame(FrameType::Pose, payload);
    FrameParser parser;
    // The 65536-byte payload plus its header is sent in 4096-byte pieces, so the frame spans 17
    // Appends and is cut only on the last one.
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        parser.Append(bytes.data() + at, std::min<size_t>(4096, bytes.size() - at));
    }
    EXPECT_FALSE(parser.HasError());
    ExpectFrames(DrainFrames(parser), {{33, payload}});
}

}  // namespace
}  // namespace KST
