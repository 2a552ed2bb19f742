// Feeds arbitrary bytes to the frame parser and the frame dispatcher the way
// the link's poll does: in chunks, dispatching after each chunk and resetting
// after an error, stamping the newest poses with the pose clock. The first
// byte picks the chunk size.
#include <cstddef>
#include <cstdint>

#include "headset_link/frame_dispatch.h"
#include "headset_link/frame_parser.h"
#include "headset_link/headset_poses.h"
#include "headset_link/pose_clock.h"

namespace {

class CountingHost : public KST::HeadsetLinkHost {
  public:
    void ReportError(const char*) override { ++reports; }
    void Quit(int32_t) override { ++quits; }
    int reports = 0;
    int quits = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t chunkSize = static_cast<size_t>(data[0]) + 1;
    ++data;
    --size;

    // One parser for the whole run, reset per input: its buffer is allocated
    // once, as in the link.
    static KST::FrameParser parser;
    parser.Reset();
    KST::HeadsetPoses poses;
    KST::PoseClock clock;
    CountingHost host;
    double readTime = 1000.0;
    for (size_t at = 0; at < size; at += chunkSize) {
        const size_t count = size - at < chunkSize ? size - at : chunkSize;
        parser.Append(data + at, count);
        const uint64_t posesBefore = poses.poseFrames;
        KST::DispatchHeadsetFrames(parser, poses, host);
        readTime += 0.01;
        if (poses.poseFrames != posesBefore && poses.headsetTimeGiven &&
            !(clock.Stamp(poses.headsetTime, readTime) <= readTime)) {
            __builtin_trap();  // a pose is never stamped after it was read
        }
        if (parser.HasError()) {
            parser.Reset();
        }
    }
    if (host.reports != host.quits) {
        __builtin_trap();  // every version report comes with its quit
    }
    return 0;
}
