/*
 * Turns the arguments that follow "calibrate" into a CalibrateOptions, and builds the help text.
 * ParseCalibrateOptions walks the arguments once. A word without "--" is the single input,
 * recognised by its prefix. Each option is checked against a fixed list, takes its value from
 * after '=' or from the next argument, and goes to one small parser that fills the field and sets
 * its has-flag. The first bad argument ends the walk with a message, and --help ends it at once
 * with success. An input and --out are both required once the walk is over.
 */
#include "batch/calibrate_options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "calibration/calibration_settings.h"

namespace KST::Batch {
namespace {

// Upper bound for either board side. ParseSide also rejects more than three digits, so atoi never
// sees a number above 999.
constexpr int32_t kMaxBoardSide = 64;

bool StartsWith(const std::string& text, const std::string& prefix) {
    // std::string::compare clamps the count to the remaining text, so a text shorter than the
    // prefix compares unequal instead of reading out of range.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ParseSide(const std::string& text, int32_t* out_side) {
    // Only one to three plain digits get through, so no sign, space or exponent reaches atoi;
    // '007' passes as 7.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *out_side = std::atoi(text.c_str());
    // The range is 2..64: '1' and '65' fail, and a failed side fails the whole --board option.
    return *out_side >= 2 && *out_side <= kMaxBoardSide;
}

bool ParseBoard(const std::string& text, CalibrateOptions* io) {
    // The text is split at the first 'x' or 'X': '9x6' gives width 9 and height 6, while '9x6x2'
    // fails because '6x2' is not all digits.
    const size_t x = text.find_first_of("xX");
    return x != std::string::npos && ParseSide(text.substr(0, x), &io->boardWidth) &&
           ParseSide(text.substr(x + 1), &io->boardHeight);
}

// A length with its unit (mm, cm, m or in; millimetres when none), in millimetres.
bool ParseSquare(const std::string& text, float* out_mm) {
    // The first character must be a digit or a dot, so strtod never accepts a sign, leading space,
    // 'inf' or 'nan': '-5mm' and 'mm' fail here.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        return false;
    }
    // strtod sets errno only on a range error, so errno is cleared first so that an older value is
    // not mistaken for one.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Whatever strtod left unread is the unit, compared exactly: '25 mm' with a space and '25MM'
    // match no unit.
    const std::string unit(end);
    // A scale of zero marks an unknown unit, and the check below rejects it.
    double scale = 0.0;
    if (unit.empty() || unit == "mm") {
        scale = 1.0;
    } else if (unit == "cm") {
        scale = 10.0;
    } else if (unit == "m") {
        scale = 1000.0;
    } else if (unit == "in") {
        scale = 25.4;
    }
    const double mm = value * scale;
    // After scaling, the length must lie between 0.01 mm and 10 m. For example, '2.5cm' is 2.5 x
    // 10 = 25 mm and passes, while '11m' is 11000 mm and fails.
    if (errno != 0 || scale == 0.0 || !std::isfinite(mm) || mm < 0.01 || mm > 10000.0) {
        return false;
    }
    *out_mm = static_cast<float>(mm);
    return true;
}

bool ParsePattern(const std::string& text, int32_t* out_pattern) {
    if (text == "chessboard") {
        *out_pattern = Calibration::Chessboard;
    } else if (text == "circles") {
        *out_pattern = Calibration::CirclesGrid;
    } else if (text == "acircles") {
        *out_pattern = Calibration::AsymmetricCirclesGrid;
    } else {
        return false;
    }
    return true;
}

// The split is at the first colon, so the path may itself hold colons: 'NAME:a:b' gives the path
// 'a:b'. An empty path fails, and so does a name that Export::FormatFromName does not know.
bool ParseExport(const std::string& text, ExportRequest* out_request) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size() ||
        !Export::FormatFromName(text.substr(0, colon), &out_request->format)) {
        return false;
    }
    out_request->path = text.substr(colon + 1);
    return true;
}

bool ParseInput(const std::string& text, CalibrateOptions* io) {
    // Each input kind is a fixed prefix, and the first matching prefix wins. A bare prefix such as
    // 'images:' with nothing after it is not an input.
    static const struct {
        const char* prefix;
        InputKind kind;
    } kKinds[] = {{"images:", InputKind::kImages}, {"video:", InputKind::kVideo}, {"session:", InputKind::kSession}};
    for (const auto& k : kKinds) {
        if (StartsWith(text, k.prefix) && text.size() > std::string(k.prefix).size()) {
            io->inputKind = k.kind;
            io->inputPath = text.substr(std::string(k.prefix).size());
            return true;
        }
    }
    return false;
}

// Joins the export format names with commas, for the usage text and for the --export error
// message.
std::string ExportNames() {
    std::string names;
    for (const Export::ExportFormatInfo& info : Export::ExportFormats()) {
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    }
    return names;
}

}  // namespace

