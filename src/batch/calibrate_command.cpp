/*
 * Runs the calibrate subcommand. It either solves a kept session folder again from its saved
 * points, or decodes a video or image folder and searches each frame for the board. In the second
 * case it keeps frames of the most common size, picks still and distinct views, and solves the
 * intrinsics. Settings come from a file or the built-in text, with command-line overrides applied
 * after parsing. Each outcome ends in Fail, which prints a message and returns an exit code, or in
 * Save, which writes the profile and exports and picks the exit code.
 */
#include "batch/calibrate_command.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "batch/board_detection_pool.h"
#include "batch/calibrate_options.h"
#include "batch/frame_reader.h"
#include "batch/recorded_solve.h"
#include "batch/view_selection.h"
#include "calibration/calibration_settings.h"
#include "calibration/storage_document.h"
#include "export/export_formats.h"
#include "session/session_alignment.h"
#include "session/session_folder.h"
#include "session/session_points.h"
#include "session/settings_document.h"

namespace KST::Batch {
namespace {

using Calibration::CalibrationSettings;

// The assets' settings, for when no settings file can be found.
constexpr const char* kBuiltInSettings =
    "<?xml version=\"1.0\"?><opencv_storage><Settings>"
    "<BoardSize_Width>9</BoardSize_Width><BoardSize_Height>6</BoardSize_Height>"
    "<Square_Size>25</Square_Size><Calibrate_Pattern>\"CHESSBOARD\"</Calibrate_Pattern>"
    "<Input>\"0\"</Input><Calibrate_NrOfFrameToUse>25</Calibrate_NrOfFrameToUse>"
    "<Fix_K4>1</Fix_K4><Fix_K5>1</Fix_K5></Settings></opencv_storage>";

// Maps a pattern to the name the settings text uses; any unrecognised value falls back to the
// chessboard.
const char* PatternName(int32_t pattern) {
    switch (pattern) {
        case Calibration::CirclesGrid:
            return "CIRCLES_GRID";
        case Calibration::AsymmetricCirclesGrid:
            return "ASYMMETRIC_CIRCLES_GRID";
        default:
            return "CHESSBOARD";
    }
}

// The same mapping, in words for messages to the user.
const char* PatternWords(int32_t pattern) {
    switch (pattern) {
        case Calibration::CirclesGrid:
            return "circle grid";
        case Calibration::AsymmetricCirclesGrid:
            return "asymmetric circle grid";
        default:
            return "chessboard";
    }
}

// Reads the whole file in 4096-byte chunks; the gcount test keeps the last, partial chunk. Reading
// stops as soon as the text passes kMaxDocumentBytes, so at most one chunk beyond the limit is
// held. On failure, out_error gets a phrase that the caller prefixes with the path.
bool ReadText(const std::string& path, std::string* out_text, std::string* out_error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *out_error = "cannot be opened";
        return false;
    }
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > Calibration::kMaxDocumentBytes) {
            *out_error = "is too large for a settings file";
            return false;
        }
    }
    *out_text = std::move(text);
    return true;
}

// The settings file (or the built-in settings) with the command line's overrides.
bool LoadSettings(const CalibrateOptions& o, const std::string& defaultPath, CalibrationSettings* out_settings,
                  std::string* out_error) {
    // With no --settings and an empty default path, the built-in text is parsed instead of a file.
    const std::string path = o.settingsPath.empty() ? defaultPath : o.settingsPath;
    std::string text = kBuiltInSettings;
    if (!path.empty() && !ReadText(path, &text, out_error)) {
        *out_error = "settings file " + path + " " + *out_error;
        return false;
    }
    CalibrationSettings s;
    if (!Calibration::LoadCalibrationSettingsFromText(text, &s)) {
        *out_error = "settings file " + (path.empty() ? std::string("(built in)") : path) + " cannot be read";
        return false;
    }
    // Overrides are applied after the text is parsed, so the command line wins over the file.
    if (o.hasBoard) {
        s.boardWidth = o.boardWidth;
        s.boardHeight = o.boardHeight;
    }
    if (o.hasPattern) {
        s.patternName = PatternName(o.pattern);
    }
    if (o.hasSquare) {
        s.squareSize = o.squareMm;
    }
    if (o.hasModel) {
        s.useFisheye = o.fisheye;
    }
    // The frames come from the command line, not from the settings' input.
    s.input = "0";
    // A frame count of 0 or below becomes 1.
    s.frameCount = std::max(s.frameCount, 1);
    // valid is read only after Validate has judged the merged settings, overrides included.
    s.Validate();
    if (!s.valid) {
        *out_error = "the settings are not valid (see above)";
        return false;
    }
    *out_settings = std::move(s);
    return true;
}

