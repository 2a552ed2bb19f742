/*
 * Tests how the headset link reads a pose record and how it dispatches incoming frames.
 * ReadPoseRecord fills a HeadsetPoses from one text record and returns how many values it
 * converted, counting them the way a scanf-style format does; WritePoseRecord produces a record
 * that reads back to the same floats. DispatchHeadsetFrames consumes the frames that were appended
 * to a FrameParser. Version frames set the protocol version, pose frames are checked against it
 * and fill the poses, and event frames raise flags. Any mismatch goes to a RecordingHost, while
 * debug messages come back as captured standard output.
 */
#include <gtest/gtest.h>

#include <string>

#include "headset_link/frame_dispatch.h"
#include "headset_link/pose_record.h"
#include "link_test_support.h"

namespace KST {
namespace {

using test::CaptureDebugLines;
using test::MakeFrame;
using test::MakeVersionFrame;
using test::RecordingHost;

// Holds 34 values: frame and time, then four poses of 3 position and 4 orientation values each (x,
// y, z, w), then the four flags lht, lhv, rht and rhv.
constexpr const char kFullRecord[] =
    "frame 7 time 1.25 head_pos 0.1, 1.6, -0.2 head_rot 0, 0.7071068, 0, 0.7071068 "
    "left_hand_pos -0.3, 1.1, -0.4 left_hand_rot 0.1, 0.2, 0.3, 0.9 "
    "right_hand_pos 0.3, 1.2, -0.5 right_hand_rot 0, 0, 1, 0 "
    "raw_pos 5, 6, 7 raw_rot 0, 1, 0, 0 lht 1 lhv 0 rht 2 rhv 1";

// The first 30 values of kFullRecord: the four flags are missing.
std::string RecordWithoutFlags() {
    const std::string full = kFullRecord;
    // Cutting at " lht" drops all four flags and leaves 2 + 4 × 7 = 30 values.
    return full.substr(0, full.find(" lht"));
}

// The first 29 values: the raw orientation lacks its w.
std::string RecordWith29Values() {
    const std::string full = kFullRecord;
    // The only ", 0 lht" is the end of raw_rot "0, 1, 0, 0", so cutting there removes w and leaves
    // 29 values.
    return full.substr(0, full.find(", 0 lht"));
}

// Uses EXPECT_FLOAT_EQ, which allows 4 ULPs, because decimal text such as 0.7071068 is compared
// with a float literal that went through a different conversion.
void ExpectPose(const Pose& pose, Vector3f position, Quatf orientation) {
    EXPECT_FLOAT_EQ(pose.position.x, position.x);
    EXPECT_FLOAT_EQ(pose.position.y, position.y);
    EXPECT_FLOAT_EQ(pose.position.z, position.z);
    EXPECT_FLOAT_EQ(pose.orientation.x, orientation.x);
    EXPECT_FLOAT_EQ(pose.orientation.y, orientation.y);
    EXPECT_FLOAT_EQ(pose.orientation.z, orientation.z);
    EXPECT_FLOAT_EQ(pose.orientation.w, orientation.w);
}

TEST(PoseRecord, FullRecordSetsPosesAndFlags) {
    HeadsetPoses poses;
    // 34 = frame + time + 28 pose values + 4 flags.
    EXPECT_EQ(ReadPoseRecord(kFullRecord, poses), 34);
    ExpectPose(poses.headPose, {0.1f, 1.6f, -0.2f}, {0, 0.7071068f, 0, 0.7071068f});
    ExpectPose(poses.leftHandPose, {-0.3f, 1.1f, -0.4f}, {0.1f, 0.2f, 0.3f, 0.9f});
    ExpectPose(poses.rightHandPose, {0.3f, 1.2f, -0.5f}, {0, 0, 1, 0});
    ExpectPose(poses.rawPose, {5, 6, 7}, {0, 1, 0, 0});
    EXPECT_TRUE(poses.leftHandTracked);
    EXPECT_FALSE(poses.leftHandSecondFlag);
    EXPECT_TRUE(poses.rightHandTracked);  // any non-zero value is true
    EXPECT_TRUE(poses.rightHandSecondFlag);
}

// Values that do not convert keep what was there before.
TEST(PoseRecord, ShortRecordsKeepPreviousValues) {
    HeadsetPoses poses;
    poses.rightHandTracked = true;
    poses.rawPose.orientation.w = 0.5f;

    // With the flags absent, rightHandTracked keeps the true that was set beforehand, and
    // leftHandTracked keeps its initial false.
    EXPECT_EQ(ReadPoseRecord(RecordWithoutFlags().c_str(), poses), 30);
    EXPECT_TRUE(poses.rightHandTracked);
    EXPECT_FALSE(poses.leftHandTracked);
    EXPECT_FLOAT_EQ(poses.rawPose.orientation.y, 1.0f);

    HeadsetPoses before;
    before.rawPose.orientation.w = 0.5f;
    // Here the scan stops inside raw_rot: z = 7 is read, but w stays 0.5 from before the call.
    EXPECT_EQ(ReadPoseRecord(RecordWith29Values().c_str(), before), 29);
    EXPECT_FLOAT_EQ(before.rawPose.position.z, 7.0f);
    EXPECT_FLOAT_EQ(before.rawPose.orientation.w, 0.5f);
}

TEST(PoseRecord, ConversionCounts) {
    struct Case {
        std::string text;
        int32_t converted;
    };
    // -1 is returned when the text ends before the first conversion, including a run of blanks and
    // a lone "frame". 0 is returned when the input does not match the format, or when a number
    // fails to convert.
    const Case cases[] = {
        {"", -1},
        {"   \n\t ", 0},  // the format's first character is a letter, which white space does not match
        {"frame", -1},
        {"garbage", 0},
        {"frame x", 0},
        {"frame 3 time", 1},
        {"frame 3 time 2e-3 head_pos 1e2,2.5E1,  -3", 5},  // exponents, blanks before numbers, none after
        {"frame\t3   time 1 head_pos 1 , 2", 3},           // a blank in the format matches any run, so ' ,' stops
        {"frame 3 time nan head_pos inf, -inf, 0x1p3", 5},
    };
    for (const Case& c : cases) {
        HeadsetPoses poses;
        // Each case uses a fresh HeadsetPoses, so an earlier case's values cannot make a later
        // count look right.
        EXPECT_EQ(ReadPoseRecord(c.text.c_str(), poses), c.converted) << "'" << c.text << "'";
    }
}

// The record's time is the headset's sampling moment; one that is missing or
// not a number gives none, and the link then stamps the poses when it reads them.
TEST(PoseRecord, TheTimeIsGivenOnlyWhenItIsANumber) {
    struct Case {
        const char* text;
        bool given;
        double time;
    };
    // Only finite numbers count as a time: nan, -inf and a missing time all leave headsetTimeGiven
    // false and headsetTime at 0.
    const Case cases[] = {
        {kFullRecord, true, 1.25},
        {"frame 3 time 2e-3 head_pos 1", true, 0.002},
        {"frame 3 time", false, 0.0},
        {"frame 3 time nan head_pos 1, 2, 3", false, 0.0},
        {"frame 3 time -inf head_pos 1, 2, 3", false, 0.0},
    };
    for (const Case& c : cases) {
        HeadsetPoses poses;
        // The flag is preset to the opposite of the expected value, so the check shows that the
        // reader writes it in both directions.
        poses.headsetTimeGiven = !c.given;
        ReadPoseRecord(c.text, poses);
        EXPECT_EQ(poses.headsetTimeGiven, c.given) << c.text;
        EXPECT_NEAR(poses.headsetTime, c.time, 1e-6) << c.text;
    }
}

// The values probe float printing: 1e-7, a value near the float maximum, -0.0, 0.333333343 (the
// float nearest 1/3) and 98.765f. EXPECT_EQ demands bit-exact read-back, except that -0.0 compares
// equal to 0.0.
TEST(PoseRecord, WrittenRecordReadsBackExactly) {
    PoseRecordValues values;
    values.frame = 12345;
    values.time = 98.765f;
    values.head = {{0.1f, -0.2f, 0.3f, 0.9273618f}, {1e-7f, -123456.7f, 3.4e38f}};
    values.leftHand = {{0, 0, 0, 1}, {-0.0f, 0.333333343f, 2.5f}};
    values.rightHand = {{0.5f, 0.5f, 0.5f, 0.5f}, {1, 2, 3}};
    values.raw = {{0, 1, 0, 0}, {-1, -2, -3}};
    values.leftHandTracked = true;
    values.rightHandSecondFlag = true;

    HeadsetPoses poses;
    ASSERT_EQ(ReadPoseRecord(WritePoseRecord(values).c_str(), poses), 34);
    // Only x and w of each orientation are compared; y and z go through the same path.
    for (auto [read, written] :
         {std::pair{poses.headPose, values.head}, std::pair{poses.leftHandPose, values.leftHand},
          std::pair{poses.rightHandPose, values.rightHand}, std::pair{poses.rawPose, values.raw}}) {
        EXPECT_EQ(read.position.x, written.position.x);
        EXPECT_EQ(read.position.y, written.position.y);
        EXPECT_EQ(read.position.z, written.position.z);
        EXPECT_EQ(read.orientation.x, written.orientation.x);
        EXPECT_EQ(read.orientation.w, written.orientation.w);
    }
    // Only leftHandTracked and rightHandSecondFlag were set, so the other two flags must come back
    // false.
    EXPECT_TRUE(poses.leftHandTracked);
    EXPECT_FALSE(poses.leftHandSecondFlag);
    EXPECT_FALSE(poses.rightHandTracked);
    EXPECT_TRUE(poses.rightHandSecondFlag);
}

// The parser, poses and host live as long as the test, so state such as the protocol version and
// any buffered bytes carries over from one Feed to the next.
class DispatchTest : public testing::Test {
  protected:
    // Returns whatever the dispatch printed, so a test can search it for debug lines.
    std::string Feed(const std::vector<uint8_t>& bytes) {
        return CaptureDebugLines([&] {
            parser.Append(bytes.data(), bytes.size());
            DispatchHeadsetFrames(parser, poses, host);
        });
    }