bool ParseCalibrateOptions(const std::vector<std::string>& args, CalibrateOptions* out_options,
                           std::string* out_error) {
    CalibrateOptions o;
    bool hasInput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help returns success at once, so later arguments are not checked and neither an input
        // nor --out is required.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            *out_options = o;
            return true;
        }
        // Any argument that does not start with "--" is treated as the input, so a single-dash
        // word other than -h fails as "not an input".
        if (!StartsWith(arg, "--")) {
            if (hasInput) {
                *out_error = "more than one input: '" + o.inputPath + "' and '" + arg + "'";
                return false;
            }
            if (!ParseInput(arg, &o)) {
                *out_error = "'" + arg + "' is not an input: give images:DIR, video:FILE or session:DIR";
                return false;
            }
            hasInput = true;
            continue;
        }
        // --name value or --name=value.
        const size_t equals = arg.find('=');
        // Without '=' the value of equals is npos, and the name is the whole argument;
        // '--board=9x6' gives the name '--board' and the value '9x6'.
        const std::string name = arg.substr(0, equals);
        static const char* const kOptions[] = {"--pattern",  "--board", "--square", "--model",
                                               "--settings", "--out",   "--export"};
        if (std::find(std::begin(kOptions), std::end(kOptions), name) == std::end(kOptions)) {
            *out_error = "unknown option " + name;
            return false;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken as the value whatever it looks like, and i skips past it
            // so it is not parsed again.
            value = args[++i];
        } else {
            *out_error = name + " needs a value";
            return false;
        }
        bool ok = true;
        std::string expected;
        if (name == "--pattern") {
            // Each has-flag takes the parser's result, so a value that fails is never counted as
            // given. A repeated option overwrites the earlier value.
            ok = o.hasPattern = ParsePattern(value, &o.pattern);
            expected = "chessboard, circles or acircles";
        } else if (name == "--board") {
            ok = o.hasBoard = ParseBoard(value, &o);
            expected = "points per row x rows, each 2..64, e.g. 9x6";
        } else if (name == "--square") {
            ok = o.hasSquare = ParseSquare(value, &o.squareMm);
            expected = "a length such as 25mm, 2.5cm or 0.025m";
        } else if (name == "--model") {
            ok = o.hasModel = value == "pinhole" || value == "fisheye";
            // fisheye is set even when the value is rejected, but in that case ok is false and the
            // parse ends below.
            o.fisheye = value == "fisheye";
            expected = "pinhole or fisheye";
        } else if (name == "--settings") {
            o.settingsPath = value;
            ok = !value.empty();
            expected = "a settings file";
        } else if (name == "--out") {
            o.outPath = value;
            ok = !value.empty();
            expected = "the profile file to write";
        } else {  // --export
            // Each --export appends a request, which is why only this option can repeat; every
            // other option keeps its last value.
            ExportRequest request;
            ok = ParseExport(value, &request);
            if (ok) {
                o.exports.push_back(request);
            }
            expected = "FORMAT:FILE, FORMAT one of " + ExportNames();
        }
        if (!ok) {
            *out_error = name + " '" + value + "': expected " + expected;
            return false;
        }
    }
    // These checks run after the walk, so options may come before or after the input.
    if (!hasInput) {
        *out_error = "no input: give images:DIR, video:FILE or session:DIR";
        return false;
    }
    if (o.outPath.empty()) {
        *out_error = "no --out PROFILE.xml";
        return false;
    }
    *out_options = o;
    return true;
}

// The text is built at each call because the export format names are appended from the format
// list.
std::string CalibrateUsage() {
    return "Usage: camera_tool calibrate (images:DIR | video:FILE | session:DIR) [OPTION]... --out PROFILE.xml\n"
           "Calibrates a camera's intrinsics from recorded frames, without a window: finds the\n"
           "board in every frame (on every core), keeps sharp, distinct, still views, drops\n"
           "views whose error stands out, solves as the window does and prints each figure's\n"
           "95 % interval and the verdict.\n"
           "\n"
           "Input:\n"
           "  images:DIR            the pictures in DIR (png, jpg, bmp, tif, webp, pnm), by name\n"
           "  video:FILE            the frames of a video file\n"
           "  session:DIR           a calibration session the window kept (in\n"
           "                        ~/.local/share/camera_tool/sessions): solved again from its\n"
           "                        points and settings; --model and --settings may change them\n"
           "Options:\n"
           "  --pattern P           chessboard, circles or acircles (asymmetric circles)\n"
           "  --board WxH           points per row x rows (a chessboard's inner corners), e.g. 9x6\n"
           "  --square LENGTH       spacing of the board's points, e.g. 25mm, 2.5cm, 0.025m\n"
           "  --model M             lens model: pinhole or fisheye\n"
           "  --settings FILE       calibration settings file (default: the one in the assets)\n"
           "  --out PROFILE.xml     the camera profile to write (required)\n"
           "  --export FORMAT:FILE  also write FILE in FORMAT (repeatable): " +
           ExportNames() +
           "\n"
           "\n"
           "Exit status: 0 calibrated and the figures are well known; 3 calibrated, but more\n"
           "views are needed to pin the figures down; 2 bad usage; 1 the input could not be\n"
           "read or held too few views of the board.\n";
}

}  // namespace KST::Batch