// Prints search progress to the error stream, either as one line rewritten in place or as
// occasional plain lines.
class ProgressPrinter {
  public:
    explicit ProgressPrinter(const CalibrateStreams& streams) : streams_(streams) {}

    void Show(const DetectionProgress& p) {
        if (streams_.progressLine) {
            // The carriage return rewrites the same terminal line on each call.
            std::fprintf(streams_.err, "\rSearching for the board: %d of %s frames, found in %d ", p.searched,
                         Total(p).c_str(), p.found);
            std::fflush(streams_.err);
            shown_ = true;
            return;
        }
        // Plain lines: one per tenth of the recording (per 50 frames when its length is unknown).
        const int32_t step = p.expected > 0 ? std::max(1, p.expected / 10) : 50;
        // Show is called on every read as well as every search, so nextLine_ keeps one count from
        // printing twice. The first line comes with the first searched frame, since nextLine_
        // starts at 0.
        if (p.searched >= nextLine_ && p.searched > 0) {
            std::fprintf(streams_.err, "Searching for the board: %d of %s frames, found in %d\n", p.searched,
                         Total(p).c_str(), p.found);
            nextLine_ = p.searched + step;
        }
    }
    void Finish() {
        // Only the rewritten line needs ending; plain lines already end with a newline.
        if (shown_) {
            std::fputc('\n', streams_.err);
        }
    }

  private:
    static std::string Total(const DetectionProgress& p) {
        // A known length shows at least the frames read, so a short estimate never prints more
        // read than total. An unknown length shows the frames read so far, followed by a plus.
        return p.expected > 0 ? std::to_string(std::max(p.expected, p.read)) : std::to_string(p.read) + "+";
    }
    CalibrateStreams streams_;
    bool shown_ = false;
    int32_t nextLine_ = 0;
};

// The image size most frames have; frames of another size are left out.
cv::Size CommonSize(const std::vector<FrameDetection>& detections) {
    std::map<std::pair<int, int>, int> counts;
    // Only frames where the board was found vote for a size.
    for (const FrameDetection& d : detections) {
        if (d.found) {
            ++counts[{d.imageSize.width, d.imageSize.height}];
        }
    }
    // On a tie, max_element keeps the first entry, which is the smallest width (then height) in
    // the map's order. With no found frame the result is an empty size, which the caller treats as
    // no board found.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? cv::Size() : cv::Size(most->first.first, most->first.second);
}

void ReportUnreadable(const FrameReader& reader, std::FILE* err) {
    const std::vector<std::string>& names = reader.Unreadable();
    // Names at most five frames, then gives only a count; for example, 8 unreadable frames print
    // five names and then "3 more".
    for (size_t i = 0; i < names.size() && i < 5; ++i) {
        std::fprintf(err, "camera_tool calibrate: cannot decode %s; left out\n", names[i].c_str());
    }
    if (names.size() > 5) {
        std::fprintf(err, "camera_tool calibrate: ... and %zu more frames that cannot be decoded\n", names.size() - 5);
    }
}