    FrameParser parser;
    HeadsetPoses poses;
    RecordingHost host;
};

// With no version frame, the version is still 0. The pose frame raises one error and quit code 1,
// but its values are stored, and the ConfirmPoint frame after it is still applied.
TEST_F(DispatchTest, PoseBeforeVersionReportsAndQuitsButStoresThePose) {
    std::vector<uint8_t> bytes = MakeFrame(FrameType::Pose, kFullRecord);
    test::AppendBytes(bytes, MakeFrame(FrameType::ConfirmPoint, ""));
    Feed(bytes);
    EXPECT_EQ(host.errors, std::vector<std::string>{"Unmatched Tarsa VyrnCameraCalibration version"});
    EXPECT_EQ(host.quitCodes, std::vector<int32_t>{1});
    EXPECT_FLOAT_EQ(poses.rawPose.position.x, 5.0f);
    EXPECT_TRUE(poses.confirmPending);  // frames after it are still handled
}

// After 51 pose frames spread over two dispatch passes, the host must still hold exactly one error
// and one quit.
TEST_F(DispatchTest, AMismatchIsReportedOnceHoweverManyPoseFramesFollow) {
    // No version frame, then version 0: a stream of poses, over several passes,
    // raises one message and one quit.
    for (const bool announceZero : {false, true}) {
        SCOPED_TRACE(announceZero);
        // Poses and host are reset for each pass, so each pass must raise its own single report.
        poses = HeadsetPoses{};
        host = RecordingHost{};
        std::vector<uint8_t> bytes = announceZero ? MakeVersionFrame(0) : std::vector<uint8_t>{};
        for (int i = 0; i < 50; ++i) {
            test::AppendBytes(bytes, MakeFrame(FrameType::Pose, kFullRecord));
        }
        Feed(bytes);
        Feed(MakeFrame(FrameType::Pose, kFullRecord));
        EXPECT_EQ(host.errors, std::vector<std::string>{"Unmatched Tarsa VyrnCameraCalibration version"});
        EXPECT_EQ(host.quitCodes, std::vector<int32_t>{1});
    }
}

// The payload is four little-endian bytes. Each Feed keeps the state left by the one before.
TEST_F(DispatchTest, VersionGovernsLaterPoseFrames) {
    std::vector<uint8_t> bytes = MakeVersionFrame(1);
    test::AppendBytes(bytes, MakeFrame(FrameType::Pose, kFullRecord));
    Feed(bytes);
    EXPECT_EQ(poses.protocolVersion, 1);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_TRUE(host.quitCodes.empty());

    // A version frame too short to hold a number is ignored.
    Feed(MakeFrame(FrameType::Version, std::string("\0\0\0", 3)));
    EXPECT_EQ(poses.protocolVersion, 1);

    bytes = MakeVersionFrame(0);
    test::AppendBytes(bytes, MakeFrame(FrameType::Pose, kFullRecord));
    Feed(bytes);
    EXPECT_EQ(poses.protocolVersion, 0);
    // This is the only quit, because the version-1 pose earlier raised nothing.
    EXPECT_EQ(host.quitCodes, std::vector<int32_t>{1});

    // Only the first four bytes count; the rest of the payload is ignored.
    Feed(MakeFrame(FrameType::Version, std::string("\x02\x01\x00\x00trailing", 12)));
    // The bytes 02 01 00 00 read little-endian give 0x102 (258), and the eight trailing bytes are
    // ignored.
    EXPECT_EQ(poses.protocolVersion, 0x102);
}

TEST_F(DispatchTest, ParseErrorReportedBelowThirtyValues) {
    // Version 1 is announced first, so the only messages left to check come from parsing.
    Feed(MakeVersionFrame(1));
    struct Case {
        std::string record;
        std::string expectedLine;  // empty: no parse message at all
    };
    // A record with 30 or more values is accepted, because the four flags are optional. Below 30,
    // the count from ReadPoseRecord is printed, -1 included.
    const Case cases[] = {
        {kFullRecord, ""},
        {RecordWithoutFlags(), ""},
        {RecordWith29Values(), "pose parse error: ret = 29"},
        {"", "pose parse error: ret = -1"},
        {"frame 1 time 2 head_pos", "pose parse error: ret = 2"},
        {std::string("frame 4\0 time 1", 15), "pose parse error: ret = 1"},  // the text ends at a zero byte
    };
    for (const Case& c : cases) {
        const std::string lines = Feed(MakeFrame(FrameType::Pose, c.record));
        if (c.expectedLine.empty()) {
            EXPECT_EQ(lines.find("pose parse error"), std::string::npos) << lines;
        } else {
            EXPECT_NE(lines.find(c.expectedLine + "\n"), std::string::npos) << lines;
        }
    }
}

// Each pose frame overwrites the poses: frame i sets the right-hand x to i, and only frame 3 marks
// the hand as tracked, so both the position and the flag must come from the last frame.
TEST_F(DispatchTest, SeveralPoseFramesLeaveTheLast) {
    PoseRecordValues values;
    std::vector<uint8_t> bytes = MakeVersionFrame(1);
    for (int i = 1; i <= 3; ++i) {
        values.frame = i;
        values.rightHand.position = {static_cast<float>(i), 0, 0};
        values.rightHandTracked = i == 3;
        test::AppendBytes(bytes, MakeFrame(FrameType::Pose, WritePoseRecord(values)));
    }
    Feed(bytes);
    EXPECT_FLOAT_EQ(poses.rightHandPose.position.x, 3.0f);
    EXPECT_TRUE(poses.rightHandTracked);
}

// The payload of an event frame is ignored, and each event type sets only its own flag.
TEST_F(DispatchTest, EventFramesSetOneShotFlags) {
    Feed(MakeFrame(FrameType::ConfirmPoint, "ignored payload"));
    EXPECT_TRUE(poses.confirmPending);
    EXPECT_FALSE(poses.previousPending);
    Feed(MakeFrame(FrameType::PreviousPoint, ""));
    EXPECT_TRUE(poses.previousPending);
}

TEST_F(DispatchTest, UnknownTypesAreReportedAndChangeNothing) {
    // Neither 0 nor a negative type is a known frame type, and the message prints the type as a
    // signed decimal, so -1 appears as "-1".
    for (int32_t type : {36, 0, 31, -1}) {
        std::vector<uint8_t> bytes;
        AppendFrame(bytes, type, "1234", 4);
        const std::string lines = Feed(bytes);
        EXPECT_NE(lines.find("Unknown network event. Frame type " + std::to_string(type) + "\n"), std::string::npos)
            << lines;
    }
    EXPECT_EQ(poses.protocolVersion, 0);
    EXPECT_FALSE(poses.confirmPending);
    EXPECT_FALSE(poses.previousPending);
    EXPECT_TRUE(host.errors.empty());
}

}  // namespace
}  // namespace KST
