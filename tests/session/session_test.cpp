// A calibration's session as the window keeps it, and `calibrate session:DIR`
// solving it again: the same settings give the same result, another lens
// model a new one, and a damaged session a clear message.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <random>

#include "batch/calibrate_command.h"
#include "batch/session_result.h"
#include "calibration/intrinsic_calibration.h"
#include "profile/camera_profile.h"
#include "session/calibration_comparison.h"
#include "session/session_alignment.h"
#include "session/session_points.h"
#include "session/session_recorder.h"
#include "session/settings_document.h"
#include "temp_folder.h"

namespace KST::Session {
namespace {

namespace fs = std::filesystem;

// A 9x6 chessboard of 25 mm squares; the tangential terms and k4, k5 fixed,
// so that a re-solve that lost the settings' flags would differ.
constexpr const char* kSettings =
    "<?xml version=\"1.0\"?><opencv_storage><Settings>"
    "<BoardSize_Width>9</BoardSize_Width><BoardSize_Height>6</BoardSize_Height>"
    "<Square_Size>25</Square_Size><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
    "<Input>\"0\"</Input><Calibrate_NrOfFrameToUse>25</Calibrate_NrOfFrameToUse>"
    "<Calibrate_AssumeZeroTangentialDistortion>1</Calibrate_AssumeZeroTangentialDistortion>"
    "<Fix_K4>1</Fix_K4><Fix_K5>1</Fix_K5></Settings></opencv_storage>";

// 1280x720, the size every window calibration and alignment here uses; the principal point in
// SyntheticViews sits near its centre.
const cv::Size kImage(1280, 720);

Calibration::CalibrationSettings Settings() {
    Calibration::CalibrationSettings settings;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(Calibration::LoadCalibrationSettingsFromText(kSettings, &settings));
    EXPECT_TRUE(settings.valid) << settings.problem;
    return settings;
}

// The board seen by an off-centre camera with barrel distortion from 16
// poses, with a little detection noise.
std::vector<std::vector<cv::Point2f>> SyntheticViews(const Calibration::CalibrationSettings& settings) {
    // fx 900, fy 905, principal point (655, 348), and k1 -0.21 with k2 0.06 for barrel distortion;
    // the tangential terms and k3 are zero, matching what the settings fix.
    const cv::Matx33d k(900, 0, 655, 0, 905, 348, 0, 0, 1);
    const cv::Mat dist = (cv::Mat_<double>(5, 1) << -0.21, 0.06, 0, 0, 0);
    const std::vector<cv::Point3f> board = Calibration::BoardObjectPoints(settings);
    // A fixed seed gives the same noisy points on every run, which the 1e-9 comparisons between
    // solves depend on.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<std::vector<cv::Point2f>> views;
    for (int i = 0; i < 16; ++i) {
        const cv::Vec3d rotation(0.35 * std::sin(i * 1.3), 0.35 * std::cos(i * 0.9), 0.2 * std::sin(i * 0.5));
        // x steps through -100, -40, 20, 80 and y through -60, -30, 0, 30, at 420 to 480 away, in
        // the settings' square units of 25 per square.
        const cv::Vec3d translation(-100 + 12.0 * (i % 4) * 5, -60 + 10.0 * (i / 4) * 3, 420 + 15.0 * (i % 5));
        std::vector<cv::Point2f> view;
        cv::projectPoints(board, rotation, translation, k, dist, view);
        for (cv::Point2f& p : view) {
            p += cv::Point2f(noise(random), noise(random));
        }
        views.push_back(std::move(view));
    }
    return views;
}

// A calibration finished as in the window: the engine's own solve, after a
// view was dropped, noticed by the recorder.
struct WindowCalibration {
    Calibration::IntrinsicCalibration engine{std::make_unique<Calibration::InlineBoardSearch>()};
    Calibration::CameraIntrinsics camera;