void PrintResult(const RecordedSolve& solve, std::FILE* out) {
    using namespace Calibration;
    const IntrinsicQuality& q = solve.quality;
    static const char* const kNames[kIntrinsicParameterCount] = {"fx", "fy", "cx", "cy", "d0", "d1", "d2", "d3", "d4"};
    // A fisheye model prints the parameters up to and including d3; a pinhole model prints all of
    // them.
    const int shown = solve.camera.fisheye ? kD3 + 1 : kIntrinsicParameterCount;
    for (int i = 0; i < shown; ++i) {
        const IntrinsicParameter p = static_cast<IntrinsicParameter>(i);
        if (q.hasDeviations) {
            std::fprintf(out, "%-3s %14.6f  \xC2\xB1 %.6f (95 %%)%s\n", kNames[i], q.values[i], q.Interval95(p),
                         q.deviations[i] == 0.0 ? "  fixed" : "");
        } else {
            std::fprintf(out, "%-3s %14.6f\n", kNames[i], q.values[i]);
        }
    }
    std::fprintf(out, "RMS reprojection error %.4f px over %zu views\n", q.rms, solve.views.size());
    std::fprintf(out, "%s\n", QualityVerdict(q).c_str());
}

// Packs the solve into the export input: the camera, its quality figures and the verdict text.
Export::ExportInput ResultOf(const RecordedSolve& solve) {
    Export::ExportInput input;
    CameraProfile& p = input.profile;
    p.camera = solve.camera;
    p.attachedDevice = Export::kStaticCameraChoice;  // a recording says nothing of where the camera is
    SetIntrinsicQuality(solve.quality, &p);
    input.verdict = Calibration::QualityVerdict(solve.quality);
    return input;
}

class Command {
  public:
    Command(const CalibrateStreams& streams) : s_(streams) {}

    // Usage errors add a pointer to the help text; other codes print only the message.
    int Fail(int code, const std::string& message) {
        std::fprintf(s_.err, "camera_tool calibrate: %s\n", message.c_str());
        if (code == kExitUsage) {
            std::fprintf(s_.err, "Try 'camera_tool calibrate --help'.\n");
        }
        return code;
    }

    // Help is answered right after parsing, before any input is looked at.
    int Run(const std::vector<std::string>& args, const std::string& defaultSettingsPath) {
        CalibrateOptions o;
        std::string error;
        if (!ParseCalibrateOptions(args, &o, &error)) {
            return Fail(kExitUsage, error);
        }
        if (o.help) {
            std::fputs(CalibrateUsage().c_str(), s_.out);
            return kExitGood;
        }
        // The external camera export is refused before any file is read, so no long search runs
        // only to fail at the end.
        for (const ExportRequest& e : o.exports) {
            if (e.format == Export::ExportFormat::kExternalCameraCfg) {
                return Fail(kExitUsage,
                            "--export externalcamera: that file places the camera on the tracked device that carries "
                            "it, which only the window's alignment finds; recorded frames give the intrinsics only");
            }
        }
        // A session brings its own settings, so this branch comes before the general settings
        // load.
        if (o.inputKind == InputKind::kSession) {
            return SolveSession(o);
        }
        CalibrationSettings settings;
        if (!LoadSettings(o, defaultSettingsPath, &settings, &error)) {
            return Fail(kExitUsage, error);
        }
        std::unique_ptr<FrameReader> reader;
        // Any input that is not a video is opened as an image folder.
        const bool opened = o.inputKind == InputKind::kVideo ? OpenVideoFile(o.inputPath, &reader, &error)
                                                             : OpenImageFolder(o.inputPath, &reader, &error);
        if (!opened) {
            return Fail(kExitUnreadable, error);
        }
        return Calibrate(o, settings, *reader);
    }

