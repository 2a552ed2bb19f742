#include "sim/world/world.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/monotonic_clock.h"
#include "sim/world/control_command.h"
#include "sim/world/scenario_reader.h"
#include "temp_folder.h"

namespace KST {
namespace Sim {
namespace {

// Joins `times` copies of `piece`; zero times gives an empty string. The reserve matters for the
// deep-nesting inputs, where 100000 copies of "- " come to 200000 bytes that would otherwise be
// regrown many times.
std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(Scenario, DefaultDescribesTheDocumentedWorld) {
    WorldState state;
    std::string error;
    // ASSERT rather than EXPECT, so that the field checks below never run on a state the reader
    // refused half way.
    ASSERT_TRUE(ReadScenarioText(DefaultScenarioText(), &state, &error)) << error;
    EXPECT_EQ(state.camera.model, CameraModel::Pinhole);
    EXPECT_EQ(state.camera.width, 1280);
    EXPECT_EQ(state.camera.height, 720);
    EXPECT_DOUBLE_EQ(state.camera.framesPerSecond, 30.0);
    // Five coefficients is the pinhole layout; the fisheye model takes four, as the overlay and
    // refusal tests below show.
    EXPECT_EQ(state.camera.distortion.size(), 5u);
    EXPECT_EQ(state.board.type, BoardType::Chessboard);
    EXPECT_EQ(state.board.columns, 9);
    EXPECT_EQ(state.board.rows, 6);
    EXPECT_DOUBLE_EQ(state.board.squareSize, 0.025);
    EXPECT_TRUE(state.Get(Device::Head).connected);
    EXPECT_TRUE(state.Get(Device::LeftHand).connected);
    EXPECT_TRUE(state.Get(Device::RightHand).connected);
    EXPECT_TRUE(state.headsetWorn);
    EXPECT_FALSE(state.shouldQuit);
}

// The shipped file and the built-in copy must be the same world.
TEST(Scenario, ShippedFileMatchesBuiltInDefault) {
    WorldState fromFile;
    std::string error;
    // CT_DEFAULT_SCENARIO_FILE is a path that the build passes in, so this test reads the file
    // that actually ships rather than a copy kept in the test folder.
    ASSERT_TRUE(ReadScenarioFile(CT_DEFAULT_SCENARIO_FILE, &fromFile, &error)) << error;
    const WorldState builtIn = DefaultWorldState();
    // Only a few fields are compared, one from each of the camera size, the distortion list and
    // the board pose, as samples of the two sources agreeing.
    EXPECT_EQ(fromFile.camera.width, builtIn.camera.width);
    EXPECT_EQ(fromFile.camera.distortion, builtIn.camera.distortion);
    EXPECT_EQ(fromFile.board.pose.position.y, builtIn.board.pose.position.y);
}

TEST(Scenario, OverlayChangesOnlyNamedKeys) {
    // The text is read over a state that already holds the defaults, so any key the text leaves
    // out must keep its default value.
    WorldState state = DefaultWorldState();
    // In the seven pose numbers the fourth is w, and the next three are the position: the 2 in the
    // fourth place comes back as w = 1 after normalising. Button names are matched without regard
    // to case, so "y" is the same button as Y.
    const std::string text =
        "%YAML:1.0\n"
        "camera: { model: fisheye, distortion: [0.1, 0.01, 0.0, 0.0], fx: 500, noise: 6.5 }\n"
        "mount: { device: right, pose: [0, 0, 0, 2, 0.01, 0.02, 0.03] }\n"
        "devices: { object: { connected: 1, tracked: on, buttons: [A, y] } }\n"
        "headset_worn: 0\n";
    std::string error;
    ASSERT_TRUE(ReadScenarioText(text, &state, &error)) << error;
    EXPECT_EQ(state.camera.model, CameraModel::Fisheye);
    EXPECT_DOUBLE_EQ(state.camera.fx, 500.0);
    EXPECT_DOUBLE_EQ(state.camera.fy, 1000.0);  // kept from the default
    EXPECT_DOUBLE_EQ(state.camera.noiseSigma, 6.5);
    EXPECT_EQ(state.camera.width, 1280);
    EXPECT_EQ(state.mount.kind, MountKind::RightHand);
    EXPECT_FLOAT_EQ(state.mount.pose.orientation.w, 1.0f);  // normalised
    EXPECT_TRUE(state.Get(Device::TrackedObject).connected);
    EXPECT_TRUE(state.Get(Device::TrackedObject).tracked);
    EXPECT_EQ(state.Get(Device::TrackedObject).buttons, kButtonA | kButtonY);
    EXPECT_FALSE(state.headsetWorn);
}

// Scenarios are read only in a YAML subset that is checked before OpenCV's
// reader sees the text (that reader can loop for ever on malformed input).
// Everything the shipped scenarios use is inside it.
TEST(Scenario, SubsetAcceptsBlocksFlowsAndComments) {
    // Covers a CRLF ending on the first line, a "---" marker, full-line and blank lines, a
    // trailing comment after a key with no value, a quoted scalar, signed numbers, an empty flow
    // list, block "- " items, an indented comment, and a last line with no newline.
    const std::string text =
        "%YAML:1.0\r\n"
        "---\n"
        "# a comment\n"
        "\n"
        "camera:   # the camera\n"
        "  model: \"fisheye\"\n"
        "  distortion: [ 0.1, -0.01, 0, +0.0 ]\n"
        "devices:\n"
        "  left:  { connected: on, buttons: [] }\n"
        "  right:\n"
        "    buttons:\n"
        "      - A\n"
        "      - b\n"
        "    # indented comment\n"
        "headset_worn: 0";
    WorldState state = DefaultWorldState();
    std::string error;
    ASSERT_TRUE(ReadScenarioText(text, &state, &error)) << error;
    EXPECT_EQ(state.camera.model, CameraModel::Fisheye);
    // The list given replaces the default one entirely instead of merging into it, so four values
    // are left where the default had five.
    EXPECT_EQ(state.camera.distortion.size(), 4u);
    EXPECT_EQ(state.Get(Device::RightHand).buttons, kButtonA | kButtonB);
    EXPECT_FALSE(state.headsetWorn);
}

TEST(Scenario, OutsideTheSubsetIsRefusedWithTheLine) {
    struct Case {
        std::string text;
        const char* errorMentions;
    };
    // Each text breaks one rule: a missing or wrong header, a tab or non-ASCII byte, a second
    // "---", a key left with nothing under it (also at end of text), indentation that closes no
    // block, keys mixed with items, an unclosed or trailing flow, a comment after a value, no
    // space after ':', an anchor, an escaped quote, nine nested lists, and a bare CR inside a
    // line.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<opencv_storage><camera><width>640</width></camera></opencv_storage>\n",
         "line 1: a scenario starts with the line %YAML:1.0"},
        {"{ \"camera\": { \"width\": 640 } }\n", "line 1: a scenario starts"},
        {"%YAML 1.0\ncamera: {}\n", "line 1: a scenario starts"},
        {"%YAML:1.0\ncamera:\n\twidth: 640\n", "line 3: only printable ASCII"},
        {"%YAML:1.0\ncamera: { model: \"pin\xc3\xa9\" }\n", "line 2: only printable ASCII"},
        {"%YAML:1.0\n---\n---\n", "line 3: expected a space"},
        {"%YAML:1.0\ncamera:\nmount: {}\n", "line 3: a key ending in ':' needs deeper lines"},
        {"%YAML:1.0\ncamera:\n", "a key ending in ':' needs deeper lines"},
        {"%YAML:1.0\ncamera:\n    width: 1\n  height: 2\n", "line 4: indentation matches no open block"},
        {"%YAML:1.0\ncamera:\n  - 1\n  width: 2\n", "line 4: a block holds either keys or '- ' items"},
        {"%YAML:1.0\ncamera: { width: 1 \n", "line 2: expected ',' or '}'"},
        {"%YAML:1.0\ncamera: [1, 2] trailing\n", "line 2: unexpected text"},
        {"%YAML:1.0\ncamera:\n  model: pinhole  # or fisheye\n", "line 3: a comment after a value"},
        {"%YAML:1.0\ncamera:{}\n", "line 2: expected a space"},
        {"%YAML:1.0\ncamera: &anchor {}\n", "line 2: expected a value"},
        {"%YAML:1.0\ncamera: \"a\\\"b\"\n", "line 2: a quoted text"},
        {"%YAML:1.0\nboard: " + std::string(9, '[') + std::string(9, ']') + "\n", "line 2: lists nested too deeply"},
        {"%YAML:1.0\ncamera: 1\rwidth: 2\n", "line 2: a carriage return"},
    };
    for (const Case& c : cases) {
        WorldState state = DefaultWorldState();
        std::string error;
        EXPECT_FALSE(ReadScenarioText(c.text, &state, &error)) << c.text;
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << c.text << " gave: " << error;
        // rfind with start 0 can only match at position 0, so this checks that the message begins
        // with the prefix rather than merely contains it.
        EXPECT_EQ(error.rfind("malformed scenario: ", 0), 0u) << error;
    }
}

// Inputs on which OpenCV's YAML reader never returned, found by fuzzing the
// reader before the subset check existed. Each must now be refused at once
// (a hang fails the test by its time limit).
TEST(Scenario, InputsThatHungTheReaderAreRefused) {
    std::vector<std::filesystem::path> hangs;
    // CT_SCENARIO_CORPUS_DIR is a folder passed in by the build. Only files whose name begins with
    // "hang-" are taken from it, so any other corpus entries present there are ignored by this
    // test.
    for (const auto& entry : std::filesystem::directory_iterator(CT_SCENARIO_CORPUS_DIR)) {
        if (entry.path().filename().string().rfind("hang-", 0) == 0) {
            hangs.push_back(entry.path());
        }
    }
    // Guards against passing with nothing checked when the corpus folder is empty or its files
    // were renamed.
    ASSERT_FALSE(hangs.empty());
    for (const auto& path : hangs) {
        WorldState state = DefaultWorldState();
        std::string error;
        EXPECT_FALSE(ReadScenarioFile(path.string(), &state, &error)) << path;
        EXPECT_NE(error.find("malformed scenario"), std::string::npos) << path << " gave: " << error;
    }
}

TEST(Scenario, BadInputIsRefusedWithTheKeyAndLeavesStateAlone) {
    struct Case {
        const char* text;
        const char* errorMentions;
    };
    // These texts are all inside the subset but fail validation, so each error names the dotted
    // key at fault. Noise -1 and 65 are refused while 6.5 is accepted above; a zero quaternion, a
    // three-number pose, one board column and a fisheye list of five are refused. The empty
    // errorMentions matches any message at all.
    const Case cases[] = {
        {"%YAML:1.0\ncamera: { width: -5 }\n", "camera.width"},
        {"%YAML:1.0\ncamera: { fx: abc }\n", "camera.fx"},
        {"%YAML:1.0\ncamera: { model: fisheye, distortion: [0.1, 0.2, 0.3, 0.4, 0.5] }\n", "camera.distortion"},
        {"%YAML:1.0\ncamera: { model: spherical }\n", "camera.model"},
        {"%YAML:1.0\ncamera: { noise: -1 }\n", "camera.noise"},
        {"%YAML:1.0\ncamera: { noise: 65 }\n", "camera.noise"},
        {"%YAML:1.0\ncamera: 3\n", "camera"},
        {"%YAML:1.0\nmount: { pose: [0, 0, 0, 0, 1, 2, 3] }\n", "mount.pose"},
        {"%YAML:1.0\nmount: { pose: [0, 0, 1] }\n", "mount.pose"},
        {"%YAML:1.0\nboard: { columns: 1 }\n", "board.columns"},
        {"%YAML:1.0\ndevices: { left: { buttons: [Z] } }\n", "devices.left.buttons"},
        {"%YAML:1.0\ndevices: { right: { connected: 7 } }\n", "devices.right.connected"},
        {"%YAML:1.0\nheadset_worn: maybe\n", "headset_worn"},
        {"%YAML:1.0\ncamera: { width: [\n", "malformed"},
        {"not a scenario at all", ""},
        {"", "empty"},
    };
    for (const Case& c : cases) {
        WorldState state = DefaultWorldState();
        std::string error;
        EXPECT_FALSE(ReadScenarioText(c.text, &state, &error)) << c.text;
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << c.text << " gave: " << error;
        // The default width and the left hand's connected flag stand in as witnesses that a
        // refused read leaves the state exactly as it was before the call.
        EXPECT_EQ(state.camera.width, 1280) << c.text;
        EXPECT_TRUE(state.Get(Device::LeftHand).connected) << c.text;
    }
}

// OpenCV's reader crashes on zero bytes and has no size limit of its own.
TEST(Scenario, BinaryOrHugeInputIsRefusedBeforeParsing) {
    WorldState state = DefaultWorldState();
    std::string error;
    const char kText[] = "%YAML:1.0\ncamera:\0\0 { width: 1 }\n";
    // Built with an explicit length so the embedded zero bytes stay in the string; building it
    // from the char pointer alone would stop at the first zero. The minus one drops the array's
    // terminating zero.
    const std::string withZero(kText, sizeof kText - 1);
    EXPECT_FALSE(ReadScenarioText(withZero, &state, &error));
    EXPECT_NE(error.find("zero byte"), std::string::npos) << error;

    // Nesting deep enough to overflow OpenCV's recursive reader.
    const size_t depth = 100000;
    // The same depth is given in both forms: flow brackets, and block items where each "- " opens
    // a list one level deeper than the last.
    const std::string deepInputs[] = {
        "%YAML:1.0\ncamera: " + std::string(depth, '[') + std::string(depth, ']') + "\n",
        "%YAML:1.0\ncamera:\n" + Repeat("- ", depth) + "1\n",
    };
    for (const std::string& deep : deepInputs) {
        EXPECT_FALSE(ReadScenarioText(deep, &state, &error));
        EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
    }

    const testing::TempFolder folder("ct_world");
    const std::string path = folder.File("huge.yml");
    // 2 << 20 is 2 MiB of '#', which within the subset would be only a long comment, so refusing
    // this file can rest on its size alone. The limit is checked on the file path only, not on
    // text passed in directly.
    std::ofstream(path) << "%YAML:1.0\n" << std::string(2 << 20, '#') << "\n";
    EXPECT_FALSE(ReadScenarioFile(path, &state, &error));
    EXPECT_NE(error.find("larger than"), std::string::npos) << error;
}

TEST(Scenario, MissingFileNamesThePath) {
    WorldState state;
    std::string error;
    // The message must carry the path, so a user can see which file could not be opened.
    EXPECT_FALSE(ReadScenarioFile("/nonexistent/world.yml", &state, &error));
    EXPECT_NE(error.find("/nonexistent/world.yml"), std::string::npos);
}

// A FIFO named as the scenario is refused at once instead of waited on.
TEST(Scenario, AFifoIsRefused) {
    const testing::TempFolder folder("ct_world_fifo");
    const std::string path = folder.File("world.fifo");
    // Opening a FIFO for reading blocks until a writer appears, so a reader that only checked for
    // open failure would wait here for ever.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    WorldState state;
    std::string error;
    EXPECT_FALSE(ReadScenarioFile(path, &state, &error));
    EXPECT_EQ(error, path + ": it is a FIFO, not a regular file");
}

TEST(ControlCommand, ParsesEachVerb) {
    struct Case {
        const char* line;
        CommandKind kind;
    };
    // Whitespace is loose (leading, trailing and repeated spaces, and a trailing CR), and get and
    // motion take an optional final time. Pose numbers keep the scenario order, quaternion first
    // with w fourth and position last.
    const Case cases[] = {
        {"ping", CommandKind::Ping},
        {"get head", CommandKind::Get},
        {"get right 1234.5", CommandKind::Get},
        {"read left", CommandKind::Read},
        {"move right 0 0 0 1 0.5 1.25 -2", CommandKind::Move},
        {"press left X\r", CommandKind::Press},
        {"release right b", CommandKind::Release},
        {"board 1 0 0 0 -0.1 1.5 -0.6", CommandKind::ShowBoard},
        {"board hide", CommandKind::HideBoard},
        {"mount 0 0 0 1 0 0.05 0", CommandKind::Mount},
        {"track object off", CommandKind::Track},
        {"connect object on", CommandKind::Connect},
        {"  worn   0 ", CommandKind::Worn},
        {"quit", CommandKind::Quit},
        {"reset", CommandKind::Reset},
        {"motion right 0.2 0.1 0 1.5", CommandKind::Motion},
        {"motion right 0.2 0.1 0 1.5 1234.5", CommandKind::Motion},
        {"motion left off", CommandKind::Motion},
        {"board carry right 1 0 0 0 -0.1 0 -0.1", CommandKind::CarryBoard},
        {"backdrop green", CommandKind::Backdrop},
        {"frames 10 12.5", CommandKind::Frames},
    };
    for (const Case& c : cases) {
        ControlCommand command;
        std::string error;
        ASSERT_TRUE(ParseControlCommand(c.line, &command, &error)) << c.line << ": " << error;
        EXPECT_EQ(command.kind, c.kind) << c.line;
    }
    ControlCommand move;
    std::string error;
    // One line is parsed again to check that the fields are filled in as well, not only the kind:
    // the device and the last two position values.
    ASSERT_TRUE(ParseControlCommand("move right 0 0 0 1 0.5 1.25 -2", &move, &error));
    EXPECT_EQ(move.device, Device::RightHand);
    EXPECT_FLOAT_EQ(move.pose.position.y, 1.25f);
    EXPECT_FLOAT_EQ(move.pose.position.z, -2.0f);
}

TEST(ControlCommand, RefusesMalformedLines) {
    // Refused: wrong argument counts, an unknown device or verb, a zero quaternion, nan, a value
    // that overflows double, hex notation, an unknown button, a bad on/off word, extra words, a
    // zero or too-large motion, a bad or negative time, a span given in reverse or with one end
    // missing, and an unknown backdrop.
    const char* lines[] = {
        "",
        "fly head",
        "move head 0 0 0 1 0 0",
        "move head 0 0 0 1 0 0 1 9",
        "move hand 0 0 0 1 0 0 0",
        "move head 0 0 0 0 0 0 0",
        "move head 0 0 0 1 nan 0 0",
        "move head 0 0 0 1 1e400 0 0",
        "move head 0 0 0 1 0x10 0 0",
        "press right Q",
        "track head maybe",
        "quit now",
        "motion right 0.2 0.1 0",
        "motion right 0.2 0.1 0 0",
        "motion right 20 0 0 1",
        "motion right nan 0 0 1",
        "motion right 0.2 0.1 0 1 -5",
        "motion right 0.2 0.1 0 1 soon",
        "motion right 0.2 0.1 0 1 5 6",
        "board carry hand 1 0 0 0 0 0 0",
        "board carry right 1 0 0 0 0 0",
        "backdrop blue",
        "get right -1",
        "get right inf",
        "get right 1 2",
        "frames 10",
        "frames 12 10",
        "frames 10 nan",
        "frames -1 10",
    };
    for (const char* line : lines) {
        ControlCommand command;
        std::string error;
        EXPECT_FALSE(ParseControlCommand(line, &command, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    ControlCommand command;
    std::string error;
    // Trimmed, this line would be a valid "ping"; it is refused anyway, so the length limit is
    // applied to the raw line before any whitespace is stripped.
    EXPECT_FALSE(ParseControlCommand("ping" + std::string(kMaxCommandLength, ' '), &command, &error));
    EXPECT_EQ(error, "line too long");
}

// The frames the camera recorded, read back as the latencies they had: only
// those that landed in the span asked about, the oldest dropped once they are
// a minute older than the newest.
TEST(World, FramesCommandReportsTheLatencyTheFramesHad) {
    World world;
    // The reply is "ok", the frame count, then the mean, minimum and maximum latency in
    // milliseconds; a span holding no frames gives zeros.
    EXPECT_EQ(world.Execute("frames 0 100"), "ok 0 0.000 0.000 0.000");
    // Record takes two times in seconds, and the latency is the second minus the first. The span
    // asked about filters frames by that second, landing time.
    world.CameraFrames().Record(9.960, 10.000);   // 40 ms
    world.CameraFrames().Record(9.990, 10.033);   // 43 ms
    world.CameraFrames().Record(10.020, 10.066);  // 46 ms
    world.CameraFrames().Record(10.060, 10.100);  // 40 ms
    // Both ends of the span are inclusive, so all four frames count: (40 + 43 + 46 + 40) / 4 =
    // 42.25 ms, minimum 40, maximum 46.
    EXPECT_EQ(world.Execute("frames 10 10.1"), "ok 4 42.250 40.000 46.000");
    // Only the frames landed at 10.033 and 10.066 fall inside this span: (43 + 46) / 2 = 44.5 ms.
    EXPECT_EQ(world.Execute("frames 10.01 10.07"), "ok 2 44.500 43.000 46.000");
    EXPECT_EQ(world.Execute("frames 11 12"), "ok 0 0.000 0.000 0.000");
    EXPECT_EQ(world.Execute("frames 12 11").rfind("error: ", 0), 0u);

    // The newest frame now lands at 70.05 s, so frames landed before 10.05 s, a minute earlier,
    // are dropped; those at 10.066 and 10.100 stay, giving 46, 40 and the new 40, a mean of 42 ms.
    world.CameraFrames().Record(70.010, 70.050);
    EXPECT_EQ(world.Execute("frames 0 100"), "ok 3 42.000 40.000 46.000")
        << "those that landed before 10.05 s are gone";
    // The frame at 70.05 s is not a minute older than 80.05 s, yet the minimum 50 below shows it
    // is gone: the kMaxFrames cap pushed it out, oldest first.
    for (size_t i = 0; i < FrameLog::kMaxFrames + 5; ++i) {
        world.CameraFrames().Record(80.0, 80.05);
    }
    EXPECT_EQ(world.Execute("frames 0 100"), "ok " + std::to_string(FrameLog::kMaxFrames) + " 50.000 50.000 50.000");
}

TEST(World, PressAndReleaseBetweenReadsStillShowsAReleaseEdge) {
    World world;
    EXPECT_EQ(world.ReadButtons(Device::RightHand), 0u);
    world.SetButton(Device::RightHand, kButtonA, true);
    world.SetButton(Device::RightHand, kButtonA, false);
    // The press and release both happened between two reads, yet the read still reports A once, so
    // a short click is not lost; the following read then shows it released.
    EXPECT_EQ(world.ReadButtons(Device::RightHand), kButtonA);
    EXPECT_EQ(world.ReadButtons(Device::RightHand), 0u);
    // A button held across reads stays down.
    world.SetButton(Device::LeftHand, kButtonX, true);
    EXPECT_EQ(world.ReadButtons(Device::LeftHand), kButtonX);
    EXPECT_EQ(world.ReadButtons(Device::LeftHand), kButtonX);
}

TEST(World, TheReadQueryIsAnInputReadAndGetIsNot) {
    World world;
    world.SetButton(Device::RightHand, kButtonA, true);
    world.SetButton(Device::RightHand, kButtonA, false);
    // "get" shows what is held now and leaves the press for the next read.
    EXPECT_EQ(world.Execute("get right").substr(world.Execute("get right").rfind(' ') + 1), "0");
    const std::string first = world.Execute("read right");
    const std::string second = world.Execute("read right");
    EXPECT_EQ(first.substr(first.rfind(' ') + 1), std::to_string(kButtonA)) << first;
    EXPECT_EQ(second.substr(second.rfind(' ') + 1), "0") << second;
    // Apart from the buttons, both replies are the same word for word, so read differs from get
    // only in reporting and clearing the latched press.
    EXPECT_EQ(first.substr(0, first.rfind(' ')), second.substr(0, second.rfind(' ')));
}

TEST(World, CameraFollowsItsCarrier) {
    World world;
    // The carrier's offset puts the camera 0.1 m along the left controller's own +y. A null error
    // pointer is accepted by the loader.
    ASSERT_TRUE(world.LoadScenarioText("%YAML:1.0\nmount: { device: left, pose: [0, 0, 0, 1, 0, 0.1, 0] }\n", nullptr));
    // Pose is given orientation first and position second: here a quarter turn about z, placed at
    // (1, 2, 3).
    world.MoveDevice(Device::LeftHand, Pose{QuatFromAxisAngle({0, 0, 1}, float(M_PI / 2)), {1, 2, 3}});
    Pose camera;
    ASSERT_TRUE(CameraPoseInTracking(world.Snapshot(), &camera));
    // 0.1 m along the controller's +y, turned a quarter about z, is -x.
    EXPECT_NEAR(camera.position.x, 0.9f, 1e-5);
    EXPECT_NEAR(camera.position.y, 2.0f, 1e-5);
    world.SetConnected(Device::LeftHand, false);
    // A disconnected carrier has no pose to follow, so the camera has none either and the call
    // returns false.
    EXPECT_FALSE(CameraPoseInTracking(world.Snapshot(), &camera));
}

TEST(World, RemembersWhatItLookedLikeAMomentAgo) {
    World world;
    const double before = MonotonicSeconds();
    const Pose start = world.Snapshot().Get(Device::RightHand).pose;
    // The two 20 ms sleeps put `between` after the starting state was kept and before the move is
    // made.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double between = MonotonicSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    world.MoveDevice(Device::RightHand, Pose{{}, {0.5f, 1.0f, -1.0f}});
    EXPECT_FLOAT_EQ(world.StateAt(between).Get(Device::RightHand).pose.position.x, start.position.x);
    EXPECT_FLOAT_EQ(world.StateAt(MonotonicSeconds()).Get(Device::RightHand).pose.position.x, 0.5f);
    // Before the first state kept: the oldest one.
    EXPECT_FLOAT_EQ(world.StateAt(before - 100.0).Get(Device::RightHand).pose.position.x, start.position.x);
}

TEST(World, AMotionSwaysTheDeviceSmoothlyAndTheStateOfAnyMomentShowsIt) {
    World world;
    // The sway happens around this rest position: x 0, y 1, z -1.
    world.MoveDevice(Device::RightHand, Pose{{}, {0.0f, 1.0f, -1.0f}});
    // Amplitudes 0.2, 0.1 and 0.05 m for x, y and z, and a period of 2 s.
    EXPECT_EQ(world.Execute("motion right 0.2 0.1 0.05 2"), "ok");
    const double t0 = world.Snapshot().Get(Device::RightHand).motion.startTime;
    EXPECT_FALSE(world.Snapshot().Get(Device::RightHand).motion.active);  // resolved already
    // The angular rate is 2π / 2 = π. At t = 0.25 x is 0.2 · sin(π / 4) ≈ 0.1414; y and z use 1.37
    // and 0.71 times that rate with phases 0.6 and 1.1, so the path never repeats in a simple
    // loop.
    for (const double t : {0.25, 0.5, 1.3}) {
        const Vector3f p = world.StateAt(t0 + t).Get(Device::RightHand).pose.position;
        const double w = 2.0 * M_PI / 2.0;
        EXPECT_NEAR(p.x, 0.2 * std::sin(w * t), 1e-5) << t;
        EXPECT_NEAR(p.y, 1.0 + 0.1 * std::sin(1.37 * w * t + 0.6), 1e-5) << t;
        EXPECT_NEAR(p.z, -1.0 + 0.05 * std::sin(0.71 * w * t + 1.1), 1e-5) << t;
    }
    // The control socket tells where the device was at a given moment.
    char line[64];
    // Six decimals keep the time to the microsecond, well inside the 1e-5 tolerance used on the
    // position.
    std::snprintf(line, sizeof line, "get right %.6f", t0 + 0.25);
    float x = 0.0f;
    // The first four numbers of the reply are the quaternion and are skipped; the fifth is
    // position x.
    ASSERT_EQ(std::sscanf(world.Execute(line).c_str(), "ok %*f %*f %*f %*f %f", &x), 1);
    EXPECT_NEAR(x, 0.2 * std::sin(M_PI * 0.25), 1e-5);
    // Switching the motion off puts the device back at its rest pose, not wherever the sway
    // happened to have it at that moment.
    EXPECT_EQ(world.Execute("motion right off"), "ok");
    const Vector3f still = world.Snapshot().Get(Device::RightHand).pose.position;
    EXPECT_FLOAT_EQ(still.x, 0.0f);
    EXPECT_FLOAT_EQ(still.y, 1.0f);
}

// Two processes' worlds (here two worlds of one process) sway a device in
// step when given the same start, whenever each was told.
TEST(World, MotionsGivenOneStartTimeMoveInStep) {
    World early;
    World late;
    for (World* world : {&early, &late}) {
        world->MoveDevice(Device::RightHand, Pose{{}, {0.0f, 1.0f, -1.0f}});
    }
    // The shared start lies 0.4 s in the past, so both worlds are already well into the sway when
    // each is told about it.
    const double start = MonotonicSeconds() - 0.4;
    char line[96];
    std::snprintf(line, sizeof line, "motion right 0.2 0.1 0.05 1.5 %.6f", start);
    EXPECT_EQ(early.Execute(line), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Told 30 ms later, the second world still takes the given start time rather than the moment
    // it received the command, which the startTime check below shows.
    EXPECT_EQ(late.Execute(line), "ok");
    const double told = MonotonicSeconds();
    EXPECT_NEAR(late.Snapshot().Get(Device::RightHand).motion.startTime, start, 1e-6);
    for (const double t : {0.0, 0.45, 0.9}) {
        const double when = told + t;
        const Vector3f a = early.StateAt(when).Get(Device::RightHand).pose.position;
        const Vector3f b = late.StateAt(when).Get(Device::RightHand).pose.position;
        EXPECT_NEAR(a.x, b.x, 1e-6) << t;
        EXPECT_NEAR(a.y, b.y, 1e-6) << t;
        // Besides agreeing with each other, both follow the formula counted from the given start:
        // 0.2 · sin(2π / 1.5 · (when − start)).
        EXPECT_NEAR(a.x, 0.2 * std::sin(2.0 * M_PI / 1.5 * (when - start)), 1e-5) << t;
    }
}

TEST(World, ABoardCarriedByAControllerMovesWithIt) {
    World world;
    // Quaternion 1 0 0 0 and offset (-0.1, 0.05, -0.1) in the right controller's frame.
    EXPECT_EQ(world.Execute("board carry right 1 0 0 0 -0.1 0.05 -0.1"), "ok");
    world.MoveDevice(Device::RightHand, Pose{QuatFromAxisAngle({0, 1, 0}, float(M_PI)), {1, 2, 3}});
    const WorldState s = world.Snapshot();
    EXPECT_TRUE(s.board.visible);
    EXPECT_EQ(s.board.carrier, MountKind::Static);  // placed in tracking space
    // Half a turn about y turns (-0.1, 0.05, -0.1) into (0.1, 0.05, 0.1).
    EXPECT_NEAR(s.board.pose.position.x, 1.1f, 1e-5);
    EXPECT_NEAR(s.board.pose.position.y, 2.05f, 1e-5);
    EXPECT_NEAR(s.board.pose.position.z, 3.1f, 1e-5);
    // A board carried by a disconnected controller is hidden, as there is no pose to hang it from.
    world.SetConnected(Device::RightHand, false);
    EXPECT_FALSE(world.Snapshot().board.visible);

    World fromFile;
    ASSERT_TRUE(fromFile.LoadScenarioText(
        "%YAML:1.0\nboard: { carried_by: left, pose: [1, 0, 0, 0, 0, 0, -0.2] }\ncamera: { backdrop: green }\n",
        nullptr));
    const WorldState f = fromFile.Snapshot();
    EXPECT_NEAR(f.board.pose.position.x, f.Get(Device::LeftHand).pose.position.x, 1e-5);
    EXPECT_EQ(f.camera.backdrop, Backdrop::Green);
    // The backdrop command changes only the backdrop; it is checked here after the file set it
    // green.
    EXPECT_EQ(fromFile.Execute("backdrop grey"), "ok");
    EXPECT_EQ(fromFile.Snapshot().camera.backdrop, Backdrop::Grey);
}

TEST(World, ResetReturnsToTheLoadedScenario) {
    World world;
    // The loaded scenario, not the built-in default, becomes what reset returns to, so
    // headset_worn 0 must come back afterwards.
    ASSERT_TRUE(world.LoadScenarioText("%YAML:1.0\nheadset_worn: 0\n", nullptr));
    EXPECT_EQ(world.Execute("worn on"), "ok");
    EXPECT_EQ(world.Execute("quit"), "ok");
    EXPECT_EQ(world.Execute("board hide"), "ok");
    // The revision counter must rise on a reset, so anyone comparing revisions sees that the state
    // changed.
    const uint64_t before = world.Snapshot().revision;
    EXPECT_EQ(world.Execute("reset"), "ok");
    const WorldState s = world.Snapshot();
    EXPECT_FALSE(s.headsetWorn);
    EXPECT_FALSE(s.shouldQuit);
    EXPECT_TRUE(s.board.visible);
    EXPECT_GT(s.revision, before);
}

class ControlSocket : public ::testing::Test {
  protected:
    void TearDown() override { world_.StopControlServer(); }
    // Members are built in the order declared, and path_ is made from folder_, so folder_ must
    // stay declared first. In destruction world_ goes first, closing the socket before the folder
    // is removed.
    testing::TempFolder folder_{"ct_world"};
    std::string path_ = folder_.File("control.sock");
    World world_;
};

TEST_F(ControlSocket, CommandsChangeTheWorldAndQueriesReadIt) {
    std::string error;
    ASSERT_TRUE(world_.StartControlServer(path_, &error)) << error;
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    // Only the owner may read or write the socket file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string reply;
    ASSERT_TRUE(SendControlCommand(path_, "move right 0 0 0 1 0.5 1.25 -2", &reply, &error)) << error;
    EXPECT_EQ(reply, "ok");
    EXPECT_FLOAT_EQ(world_.Snapshot().Get(Device::RightHand).pose.position.x, 0.5f);

    ASSERT_TRUE(SendControlCommand(path_, "get right", &reply, &error));
    // The reply is the quaternion and the position as moved, then three more values ending in the
    // held buttons.
    EXPECT_EQ(reply, "ok 0 0 0 1 0.5 1.25 -2 1 1 0");

    // An unknown verb still gets a reply, so SendControlCommand succeeds and the error is carried
    // inside the reply text.
    ASSERT_TRUE(SendControlCommand(path_, "fly away", &reply, &error));
    EXPECT_EQ(reply.rfind("error: ", 0), 0u) << reply;

    // A line of 5000 characters is answered with an error, and the connection stays usable for a
    // reply to be read.
    ASSERT_TRUE(SendControlCommand(path_, std::string(5000, 'x'), &reply, &error));
    EXPECT_EQ(reply, "error: line too long");

    world_.StopControlServer();
    // Stopping the server removes the socket file as well as closing it, so a later ping cannot
    // connect.
    EXPECT_NE(stat(path_.c_str(), &st), 0) << "socket file left behind";
    EXPECT_FALSE(SendControlCommand(path_, "ping", &reply, &error));
}

// Runs ct_simctl with the given arguments; its exit status.
int RunSimctl(std::vector<std::string> args) {
    // The arguments are taken by value so data() yields the writable char* that argv needs; argv
    // must end with a null pointer.
    args.insert(args.begin(), CT_SIMCTL_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Returns -1 when the program cannot be started, and also when it ends by a signal instead of
    // exiting.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ControlSocket, SimctlSendsOneCommandAndReportsTheReply) {
    std::string error;
    ASSERT_TRUE(world_.StartControlServer(path_, &error)) << error;
    // The exit codes checked are 0 for an ok reply, 1 for an error reply, and 2 for an unreachable
    // socket or a missing command.
    EXPECT_EQ(RunSimctl({"-s", path_, "press", "right", "B"}), 0);
    EXPECT_EQ(world_.Snapshot().Get(Device::RightHand).buttons, uint32_t(kButtonB));
    EXPECT_EQ(RunSimctl({"-s", path_, "press", "right", "Q"}), 1);
    EXPECT_EQ(RunSimctl({"-s", path_ + ".none", "ping"}), 2);
    EXPECT_EQ(RunSimctl({"-s", path_}), 2);
}

TEST_F(ControlSocket, ReplacesAStaleSocketButNotOtherFiles) {
    std::string error;
    {
        World first;
        ASSERT_TRUE(first.StartControlServer(path_, &error)) << error;
        // A second server on a live socket must not steal it.
        EXPECT_FALSE(world_.StartControlServer(path_, &error));
        EXPECT_NE(error.find("in use"), std::string::npos) << error;
    }
    // A stale socket file, as a crashed process leaves it.
    {
        World crashed;
        ASSERT_TRUE(crashed.StartControlServer(path_, &error));
        // The extra hard link keeps the socket file's inode after the World's destructor removes
        // the path, leaving a socket with no listener.
        ASSERT_EQ(link(path_.c_str(), (path_ + ".keep").c_str()), 0);
    }
    // Renaming the link back puts a stale socket file at the path, as a crashed process would
    // leave it behind.
    ASSERT_EQ(rename((path_ + ".keep").c_str(), path_.c_str()), 0);
    ASSERT_TRUE(world_.StartControlServer(path_, &error)) << error;
    std::string reply;
    ASSERT_TRUE(SendControlCommand(path_, "ping", &reply, &error)) << error;
    EXPECT_EQ(reply, "ok");
    world_.StopControlServer();

    std::ofstream(path_) << "precious";
    // A regular file at the path is refused and never removed, which the content check below
    // shows.
    EXPECT_FALSE(world_.StartControlServer(path_, &error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    std::ifstream in(path_);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
}

}  // namespace
}  // namespace Sim
}  // namespace KST