    explicit WindowCalibration(const Calibration::CalibrationSettings& settings) {
        camera.imageWidth = kImage.width;
        camera.imageHeight = kImage.height;
        EXPECT_TRUE(engine.EnterIntrinsics(settings, 0, camera));
        std::vector<std::vector<cv::Point2f>> views = SyntheticViews(settings);
        // The copy of the first view is appended last, so dropping the last index removes it and
        // leaves the 16 synthetic views; that drop is what finishes the calibration.
        views.push_back(views.front());
        engine.SetViews(std::move(views));
        EXPECT_TRUE(engine.DropView(engine.Views().size() - 1, &camera));
        EXPECT_EQ(engine.FinishedCalibrations(), 1u);
    }
};

// Standard output and error go to temporary files; only the first 4096 bytes of the error stream
// are returned, so a longer message is cut short.
int Calibrate(std::vector<std::string> args, std::string* out_messages = nullptr) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code = Batch::RunCalibrateCommand(args, "", {out, err, false});
    if (out_messages != nullptr) {
        std::rewind(err);
        char buffer[4096];
        const size_t n = std::fread(buffer, 1, sizeof(buffer), err);
        out_messages->assign(buffer, n);
    }
    std::fclose(out);
    std::fclose(err);
    return code;
}

CameraProfile ReadProfile(const std::string& path) {
    CameraProfile profile;
    std::string error;
    EXPECT_TRUE(ReadCameraProfile(path, false, &profile, &error)) << path << ": " << error;
    return profile;
}

// Sizes must match exactly; the ASSERT on the coefficient count stops the loop from indexing past
// the end of the shorter list.
void ExpectSameIntrinsics(const CameraModel& a, const CameraModel& b, double tolerance) {
    ASSERT_EQ(a.imageWidth, b.imageWidth);
    ASSERT_EQ(a.imageHeight, b.imageHeight);
    const cv::Matx33d ka = a.cameraMatrix, kb = b.cameraMatrix;
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(ka.val[i], kb.val[i], tolerance) << "matrix value " << i;
    }
    ASSERT_EQ(a.distCoeffs.total(), b.distCoeffs.total());
    for (size_t i = 0; i < a.distCoeffs.total(); ++i) {
        EXPECT_NEAR(a.distCoeffs.at<double>(static_cast<int>(i)), b.distCoeffs.at<double>(static_cast<int>(i)),
                    tolerance)
            << "distortion " << i;
    }
}