  private:
    // A kept session solved again from its points and settings, every view
    // kept: with its own settings the result is the one the window found.
    int SolveSession(const CalibrateOptions& o) {
        const std::filesystem::path folder(o.inputPath);
        std::error_code ignored;
        if (!std::filesystem::is_directory(folder, ignored)) {
            return Fail(kExitUnreadable, "session " + o.inputPath + " is not a folder");
        }
        CalibrationSettings settings;
        std::string error;
        // The default settings path is the session's own file, so without --settings the session
        // is solved with the settings it was kept with.
        if (!LoadSettings(o, (folder / Session::kSettingsFileName).string(), &settings, &error)) {
            // A session's own settings are part of the input; a --settings file is usage.
            return Fail(o.settingsPath.empty() ? kExitUnreadable : kExitUsage, "session " + o.inputPath + ": " + error);
        }
        const std::string pointsPath = (folder / Session::kPointsFileName).string();
        Session::SessionPoints points;
        if (!Session::ReadSessionPoints(pointsPath, &points, &error)) {
            return Fail(kExitUnreadable, pointsPath + ": " + error);
        }
        // Example: a 9x6 board expects 54 points, compared with the first view's count.
        const size_t boardPoints = static_cast<size_t>(settings.boardWidth) * static_cast<size_t>(settings.boardHeight);
        if (points.views.front().size() != boardPoints) {
            return Fail(kExitUnreadable, pointsPath + ": its views have " + std::to_string(points.views.front().size()) +
                                             " points each, but a " + std::to_string(settings.boardWidth) + "x" +
                                             std::to_string(settings.boardHeight) + " board has " +
                                             std::to_string(boardPoints));
        }
        if (points.views.size() < kMinimumViews) {
            return Fail(kExitUnreadable, pointsPath + ": " + std::to_string(points.views.size()) +
                                             " views; at least " + std::to_string(kMinimumViews) + " are needed");
        }
        // The alignment's points, kept when the window solved the alignment
        // too: not needed for the intrinsics, but a damaged file is a damaged session.
        const std::string alignmentPath = (folder / Session::kAlignmentFileName).string();
        Session::SessionAlignment alignment;
        // A missing alignment file is accepted; only a file that exists must read cleanly.
        const bool hasAlignment = std::filesystem::exists(alignmentPath, ignored);
        if (hasAlignment && !Session::ReadSessionAlignment(alignmentPath, &alignment, &error)) {
            return Fail(kExitUnreadable, alignmentPath + ": " + error);
        }
        // Counted before the views are moved into the solve.
        const size_t count = points.views.size();
        RecordedSolve solve;
        if (!SolveRecordedViews(settings, points.imageSize, std::move(points.views), &solve, 0)) {
            return Fail(kExitUnreadable, "the calibration failed on the session's views");
        }
        std::fprintf(s_.out, "Session %s: %zu views of %dx%d, %s model\n", o.inputPath.c_str(), count,
                     points.imageSize.width, points.imageSize.height, settings.useFisheye ? "fisheye" : "pinhole");
        if (hasAlignment) {
            std::fprintf(s_.out, "Alignment: %zu tracked points with their image targets kept\n",
                         alignment.points.size());
        }
        PrintResult(solve, s_.out);
        return Save(o, solve);
    }

    int Calibrate(const CalibrateOptions& o, const CalibrationSettings& settings, FrameReader& reader) {
        const cv::Size boardSize(settings.boardWidth, settings.boardHeight);
        ProgressPrinter progress(s_);
        const std::vector<FrameDetection> detections =
            DetectInAllFrames(reader, settings.pattern, boardSize, DefaultWorkerCount(),
                              [&](const DetectionProgress& p) { progress.Show(p); });
        progress.Finish();
        ReportUnreadable(reader, s_.err);
        // Empty only when the reader gave no frame at all, since frames without a board still
        // produce entries.
        if (detections.empty()) {
            return Fail(kExitUnreadable, o.inputPath + ": no frame could be decoded");
        }
        const std::string board = std::to_string(boardSize.width) + "x" + std::to_string(boardSize.height) + " " +
                                  PatternWords(settings.pattern);
        const cv::Size size = CommonSize(detections);
        if (size.empty()) {
            return Fail(kExitUnreadable, "no " + board + " found in any of the " + std::to_string(detections.size()) +
                                             " frames of " + o.inputPath +
                                             " (check --board and --pattern: a chessboard counts its inner corners)");
        }
        // Frames of the common size are kept whether or not the board was found. Found frames of
        // another size are named and dropped; boardless frames of another size are dropped
        // silently.
        std::vector<FrameDetection> sameSize;
        for (const FrameDetection& d : detections) {
            if (d.imageSize == size) {
                sameSize.push_back(d);
            } else if (d.found) {
                std::fprintf(s_.err, "camera_tool calibrate: %s is %dx%d, not %dx%d like the rest; left out\n",
                             d.name.c_str(), d.imageSize.width, d.imageSize.height, size.width, size.height);
            }
        }
        const int32_t found = static_cast<int32_t>(
            std::count_if(sameSize.begin(), sameSize.end(), [](const FrameDetection& d) { return d.found; }));
        // reader.Continuous() is passed to StillViews. It also picks the wording of the summary
        // line and of the hint below.
        const std::vector<CandidateView> candidates = StillViews(sameSize, reader.Continuous());
        // The selection reports how many candidates it turned down as blurred or as too similar;
        // both counts are printed next.
        const ViewSelection selection = SelectViews(candidates, size, boardSize);
        std::fprintf(
            s_.out, "%zu frames of %dx%d, the %s in %d; %zu %s views, %d blurred, %d too like another: %zu views\n",
            detections.size(), size.width, size.height, board.c_str(), found, candidates.size(),
            reader.Continuous() ? "still" : "found", selection.blurred, selection.similar, selection.views.size());
        if (selection.views.size() < kMinimumViews) {
            const std::string hint = reader.Continuous() ? "; hold the board still for half a second in each pose" : "";
            return Fail(kExitUnreadable, "too few views of the board: " + std::to_string(selection.views.size()) +
                                             " (at least " + std::to_string(kMinimumViews) +
                                             " distinct ones are needed" + hint + ")");
        }
        std::vector<std::vector<cv::Point2f>> views;
        for (const CandidateView& v : selection.views) {
            views.push_back(v.points);
        }
        RecordedSolve solve;
        if (!SolveRecordedViews(settings, size, std::move(views), &solve)) {
            return Fail(kExitUnreadable, "the calibration failed on these views (are they all of one flat board?)");
        }
        // dropped counts views the solve removed after selection; the summary line above still
        // shows the selected count.
        if (solve.dropped > 0) {
            std::fprintf(s_.out, "%d view%s dropped: %s error stood far above the rest\n", solve.dropped,
                         solve.dropped == 1 ? "" : "s", solve.dropped == 1 ? "its" : "their");
        }
        PrintResult(solve, s_.out);
        return Save(o, solve);
    }

    int Save(const CalibrateOptions& o, const RecordedSolve& solve) {
        const Export::ExportInput result = ResultOf(solve);
        std::string error;
        // The profile is written before any export, so it stays on disk when an export fails. The
        // first failing export stops the rest.
        if (!WriteCameraProfile(o.outPath, result.profile, false, &error)) {
            return Fail(kExitUnreadable, "cannot write " + o.outPath + ": " + error);
        }
        std::fprintf(s_.out, "Profile written to %s\n", o.outPath.c_str());
        for (const ExportRequest& e : o.exports) {
            if (!Export::WriteExport(e.format, result, e.path, &error)) {
                return Fail(kExitUnreadable, "cannot export " + e.path + ": " + error);
            }
            std::fprintf(s_.out, "Exported %s to %s\n", Export::FormatInfo(e.format).label, e.path.c_str());
        }
        // kExitMoreViews is returned only when deviations were computed and WellKnown is false; a
        // solve without deviations exits as good.
        const bool moreViews = solve.quality.hasDeviations && !solve.quality.WellKnown();
        return moreViews ? kExitMoreViews : kExitGood;
    }

    CalibrateStreams s_;
};

}  // namespace

int RunCalibrateCommand(const std::vector<std::string>& args, const std::string& defaultSettingsPath,
                        const CalibrateStreams& streams) {
    // Builds a fresh Command for each call; it holds only a copy of the streams.
    return Command(streams).Run(args, defaultSettingsPath);
}

}  // namespace KST::Batch