// istreambuf_iterator reads every byte, whitespace included; a file that cannot be opened gives an
// empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file with the text given, or creates it, in binary mode so no line endings
// are altered.
void Spit(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class SessionTest : public ::testing::Test {
  protected:
    testing::TempFolder temp{"ct_session"};
    std::string sessions = temp.File("sessions");

    // A session recorded from a window calibration; its folder.
    std::string RecordWindowCalibration(WindowCalibration* calibration) {
        SessionRecorder recorder(sessions);
        recorder.Notice(calibration->engine, calibration->camera);
        recorder.Notice(calibration->engine, calibration->camera);  // no new calibration: nothing more kept
        // Sessions are written in the background, so the checks below must wait for the writing to
        // finish first.
        recorder.WaitUntilWritten();
        EXPECT_EQ(recorder.LastFailure(), "");
        EXPECT_EQ(KeptSessions(sessions).size(), 1u);
        return recorder.LastSession();
    }
};

TEST_F(SessionTest, SameSettingsSolveToTheWindowsResult) {
    WindowCalibration window(Settings());
    const std::string session = RecordWindowCalibration(&window);
    ASSERT_FALSE(session.empty());
    // The kept profile is the window's result.
    ExpectSameIntrinsics(ReadProfile(session + "/profile.xml").camera, window.camera, 1e-9);

    const std::string out = temp.File("again.xml");
    std::string messages;
    const int code = Calibrate({"session:" + session, "--out", out}, &messages);
    // Both good and more-views exits are accepted; the test is about the result matching, not
    // about how many views the solve thinks it needs.
    EXPECT_TRUE(code == Batch::kExitGood || code == Batch::kExitMoreViews) << code << messages;
    const CameraProfile again = ReadProfile(out);
    // Agreement to 1e-9 shows that the same points and the settings' fixed terms were used again;
    // a solve that lost the flags would free the fixed terms and give different values.
    ExpectSameIntrinsics(again.camera, window.camera, 1e-9);
    ExpectSameIntrinsics(again.camera, ReadProfile(session + "/profile.xml").camera, 1e-9);
}

TEST_F(SessionTest, AnotherLensModelGivesANewResult) {
    WindowCalibration window(Settings());
    const std::string session = RecordWindowCalibration(&window);
    const std::string out = temp.File("fisheye.xml");
    std::string messages;
    const int code = Calibrate({"session:" + session, "--model", "fisheye", "--out", out}, &messages);
    ASSERT_TRUE(code == Batch::kExitGood || code == Batch::kExitMoreViews) << code << messages;
    const CameraProfile fisheye = ReadProfile(out);
    // The fisheye model has four distortion coefficients, so the profile could not simply be the
    // stored pinhole one.
    EXPECT_EQ(fisheye.camera.distCoeffs.total(), 4u);
    const cv::Matx33d kf = fisheye.camera.cameraMatrix, kw = window.camera.cameraMatrix;
    EXPECT_GT(std::abs(kf(0, 0) - kw(0, 0)), 1e-6);
    // Still a calibration of the same camera.
    EXPECT_NEAR(kf(0, 2), kw(0, 2), 20.0);
}

TEST_F(SessionTest, TheLastSessionIsCopiedElsewhere) {
    SessionRecorder recorder(sessions);
    // Asked before any session is kept, the copy fails with a message instead of creating an empty
    // folder.
    recorder.CopyLastSession(temp.File("too_early"));
    recorder.WaitUntilWritten();
    EXPECT_FALSE(recorder.LastCopy().ok);
    EXPECT_EQ(recorder.LastCopy().message, "No calibration session has been kept yet.");

    WindowCalibration window(Settings());
    recorder.Notice(window.engine, window.camera);
    // Asked before the session is written: the copy waits for it.
    recorder.CopyLastSession(temp.File("sent"));
    recorder.WaitUntilWritten();
    EXPECT_TRUE(recorder.LastCopy().ok) << recorder.LastCopy().message;
    EXPECT_FALSE(recorder.LastCopy().running);
    EXPECT_EQ(Slurp(temp.File("sent") + "/points.xml"), Slurp(recorder.LastSession() + "/points.xml"));

    // A second copy to the same place must leave the first one untouched.
    recorder.CopyLastSession(temp.File("sent"));  // never over what is there
    recorder.WaitUntilWritten();
    EXPECT_FALSE(recorder.LastCopy().ok);
    EXPECT_NE(recorder.LastCopy().message.find("exists already"), std::string::npos);
}

TEST_F(SessionTest, FramesAreKeptAsTheCameraGaveThem) {
    SessionRecord record;
    record.settings = Settings();
    record.points.imageSize = cv::Size(64, 48);
    record.points.views = {{{1.25f, 2.5f}, {3.125f, 4.0f}}};
    cv::Mat frame(48, 64, CV_8UC3);
    cv::randu(frame, 0, 255);
    // The empty second frame stands for a view with no image; no file is written for it.
    record.frames = {frame, cv::Mat()};
    std::string path;
    std::string error;
    ASSERT_TRUE(WriteSessionFolder(sessions, record, kKeptSessions, &path, &error)) << error;
    const cv::Mat back = cv::imread(path + "/frames/view_01.png", cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(back.empty());
    // PNG is lossless, so a zero maximum difference shows the frame came back byte for byte.
    EXPECT_EQ(cv::norm(back, frame, cv::NORM_INF), 0.0);
    // Frame files are numbered from 1 with two digits, one per view.
    EXPECT_FALSE(fs::exists(path + "/frames/view_02.png"));
    SessionPoints points;
    ASSERT_TRUE(ReadSessionPoints(path + "/points.xml", &points, &error)) << error;
    EXPECT_EQ(points.imageSize, record.points.imageSize);
    EXPECT_EQ(points.views, record.points.views);
}

TEST_F(SessionTest, OnlyTheNewestSessionsAreKept) {
    SessionRecord record;
    record.settings = Settings();
    record.points.imageSize = kImage;
    record.points.views = {{{1.0f, 2.0f}}};
    const auto start = std::chrono::system_clock::now();
    // A folder that is not a session must be neither counted nor removed when old sessions are
    // pruned.
    fs::create_directories(sessions + "/not_a_session");
    std::vector<std::string> written;
    for (int i = 0; i < 13; ++i) {
        // Each record finishes one second after the last, which fixes which ones are the newest.
        record.finished = start + std::chrono::seconds(i);
        std::string path;
        std::string error;
        ASSERT_TRUE(WriteSessionFolder(sessions, record, kKeptSessions, &path, &error)) << error;
        written.push_back(path);
    }
    const std::vector<std::string> kept = KeptSessions(sessions);
    // Of the 13 written, the test expects the 10 newest kept, in the order written, and the 3
    // oldest removed.
    EXPECT_EQ(kept, std::vector<std::string>(written.begin() + 3, written.end()));
    EXPECT_FALSE(fs::exists(written[2]));
    EXPECT_TRUE(fs::exists(sessions + "/not_a_session"));  // what is not a session stays
}

// Every damaged session is refused with exit code 1 and a message naming the fault.
TEST_F(SessionTest, DamagedSessionsAreNamed) {
    WindowCalibration window(Settings());
    const std::string good = RecordWindowCalibration(&window);
    // Each case damages one file of a copy of the good session: nullptr removes the file,
    // otherwise the text replaces it.
    const struct {
        const char* name;
        const char* file;  // the file changed
        const char* text;  // its new text; nullptr removes it
        const char* says;
    } cases[] = {
        {"no points", "points.xml", nullptr, "points.xml: cannot be opened"},
        {"no settings", "settings.xml", nullptr, "settings.xml cannot be opened"},
        {"cut short", "points.xml", "cut", "not a points document"},
        {"not xml", "points.xml", "\x01\x02garbage", "not a points document"},
        {"no views", "points.xml",
         "<?xml version=\"1.0\"?><opencv_storage><image_width>1280</image_width>"
         "<image_height>720</image_height></opencv_storage>",
         "views is missing"},
        {"huge size", "points.xml",
         "<?xml version=\"1.0\"?><opencv_storage><image_width>99999</image_width>"
         "<image_height>720</image_height><views><_>1 2</_></views></opencv_storage>",
         "image_width"},
        {"odd values", "points.xml",
         "<?xml version=\"1.0\"?><opencv_storage><image_width>1280</image_width>"
         "<image_height>720</image_height><views><_>1 2 3</_></views></opencv_storage>",
         "view 1 is not a list of x y pairs"},
        {"not a number", "points.xml",
         "<?xml version=\"1.0\"?><opencv_storage><image_width>1280</image_width>"
         "<image_height>720</image_height><views><_>1 .nan</_></views></opencv_storage>",
         "view 1 holds a value that is not a finite coordinate"},
        {"uneven views", "points.xml",
         "<?xml version=\"1.0\"?><opencv_storage><image_width>1280</image_width>"
         "<image_height>720</image_height><views><_>1 2 3 4</_><_>1 2</_></views></opencv_storage>",
         "view 2 has 1 points, view 1 has 2"},
        {"wrong board", "points.xml",
         "<?xml version=\"1.0\"?><opencv_storage><image_width>1280</image_width>"
         "<image_height>720</image_height><views><_>1 2 3 4</_></views></opencv_storage>",
         "a 9x6 board has 54"},
        {"bad settings", "settings.xml", "<?xml version=\"1.0\"?><opencv_storage><Settings>", "cannot be read"},
        {"bad alignment", "alignment.xml", "cut", "alignment.xml: not an alignment document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string session = temp.File(std::string("damaged_") + c.name);
        // A fresh copy for each case, so a fault from one case never carries into the next.
        fs::copy(good, session, fs::copy_options::recursive);
        if (c.text == nullptr) {
            fs::remove(session + "/" + c.file);
        } else {
            Spit(session + "/" + c.file, c.text);
        }
        std::string messages;
        EXPECT_EQ(Calibrate({"session:" + session, "--out", temp.File("out.xml")}, &messages), Batch::kExitUnreadable);
        EXPECT_NE(messages.find(c.says), std::string::npos) << messages;
    }
    std::string messages;
    EXPECT_EQ(Calibrate({"session:" + temp.File("nowhere"), "--out", temp.File("out.xml")}, &messages),
              Batch::kExitUnreadable);
    EXPECT_NE(messages.find("is not a folder"), std::string::npos) << messages;
    // A refused session must not write any profile at all, not even a partial one.
    EXPECT_FALSE(fs::exists(temp.File("out.xml")));
}

// One calibration for the comparison: fx and D0 given, the rest 0.
ComparedCalibration Compared(double fx, double fxInterval, double d0, double d0Interval, bool fisheye = false) {
    // Only fx and D0 are set, so the other parameters hold whatever default values
    // ComparedCalibration starts with.
    ComparedCalibration c;
    c.fisheye = fisheye;
    c.hasIntervals = true;
    c.values[Calibration::kFx] = fx;
    c.intervals95[Calibration::kFx] = fxInterval;
    c.values[Calibration::kD0] = d0;
    c.intervals95[Calibration::kD0] = d0Interval;
    return c;
}

TEST(CalibrationComparison, SaysWhetherTheIntervalsOverlap) {
    const struct {
        const char* name;
        ComparedCalibration first, second;
        const char* fx;
        const char* d0;
    } cases[] = {
        {"overlapping", Compared(900, 1, -0.2, 0.01), Compared(901.5, 1, -0.21, 0.001), "intervals overlap",
         "intervals overlap"},
        {"apart", Compared(900, 1, -0.2, 0.01), Compared(902.5, 1, -0.25, 0.01), "intervals do not overlap",
         "intervals do not overlap"},
        {"touching", Compared(900, 1, -0.2, 0.01), Compared(902, 1, -0.2, 0.01), "intervals overlap",
         "intervals overlap"},
        {"fixed in one", Compared(900, 1, 0, 0), Compared(900, 1, -0.2, 0.01), "intervals overlap",
         "not compared: not estimated in both"},
        {"other lens model", Compared(900, 1, -0.2, 0.01), Compared(905, 1, 0.05, 0.01, true),
         "intervals do not overlap", "not compared: the lens models differ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ParameterComparison> rows = CompareCalibrations(c.first, c.second);
        // Pinhole has five coefficients, fisheye four: the larger set is listed.
        ASSERT_EQ(rows.size(), 9u);
        EXPECT_STREQ(rows[Calibration::kFx].name, "fx");
        EXPECT_EQ(AgreementText(rows[Calibration::kFx]), c.fx);
        EXPECT_EQ(AgreementText(rows[Calibration::kD0]), c.d0);
        // Each row carries the second calibration's value and interval as given, unchanged,
        // alongside the verdict.
        EXPECT_EQ(rows[Calibration::kFx].second, c.second.values[Calibration::kFx]);
        EXPECT_EQ(rows[Calibration::kD0].secondInterval, c.second.intervals95[Calibration::kD0]);
    }
    ComparedCalibration unknown = Compared(900, 1, -0.2, 0.01);
    unknown.hasIntervals = false;
    // Without intervals in one of the two, no row can be judged, and the first row says so.
    EXPECT_EQ(AgreementText(CompareCalibrations(Compared(900, 1, -0.2, 0.01), unknown)[0]),
              "not compared: no interval known");
    // When both are fisheye the rows number eight, four coefficients with the four other
    // parameters.
    EXPECT_EQ(CompareCalibrations(Compared(900, 1, 0, 0, true), Compared(900, 1, 0, 0, true)).size(), 8u);
}

void ExpectSameComparison(const ComparedCalibration& a, const ComparedCalibration& b, double tolerance) {
    EXPECT_EQ(a.fisheye, b.fisheye);
    EXPECT_TRUE(a.hasIntervals && b.hasIntervals);
    // Every intrinsic parameter is compared, value and 95% interval alike.
    for (int p = 0; p < Calibration::kIntrinsicParameterCount; ++p) {
        EXPECT_NEAR(a.values[p], b.values[p], tolerance) << "value " << p;
        EXPECT_NEAR(a.intervals95[p], b.intervals95[p], tolerance) << "interval " << p;
    }
}

TEST_F(SessionTest, PastResultReadFromItsProfileOrSolvedAgain) {
    WindowCalibration window(Settings());
    const std::string session = RecordWindowCalibration(&window);
    // The quality figures shown in the window after the solve are what a past result must
    // reproduce.
    const ComparedCalibration shown = CompareFromQuality(window.engine.Quality());

    Batch::SessionResult stored;
    std::string error;
    ASSERT_TRUE(Batch::ReadSessionResult(session, &stored, &error)) << error;
    // A profile holding its quality figures is read as it stands, with no new solve.
    EXPECT_FALSE(stored.solvedAgain);
    ExpectSameComparison(stored.calibration, shown, 1e-9);

    // A profile without its quality figures: the points are solved again.
    CameraProfile bare = ReadProfile(session + "/profile.xml");
    // Dropping the quality figures from the profile forces ReadSessionResult to solve the stored
    // points again.
    bare.hasIntrinsicQuality = false;
    ASSERT_TRUE(WriteCameraProfile(session + "/profile.xml", bare, false, &error)) << error;
    Batch::SessionResult solved;
    ASSERT_TRUE(Batch::ReadSessionResult(session, &solved, &error)) << error;
    EXPECT_TRUE(solved.solvedAgain);
    // The views counted are those the engine kept after the drop, 16 here.
    EXPECT_EQ(solved.views, window.engine.Views().size());
    ExpectSameComparison(solved.calibration, shown, 1e-9);

    const struct {
        const char* file;
        const char* text;  // nullptr removes it
        const char* says;
    } faults[] = {
        {"settings.xml", nullptr, "settings.xml cannot be opened"},
        {"points.xml", "cut", "points.xml: not a points document"},
        {"profile.xml", nullptr, "profile.xml"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.file);
        const std::string damaged = temp.File(std::string("compare_") + f.file);
        fs::copy(session, damaged, fs::copy_options::recursive);
        if (f.text == nullptr) {
            fs::remove(damaged + "/" + f.file);
        } else {
            Spit(damaged + "/" + f.file, f.text);
        }
        if (std::string(f.file) == "profile.xml") {
            // With the profile gone the points would still allow a solve, so the points are
            // removed too, leaving nothing to read a result from.
            fs::remove(damaged + "/points.xml");  // neither the profile nor the points
        }
        Batch::SessionResult result;
        EXPECT_FALSE(Batch::ReadSessionResult(damaged, &result, &error));
        EXPECT_NE(error.find(f.says), std::string::npos) << error;
    }
}

// Ten alignment points as the window takes them: the headset's front at each target.
SessionAlignment SampleAlignment() {
    SessionAlignment a;
    a.imageSize = kImage;
    // The device index 2 is read back unchanged below; an index of 99 is refused in the reader
    // test.
    a.attachedDevice = 2;
    a.carrierPose.position = {0.1f, 1.2f, -0.3f};
    a.carrierPose.orientation = {0.0f, 0.70710678f, 0.0f, 0.70710678f};
    for (int i = 0; i < 10; ++i) {
        SessionAlignmentPoint p;
        p.tracked = cv::Point3f(0.1f * i, 1.5f - 0.01f * i, -0.3f - 0.05f * i);
        // 100.25 + 97i and 600.5 − 41i are exact in float, so the exact comparisons on read-back
        // cannot fail through rounding of the text.
        p.image = cv::Point2f(100.25f + 97.0f * i, 600.5f - 41.0f * i);
        p.devicePose.position = {p.tracked.x, p.tracked.y, p.tracked.z + 0.076874f};
        p.devicePose.orientation = {0.0f, std::sin(0.1f * i), 0.0f, std::cos(0.1f * i)};
        a.points.push_back(p);
    }
    return a;
}

TEST_F(SessionTest, AlignmentPointsJoinTheNewestSessionAndReadBackExactly) {
    WindowCalibration window(Settings());
    SessionRecorder recorder(sessions);
    recorder.Notice(window.engine, window.camera);
    // Queued before the session is written: it still goes into that session.
    recorder.RecordAlignment(SampleAlignment());
    recorder.WaitUntilWritten();
    ASSERT_EQ(recorder.LastFailure(), "");
    const std::string session = recorder.LastSession();
    SessionAlignment read;
    std::string error;
    // The reader only has the file to go on, so exact equality below means every value was written
    // out with full precision.
    ASSERT_TRUE(ReadSessionAlignment(session + "/" + kAlignmentFileName, &read, &error)) << error;
    const SessionAlignment written = SampleAlignment();
    EXPECT_EQ(read.imageSize, written.imageSize);
    EXPECT_EQ(read.attachedDevice, 2);
    // headsetRelative is never set in SampleAlignment and must read back false.
    EXPECT_FALSE(read.headsetRelative);
    EXPECT_EQ(read.carrierPose.orientation.y, written.carrierPose.orientation.y);
    ASSERT_EQ(read.points.size(), written.points.size());
    for (size_t i = 0; i < read.points.size(); ++i) {
        EXPECT_EQ(read.points[i].tracked, written.points[i].tracked);
        EXPECT_EQ(read.points[i].image, written.points[i].image);
        EXPECT_EQ(read.points[i].devicePose.position.z, written.points[i].devicePose.position.z);
        EXPECT_EQ(read.points[i].devicePose.orientation.w, written.points[i].devicePose.orientation.w);
    }

    // The session with its alignment still solves to the window's result.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int code =
        Batch::RunCalibrateCommand({"session:" + session, "--out", temp.File("again.xml")}, "", {out, err, false});
    EXPECT_TRUE(code == Batch::kExitGood || code == Batch::kExitMoreViews) << code;
    std::rewind(out);
    char buffer[8192];
    // Only the first 8192 bytes of standard output are looked at; the alignment summary line has
    // to fall within them.
    const std::string printed(buffer, std::fread(buffer, 1, sizeof(buffer), out));
    std::fclose(out);
    std::fclose(err);
    EXPECT_NE(printed.find("Alignment: 10 tracked points"), std::string::npos) << printed;
    // The alignment is reported but must not change the intrinsics; they still match the window's
    // result.
    ExpectSameIntrinsics(ReadProfile(temp.File("again.xml")).camera, window.camera, 1e-9);
}

TEST(SessionAlignmentReader, RefusesWhatNoAlignmentHolds) {
    // The good text comes from the writer, so the fragments searched for below depend on its exact
    // number formatting, such as "0." and the seventeen-digit exponent form.
    const std::string good = SessionAlignmentText(SampleAlignment());
    SessionAlignment read;
    std::string error;
    ASSERT_TRUE(ReadSessionAlignmentFromText(good, &read, &error)) << error;
    // Each case changes one piece of the good text.
    const struct {
        const char* name;
        const char* from;
        const char* to;
        const char* says;
    } cases[] = {
        {"no image size", "<image_width>1280</image_width>", "", "image_width is missing"},
        {"device out of range", "<attached_device>2</attached_device>", "<attached_device>99</attached_device>",
         "attached_device"},
        {"short point", "    0. 1.5000000000000000e+00", "    1.5000000000000000e+00",
         "point 1 is not 12 finite numbers"},
        {"not a number", "    0. 1.5000000000000000e+00", "    .nan 1.5000000000000000e+00",
         "point 1 is not 12 finite numbers"},
        {"far away", "    0. 1.5000000000000000e+00", "    5000. 1.5000000000000000e+00",
         "point 1 lies beyond any tracking space"},
        {"off the image", "1.0025000000000000e+02", "1.0025000000000000e+09",
         "point 1 has an image point far outside any image"},
        {"no rotation", "<carrier_pose>\n  0.", "<carrier_pose>\n  3.", "carrier_pose is missing or no pose"},
        {"no points", "<points>", "<nothing>", "points is missing"},
        {"not xml", "<?xml", "\x01<?", "not an alignment document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = good;
        // Only the first occurrence of each fragment is replaced, which for the point values is
        // the first point.
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, std::string(c.from).size(), c.to);
        // Renaming the closing tag too keeps the document well-formed XML, so the error is about
        // the missing key and not about a broken document.
        if (std::string(c.from) == "<points>") {
            text.replace(text.find("</points>"), 9, "</nothing>");
        }
        EXPECT_FALSE(ReadSessionAlignmentFromText(text, &read, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace KST::Session
